#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "components/lamprel/lamprel.h"
#include "components/lamprel/ratechange.h"

namespace cli {

// What the encode command puts between a WAVE file's samples and the
// encoder: with a target rate, a high-quality libsoxr resampler to that rate
// (standing aside when the file is at it already); without one, a warning
// when the file's rate is not one that VOX equipment plays.
class TRateFilter : public TEncodeFilter {
  public:
    // How a warning about a file is given.
    using WarnFn = std::function<void(std::string_view file, std::string_view text)>;

    // targetRate 0: keep the file's rate.
    TRateFilter(std::uint32_t targetRate, WarnFn warn);
    ~TRateFilter() override;

    // The file that the next Start is about, for the warning.
    void SetFile(const std::string& name) { FFile = name; }

    TFilterUse Start(std::uint32_t sampleRate, std::string& refusal) override;
    void Process(std::span<const float> samples, std::vector<float>& out) override;
    void Finish(std::vector<float>& out) override;

  private:
    std::uint32_t FTargetRate;
    WarnFn FWarn;
    std::string FFile;
    std::unique_ptr<lamprel::TRateChange> FRateChange;
};

} // namespace cli
