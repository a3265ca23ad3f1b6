#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "components/lamprel/codec.h"
#include "platform/Component.h"

class TEnhWaveIn;
class TEnhWaveOut;

// How DecodeFile reads a VOX file.
enum playmodes : std::uint8_t {
    VT_ADPCM = 0,    // 4-bit Dialogic ADPCM, two samples per byte: decoded
    VT_PCM = 1,      // raw 8-bit unsigned samples: copied unchanged
    VT_EURISTIC = 2, // decided per file by DetectKind
};

// Block buffers shared by every conversion of the process. They are zero at
// start and never cleared; each operation overwrites only what it uses.
// VoxBlock[1024] is never written: DetectKind reads it as the neighbour of the
// block's last byte.
extern std::array<std::uint8_t, 1025> VoxBlock;
extern std::array<std::uint8_t, 2048> PcmBlock;

// The 44-byte header of every WAVE file that DecodeFile writes: RIFF form
// "WAVE", a 16-byte "fmt " chunk of 8-bit unsigned mono PCM, then "data".
// Little-endian, changed in place by each conversion (rate before the first
// write, sizes before the last) and never restored.
struct TWaveHeader {
    char riffId[4];
    std::uint32_t riffSize;
    char waveId[4];
    char fmtId[4];
    std::uint32_t fmtSize;
    std::uint16_t formatTag;
    std::uint16_t channels;
    std::uint32_t samplesPerSec;
    std::uint32_t bytesPerSec;
    std::uint16_t blockAlign;
    std::uint16_t bitsPerSample;
    char dataId[4];
    std::uint32_t dataSize;
};
static_assert(sizeof(TWaveHeader) == 44);
extern TWaveHeader WaveHeader;

// The largest data chunk a WAVE header can describe: its RIFF size is the data
// size plus 36 and must fit in 32 bits.
inline constexpr std::uint64_t kMaxWaveDataBytes = 0xFFFFFFFFull - 36;

// The conversion component: VOX to WAVE and back. It keeps nothing between
// calls but VoxType; recognised problems with an input are shown through
// platform::ShowMessage, failed file operations raise platform::EInOutError.
class TLamprel : public platform::TComponent {
public:
    explicit TLamprel(platform::TComponent* AOwner);

    playmodes VoxType = VT_EURISTIC;
    TEnhWaveOut* WaveOut = nullptr;
    TEnhWaveIn* WaveIn = nullptr;

    // VOX file to an 8-bit unsigned mono WAVE file with the given rate.
    void DecodeFile(const std::string& InName, const std::string& OutName, std::int32_t Rate);

    static void DecodeBlock(const std::uint8_t* source, std::uint8_t* destination,
                            std::int32_t& StepIndex, std::int32_t& Predictor, std::int32_t count) {
        lamprel::DecodeBlock(source, destination, StepIndex, Predictor, count);
    }
    static void EncodeBlock(const std::uint8_t* source, std::uint8_t* destination,
                            std::int32_t& StepIndex, std::int32_t& Predictor, std::int32_t count) {
        lamprel::EncodeBlock(source, destination, StepIndex, Predictor, count);
    }
};

// DecodeFile's twin for 16-bit signed output, keeping the decoder's full
// 12-bit precision: (Predictor - 2048) * 16 per ADPCM sample, (s - 128) * 256
// per raw PCM sample. Its header is its own; WaveHeader is not touched.
void DecodeFile16(const TLamprel& component, const std::string& InName, const std::string& OutName,
                  std::int32_t Rate);
