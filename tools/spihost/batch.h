// The inputs of decode and encode, their outputs, and running them: named files, folders under
// -r, the sample, or standard input; each output named and checked against the others before
// any work starts; then the work, -j inputs at a time, with one progress line, each input's
// lines printed together once it is done.
#ifndef SPIQLM_TOOLS_SPIHOST_BATCH_H
#define SPIQLM_TOOLS_SPIHOST_BATCH_H

#include <stddef.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "tools/spihost/command_line.h"
#include "tools/spihost/output_file.h"
#include "tools/spihost/result.h"

struct Item {
  std::string input;    // as named, or found under a folder given with -r
  std::string output;   // its output's name, once named
  std::string below;    // under -r: its folders below the folder given, "" or ending in "/"
  std::string folder;   // the folder its output goes to, made when missing; "" for none
  bool sample = false;  // the bundled sample, decoded into the current folder
  Result refused;       // found before any work: no name for its output, or another's output
};

// What one input's work gives.
struct Done {
  Result result;
  std::string said;      // whole lines for standard output ("NAME: wrote OUT (...)")
  std::string note;      // one line worth knowing, for standard error; "" for none
  bool skipped = false;  // -n, its output existing
};

// The outputs written so far, and the inputs, which no output may replace; shared by the jobs.
class Guards {
 public:
  explicit Guards(std::vector<Guarded> guarded);
  std::vector<Guarded> Now() const;
  void Add(const Guarded& guarded);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Whether `name`'s extension is one of `extensions` (lower case), in any case.
bool HasExtension(const std::string& name, std::initializer_list<const char*> extensions);

// The command's inputs: the files named, each folder under -r walked for the files `takes`
// accepts by name, the sample with --sample, and standard input when nothing is named and it
// is not a terminal. Fails with a usage error when there is none, or a folder without -r.
Result ListInputs(const Options& options, const std::function<bool(const std::string&)>& takes,
                  std::vector<Item>* items);

// Names each item's output: -o, or beside its input, or in -d (under -r with the tree below
// the folder given), its extension replaced by `extension` (".bmp"); standard input's goes to
// standard output unless -o or -d says otherwise. A later input whose output an earlier one
// takes is refused, naming that input.
void NameOutputs(const Options& options, const std::string& extension, std::vector<Item>* items);

// Plans an item's output, its folder made when missing; with -n an existing output is a skip,
// not a failure (`*skipped`). Fails with 9 and why it is refused.
Result PlanItem(const Options& options, const Item& item, const Guards& guards, OutputPlan* plan,
                bool* skipped);

// Writes the planned output for `item`, with its input's time under -p, and notes it, so that
// a later input cannot replace it; `said` is its line, which a stop that comes once the output
// is in place says (SetDoneLine). Fails with 9 and why it cannot be written.
Result WriteItem(const OutputPlan& plan, const std::vector<unsigned char>& bytes, const Item& item,
                 const FileTime& modified, Guards* guards, const std::string& said);

// Runs `work` on every item, options.jobs at a time, and prints each item's lines together
// once it is done. Returns the exit code: the first failure's in input order, else 3 when an
// input was skipped, else 0.
int RunBatch(const Options& options, std::vector<Item>* items,
             const std::function<Done(const Item&)>& work);

#endif  // SPIQLM_TOOLS_SPIHOST_BATCH_H
