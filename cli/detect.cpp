/*
 * Sets up the detect command, which prints what the analysis finds in each input, as a sentence or
 * as a line of JSON. The returned action walks the inputs and takes each through the same steps:
 * open it, refuse other audio files, choose a reading with nothing fixed beforehand, print the
 * finding. Its lambdas share the exit status and a flag for failed output. A bad file is reported
 * and the run goes on, while a stop signal or a failed write keeps the files after it from being
 * opened.
 */
#include <cerrno>
#include <ostream>

#include "cli/analysisjson.h"
#include "cli/commands.h"
#include "cli/signals.h"
#include "components/lamprel/conversions.h"
#include "components/lamprel/describe.h"
#include "components/lamprel/runplan.h"
#include "components/lamprel/voxreading.h"
#include "platform/core/Source.h"
#include "platform/core/Stop.h"

namespace cli {

Action AddDetectCommand(CLI::App& app, const Streams& streams) {
    struct Options {
        std::vector<std::string> files;
        bool json = false;
        bool recursive = false;
    };
    auto options = std::make_shared<Options>();

    CLI::App* command =
        app.add_subcommand("detect", "Tell what VOX files hold and how to read them");
    // The limits and JSON keys quoted here are plain text, not taken from the analysis, so a
    // change there has to be carried over by hand.
    command->footer(
        "Print one line for each FILE: what it holds (Dialogic ADPCM, raw 8-bit PCM, G.711 "
        "mu-law or A-law, or unknown), for ADPCM the nibble order (high first as Dialogic "
        "writes, or low first) and the arithmetic it was made with (reference, as Dialogic "
        "equipment decodes, or product, as the common audio tools do; unsure reads as "
        "reference), and a rate hint: \"8000 Hz\" when the band just below 4 kHz is empty, as "
        "telephone speech sampled at 8000 Hz leaves it, else \"6000 Hz, or 8000 Hz wideband\". "
        "For instance: greeting.vox: Dialogic ADPCM, high nibble first, reference arithmetic, "
        "8000 Hz (band above 3.4 kHz empty). A leading run of one repeated byte (silence) is "
        "skipped, then up to 256 KiB are read. This is what decode --kind auto goes by. A "
        "WAVE file is no VOX file and fails, and so does an audio file in another container "
        "(FLAC, Ogg, MP3 and the others convert reads).\n"
        "With --json, each line is a JSON object: {\"file\", \"kind\": \"adpcm\", \"pcm\", "
        "\"mulaw\", \"alaw\" or \"unknown\", \"order\": \"high\", \"low\" or null, \"arith\": "
        "\"reference\", \"product\", \"unsure\" or null, \"rate\": 8000, \"6000-or-wideband\" "
        "or null, \"margins\", \"skipped_bytes\"}. The margins are log10 ratios: kind, how far "
        "the runner-up reading falls behind; order, how clearly the other order fails; arith, "
        "how much more the reference reading wanders than the product one (above 0.15 product, "
        "below -0.15 reference); band, how far the top band rises over the codec's noise floor "
        "(above 0.8 it holds signal).");
    command->add_flag("--json", options->json, "Print one JSON object per file");
    command->add_flag("-R,--recursive", options->recursive,
                      "A FILE that is a folder stands for the files under it, walked as decode "
                      "-R walks it (hidden ones and links to folders left out)");
    command->add_option("FILE", options->files, "VOX files; - reads standard input")->required();

    return [command, options, &streams]() -> int {
        if (!command->parsed()) return -1;
        int status = 0;
        // One set of buffers serves the whole run. The lambdas below share it, status and
        // outputFailed without a lock, so the files must be taken one after another.
        TConversionBuffers buffers;
        // Every setting left to the analysis, as decode --kind auto leaves
        // them: a RIFF file is refused as decode refuses it.
        const lamprel::TReadingRequest request;
        // detect, print and the walk all report through this. Once set, status stays 1 whatever
        // later files bring.
        auto failed = [&](const std::string& file, const std::string& text) {
            ReportFailure(streams.err, file, text);
            status = 1;
        };
        // What detect prints is its result: a line that could not be
        // printed fails its file, and the run stops there.
        bool outputFailed = false;
        auto print = [&](const std::string& file, const std::string& line) {
            // Flushing each line makes a full disk or a closed pipe show up at the file whose line
            // was lost, not at some later one.
            streams.out << line << '\n' << std::flush;
            if (streams.out) return;
            // A stream can fail without errno being set; EIO then stands in, so that the message
            // never describes error 0.
            const int err = errno != 0 ? errno : EIO;
            failed(file, "cannot write standard output: " + lamprel::DescribeFileError(err));
            outputFailed = true;
        };
        auto detect = [&](const std::string& name) {
            // The walk may still hand over names after a stop or a failed write; they are passed
            // over here without being opened or reported.
            if (platform::StopSignal() != 0 || outputFailed) return;
            const platform::TFileRef input = InputRef(name);
            const std::string& file = input.name;
            platform::TFileSource in(input);
            lamprel::TReadingChoice choice;
            // Each step runs only if the one before succeeded, so the first failure is the one
            // reported. Both checks use the same open source, so standard input is opened just
            // once.
            platform::TResult result =
                in.IsOpen() ? lamprel::RefuseAudioFile(in, input.standard ? "" : file)
                            : in.OpenResult();
            if (result.Ok()) result = lamprel::ChooseReading(in, request, buffers, choice);
            // Being interrupted is no fault of the file, so nothing is printed for it; the exit
            // status comes from the signal after the walk.
            if (result.Code == platform::errStopped) return;
            if (!result.Ok()) return failed(file, DescribeFailure(result));
            // Successful calls do not clear errno, so a value left over from reading the file
            // could otherwise be reported as the reason for a failed write.
            errno = 0;
            print(file, options->json ? AnalysisJson(file, choice.analysis)
                                      : file + ": " + lamprel::DescribeAnalysis(choice.analysis));
        };
        lamprel::WalkInputs(options->files, options->recursive, "read", {detect, failed});
        // A signal outranks the status gathered so far: after Ctrl-C (signal 2) the result is 130
        // even if an earlier file had failed.
        if (platform::StopSignal() != 0) return StatusOfSignal(platform::StopSignal());
        return status;
    };
}

} // namespace cli
