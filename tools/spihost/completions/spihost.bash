# bash completion for spihost: its commands, each command's options, and files.
_spihost() {
  local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD-1]}
  local commands="info check decode encode thumbnail help"
  if [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$current"))
    return
  fi
  local batch="-o --output -d --dir -f --force -n --no-clobber -r --recursive -j --jobs -p --preserve -q --quiet"
  local options
  case ${COMP_WORDS[1]} in
    info) options="--plugin --help" ;;
    check) options="--plugin --memory -v --verbose --json --help" ;;
    decode) options="--plugin --memory --salvage --format --sample $batch --help" ;;
    encode) options="--dither --fit --background $batch --help" ;;
    thumbnail) options="-s --size -f --force --help" ;;
    help)
      [[ $COMP_CWORD -eq 2 ]] && COMPREPLY=($(compgen -W "$commands" -- "$current"))
      return
      ;;
    *) return ;;
  esac
  case $previous in
    --format) COMPREPLY=($(compgen -W "bmp png ppm" -- "$current")); return ;;
    --background) COMPREPLY=($(compgen -W "white black gray" -- "$current")); return ;;
    -j | --jobs | -s | --size) return ;;
    -d | --dir) COMPREPLY=($(compgen -d -- "$current")); return ;;
    --plugin | -o | --output) COMPREPLY=($(compgen -f -- "$current")); return ;;
  esac
  if [[ $current == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$current"))
  else
    COMPREPLY=($(compgen -f -- "$current"))
  fi
}
complete -o filenames -F _spihost spihost
