# The stages of a run and its closing count, for test.sh; sourced, so a test can run stages of
# its own through the same code.
#
#   stage NAME COMMAND...   runs one stage, unless one has failed already
#   stages_summary          prints "stages: N passed, N failed" (and which failed, and how many
#                           were not run), and returns non-zero if any failed
stages_passed=0
stages_failed=()
stages_skipped=0

stage() {
  local name=$1
  shift
  if [[ ${#stages_failed[@]} -gt 0 ]]; then
    stages_skipped=$((stages_skipped + 1))
    return 0
  fi
  printf '\n=== %s ===\n' "$name"
  local start=$SECONDS
  if "$@"; then
    stages_passed=$((stages_passed + 1))
    printf '=== %s passed in %d s ===\n' "$name" $((SECONDS - start))
  else
    stages_failed+=("$name")
    printf '=== %s FAILED after %d s ===\n' "$name" $((SECONDS - start))
  fi
}

stages_summary() {
  local line
  line="stages: $stages_passed passed, ${#stages_failed[@]} failed"
  [[ ${#stages_failed[@]} -eq 0 ]] || line+=" (${stages_failed[*]})"
  [[ $stages_skipped -eq 0 ]] || line+=", $stages_skipped not run"
  printf '\n%s\n' "$line"
  [[ ${#stages_failed[@]} -eq 0 ]]
}
