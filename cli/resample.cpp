/*
 * Decides for each file whether its samples need a rate change, and carries the change out. Start
 * answers Bypass, Refuse with a reason, or Filter, and only Filter leaves a converter in
 * FRateChange. Process and Finish hand their buffers straight to that converter, so they may
 * follow only a Start that answered Filter.
 */
#include "cli/resample.h"

#include <stdexcept>
#include <utility>

namespace cli {
namespace {

constexpr std::uint32_t kLowestInputRate = 1000;
// 8000 Hz into the highest rate --rate takes.
constexpr std::uint32_t kLargestRatio = 48;

} // namespace

TRateFilter::TRateFilter(std::uint32_t targetRate, WarnFn warn)
    : FTargetRate(targetRate), FWarn(std::move(warn)) {}

TRateFilter::~TRateFilter() = default;

TFilterUse TRateFilter::Start(std::uint32_t sampleRate, std::string& refusal) {
    // Drops the previous file's converter, so none of its state reaches this file and every answer
    // but Filter leaves the pointer null.
    FRateChange.reset();
    if (FTargetRate == 0) {
        if (sampleRate != 6000 && sampleRate != 8000)
            FWarn(FFile, "the samples are at " + std::to_string(sampleRate) +
                             " Hz, but a VOX file records no rate and will play too fast or "
                             "too slow on 6 or 8 kHz equipment; use --rate 8000 (or 6000) to "
                             "resample");
        return TFilterUse::Bypass;
    }
    if (sampleRate == FTargetRate) return TFilterUse::Bypass;
    // A rate read from the file is not trusted to size the output: a header
    // that claims 1 Hz would make a small file enormous.
    if (sampleRate < kLowestInputRate) {
        refusal = "the WAVE file gives a sample rate of " + std::to_string(sampleRate) +
                  " Hz, below the " + std::to_string(kLowestInputRate) +
                  " Hz that can be resampled";
        return TFilterUse::Refuse;
    }
    // The product is taken in 64 bits because a header's rate times 48 can overflow 32. The limit
    // itself passes: 8000 Hz to 384000 is accepted, 7999 Hz to 384000 is refused.
    if (FTargetRate > std::uint64_t{sampleRate} * kLargestRatio) {
        refusal = "resampling " + std::to_string(sampleRate) + " Hz to " +
                  std::to_string(FTargetRate) + " Hz would make the output more than " +
                  std::to_string(kLargestRatio) + " times as long";
        return TFilterUse::Refuse;
    }
    try {
        FRateChange = std::make_unique<lamprel::TRateChange>(sampleRate, FTargetRate);
    } catch (const std::runtime_error& e) {
        // A throwing constructor leaves FRateChange null.
        refusal = e.what();
        return TFilterUse::Refuse;
    }
    return TFilterUse::Filter;
}

void TRateFilter::Process(std::span<const float> samples, std::vector<float>& out) {
    FRateChange->Process(samples, out);
}

void TRateFilter::Finish(std::vector<float>& out) {
    FRateChange->Finish(out);
}

} // namespace cli
