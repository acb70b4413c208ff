/*
 * Decides where and how an output is written, then writes it. PlanOutput sorts a name into one of
 * several ways: standard output, creating a new file, writing through a non-regular file, or
 * replacing a file when forced. Each way is checked against the guarded inputs first. WriteOutput
 * then writes through for the streaming ways and writes atomically for the others.
 */
#include "tools/spihost/output_file.h"

namespace {

// Pictures are bytes no terminal shows: refused there, as gzip refuses, unless forced.
bool TerminalRefused(bool force, std::string* why) {
  // Only file descriptor 1 is checked, and force skips the check.
  if (force || !IsTerminal(1)) return false;
  *why =
      "is a terminal; not writing a picture to it (-o FILE, or redirect standard output; -f "
      "writes it there anyway)";
  return true;
}

}  // namespace

bool PlanOutput(const std::string& name, bool force, const std::vector<Guarded>& guarded,
                OutputPlan* plan, std::string* why, bool* exists) {
  *plan = OutputPlan{};
  *exists = false;
  plan->name = name;
  plan->target = name;
  if (name == "-") {
    plan->way = OutputWay::kStandardOutput;
    *why = GuardOn(StandardOutputId(), guarded);
    if (why->empty()) TerminalRefused(force, why);
    return why->empty();
  }
  ExistingOutput existing;
  // An inspection failure leaves its reason in why.
  if (!InspectOutput(name, &existing, why)) return false;
  if (!existing.exists) {
    plan->way = OutputWay::kCreate;  // through a dangling link: the file it names
    return OutputTarget(name, &plan->target, why);
  }
  *why = GuardOn(existing.id, guarded);
  if (!why->empty()) return false;
  if (!existing.folder.empty()) {
    *why = existing.folder + " (-d DIR names the outputs' folder)";
    return false;
  }
  // A name that is standard output itself, such as a link to it, is written there as "-" would be.
  if (SameFile(existing.id, StandardOutputId())) {
    plan->way = OutputWay::kStandardOutput;
    return !TerminalRefused(force, why);
  } else if (!existing.regular) {
    // Opened by its own name, which the system resolves (/dev/stdout to a pipe, say).
    plan->way = OutputWay::kThrough;
  } else if (!force) {
    *why = "exists; not replaced (-f replaces it, -n skips it, -o or -d writes elsewhere)";
    *exists = true;
    return false;
  } else {
    plan->way = OutputWay::kReplace;
    return OutputTarget(name, &plan->target, why);
  }
  return true;
}

bool WriteOutput(const OutputPlan& plan, const std::vector<unsigned char>& bytes,
                 std::string* why) {
  // These ways have no temporary file to rename into place.
  if (plan.way == OutputWay::kStandardOutput || plan.way == OutputWay::kThrough) {
    return WriteThrough(plan, bytes, why);
  }
  return WriteAtomically(plan, bytes, why);
}
