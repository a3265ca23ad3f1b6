#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "components/lamprel/filter.h"

namespace lamprel {

// Whether VOX equipment plays samples at rate: 6000 or 8000 Hz.
constexpr bool IsTelephoneRate(std::uint32_t rate) {
    return rate == 6000 || rate == 8000;
}

// What goes between a WAVE file's samples and the encoder to make VOX at a
// telephone rate: with a target rate, a high-quality libsoxr resampler to that
// rate (standing aside when the file is at it already); without one, a
// warning when the file's rate is not one that VOX equipment plays. A
// resampling that fails raises platform::EFailed (errCannotResample).
class TRateFilter : public TEncodeFilter {
  public:
    using WarnFn = std::function<void(std::string_view text)>;

    // targetRate 0: keep the file's rate.
    TRateFilter(std::uint32_t targetRate, WarnFn warn);
    ~TRateFilter() override;

    // Whether a file at either telephone rate, 6000 or 8000 Hz, is left at
    // it, whatever the target.
    bool KeepTelephoneRates = false;
    // What the refusals call the input.
    std::string InputName = "the WAVE file";

    platform::TResult Start(std::uint32_t sampleRate, TFilterUse& use) override;
    void Process(std::span<const float> samples, std::vector<float>& out) override;
    void Finish(std::vector<float>& out) override;
    std::uint32_t OutputRate(std::uint32_t) const override { return FTargetRate; }

  private:
    void Run(const float* samples, std::size_t count, std::vector<float>& out);

    std::uint32_t FTargetRate;
    WarnFn FWarn;
    struct Soxr;
    std::unique_ptr<Soxr> FSoxr;
    double FRatio = 1;
};

} // namespace lamprel
