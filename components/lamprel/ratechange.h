#pragma once

// A change of sample rate for mono float samples, by libsoxr at high
// quality, fed in blocks of any length.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace lamprel {

class TRateChange {
  public:
    // Throws std::runtime_error when libsoxr cannot be set up.
    TRateChange(std::uint32_t fromRate, std::uint32_t toRate);
    ~TRateChange();
    TRateChange(const TRateChange&) = delete;
    TRateChange& operator=(const TRateChange&) = delete;

    // Appends to out the samples that are ready.
    void Process(std::span<const float> samples, std::vector<float>& out);
    // The input has ended: appends the rest.
    void Finish(std::vector<float>& out);

  private:
    void Run(const float* samples, std::size_t count, std::vector<float>& out);

    struct Soxr;
    std::unique_ptr<Soxr> FSoxr;
    double FRatio;
};

} // namespace lamprel
