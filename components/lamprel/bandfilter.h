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

// A pass band; highHz 0: none above, the rate change having cut there.
struct TBand {
    double lowHz = 0;
    double highHz = 0;
};

// The telephone band at a rate: 300-3400 Hz, where 3400 Hz and the filter's
// transition lie below half the rate; else the upper edge comes down to
// 0.45 times the rate (2700 Hz at 6000 Hz), and where even that leaves no
// room for the transition, there is none.
TBand TelephoneBand(double sampleRate);

class TBandFilter {
  public:
    // band's upper edge (when it has one) lies with the transition below
    // half the rate, as TelephoneBand gives it.
    TBandFilter(double sampleRate, TBand band);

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
