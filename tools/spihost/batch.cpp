/*
 * Builds the command's items from its inputs, names their outputs, and runs the caller's work over
 * them. ListInputs makes the items, walking folders under -r. NameOutputs then fixes each output
 * and refuses clashes, all before RunBatch hands each unrefused item to `work`, which plans and
 * writes through PlanItem and WriteItem. Guards is the state the jobs share: WriteItem adds each
 * file written, and later plans see it through Now. A refusal found early rides on its item and is
 * reported when RunBatch reaches it.
 */
#include "tools/spihost/batch.h"

#include <atomic>
#include <map>
#include <memory>

#include "imageio/imageio.h"
#include "tools/spihost/console.h"
#include "tools/spihost/files.h"
#include "tools/spihost/interrupt.h"
#include "tools/spihost/program_location.h"
#include "tools/spihost/threads.h"

namespace {

// Keeps what follows the last '/' or '\\', so "a/b\\c.qlm" gives "c.qlm"; a path with neither
// comes back whole.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `path` with its extension, if it has one, replaced by `extension` (".bmp").
std::string WithExtension(const std::string& path, const std::string& extension) {
  return path.substr(0, ExtensionDot(path)) + extension;
}

std::string Joined(const std::string& folder, const std::string& name) {
  // An empty folder gives the bare name, and a folder already ending in a separator gets none
  // added: "out" and "out/" both give "out/x".
  if (folder.empty()) return name;
  char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

// An output as messages name it.
std::string OutputLabel(const std::string& name) {
  return name == "-" ? "standard output" : name;
}

// Adds the files below `folder` that `takes` accepts, `below` being their path under the folder
// named; the folders it cannot read are failed items of their own.
void Walk(const std::string& folder, const std::string& below,
          const std::function<bool(const std::string&)>& takes, std::vector<Item>* items) {
  std::vector<FolderEntry> entries;
  std::string why;
  // A folder that cannot be listed becomes a refused item of its own, and the walk of its siblings
  // goes on.
  if (!ListFolder(folder, &entries, &why)) {
    Item item;
    item.input = folder;
    item.refused = Failure(kExitCannotOpen, folder, why);
    items->push_back(item);
    return;
  }
  for (const FolderEntry& entry : entries) {
    const std::string path = Joined(folder, entry.name);
    if (entry.folder) {
      // `below` grows one level per folder: walking "in" down to "in/a/b" gives "a/b/", which
      // NameOutputs rebuilds under -d.
      Walk(path, below + entry.name + "/", takes, items);
    } else if (takes(entry.name) && !IsFolder(path)) {
      Item item;
      item.input = path;
      item.below = below;
      items->push_back(item);
    }
  }
}

}  // namespace

bool HasExtension(const std::string& name, std::initializer_list<const char*> extensions) {
  std::string extension = ExtensionOf(name);
  // Lowers only A to Z, so the wanted extensions must already be lower case to match.
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const char* wanted : extensions) {
    if (extension == wanted) return true;
  }
  return false;
}

// Held through a shared_ptr, so every copy of a Guards shares one list and one lock.
struct Guards::State {
  Lock guard;
  std::vector<Guarded> guarded;
};

Guards::Guards(std::vector<Guarded> guarded) : state_(std::make_shared<State>()) {
  state_->guarded = std::move(guarded);
}

std::vector<Guarded> Guards::Now() const {
  Locked locked(state_->guard);
  // Returns a copy made under the lock, so a plan works from a snapshot while other jobs keep
  // adding.
  return state_->guarded;
}

void Guards::Add(const Guarded& guarded) {
  Locked locked(state_->guard);
  state_->guarded.push_back(guarded);
}

Result ListInputs(const Options& options, const std::function<bool(const std::string&)>& takes,
                  std::vector<Item>* items) {
  items->clear();
  for (const std::string& name : options.inputs) {
    // "-" is standard input and is never tested as a folder.
    if (name != "-" && IsFolder(name)) {
      if (options.recursive) {
        Walk(name, "", takes, items);
        continue;
      }
      Item item;
      item.input = name;
      item.refused = Failure(kExitCannotOpen, name, "is a folder (-r takes the files in it)");
      items->push_back(item);
      continue;
    }
    Item item;
    item.input = name;
    items->push_back(item);
  }
  if (options.sample) {
    Item item;
    item.input = DefaultSamplePath();
    item.sample = true;
    items->push_back(item);
  }
  if (options.inputs.empty() && !options.sample) {
    // Standard input is read only when nothing is named and it is not a terminal; otherwise the
    // listing fails as a usage error.
    if (IsTerminal(0)) return Failure(kExitUsage, "", "no input files");
    Item item;
    item.input = "-";
    items->push_back(item);
  }
  return Result{};
}

void NameOutputs(const Options& options, const std::string& extension, std::vector<Item>* items) {
  // Only the first item to reach a name is recorded.
  std::map<std::string, size_t> taken;  // output name: the item that takes it
  for (size_t i = 0; i < items->size(); ++i) {
    Item& item = (*items)[i];
    // An item already refused gets no output and claims no name.
    if (!item.refused.ok()) continue;
    if (!options.output.empty()) {
      item.output = options.output;
    } else if (item.input == "-") {
      if (!options.folder.empty()) {
        item.refused = Failure(kExitUsage, item.input,
                               "has no name to name an output in -d's folder after; give -o FILE, "
                               "or neither for standard output");
        continue;
      }
      item.output = "-";
    } else if (!options.folder.empty()) {
      // Under -d with `below` "a/b/", input "in/a/b/x.qlm" and ".bmp": the folder is "out/a/b/"
      // and the output "out/a/b/x.bmp".
      item.folder = item.below.empty() ? options.folder : Joined(options.folder, item.below);
      item.output = Joined(item.folder, WithExtension(BaseName(item.input), extension));
    } else {
      item.output = item.sample ? WithExtension(BaseName(item.input), extension)
                                : WithExtension(item.input, extension);
    }
    // Standard output is not checked for clashes.
    if (item.output == "-") continue;
    auto earlier = taken.find(item.output);
    if (earlier == taken.end()) {
      taken[item.output] = i;
      continue;
    }
    // With -o, every input after the first clashes here, since they all share one name.
    item.refused = Failure(kExitCannotWrite, item.input,
                           "its output " + item.output + " is " + (*items)[earlier->second].input +
                               "'s too, written first; this one is not (-o or -d names outputs "
                               "apart)");
  }
}

Result PlanItem(const Options& options, const Item& item, const Guards& guards, OutputPlan* plan,
                bool* skipped) {
  *skipped = false;
  std::string why;
  // The folder is made before planning, so PlanOutput checks the target inside a folder that
  // exists.
  if (!item.folder.empty() && !MakeFolders(item.folder, &why)) {
    return Failure(kExitCannotWrite, item.folder, "cannot make the folder: " + why);
  }
  bool exists = false;
  if (PlanOutput(item.output, options.force, guards.Now(), plan, &why, &exists)) return Result{};
  // Only an existing output under -n becomes a skip; any other refusal still fails.
  if (exists && options.noClobber) {
    *skipped = true;
    return Result{};
  }
  return Failure(kExitCannotWrite, OutputLabel(item.output), why);
}

Result WriteItem(const OutputPlan& plan, const std::vector<unsigned char>& bytes, const Item& item,
                 const FileTime& modified, Guards* guards, const std::string& said) {
  OutputPlan timed = plan;
  timed.modified = modified;
  std::string why;
  // Set before writing, so a stop arriving once the output is in place can still say its line;
  // cleared again when the write fails.
  SetDoneLine(said);
  if (!WriteOutput(timed, bytes, &why)) {
    SetDoneLine("");
    return Failure(kExitCannotWrite, OutputLabel(plan.name), "cannot write: " + why);
  }
  FileId id;
  // Only outputs written as files are identified and guarded.
  bool file = plan.way == OutputWay::kReplace || plan.way == OutputWay::kCreate;
  if (file && IdentifyPath(plan.target, &id)) {
    guards->Add(Guarded{id, "written by this command already (from " + item.input + ")"});
  }
  return Result{};
}

int RunBatch(const Options& options, std::vector<Item>* items,
             const std::function<Done(const Item&)>& work) {
  const size_t count = items->size();
  // Indexed by item, so the exit code follows input order, not finishing order; items never
  // reached keep a default Done.
  std::vector<Done> dones(count);
  Lock emitting;  // one input's lines stay together
  std::atomic<size_t> next{0};
  StartProgress(count, !options.quiet && IsTerminal(2), options.jobs == 1);
  auto run = [&] {
    // Each job claims the next index with fetch_add, stopping once a signal is pending or the
    // indexes run out.
    for (size_t i; PendingSignal() == 0 && (i = next.fetch_add(1)) < count;) {
      const Item& item = (*items)[i];
      ProgressAt(i + 1, item.input);
      Done done = item.refused.ok() ? work(item) : Done{item.refused, "", "", false};
      SetWorkName("");
      Locked locked(emitting);
      // An output in place has its line even when a stop has begun: printed here, or said by
      // the stop if it takes the console first.
      if (!options.quiet && !done.said.empty()) PrintThen(done.said, [] { SetDoneLine(""); });
      // Returning here leaves dones[i] at its default.
      if (PendingSignal() != 0) return;  // the stop says the rest
      if (!options.quiet && !done.note.empty()) Note(item.input, done.note);
      Report(done.result);
      dones[i] = done;
    }
  };
  // Never more jobs than items; with no items, run is called once and finds nothing.
  const size_t jobs = options.jobs < count ? options.jobs : count;
  if (jobs <= 1) {
    run();
  } else {
    RunOnThreads(jobs, run);
  }
  EndProgress();
  bool skipped = false;
  for (const Done& done : dones) {
    // The first failure in input order decides, even over skips before it.
    if (!done.result.ok()) return done.result.exit;
    skipped = skipped || done.skipped;
  }
  return skipped ? kExitSkipped : kExitOk;
}
