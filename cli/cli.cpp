/*
 * Turns a command line into one running command and an exit status. RunCommands lets each given
 * command add its subcommand, collects the actions they return, parses, then checks the rules that
 * span several options, such as which of them may use standard output. Help, version and usage
 * errors end there; otherwise the stop signals are taken over and the actions are asked in turn
 * until the one whose command was parsed answers. AddBatchOptions gives the converting commands
 * their shared options, and Wrap lays out the commands' help text.
 */
#include "cli/cli.h"

#include <algorithm>
#include <ostream>
#include <sstream>

#include "cli/commands.h"
#include "cli/signals.h"
#include "platform/core/Stop.h"

namespace cli {
namespace {

constexpr const char* kDescription =
    R"(quendle-cli - convert Dialogic VOX telephony audio to and from WAVE, play it
and record it

A VOX file has no header: it is either a stream of 4-bit Dialogic ADPCM
codes, two samples per byte (the earlier one in the high nibble), or raw
8-bit unsigned PCM, one sample per byte. Nothing in it records its sample
rate; telephony equipment plays it at 6000 or 8000 Hz. Files from other
tools may use the common audio tools' ADPCM arithmetic, the other nibble
order, or G.711: detect tells, and decode reads each of them. quendle-cli
reads and writes RIFF WAVE files on the other side; convert makes prompts
in any VOX or telephone WAVE format from any audio file, at a set rate and
speech level.

Outputs are written beside their inputs under the same name with the new
extension (message.vox becomes message.wav), replacing an existing file of
that name. An output appears whole or not at all: a failed conversion
leaves any existing file of that name unchanged, and an input is never
modified. Each output of a run is in place as soon as it is finished.

A FILE of - reads standard input and -o - writes standard output, so that
quendle-cli can sit in a pipeline; -- ends the options, for a file whose
name begins with -. A device, a FIFO or a terminal named as the output is
written into, never replaced. Messages and the progress line go to
standard error only.)";

// Closes the general help and that of each command. Its columns are aligned with spaces, so it
// must not go through Wrap, which joins words with single spaces.
constexpr const char* kExitStatus = R"(EXIT STATUS
  0    every FILE was handled
  1    at least one FILE failed; each failure is printed as
       "quendle-cli: FILE: reason" on standard error
  2    the command line was wrong
  128+N  signal N (SIGHUP 1, SIGINT 2, SIGTERM 15) stopped the run:
       every output finished before it is in place, those in
       progress are dropped, and the process ends by that signal
       (record keeps what it captured))";

constexpr const char* kExamples = R"(EXAMPLES
  quendle-cli decode greeting.vox
      Decode Dialogic ADPCM at 8000 Hz into greeting.wav.
  quendle-cli decode --rate 6000 --out-dir wav/ prompts/*.vox
      Decode many prompts recorded at 6 kHz into the folder wav/.
  find archive -iname '*.vox' -print0 | xargs -0 quendle-cli decode -q
      Decode a whole tree, each file beside itself, on every CPU.
  quendle-cli decode --kind pcm --bits 16 -o out.wav raw.vox
      Read raw 8-bit PCM and write 16-bit samples to out.wav.
  quendle-cli encode --rate 8000 prompt.wav
      Resample a WAVE file to 8000 Hz and encode it into prompt.vox.
  espeak-ng --stdout "Please hold" | quendle-cli encode --rate 8000 - > hold.vox
      Encode speech that another program writes into a pipe.
  quendle-cli convert --to wav-mulaw --level -26 --trim --telephone prompt.flac
      Make an 8 kHz mu-law WAVE prompt at -26 dBov, its silences trimmed.
  quendle-cli convert --to vox --rate 6000 --level -26 --trim --out-dir vox/ *.mp3
      Make 6 kHz Dialogic ADPCM prompts from MP3 files into the folder vox/.
  quendle-cli detect *.vox
      Print for each file what it holds and how to read it.
  quendle-cli decode --kind auto --bits 16 unknown.vox
      Read a file of unknown origin as detect finds it.
  quendle-cli decode --arith product from-other-tools.vox
      Decode ADPCM made by the common audio tools without drift.
  quendle-cli play prompt.vox
      Play a Dialogic ADPCM prompt at 8000 Hz on the default sound device.
  quendle-cli record --seconds 10 greeting.vox
      Record ten seconds from the default device into Dialogic ADPCM.

Run "quendle-cli COMMAND --help" for the options of a command.)";

// Fills words into lines of at most width columns, keeping paragraph breaks.
std::string Wrap(const std::string& text, std::size_t width = 76) {
    // A line takes words while it stays within width: at a width of 10, "aaaa bbbb cccc" gives
    // "aaaa bbbb" (4 + 1 + 4 is 9) and then "cccc", since 9 + 1 + 4 is 14. Runs of spaces shrink
    // to one, and a word longer than width stands whole on a line of its own.
    std::string out, line;
    std::istringstream lines(text);
    for (std::string paragraph; std::getline(lines, paragraph);) {
        std::istringstream words(paragraph);
        line.clear();
        for (std::string word; words >> word;) {
            if (!line.empty() && line.size() + 1 + word.size() > width) {
                out += line + '\n';
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
        }
        // An empty paragraph adds a bare newline here, which keeps the blank lines of the text.
        out += line + '\n';
    }
    // Drops the last newline so that the caller decides the spacing. Empty text leaves out empty,
    // and pop_back on an empty string is undefined.
    if (!out.empty()) out.pop_back();
    return out;
}

// A negative status means that the action's command was not the one given, so the next is asked.
// As require_subcommand(1) has one command parsed, the others do no work.
int RunParsed(const std::vector<Action>& actions) {
    for (const auto& action : actions) {
        const int status = action();
        if (status >= 0) return status;
    }
    return 2;
}

} // namespace

// The parser writes into options through references, after this has returned, so the object must
// stay at its address until the command has run. A command sets its own footer before the call,
// since the shared text is appended to it.
void AddBatchOptions(CLI::App& command, BatchOptions& options) {
    // Kept so that --out-dir and -R can exclude it: one output name cannot serve a folder of
    // outputs.
    auto* output =
        command.add_option("-o,--output", options.output,
                           "Output file name (only with a single FILE); - writes standard output");
    command
        .add_option("--out-dir", options.outDir,
                    "Write every output into DIR (made where missing) under its derived name; "
                    "with -R each folder's files in the same tree of folders")
        ->type_name("DIR")
        ->excludes(output);
    command
        .add_flag("-R,--recursive", options.recursive,
                  "A FILE that is a folder stands for the files under it, hidden ones and "
                  "links to folders left out")
        ->excludes(output);
    command.add_flag("--skip-existing", options.skipExisting,
                     "Leave out an input whose output exists and is at least as new, so that "
                     "a run started again converts only what is missing");
    command
        .add_option("--manifest", options.manifest,
                    "Append one line of JSON per input to FILE as it finishes; - writes "
                    "standard output")
        ->type_name("FILE");
    command.add_flag("--strict", options.strict,
                     "Fail an input that is plainly no audio to convert (noise, silence or "
                     "nothing at all, for decode and a VOX input of convert; a WAVE file with "
                     "no sample, or one cut short, for encode) "
                     "instead of converting it");
    command.add_flag("-q,--quiet", options.quiet,
                     "Show no progress line, summary or note of what was chosen (warnings and "
                     "failures stay)");
    // Without the option jobs keeps its 0, which stands for one per usable CPU. The range starts
    // at 1, so a typed 0 is refused.
    command
        .add_option("-j,--jobs", options.jobs,
                    "Convert N files at once, each on a thread of its own (default: one for "
                    "each CPU the process may use; 1 converts one after another)")
        ->type_name("N")
        ->check(CLI::Range(1, 1024));
    command.add_option("FILE", options.files, "Input files; - reads standard input")->required();
    command.footer(command.get_footer() +
                   " A FILE of - reads standard input, and its output goes to standard output "
                   "unless -o names one; -o - writes standard output. -- ends the options, for "
                   "a FILE whose name begins with -. Each output is in place as soon as it is "
                   "finished; a signal stops every conversion of the run between blocks. "
                   "Failures are printed as they happen, so with --jobs above 1 their order "
                   "may differ from the order of the FILEs; the outputs and the exit status "
                   "do not.\n"
                   "An archive: with -R a FILE that is a folder stands for every file under it "
                   "(hidden files and folders, links to folders and the run's own outputs left "
                   "out; a folder that cannot be read fails, the rest goes on), and --out-dir "
                   "keeps its tree. Inputs in conflict (one output for two, or an output that "
                   "is another's input) are found before anything is written. With "
                   "--skip-existing a run stopped by a signal and started again converts what "
                   "is missing and ends with the outputs of a run never stopped. --manifest "
                   "FILE appends a line for each input: {\"input\", \"output\", \"status\": "
                   "\"converted\", \"skipped\" or \"failed\", \"error\": the line printed, "
                   "\"warnings\": the warnings printed, \"reading\": {\"kind\", \"order\", "
                   "\"arith\"}, \"rate_hint\": \"8000\" or \"6000-or-wideband\", \"rate\", "
                   "\"samples\", \"seconds\"}, null where there is none, written once the "
                   "output is in place; a manifest or an --out-dir that cannot be made ends "
                   "the run at once with status 2. On a terminal a run of many files shows "
                   "its progress (files, MB/s, time left) and ends with a summary line.");
}

// The order matters: the commands must be added before their footers are wrapped, and both must be
// done before the parse, which may ask for the help. The actions refer to app and streams, so they
// have to run before this function returns.
int RunCommands(int argc, const char* const* argv, const Streams& streams,
                std::span<const AddCommand> commands) {
    CLI::App app(kDescription, "quendle-cli");
    app.footer(std::string(kExitStatus) + "\n\n" + kExamples);
    app.set_version_flag("-V,--version", "quendle-cli " QUENDLE_VERSION);
    app.require_subcommand(1);
    app.get_formatter()->column_width(30);

    std::vector<Action> actions;
    for (const AddCommand add : commands)
        actions.push_back(add(app, streams));

    // Each command's own help ends with what it does in full and the exit
    // statuses, in place of the overview's examples.
    for (auto* command : app.get_subcommands({}))
        command->footer(Wrap(command->get_footer()) + "\n\n" + kExitStatus);

    try {
        // Requests for help or the version also leave by a ParseError, so none of the checks below
        // runs for them.
        app.parse(argc, argv);
        for (const auto* sub : app.get_subcommands()) {
            // An empty name (a variable left unset) names no file; taken as
            // no option, it would write beside the input.
            for (const char* name : {"--output", "--out-dir", "--manifest"}) {
                // A command without the option gives null, so one set of checks serves commands
                // with different options.
                const auto* option = sub->get_option_no_throw(name);
                if (option && option->count() > 0 && option->as<std::string>().empty())
                    throw CLI::ValidationError(name, "an empty name names no file");
            }
            const auto* files = sub->get_option_no_throw("FILE");
            const auto* output = sub->get_option_no_throw("--output");
            const auto* outDir = sub->get_option_no_throw("--out-dir");
            // Counting the FILEs as typed is enough: -R, which lets one stand for many, cannot be
            // given with -o.
            if (files && output && files->count() > 1 && output->count() > 0)
                throw CLI::ValidationError("--output", "names one output: give a single FILE");
            if (!files) continue;
            const auto& names = files->results();
            // Compares whole names, so ./- does not count as standard input.
            const auto stdinCount = std::count(names.begin(), names.end(), kStandardStream);
            if (stdinCount > 1)
                throw CLI::ValidationError("FILE", "standard input (-) can be read only once");
            if (stdinCount > 0 && outDir && outDir->count() > 0)
                throw CLI::ValidationError("--out-dir",
                                           "standard input (-) has no name to write under: use -o");
            const auto* manifest = sub->get_option_no_throw("--manifest");
            const bool manifestOut =
                manifest && manifest->count() > 0 && manifest->as<std::string>() == kStandardStream;
            // With -o its value decides; otherwise a FILE of - sends the output to standard
            // output. So "decode - --manifest -" is refused, while adding -o x.wav makes it valid,
            // the manifest then having standard output to itself.
            const bool outputOut = output && output->count() > 0
                                       ? output->as<std::string>() == kStandardStream
                                       : stdinCount > 0;
            if (manifestOut && outputOut)
                throw CLI::ValidationError("--manifest",
                                           "standard output carries the manifest: it cannot "
                                           "carry an output too");
        }
    } catch (const CLI::ParseError& e) {
        // Handles the ValidationErrors thrown above too. The library writes into string streams,
        // whose text then goes to the caller's own: help to out, errors to err.
        std::ostringstream text, error;
        const int code = app.exit(e, text, error);
        streams.out << text.str();
        streams.err << error.str();
        // The library has a code for each kind of error, 105 for a ValidationError; the caller of
        // this tool sees 2 for all of them, and 0 for help and version.
        return code == 0 ? 0 : 2;
    }
    // Made after the parse, so that help and usage errors end without it, and held until the
    // return, so that it covers the whole run of the action.
    const StopOnSignals signals;
    // A command that is not a batch stops where it waits (a read from a pipe,
    // a FIFO not yet opened at the other end) and ends as the signal says.
    try {
        return RunParsed(actions);
    } catch (const platform::EStopped& e) {
        // RunBatch works out its own status for a signal; this serves an action that a raised stop
        // unwinds.
        return StatusOfSignal(e.Signal);
    }
}

int RunConverters(int argc, const char* const* argv, const Streams& streams) {
    // The span that RunCommands takes refers to this array, which must therefore outlive the call.
    const AddCommand commands[]{AddDecodeCommand, AddEncodeCommand, AddConvertCommand,
                                AddDetectCommand};
    return RunCommands(argc, argv, streams, commands);
}

} // namespace cli
