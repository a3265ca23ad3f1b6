#pragma once

// Samples kept between two passes over a signal: in memory up to a bound,
// beyond it in a temporary file that has no name, so that a signal of any
// length costs the same memory and no file outlives the process.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lamprel {

class TSampleSpool {
  public:
    explicit TSampleSpool(std::size_t memorySamples = kMemorySamples);
    ~TSampleSpool();
    TSampleSpool(const TSampleSpool&) = delete;
    TSampleSpool& operator=(const TSampleSpool&) = delete;

    // Failures of the temporary file raise platform::EInOutError.
    void Append(std::span<const float> samples);
    std::uint64_t Size() const { return FCount; }
    // Reads from sample position on; fewer only at the end.
    std::size_t Read(std::uint64_t position, float* samples, std::size_t count);

    // 4 MiB of samples.
    static constexpr std::size_t kMemorySamples = std::size_t{1} << 20;

  private:
    std::size_t FMemorySamples;
    std::vector<float> FMemory;
    int FFile = -1;
    std::uint64_t FCount = 0;
};

} // namespace lamprel
