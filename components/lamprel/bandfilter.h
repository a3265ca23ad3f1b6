#pragma once

// The telephone band, 300 to 3400 Hz, as a linear-phase FIR filter (a
// Kaiser-windowed sinc, about 60 dB down in the stop bands, with transition
// bands of some 120 Hz). Its delay of half its length is taken out: the
// output sample n answers to input sample n, and as many samples come out
// as went in, so a prompt keeps its length and its timing.

#include <cstddef>
#include <span>
#include <vector>

namespace lamprel {

class TBandFilter {
  public:
    // The band's upper edge is left out where it lies near or above half the
    // rate (6000 Hz, say): the rate change has cut there already.
    TBandFilter(double sampleRate, double lowHz = 300, double highHz = 3400);

    // Appends to out the filtered samples that are ready.
    void Process(std::span<const float> samples, std::vector<float>& out);
    // The input has ended: appends the rest.
    void Finish(std::vector<float>& out);

    std::size_t TapCount() const { return FTaps.size(); }

  private:
    std::vector<float> FTaps;
    std::size_t FDelay;
    std::vector<float> FHistory; // the last TapCount() - 1 inputs, then new ones
    std::size_t FSkip;           // outputs still to drop for the delay
};

} // namespace lamprel
