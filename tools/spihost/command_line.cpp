/*
 * Turns the program's arguments into Options through CLI11, with the five subcommands and their
 * options built afresh on each call. ParseCommandLine handles these cases itself before CLI11
 * parses the reversed list: help, version, and a first word that is unknown or an option. It also
 * refuses an argument that names an existing file but reads as options, and rewrites "--name="
 * into an explicit empty value. CLI11's errors are reworded by Explain into one line that names
 * options as users type them. After a successful parse, EmptyValue and Conflicts check what CLI11
 * cannot, and turn the --format, --background and thumbnail INPUT words into Options fields. A
 * result of -1 means the command should run; any other value is the exit code to end with.
 */
#include "tools/spihost/command_line.h"

#include <stdio.h>

#include <algorithm>

#include <CLI/CLI.hpp>

#include "imageio/imageio.h"
#include "tools/spihost/exit_codes.h"
#include "tools/spihost/files.h"

namespace {

// The project's version, which the Windows version resource carries too.
const char kVersion[] = "spihost " SPIQLM_VERSION;

// More at a time gains nothing on any machine we know, and bounds the threads a typo starts.
constexpr unsigned kMostJobs = 64;
// The largest thumbnail: freedesktop's sizes go to 1,024.
constexpr unsigned kLargestThumbnail = 4096;

// Shown only in the program's own help, ahead of its footer; each command's help has its own usage
// line from the formatter.
const char kSynopsis[] =
    "usage:\n"
    "  spihost info      [--plugin MODULE]\n"
    "  spihost check     [--plugin MODULE] [--memory] [--verbose | --json] [FILE...]\n"
    "  spihost decode    [--plugin MODULE] [--memory] [--salvage] [--format bmp|png|ppm]\n"
    "                    [-o OUT | -d DIR] [-f | -n] [-r] [-j N] [-p] [-q] [--sample] [FILE...]\n"
    "  spihost encode    [--dither] [--fit] [--background COLOR]\n"
    "                    [-o OUT.qlm | -d DIR] [-f | -n] [-r] [-j N] [-p] [-q] [PICTURE...]\n"
    "  spihost thumbnail [-s SIZE] [-f] INPUT OUTPUT.png\n"
    "  spihost help [COMMAND]\n"
    "\n"
    "Without files, decode, encode and check read standard input (when it is not a terminal),\n"
    "and decode and encode write what they make of it to standard output.\n\n";

// The end of each help: what applies to the commands in `commands` (one, or kForAll for the
// program's own help).
std::string Footer(unsigned commands) {
  std::string text;
  // Decode and encode are tested as bits of the set. Check and thumbnail must be the whole of
  // `commands`, so a set of several bits gets at most the batch paragraph.
  if ((commands & (kForDecode | kForEncode)) != 0) {
    text +=
        "Inputs and outputs named - are standard input and standard output. An existing file\n"
        "is replaced only with -f, never when it is an input of the same command.\n\n";
  } else if (commands == kForCheck) {
    text += "A FILE named - is standard input.\n\n";
  } else if (commands == kForThumbnail) {
    text +=
        "As freedesktop thumbnailers are called (-s %s %i %o): an existing OUTPUT is replaced\n"
        "when it is empty, as a thumbnailer's temporary file is, or with -f.\n\n";
  }
  // Every help ends with the exit codes that apply to these commands, then the pointer to further
  // help.
  return text + ExitCodesText(commands) + "\nspihost help COMMAND, and man spihost, tell more.\n";
}

// Usage lines that name the program too: "spihost decode [OPTIONS] [FILE...]".
class Formatter : public CLI::Formatter {
 public:
  // Subcommand usage lines gain "spihost " in front unless the name already starts with it (8 is
  // that prefix's length). The top-level app has no parent and is left as CLI11 makes it.
  std::string make_usage(const CLI::App* app, std::string name) const override {
    if (app->get_parent() != nullptr && name.compare(0, 8, "spihost ") != 0) {
      name = "spihost " + name;
    }
    return CLI::Formatter::make_usage(app, name);
  }
};

// Options bind by reference to this struct's fields and to the Options fields, so both must
// outlive app.parse. `commands` pairs each Command with its subcommand, so names, helps and parsed
// state can be looked up.
struct Parser {
  CLI::App app{
      "spihost: QLM pictures in and out, and the QLM import-filter plug-in without a "
      "viewer.",
      "spihost"};
  std::vector<std::pair<Command, CLI::App*>> commands;
  std::string format;       // --format's word, made an ImageFormat once parsed
  std::string background;   // --background's color, made samples once parsed
  std::string thumbnailed;  // thumbnail's INPUT, made the one input once parsed
};

void AddPlugin(CLI::App* command, Options* options) {
  command->add_option("--plugin", options->plugin,
                      "the plug-in module to load (default: the one installed with spihost; a "
                      "name without a folder is a file in the current folder, else one beside "
                      "the default module)");
}

// Decode and encode share these options, bound to the same Options fields. `what` finishes the -o
// help with how that command's output format is chosen.
void AddBatch(CLI::App* command, Options* options, const char* what) {
  command->add_option(
      "-o,--output", options->output,
      std::string("the output file, - for standard output; one input only (") + what + ")");
  command->add_option("-d,--dir", options->folder,
                      "the folder the outputs go to, made when missing (default: each beside "
                      "its input)");
  command->add_flag("-f,--force", options->force,
                    "replace existing outputs (atomically; never an input of the command)");
  command->add_flag("-n,--no-clobber", options->noClobber,
                    "skip inputs whose output exists, and say so (exit 3): an interrupted batch "
                    "resumes");
  command->add_flag("-r,--recursive", options->recursive,
                    "take folders: every file in them the command reads, their tree recreated "
                    "under -d");
  command->add_option("-j,--jobs", options->jobs, "convert N inputs at a time (default 1)")
      ->type_name("N");
  command->add_flag("-p,--preserve", options->preserve,
                    "give each output its input's modification time");
  command->add_flag("-q,--quiet", options->quiet,
                    "print nothing but errors: no progress line, no 'wrote' lines");
}

// Each option writes into *options or *parser only when app.parse runs. An option not given leaves
// whatever value its field already held.
void Build(Parser* parser, Options* options) {
  CLI::App& app = parser->app;
  // "/tmp/x.qlm" is a file, never an option, on Windows too (the commands inherit this).
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", kVersion, "print the version and exit");
  // Exactly one subcommand must be parsed; ParseCommandLine has already refused most other first
  // words itself.
  app.require_subcommand(1);
  app.formatter(std::make_shared<Formatter>());

  CLI::App* info = app.add_subcommand("info",
                                      "list the plug-in's information strings and where it "
                                      "was loaded from");
  AddPlugin(info, options);
  info->footer(Footer(kForInfo));

  CLI::App* check = app.add_subcommand(
      "check",
      "say of each FILE whether it is a QLM image the plug-in decodes, one line each; what a "
      "viewer is told with --verbose");
  AddPlugin(check, options);
  check->add_flag("--memory", options->memory, "hand the plug-in the whole file in memory");
  check->add_flag("-v,--verbose", options->verbose,
                  "also say what the plug-in answers when a viewer asks it");
  check->add_flag("--json", options->json,
                  "one JSON object a line: name, valid, width, height, size, reason");
  check->add_option("FILE", options->inputs, "the files to check (default: standard input)");
  check->footer(Footer(kForCheck));

  CLI::App* decode = app.add_subcommand(
      "decode", "decode each QLM FILE through the plug-in into a BMP, PNG or PPM");
  AddPlugin(decode, options);
  decode->add_flag("--memory", options->memory,
                   "hand the plug-in the whole file in memory instead of its name");
  decode->add_flag("--salvage", options->salvage,
                   "decode a damaged file as far as it goes: ignore trailing bytes, leave "
                   "missing rows black, and say so");
  AddBatch(decode, options, "its extension, .bmp, .png, .ppm or .pnm, chooses the format");
  decode->add_option("--format", parser->format,
                     "bmp, png or ppm (default: by the output's extension, else bmp)");
  decode->add_flag("--sample", options->sample, "decode the sample installed with spihost");
  decode->add_option("FILE", options->inputs, "the QLM files to decode (default: standard input)");
  decode->footer(Footer(kForDecode));

  CLI::App* encode = app.add_subcommand(
      "encode",
      "write each PICTURE (PNG, JPEG, WebP, TIFF, GIF, BMP, PNM or PAM) as a QLM file, each "
      "channel rounded to the nearest of 32 levels");
  encode->add_flag("--dither", options->dither,
                   "spread the rounding error (Floyd-Steinberg), so gradients do not band");
  encode->add_flag("--fit", options->fit,
                   "scale a picture larger than 512 x 512 down to fit, keeping its aspect");
  encode
      ->add_option("--background", parser->background,
                   "the color transparent pixels are laid on: white (the default), black, "
                   "gray, #RGB or #RRGGBB")
      ->type_name("COLOR");
  AddBatch(encode, options, ".qlm");
  encode->add_option("PICTURE", options->inputs,
                     "the pictures to encode (default: standard input)");
  encode->footer(Footer(kForEncode));

  CLI::App* thumbnail = app.add_subcommand(
      "thumbnail",
      "write a PNG of INPUT, any picture spihost reads, that fits a SIZE x SIZE box: aspect "
      "kept, area-averaged, never enlarged");
  thumbnail->add_option("-s,--size", options->size, "the box's side in pixels (default 128)")
      ->type_name("SIZE");
  // Thumbnail binds its own -f to the same force field that decode and encode use.
  thumbnail->add_flag("-f,--force", options->force, "replace an existing OUTPUT that is not empty");
  // INPUT lands in a single string, which Conflicts makes the one element of options->inputs. Both
  // positionals are required, so a missing one raises RequiredError, which Explain words.
  thumbnail->add_option("INPUT", parser->thumbnailed, "the picture")->required();
  thumbnail->add_option("OUTPUT", options->output, "the PNG to write")->required();
  thumbnail->footer(Footer(kForThumbnail));

  app.footer(kSynopsis + Footer(kForAll));
  // The order of this list is the order in which CommandsTaking names commands in its messages.
  parser->commands = {{Command::kInfo, info},
                      {Command::kCheck, check},
                      {Command::kDecode, decode},
                      {Command::kEncode, encode},
                      {Command::kThumbnail, thumbnail}};
}

// The option as users type it: its short name when it has one.
std::string Spelled(const CLI::App* command, const std::string& name) {
  // With no command, or for an option without a short name, the name comes back as given.
  // "--output" becomes "-o", its first short name.
  if (command == nullptr) return name;
  const CLI::Option* option = command->get_option_no_throw(name);
  if (option == nullptr || option->get_snames().empty()) return name;
  return "-" + option->get_snames().front();
}

// The commands that take `argument` as an option, for "does not apply" errors.
std::string CommandsTaking(const Parser& parser, const std::string& argument) {
  // Only the part before any '=' is looked up, so "--jobs=4" matches -j,--jobs. Because AddBatch
  // gives it to both, the words come out as "decode, encode".
  std::string name = argument.substr(0, argument.find('='));
  std::string words;
  for (const auto& entry : parser.commands) {
    if (entry.second->get_option_no_throw(name) == nullptr) continue;
    if (!words.empty()) words += ", ";
    words += CommandWord(entry.first);
  }
  return words;
}

// Works from CLI11's message text: the subject is whatever precedes the first colon.
// ArgumentMismatch messages are matched on "missing" and "At Most". Any error not matched below
// falls through as CLI11's own message.
std::string Explain(const Parser& parser, const CLI::App* command, const CLI::Error& error) {
  std::string what = error.what();
  size_t colon = what.find(':');
  std::string subject = colon == std::string::npos ? "" : what.substr(0, colon);
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    std::string option = Spelled(command, subject);
    if (what.find("missing") != std::string::npos) return option + " needs a value";
    if (what.find("At Most") != std::string::npos) return option + " is given more than once";
  }
  if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
    // "Could not convert: -j,--jobs = two": the option's long name is the last of its names.
    std::string names = colon == std::string::npos ? "" : what.substr(colon + 2);
    names = names.substr(0, names.find(" = "));
    // After the last comma "-j,--jobs" leaves "--jobs", and Spelled turns it back into "-j",
    // giving "-j takes a number".
    return Spelled(command, names.substr(names.find_last_of(',') + 1)) + " takes a number";
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    std::string extra = what.substr(what.find(':') + 2);
    extra = extra.substr(0, extra.find(' '));
    // An extra longer than one character that starts with '-' is treated as an option. A lone "-"
    // counts as a file. If no command takes the option it is unknown. If no command was named it
    // was placed before the command. Otherwise it belongs to other commands.
    if (extra.size() > 1 && extra[0] == '-') {
      std::string takers = CommandsTaking(parser, extra);
      if (takers.empty()) return "unknown option " + extra;
      if (command == nullptr) return extra + " goes after the command (it is for " + takers + ")";
      return extra + " does not apply to " + command->get_name() + " (only to " + takers + ")";
    }
    // An extra "x.qlm" under info gives "info takes no file (x.qlm)".
    return (command ? command->get_name() : std::string("spihost")) + " takes no file (" + extra +
           ")";
  }
  // Only thumbnail marks options required in Build, so a RequiredError under a command is its
  // missing INPUT or OUTPUT.
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr && command != nullptr) {
    return command->get_name() + " needs an INPUT and an OUTPUT";
  }
  return what;
}

// Prints "spihost decode: PROBLEM; see 'spihost decode --help'" to standard error, or names just
// spihost when there is no command, and returns kExitUsage.
int SayUsageError(const CLI::App* command, const std::string& problem) {
  std::string name = command != nullptr ? "spihost " + command->get_name() : "spihost";
  fprintf(stderr, "%s: %s; see '%s --help'\n", name.c_str(), problem.c_str(), name.c_str());
  return kExitUsage;
}

// An empty value would read as "not given": -o "$OUT" with OUT unset would write beside the
// input, --plugin "" would load the default module.
std::string EmptyValue(const CLI::App* command) {
  // Only these five options are checked. results() holds every value given, so one empty value
  // among repeats is still found, including one that the "--name=" rewrite produced.
  for (const char* name : {"--output", "--dir", "--plugin", "--format", "--background"}) {
    const CLI::Option* option = command->get_option_no_throw(name);
    if (option == nullptr) continue;
    for (const std::string& value : option->results()) {
      if (value.empty()) return Spelled(command, name) + " needs a value, not an empty one";
    }
  }
  return "";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 marks a character that is not a hex digit, which makes ParseColor refuse the whole color.
  return -1;
}

// A color's 16-bit samples from a name or #RGB / #RRGGBB.
bool ParseColor(const std::string& text, uint16_t rgb[3]) {
  std::string word = text;
  // Only ASCII letters are lowered, so "WHITE" and "#FfA" are accepted.
  for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  const struct {
    const char* name;
    uint16_t level;
  } kNamed[] = {{"white", 65535}, {"black", 0}, {"gray", 128 * 257}, {"grey", 128 * 257}};
  for (const auto& named : kNamed) {
    if (word == named.name) {
      rgb[0] = rgb[1] = rgb[2] = named.level;
      return true;
    }
  }
  // Only a '#' followed by exactly 3 or 6 characters gets past this check.
  if ((word.size() != 4 && word.size() != 7) || word[0] != '#') return false;
  const size_t digits = (word.size() - 1) / 3;  // 1 or 2 a channel
  for (size_t channel = 0; channel < 3; ++channel) {
    int value = 0;
    for (size_t i = 0; i < digits; ++i) {
      const int digit = HexDigit(word[1 + channel * digits + i]);
      if (digit < 0) return false;
      value = value * 16 + digit;
    }
    // For "#F80": F gives 15*17=255, then 65535; 8 gives 136, then 34952; 0 stays 0.
    if (digits == 1) value *= 17;  // #F80 is #FF8800
    rgb[channel] = static_cast<uint16_t>(value * 257);
  }
  return true;
}

// Rules between options, which CLI11 cannot say, and the words of --format and --background
// made values.
std::string Conflicts(const Parser& parser, Options* options) {
  // Rules are checked in order, and only the first one broken is reported.
  if (options->verbose && options->json) return "give --verbose or --json, not both";
  if (options->force && options->noClobber) return "give -f or -n, not both";
  if (options->jobs < 1 || options->jobs > kMostJobs) {
    return "-j takes 1 to " + std::to_string(kMostJobs) + ", not " + std::to_string(options->jobs);
  }
  // The size bound applies only to thumbnail, the one command that binds -s.
  if (options->command == Command::kThumbnail &&
      (options->size < 1 || options->size > kLargestThumbnail)) {
    return "-s takes 1 to " + std::to_string(kLargestThumbnail) + ", not " +
           std::to_string(options->size);
  }
  if (!parser.background.empty() && !ParseColor(parser.background, options->background)) {
    return "--background takes white, black, gray, #RGB or #RRGGBB, not '" + parser.background +
           "'";
  }
  // backgroundName stays empty unless the option was typed, which lets encode's note fall back to
  // its "white" wording.
  if (!parser.background.empty()) options->backgroundName = parser.background;
  if (options->command == Command::kThumbnail) options->inputs = {parser.thumbnailed};
  // formatGiven is kept apart from the format itself, so decode's ChooseFormat can tell a clash
  // with the name from the default.
  options->formatGiven = !parser.format.empty();
  if (options->formatGiven && !FormatForWord(parser.format, &options->format)) {
    return "--format takes bmp, png or ppm, not '" + parser.format + "'";
  }
  // The remaining rules concern -o, -d and the count of inputs, which only decode and encode have.
  if (options->command != Command::kDecode && options->command != Command::kEncode) return "";
  if (!options->output.empty() && !options->folder.empty()) return "give -o or -d, not both";
  if (!options->output.empty() && options->recursive) {
    return "-o names one output; -r takes folders of inputs: use -d DIR";
  }
  // --sample counts as one more input, so "--sample x.qlm -o out.bmp" makes two inputs and is
  // refused.
  const size_t inputs = options->inputs.size() + (options->sample ? 1 : 0);
  if (!options->output.empty() && inputs > 1) {
    return "-o names one output, but there are " + std::to_string(inputs) +
           " inputs; use -d DIR for several";
  }
  return "";
}

// An argument that reads as options but names an existing file, as a shell loop over
// "-dash.qlm" hands it: it would be taken for -d with "ash.qlm", so it is refused.
std::string FileTakenForOptions(const std::vector<std::string>& arguments) {
  // Nothing after "--" is examined. Any argument of two or more characters starting with '-' that
  // IdentifyPath resolves is refused. This holds even for an option spelling such as "-f" when a
  // file of that name exists.
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    if (argument.size() < 2 || argument[0] != '-') continue;
    FileId id;
    if (!IdentifyPath(argument, &id)) continue;
    return "'" + argument + "' is a file here, but reads as options; put -- before the files, " +
           "or write ./" + argument;
  }
  return "";
}

// An empty word shows the program's help and a command's name shows that command's help. Both are
// printed to standard output with kExitOk. Any other word is a usage error.
int ShowHelp(Parser* parser, const std::string& word) {
  const CLI::App* shown = &parser->app;
  for (const auto& entry : parser->commands) {
    if (entry.second->get_name() == word) shown = entry.second;
  }
  if (!word.empty() && shown == &parser->app) {
    return SayUsageError(nullptr, "no command '" + word +
                                      "' to help with (commands: info, check, decode, encode, "
                                      "thumbnail)");
  }
  printf("%s", shown->help().c_str());
  return kExitOk;
}

}  // namespace

const char* CommandWord(Command command) {
  switch (command) {
    case Command::kInfo:
      return "info";
    case Command::kCheck:
      return "check";
    case Command::kDecode:
      return "decode";
    case Command::kEncode:
      return "encode";
    case Command::kThumbnail:
      return "thumbnail";
  }
  // Reached only for a value outside the five enumerators.
  return "";
}

int UsageError(Command command, const std::string& problem) {
  const std::string name = std::string("spihost ") + CommandWord(command);
  fprintf(stderr, "%s: %s; see '%s --help'\n", name.c_str(), problem.c_str(), name.c_str());
  return kExitUsage;
}

int ParseCommandLine(const std::vector<std::string>& arguments, Options* options) {
  Parser parser;
  // Built before any early return, because ShowHelp and the error paths need the commands' helps
  // and names.
  Build(&parser, options);
  if (arguments.empty()) return SayUsageError(nullptr, "no command");
  const std::string& first = arguments[0];
  // "spihost help decode", and "spihost -h decode" as other tools take it.
  if (first == "help" || ((first == "-h" || first == "--help") && arguments.size() > 1)) {
    if (arguments.size() > 2) {
      return SayUsageError(nullptr, first + " takes one command at most");
    }
    // A lone "-h" or "--help" does not come here: it falls through to CLI11, which throws
    // CallForHelp and prints the program's help.
    return ShowHelp(&parser, arguments.size() > 1 ? arguments[1] : "");
  }
  const CLI::App* command = nullptr;
  // A first word that does not start with '-' must name a command; an empty first argument lands
  // here and is reported as unknown.
  if (first.empty() || first[0] != '-') {
    for (const auto& entry : parser.commands) {
      if (entry.second->get_name() == first) command = entry.second;
    }
    if (command == nullptr) {
      return SayUsageError(nullptr, "unknown command '" + first +
                                        "' (commands: info, check, decode, encode, thumbnail, "
                                        "help)");
    }
  } else if (first != "-h" && first != "--help" && first != "--version") {
    return SayUsageError(nullptr, "the command comes first, then its options (" + first + ")");
  } else if (first == "--version" && arguments.size() > 1) {
    return SayUsageError(nullptr, "--version takes nothing after it (" + arguments[1] + ")");
  }
  // Runs on the arguments as typed, before the rewrite and reversal below.
  std::string taken = FileTakenForOptions(arguments);
  if (!taken.empty()) return SayUsageError(command, taken);
  // CLI11 reads "--output=" as "--output" taking the next argument, which would make an input
  // the output: it is "--output" with an empty value. CLI11 wants the arguments last first.
  std::vector<std::string> reversed;
  bool beforeDashes = true;
  for (const std::string& argument : arguments) {
    if (argument == "--") beforeDashes = false;
    // Only arguments before "--" are rewritten, and only when their first '=' is the last
    // character and follows a name: "--dir=" becomes "--dir" then "". "--=" (size 3) is left as it
    // is.
    bool emptied = beforeDashes && argument.size() > 3 && argument.compare(0, 2, "--") == 0 &&
                   argument.find('=') == argument.size() - 1;
    reversed.push_back(emptied ? argument.substr(0, argument.size() - 1) : argument);
    if (emptied) reversed.push_back("");
  }
  // Once reversed, the empty string sits just before its option, so CLI11, reading from the back,
  // takes it as that option's value.
  std::reverse(reversed.begin(), reversed.end());
  try {
    parser.app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    printf("%s", (command != nullptr ? command : &parser.app)->help().c_str());
    return kExitOk;
  } catch (const CLI::CallForVersion&) {
    printf("%s\n", kVersion);
    return kExitOk;
  } catch (const CLI::ParseError& error) {
    return SayUsageError(command, Explain(parser, command, error));
  }
  // The command that runs is the one CLI11 marks parsed.
  for (const auto& entry : parser.commands) {
    if (entry.second->parsed()) options->command = entry.first;
  }
  // EmptyValue goes first, so an empty --format or --background is reported as empty rather than
  // as an unknown word.
  std::string conflict = EmptyValue(command);
  if (conflict.empty()) conflict = Conflicts(parser, options);
  if (!conflict.empty()) return SayUsageError(command, conflict);
  // -1 tells the caller to go on and run options->command.
  return -1;
}
