#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/Errors.h"

// What EncodeFile does with the samples of an input that a filter has seen.
enum class TFilterUse {
    Bypass, // straight to the encoder, as without a filter
    Filter, // through Process and Finish
};

// A stage between a WAVE file's samples, mixed to mono, and the encoder, such
// as a resampler (see resample.h).
class TEncodeFilter {
  public:
    virtual ~TEncodeFilter() = default;
    // Called once the input has passed every check, before the output is
    // created, with the input's sample rate. Returns success with use set,
    // or the refusal of the input (errCannotResample, its text the message
    // to show).
    virtual platform::TResult Start(std::uint32_t sampleRate, TFilterUse& use) = 0;
    // Takes mono samples of -1..1 and appends the samples it has ready to out.
    virtual void Process(std::span<const float> samples, std::vector<float>& out) = 0;
    // The input has ended: appends what is left to out.
    virtual void Finish(std::vector<float>& out) = 0;
    // The rate of what Process hands out, for input at sampleRate, once
    // Start chose Filter.
    virtual std::uint32_t OutputRate(std::uint32_t sampleRate) const { return sampleRate; }
};

namespace lamprel {

struct TWaveFormat;

// Frames of a WAVE format through a filter as encode puts them through it:
// a block at a time made mono floats of -1..1, handed to the filter, and
// what it has ready handed on to out.
class TFilteredFrames {
  public:
    using TOut = std::function<void(std::span<const float> samples)>;
    TFilteredFrames(const TWaveFormat& format, TEncodeFilter& filter, TOut out);

    void Add(const std::uint8_t* frames, std::size_t frameCount);
    void Finish();

  private:
    const TWaveFormat& FFormat;
    TEncodeFilter& FFilter;
    TOut FOut;
    std::vector<float> FBlock, FFiltered;
};

} // namespace lamprel
