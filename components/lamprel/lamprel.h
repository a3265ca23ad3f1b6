#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "components/lamprel/codec.h"
#include "components/lamprel/filter.h"
#include "components/lamprel/waveheader.h"
#include "platform/core/Component.h"
#include "platform/core/FileRef.h"

class TEnhWaveIn;
class TEnhWaveOut;

namespace platform {
class TByteSource;
class TCommitPolicy;
class TInputFile;
} // namespace platform

// The message DecodeFile shows for a file that DetectKind refuses.
inline constexpr const char* kNotDialogicVox = "Input file is not a dialogic kind VOX";

// How DecodeFile reads a VOX file.
enum playmodes : std::uint8_t {
    VT_ADPCM = 0,    // 4-bit Dialogic ADPCM, two samples per byte: decoded
    VT_PCM = 1,      // raw 8-bit unsigned samples: copied unchanged
    VT_EURISTIC = 2, // decided per file by DetectKind
};

// The block buffers and the header record that conversions work in. The
// buffers are zero at start and never cleared; each operation overwrites only
// what it uses. VoxBlock[1024] is never written: DetectKind reads it as the
// neighbour of the block's last byte. The header starts as the template and
// keeps what the last conversion put in it (see waveheader.h).
struct TConversionBuffers {
    std::array<std::uint8_t, 1025> VoxBlock{};
    std::array<std::uint8_t, 2048> PcmBlock{};
    TWaveHeader WaveHeader = kWaveHeaderTemplate;
};

// The process-wide set, which every conversion of the process shares unless
// its component is given a set of its own; VoxBlock, PcmBlock and WaveHeader
// are its members.
extern TConversionBuffers SharedBuffers;
extern std::array<std::uint8_t, 1025>& VoxBlock;
extern std::array<std::uint8_t, 2048>& PcmBlock;

// The conversion component: VOX to WAVE and back. It keeps nothing between
// calls but VoxType and what its Buffers hold; recognised problems with an
// input are shown through platform::ShowMessage, failed file operations raise
// platform::EInOutError. Conversions that share a set of buffers must run one
// at a time; each one running beside others needs a component whose Buffers
// are its own.
class TLamprel : public platform::TComponent {
  public:
    explicit TLamprel(platform::TComponent* AOwner);

    playmodes VoxType = VT_EURISTIC;
    // The buffers and header its conversions work in; never null.
    TConversionBuffers* Buffers = &SharedBuffers;
    // The arithmetic EncodeFile writes: Dialogic's reference, or the product
    // of the common audio tools, whose decoders read it without drift.
    lamprel::TArithmetic Arithmetic = lamprel::TArithmetic::Reference;
    TEnhWaveOut* WaveOut = nullptr;
    TEnhWaveIn* WaveIn = nullptr;

    // VOX file to an 8-bit unsigned mono WAVE file with the given rate.
    // Either file may be a standard stream (platform::TFileRef), the input
    // opened once. Commits: how the output is put in place (see
    // platform::TOutputFile); none: synced and renamed before the call
    // returns.
    void DecodeFile(const platform::TFileRef& InName, const platform::TFileRef& OutName,
                    std::int32_t Rate, platform::TCommitPolicy* Commits = nullptr);

    // WAVE file to a Dialogic ADPCM VOX file. 8-bit unsigned mono samples are
    // encoded as they stand; integer PCM of up to 32 bits, float, and G.711
    // mu-law and A-law, with any number of channels, are mixed to mono at the
    // codec's full 12-bit precision. Only the "data" chunk's bytes are
    // samples. A refused input is shown as a message with nothing created.
    void EncodeFile(const platform::TFileRef& InName, const platform::TFileRef& OutName,
                    TEncodeFilter* Filter = nullptr, platform::TCommitPolicy* Commits = nullptr);
    // EncodeFile from a WAVE file's bytes wherever they are.
    void EncodeSource(platform::TByteSource& Source, const platform::TFileRef& OutName,
                      TEncodeFilter* Filter = nullptr, platform::TCommitPolicy* Commits = nullptr);

    // Tells from the first 1024 bytes of a file whether it holds ADPCM or raw
    // PCM, by how smooth they are. False, with Kind unchanged, for a file that
    // begins "RIFF".
    bool DetectKind(const platform::TFileRef& InName, playmodes& Kind) const;

    // The codec's block operations with a count of bytes (decoding) or
    // samples (encoding); a count below 1 does nothing.
    static void DecodeBlock(const std::uint8_t* source, std::uint8_t* destination,
                            std::int32_t& StepIndex, std::int32_t& Predictor, std::int32_t count) {
        lamprel::DecodeBlock(source, destination, StepIndex, Predictor, CountOf(count));
    }
    static void EncodeBlock(const std::uint8_t* source, std::uint8_t* destination,
                            std::int32_t& StepIndex, std::int32_t& Predictor, std::int32_t count) {
        lamprel::EncodeBlock(source, destination, StepIndex, Predictor, CountOf(count));
    }

  private:
    static std::size_t CountOf(std::int32_t count) {
        return count > 0 ? static_cast<std::size_t>(count) : 0;
    }
};

// DecodeFile's twin for 16-bit signed output, keeping the decoder's full
// 12-bit precision: (Predictor - 2048) * 16 per ADPCM sample, (s - 128) * 256
// per raw PCM sample. Its header is its own, made on the pattern of the
// component's WaveHeader, which is not touched.
void DecodeFile16(const TLamprel& component, const platform::TFileRef& InName,
                  const platform::TFileRef& OutName, std::int32_t Rate,
                  platform::TCommitPolicy* Commits = nullptr);

namespace lamprel {

// DetectKind's rule over a file's first bytes (up to 1024 are looked at,
// through buffers' VoxBlock as DetectKind reads them).
bool DetectKindIn(std::span<const std::uint8_t> firstBytes, playmodes& Kind,
                  TConversionBuffers& buffers = SharedBuffers);
// The same over an open input, whose first bytes stay to be read: a stream is
// judged without being read twice.
bool DetectKindOf(platform::TInputFile& in, playmodes& Kind,
                  TConversionBuffers& buffers = SharedBuffers);

// Whether a file holds a RIFF WAVE file by its content, whatever its name:
// "RIFF", four size bytes, "WAVE". A file that cannot be opened or read
// raises platform::EInOutError.
bool IsWaveFile(const std::string& name);
// The same over a file's first bytes.
bool IsWaveHead(std::span<const std::uint8_t> firstBytes);

} // namespace lamprel
