/*
 * Wraps decoding, encoding and converting for the batch runner in two layers. The request goes
 * into a maker; calling the maker allocates one worker's buffers, and for encoding its filter too,
 * and returns the converter that takes entries one after another. A converter opens the input,
 * ties the output to the runner's commit policy, runs the conversion and returns its result,
 * leaving notes, warnings and figures in the entry's report. Buffers live on from entry to entry,
 * so one converter must not run two entries at the same time.
 */
#include "components/lamprel/entryconverters.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "components/lamprel/resample.h"
#include "platform/core/Sink.h"
#include "platform/core/Source.h"

namespace lamprel {
namespace {

// The rates VOX files are recorded at; any other decode rate is more likely
// taken for a resampling than meant.
bool LabelledRate(std::int32_t rate) {
    return rate == 6000 || rate == 8000 || rate == 11025;
}
constexpr const char* kRateOnlyLabels =
    "--rate names the rate the VOX file was recorded at and only labels the output; "
    "convert --rate resamples";

std::string Level(const std::optional<double>& db) {
    if (!db) return "none (silent)";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBov", *db);
    return text;
}

// "300-3400 Hz", "above 300 Hz".
std::string Band(const TBand& band) {
    char text[48];
    // A highHz of 0 means the band has no upper edge, so 300 and 0 give "above 300 Hz".
    if (band.highHz > 0)
        std::snprintf(text, sizeof text, "%.0f-%.0f Hz", band.lowHz, band.highHz);
    else
        std::snprintf(text, sizeof text, "above %.0f Hz", band.lowHz);
    return text;
}

// Quiet holds back the notes only; warnings reach the report either way.
void Tell(TEntryReport& report, const TReadingChoice& choice, bool quiet) {
    if (!quiet)
        for (const std::string& note : choice.notes)
            report.Note(note);
    for (const std::string& warning : choice.warnings)
        report.Warning(warning);
}

} // namespace

TMakeEntryConverter DecodeEntries(const TDecodeEntries& request) {
    // The request is captured by value here and again in the converter, since both run after the
    // caller's reference may be gone.
    return [request]() -> TEntryConverter {
        // Buffers of the worker's own, so that it runs beside the others.
        auto own = std::make_shared<TConversionBuffers>();
        return [request, own](const platform::TFileRef& in, const platform::TFileRef& out,
                              platform::TCommitPolicy& commits, TEntryReport& report) {
            TConversionBuffers& buffers = *own;
            // Opened once: the choice looks at the bytes a stream has given,
            // which stay to be decoded.
            platform::TFileSource input(in);
            if (!input.IsOpen()) return input.OpenResult();
            TReadingChoice choice;
            const platform::TResult chosen = ChooseReading(input, request.reading, buffers, choice);
            if (!chosen.Ok()) return chosen;
            // Told before decoding starts, so the report keeps the notes, the warnings and the
            // reading even when DecodeVox then fails.
            Tell(report, choice, request.quiet);
            report.reading = choice.reading;
            report.rateHint = choice.analysis.rate;
            platform::TFileSink output(out, &commits);
            TWrittenAudio written;
            const platform::TResult result = DecodeVox(
                input, output, {choice.reading, request.rate, request.bits}, buffers, &written);
            if (result.Ok()) report.written = written;
            // A rate of 16000 adds this note after a successful decode, while 8000 passes without
            // it.
            if (result.Ok() && !LabelledRate(request.rate) && !request.quiet)
                report.Note(kRateOnlyLabels);
            return result;
        };
    };
}

TMakeEntryConverter EncodeEntries(const TEncodeEntries& request) {
    return [request]() -> TEntryConverter {
        // Buffers and a filter of the worker's own, so that it runs beside
        // the others; the filter's warnings go to the entry it is on.
        struct TWorker {
            // The callback holds this worker's address, so the worker has to stay where
            // make_shared builds it; the deleted copy operations, which also rule out moves, see
            // to that.
            explicit TWorker(std::uint32_t rate)
                : filter(rate, [this](std::string_view text) {
                      // Between entries report is null, and a warning from the filter is dropped.
                      if (report) report->Warning(text);
                  }) {}
            TWorker(const TWorker&) = delete;
            TWorker& operator=(const TWorker&) = delete;

            TConversionBuffers buffers;
            TEntryReport* report = nullptr;
            TRateFilter filter;
        };
        auto worker = std::make_shared<TWorker>(request.rate);
        return [worker, request](const platform::TFileRef& in, const platform::TFileRef& out,
                                 platform::TCommitPolicy& commits, TEntryReport& report) {
            // Set before EncodeWave, which drives the filter, and cleared afterwards, because the
            // report belongs to the caller and the worker outlives the call.
            worker->report = &report;
            platform::TFileSource input(in);
            if (!input.IsOpen())
                return input.OpenResult(platform::TFileSource::TOpenFailure::Refusal);
            platform::TFileSink output(out, &commits);
            TWrittenAudio written;
            // Strict, an empty file or one cut short fails.
            const TEncodeRequest encode{request.arithmetic, &worker->filter, request.strict,
                                        request.strict};
            // The filter is passed whatever the requested rate; its Start picks Bypass or Filter
            // for the file at hand, and with Bypass the samples go straight to the encoder.
            const platform::TResult result =
                EncodeWave(input, output, encode, worker->buffers, &written);
            input.Close();
            worker->report = nullptr;
            if (result.Ok()) report.written = written;
            // Only true without strict, which turns missing bytes into a failure. A data chunk
            // that claims 10000 bytes where the file holds 8000 of them gives 2000 here.
            if (result.Ok() && written.missingBytes > 0)
                report.Warning(CutShortWarning(written.missingBytes));
            return result;
        };
    };
}

TMakeEntryConverter ConvertEntries(const TConvertEntries& request) {
    return [request]() -> TEntryConverter {
        // Buffers of the worker's own, so that it runs beside the others.
        auto own = std::make_shared<TConversionBuffers>();
        return [request, own](const platform::TFileRef& in, const platform::TFileRef& out,
                              platform::TCommitPolicy& commits, TEntryReport& report) {
            platform::TFileSource input(in);
            if (!input.IsOpen()) return input.OpenResult();
            platform::TFileSink output(out, &commits);
            TConvertReport converted;
            const platform::TResult result = ConvertAudio(input, in.standard ? "" : in.name, output,
                                                          request.convert, *own, converted);
            input.Close();
            if (result.Ok()) {
                // For an input of another kind the report's reading and rate hint stay as they
                // came.
                if (converted.inputKind == TInputKind::Vox) {
                    report.reading = converted.reading.reading;
                    report.rateHint = converted.reading.analysis.rate;
                }
                report.written = converted.written;
            }
            // Outside the success test, so what was noticed before a failure is still told.
            Tell(report, converted.reading, request.quiet);
            for (const std::string& warning : converted.warnings)
                report.Warning(warning);
            if (result.Ok() && request.verbose && converted.band)
                report.Note("filtered to the telephone band, " + Band(*converted.band));
            if (result.Ok() && request.verbose)
                report.Note(converted.unchanged
                                ? "encoded as it stands, its level not measured"
                                : "active speech level " + Level(converted.levelBefore) +
                                      " before, " + Level(converted.levelAfter) + " after");
            return result;
        };
    };
}

} // namespace lamprel
