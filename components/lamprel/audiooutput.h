#pragma once

// The outputs of ConvertAudio: mono samples of -1..1 into each output
// format (conversions.h), a WAVE header first and its pad byte last.

#include <cstdint>
#include <span>
#include <vector>

#include "components/lamprel/conversions.h"
#include "components/lamprel/stream.h"
#include "components/lamprel/wavewriter.h"
#include "platform/core/Sink.h"

namespace lamprel {

// The WAVE layout of a format (8-bit PCM for the headerless ones, which
// hold a byte a sample too).
TWaveLayout LayoutOf(TOutputFormat format);

// Mono samples of -1..1 into the output's format: Begin (a WAVE header where
// the format has one), Write as often as there are samples, End (the pad
// byte after WAVE data of odd length).
class TSampleWriter {
  public:
    TSampleWriter(platform::TSink& out, TOutputFormat format, TArithmetic arithmetic)
        : FOut(out), FFormat(format), FEncoder(arithmetic, TNibbleOrder::HighFirst) {}

    void Begin(std::uint32_t rate, std::uint64_t sampleCount);
    void Write(std::span<const float> samples);
    void End();

  private:
    platform::TSink& FOut;
    TOutputFormat FFormat;
    TEncodeStream FEncoder;
    std::uint64_t FSampleCount = 0;
    std::vector<std::uint8_t> FBytes;
    std::vector<std::uint16_t> FTwelve;
};

} // namespace lamprel
