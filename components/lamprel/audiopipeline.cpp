// Any audio file to a telephone format, ConvertAudio: the input (see
// audioinput.h), the first pass into the spool, the second into the output
// (see audiooutput.h).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "components/lamprel/audioinput.h"
#include "components/lamprel/audiooutput.h"
#include "components/lamprel/bandfilter.h"
#include "components/lamprel/conversions.h"
#include "components/lamprel/resample.h"
#include "components/lamprel/samplespool.h"
#include "components/lamprel/speechlevel.h"
#include "platform/core/Stop.h"

namespace lamprel {
namespace {

// The rate change, the band filter and the level measurement, in front of
// the spool: the first pass.
class TFirstPass {
  public:
    TFirstPass(std::uint32_t inRate, std::uint32_t outRate, bool telephone)
        : FRate(outRate, nullptr), FMeter(outRate) {
        FRate.InputName = "the file";
        // Start also sets FResampling, which Add and Finish go by. A refused rate change is raised
        // from here, before the output is begun.
        platform::RaiseIfFailed(FRate.Start(inRate, FResampling));
        // The band filter runs after the rate change, so it is built for the output rate. A null
        // FBand means no band filtering.
        if (telephone) FBand = std::make_unique<TBandFilter>(outRate, TelephoneBand(outRate));
    }

    // The order is fixed: rate change, then band filter, then meter and spool. With no rate change
    // the caller's samples go straight to the band step.
    void Add(std::span<const float> samples) {
        if (FResampling == TFilterUse::Filter) {
            FResampled.clear();
            FRate.Process(samples, FResampled);
            samples = FResampled;
        }
        Band(samples);
    }
    // Call once, after the last Add and before Level or Spool is used. The filters are drained in
    // the order of the signal: the rate filter's tail still has to pass through the band filter,
    // so that one is finished last.
    void Finish() {
        if (FResampling == TFilterUse::Filter) {
            FResampled.clear();
            FRate.Finish(FResampled);
            Band(FResampled);
        }
        if (FBand) {
            FFiltered.clear();
            FBand->Finish(FFiltered);
            Keep(FFiltered);
        }
    }

    TSampleSpool& Spool() { return FSpool; }
    TSpeechLevel Level() const { return FMeter.Result(); }

  private:
    void Band(std::span<const float> samples) {
        if (!FBand) return Keep(samples);
        FFiltered.clear();
        FBand->Process(samples, FFiltered);
        Keep(FFiltered);
    }
    // The meter and the spool are given the very same samples, so the speech positions the meter
    // reports serve as indices into the spool.
    void Keep(std::span<const float> samples) {
        FMeter.Add(samples);
        FSpool.Append(samples);
    }

    TRateFilter FRate;
    TFilterUse FResampling;
    std::unique_ptr<TBandFilter> FBand;
    TSpeechLevelMeter FMeter;
    TSampleSpool FSpool;
    std::vector<float> FResampled, FFiltered;
};

std::string Decibels(double db) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", db);
    return text;
}

// A level counts as a change once it is given, even if it equals the level the input has. The
// caller compares formats and rates itself.
bool Unchanged(const TConvertRequest& request) {
    return !request.levelDb && !request.trim && !request.telephone;
}

} // namespace

std::span<const TOptionBounds> ConvertOptionBounds() {
    static constexpr TOptionBounds kBounds[] = {
        {"--rate", kLowestRate, kHighestRate},
        {"--in-rate", kLowestRate, kHighestRate},
        {"--level", kLowestLevelDb, kHighestLevelDb},
        {"--pad", 0, kLongestPadMs},
    };
    return kBounds;
}

// An option without a row in the table is never refused. NaN fails both comparisons, so it is
// refused for an option that has one.
std::optional<std::string> OutOfBounds(std::string_view option, double value) {
    for (const TOptionBounds& bounds : ConvertOptionBounds()) {
        if (option != bounds.option || (value >= bounds.lowest && value <= bounds.highest))
            continue;
        char text[96];
        std::snprintf(text, sizeof text, "%g is not in %g to %g", value, bounds.lowest,
                      bounds.highest);
        return text;
    }
    return std::nullopt;
}

// Gives the first refusal only, in the order of the list. The VOX rate and the padding are checked
// even when the input turns out not to be VOX or no trimming is asked for.
std::optional<std::string> RequestRefusal(const TConvertRequest& request) {
    // A rate of 0 is the input's own; no level, none set.
    const std::pair<const char*, std::optional<double>> given[] = {
        {"--rate", request.rate == 0 ? std::nullopt : std::optional<double>(request.rate)},
        {"--in-rate", request.voxRate},
        {"--level", request.levelDb},
        {"--pad", request.padMs},
    };
    for (const auto& [option, value] : given)
        if (value)
            if (auto refusal = OutOfBounds(option, *value))
                return std::string(option) + ": " + *refusal;
    return std::nullopt;
}

bool IsValidRequest(const TConvertRequest& request) {
    return !RequestRefusal(request);
}

namespace {

TReadingRequest ReadingRequestOf(const TConvertRequest& request) {
    TReadingRequest reading;
    reading.refuseUnknown = request.strict;
    reading.rateHint = request.rateHint;
    return reading;
}

} // namespace

// Two passes are needed because the gain, the trim points and the sample count in a WAVE header
// are known only once the whole input has been measured. Failures raised inside the lambda come
// back as the result.
platform::TResult ConvertAudio(platform::TSource& source, std::string_view name,
                               platform::TSink& sink, const TConvertRequest& request,
                               TConversionBuffers& buffers, TConvertReport& report) {
    // Cleared before the request is checked, so a refused call leaves nothing of an earlier
    // report.
    report = {};
    if (!IsValidRequest(request)) return platform::TResult::Failure(platform::errInvalidArgument);
    return platform::Catching([&] {
        // Peeking leaves the bytes to be read again by whichever reader is chosen. An input
        // shorter than 12 bytes gives a shorter head, hence the size check before memcmp.
        const std::span<const std::uint8_t> head = platform::PeekOrRaise(source, 12);
        const bool audio = IsAudioFile(head, name);
        // Only "RIFF" goes to the project's own reader; RF64, BW64 and the other containers go to
        // libsndfile.
        const bool riff = head.size() >= 4 && std::memcmp(head.data(), "RIFF", 4) == 0;
        // libsndfile and the RIFF reader look here and there in a file: a
        // stream is read to its end first.
        if (audio && !source.HasSize()) platform::ReadToEndOrRaise(source, kStreamMemoryBytes);

        std::unique_ptr<TMonoSource> samples;
        if (!audio) {
            report.inputKind = TInputKind::Vox;
            if (platform::TResult chosen =
                    ChooseReading(source, ReadingRequestOf(request), buffers, report.reading);
                !chosen.Ok())
                return chosen;
            samples = OpenVoxInput(source, report.reading.reading, request.voxRate);
        } else if (riff) {
            report.inputKind = TInputKind::Wave;
            samples = OpenWaveInput(source);
        } else {
            report.inputKind = TInputKind::Sndfile;
            samples = OpenSndfileInput(source);
        }

        const std::uint32_t inRate = samples->Rate();
        // With no rate asked for, audio files go to kDefaultRate whatever their own rate is, while
        // VOX stays at the rate it was recorded at.
        const std::uint32_t outRate =
            request.rate != 0 ? request.rate : (audio ? kDefaultRate : request.voxRate);
        if (IsVoxFormat(request.format) && !IsTelephoneRate(outRate))
            report.warnings.push_back("the output is at " + std::to_string(outRate) +
                                      " Hz, but a VOX file records no rate and will play too "
                                      "fast or too slow on 6 or 8 kHz equipment");

        // Nothing to change: encode's own path, its bytes to the last.
        if (riff && request.format == TOutputFormat::Vox && inRate == outRate &&
            Unchanged(request)) {
            // Let go first, as it holds a reader over the same source that EncodeWave is about to
            // read for itself.
            samples.reset();
            report.unchanged = true;
            TEncodeRequest encode{request.arithmetic};
            // Matches the ordinary path, where TWaveSource refuses a data chunk that ends early.
            encode.refuseCutShort = true;
            return EncodeWave(source, sink, encode, buffers, &report.written);
        }

        // Asked before the first pass, so that an output that is the input file is refused before
        // any work is done and before the sink is begun.
        if (const struct stat* identity = source.Identity()) sink.RefuseSameFile(*identity);

        // First pass: everything up to the measurement, into the spool.
        TFirstPass first(inRate, outRate, request.telephone);
        if (request.telephone) report.band = TelephoneBand(outRate);
        std::vector<float> block(kMonoBlockSamples);
        for (;;) {
            platform::ThrowIfStopped();
            const std::size_t n = samples->Read(block.data(), block.size());
            // Only 0 means the end; a block shorter than asked for is used as it is and reading
            // goes on.
            if (n == 0) break;
            first.Add({block.data(), n});
        }
        // Must come before the level and the spool's size are taken, or the samples still held in
        // the filters would be missing from both.
        first.Finish();
        samples.reset();

        const TSpeechLevel level = first.Level();
        TSampleSpool& spool = first.Spool();
        // The part to keep, as sample positions in the spool at the output rate, end not included.
        // Without trimming it is the whole spool.
        std::uint64_t begin = 0, end = spool.Size();
        double gainDb = 0;
        if (level.active) {
            report.levelBefore = level.levelDb;
            if (request.trim) {
                // Widened to 64 bits before multiplying, so the product cannot overflow. 200 ms at
                // 8000 Hz is 1600 samples.
                const std::uint64_t pad = std::uint64_t{request.padMs} * outRate / 1000;
                // The positions are unsigned, so the padding is compared before it is subtracted:
                // speech from sample 1000 with a pad of 1600 begins at 0, not at a huge number.
                begin = level.speechBegin > pad ? level.speechBegin - pad : 0;
                end = std::min(end, level.speechEnd + pad);
            }
            if (request.levelDb) {
                gainDb = *request.levelDb - level.levelDb;
                const double peakDb = ToDb(level.peak);
                // The gain is cut back until the peak stands exactly at the limit. From -30 to -20
                // dBov takes 10 dB; with only 4 dB of room the level ends at -26.0, which the
                // warning tells. A peak already over the limit makes the gain negative.
                if (peakDb + gainDb > kPeakLimitDb) {
                    gainDb = kPeakLimitDb - peakDb;
                    report.warnings.push_back("the level is " + Decibels(level.levelDb + gainDb) +
                                              " dBov, not " + Decibels(*request.levelDb) +
                                              ": the peak would clip, and stands at " +
                                              Decibels(kPeakLimitDb) + " dBFS");
                }
            }
        } else if (request.trim || request.levelDb) {
            report.warnings.push_back(
                "silent throughout: converted whole, its level left as it is");
        }

        const std::uint64_t sampleCount = end - begin;
        // Checked while the sink is still untouched, so an output too large for a WAVE file is
        // refused before its header is written.
        if (!IsVoxFormat(request.format) &&
            !WaveDataFits(LayoutOf(request.format),
                          sampleCount * SampleBytesOf(LayoutOf(request.format))))
            throw platform::EFailed(platform::TResult::Failure(platform::errWaveTooLarge));

        // Second pass: trimmed, at the gain, encoded.
        platform::TBegunSink out(sink);
        TSampleWriter writer(*out, request.format, request.arithmetic);
        writer.Begin(outRate, sampleCount);
        // Decibels to an amplitude factor, hence 20 and not 10: +6 dB is about 1.995.
        const auto gain = static_cast<float>(std::pow(10.0, gainDb / 20));
        TSpeechLevelMeter after(outRate);
        // Writes exactly the sampleCount samples the header has promised, since the last read is
        // cut to what remains before end.
        for (std::uint64_t at = begin; at < end;) {
            platform::ThrowIfStopped();
            const std::size_t n = spool.Read(
                at, block.data(),
                static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end - at)));
            // The gain is exactly 0 unless a level was asked for and differs, and then the spooled
            // samples pass through untouched.
            if (gainDb != 0)
                for (std::size_t i = 0; i < n; ++i)
                    block[i] *= gain;
            // Measures the samples after trimming and gain but before encoding, so the reported
            // level leaves out what the output format's coding adds.
            after.Add({block.data(), n});
            writer.Write({block.data(), n});
            at += n;
        }
        writer.End();
        if (const TSpeechLevel measured = after.Result(); measured.active)
            report.levelAfter = measured.levelDb;
        // Comes after the last write, so a stop or a failure anywhere in the second pass leaves
        // the output uncommitted.
        out.Commit();
        report.written = {outRate, sampleCount};
        return platform::TResult::Success();
    });
}

} // namespace lamprel
