#include "components/lamprel/resample.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <soxr.h>

#include "components/lamprel/conversions.h"
#include "platform/core/Errors.h"

namespace lamprel {
namespace {

// 8000 Hz into the highest rate --rate takes, and back.
constexpr std::uint32_t kLargestRatio = kHighestRate / kDefaultRate;

} // namespace

struct TRateFilter::Soxr {
    soxr_t handle = nullptr;
    ~Soxr() {
        if (handle) soxr_delete(handle);
    }
};

TRateFilter::TRateFilter(std::uint32_t targetRate, WarnFn warn)
    : FTargetRate(targetRate), FWarn(std::move(warn)) {}

TRateFilter::~TRateFilter() = default;

platform::TResult TRateFilter::Start(std::uint32_t sampleRate, TFilterUse& use) {
    auto refuse = [](std::string text) {
        return platform::TResult::Failure(platform::errCannotResample, std::move(text), {});
    };
    use = TFilterUse::Bypass;
    FSoxr.reset();
    const bool telephoneRate = IsTelephoneRate(sampleRate);
    if (FTargetRate == 0) {
        if (!telephoneRate && FWarn)
            FWarn("the samples are at " + std::to_string(sampleRate) +
                  " Hz, but a VOX file records no rate and will play too fast or "
                  "too slow on 6 or 8 kHz equipment; use --rate 8000 (or 6000) to "
                  "resample");
        return platform::TResult::Success();
    }
    if (sampleRate == FTargetRate || (KeepTelephoneRates && telephoneRate))
        return platform::TResult::Success();
    // A rate read from the file is not trusted to size the output: a header
    // that claims 1 Hz would make a small file enormous. It is taken within
    // the rates --rate takes.
    if (sampleRate < kLowestRate || sampleRate > kHighestRate) {
        const bool low = sampleRate < kLowestRate;
        return refuse(InputName + " gives a sample rate of " + std::to_string(sampleRate) +
                      " Hz, " + (low ? "below the " : "above the ") +
                      std::to_string(low ? kLowestRate : kHighestRate) +
                      " Hz that can be resampled");
    }
    // Either way a rate read from the file would size the output beyond
    // reason, or all but empty it.
    if (FTargetRate > std::uint64_t{sampleRate} * kLargestRatio ||
        sampleRate > std::uint64_t{FTargetRate} * kLargestRatio) {
        const bool longer = FTargetRate > sampleRate;
        return refuse("resampling " + std::to_string(sampleRate) + " Hz to " +
                      std::to_string(FTargetRate) + " Hz would make the output " +
                      (longer ? "more than " : "less than 1/") + std::to_string(kLargestRatio) +
                      (longer ? " times as long" : " as long"));
    }
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    auto soxr = std::make_unique<Soxr>();
    soxr->handle = soxr_create(sampleRate, FTargetRate, 1, &error, &io, &quality, &runtime);
    if (error || !soxr->handle) {
        return refuse("cannot resample from " + std::to_string(sampleRate) + " to " +
                      std::to_string(FTargetRate) + " Hz: " + (error ? error : "no resampler"));
    }
    FSoxr = std::move(soxr);
    FRatio = static_cast<double>(FTargetRate) / sampleRate;
    use = TFilterUse::Filter;
    return platform::TResult::Success();
}

void TRateFilter::Run(const float* samples, std::size_t count, std::vector<float>& out) {
    // The resampler takes all the input it is given and hands out what it
    // has ready as far as there is room; with input gone (samples null) it
    // drains what it still holds.
    const std::size_t room = std::max<std::size_t>(
        4096, static_cast<std::size_t>(std::ceil(static_cast<double>(count) * FRatio)) + 64);
    std::size_t taken = 0;
    for (;;) {
        const std::size_t start = out.size();
        out.resize(start + room);
        std::size_t inDone = 0, outDone = 0;
        const soxr_error_t error =
            soxr_process(FSoxr->handle, samples ? samples + taken : nullptr, count - taken,
                         samples ? &inDone : nullptr, out.data() + start, room, &outDone);
        out.resize(start + outDone);
        if (error)
            throw platform::EFailed(platform::TResult::Failure(
                platform::errCannotResample, std::string("resampling failed: ") + error, {}));
        taken += inDone;
        if (outDone < room && (taken == count || inDone == 0)) break;
    }
}

void TRateFilter::Process(std::span<const float> samples, std::vector<float>& out) {
    if (!samples.empty()) Run(samples.data(), samples.size(), out);
}

void TRateFilter::Finish(std::vector<float>& out) {
    Run(nullptr, 0, out);
}

} // namespace lamprel
