// The outputs of ConvertAudio (see audiooutput.h), and the formats' table.

#include "components/lamprel/audiooutput.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "components/lamprel/g711.h"
#include "components/lamprel/samplevalue.h"
#include "components/lamprel/waveformat.h"

namespace lamprel {
namespace {

// Turns blocks of float samples into the bytes of eight formats, by way of a table that other
// functions look up. The extension in a format's row also settles its framing: a ".vox" row is
// written bare, a ".wav" row gets a header from Begin and its padding from End. Write can be
// called for block after block in between, reusing its buffers, and sends each block on to the
// sink at once.
constexpr std::array<TOutputFormatInfo, 8> kFormats{{
    {TOutputFormat::Vox, "vox", ".vox"},
    {TOutputFormat::VoxPcm, "vox-pcm", ".vox"},
    {TOutputFormat::VoxMuLaw, "vox-mulaw", ".vox"},
    {TOutputFormat::VoxALaw, "vox-alaw", ".vox"},
    {TOutputFormat::Wav, "wav", ".wav"},
    {TOutputFormat::Wav8, "wav8", ".wav"},
    {TOutputFormat::WavMuLaw, "wav-mulaw", ".wav"},
    {TOutputFormat::WavALaw, "wav-alaw", ".wav"},
}};

} // namespace

// The default covers Wav8 and the headerless formats alike, so Write and End can ask for a sample
// size whatever the format is.
TWaveLayout LayoutOf(TOutputFormat format) {
    switch (format) {
    case TOutputFormat::Wav:
        return TWaveLayout::Pcm16;
    case TOutputFormat::WavMuLaw:
        return TWaveLayout::MuLaw;
    case TOutputFormat::WavALaw:
        return TWaveLayout::ALaw;
    default:
        return TWaveLayout::Pcm8;
    }
}

std::span<const TOutputFormatInfo> OutputFormats() {
    return kFormats;
}

// The search result is dereferenced unchecked, so a new TOutputFormat needs its row in kFormats
// before anything asks about it.
const TOutputFormatInfo& InfoOf(TOutputFormat format) {
    return *std::find_if(kFormats.begin(), kFormats.end(),
                         [format](const TOutputFormatInfo& f) { return f.format == format; });
}

bool IsVoxFormat(TOutputFormat format) {
    return std::string_view(InfoOf(format).extension) == ".vox";
}

// The header goes out before any sample, so sampleCount must be exactly what the Write calls will
// add up to. End works from the same number, not from a count of what was written.
void TSampleWriter::Begin(std::uint32_t rate, std::uint64_t sampleCount) {
    FSampleCount = sampleCount;
    if (IsVoxFormat(FFormat)) return;
    const TWaveHeaderBytes header = WaveHeaderFor(LayoutOf(FFormat), rate, sampleCount);
    FOut.BlockWrite(header.Bytes().data(), header.Bytes().size());
}
void TSampleWriter::End() {
    if (!IsVoxFormat(FFormat)) WriteWavePad(FOut, FSampleCount * SampleBytesOf(LayoutOf(FFormat)));
}

void TSampleWriter::Write(std::span<const float> samples) {
    FBytes.resize(samples.size() * SampleBytesOf(LayoutOf(FFormat)));
    std::size_t byteCount = samples.size();
    switch (FFormat) {
    case TOutputFormat::Vox: {
        FTwelve.resize(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            FTwelve[i] = FloatTo12Bit(samples[i]);
        // ADPCM packs two 4-bit codes into a byte, so the encoder reports its own byte count: 4096
        // samples make 2048 bytes.
        byteCount = FEncoder.Encode12(FTwelve, FBytes.data());
        break;
    }
    case TOutputFormat::VoxPcm:
    case TOutputFormat::Wav8:
        std::transform(samples.begin(), samples.end(), FBytes.begin(), FloatToSample8);
        break;
    case TOutputFormat::VoxMuLaw:
    case TOutputFormat::WavMuLaw:
        std::transform(samples.begin(), samples.end(), FBytes.begin(),
                       [](float x) { return LinearToMuLaw(FloatToSample(x)); });
        break;
    case TOutputFormat::VoxALaw:
    case TOutputFormat::WavALaw:
        std::transform(samples.begin(), samples.end(), FBytes.begin(),
                       [](float x) { return LinearToALaw(FloatToSample(x)); });
        break;
    case TOutputFormat::Wav:
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // WAVE data is low byte first whatever the host's order: -2 becomes 0xFFFE and is
            // stored as FE FF.
            const auto v = static_cast<std::uint16_t>(FloatToSample(samples[i]));
            FBytes[2 * i] = static_cast<std::uint8_t>(v);
            FBytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        byteCount = FBytes.size();
        break;
    }
    FOut.BlockWrite(FBytes.data(), byteCount);
}

} // namespace lamprel
