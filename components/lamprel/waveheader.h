#pragma once

#include <cstdint>

// The header record of the WAVE files that DecodeFile writes: RIFF form
// "WAVE", a 16-byte "fmt " chunk of 8-bit unsigned mono PCM, then "data".
// Little-endian, changed in place by each conversion (rate before the first
// write, sizes before the last) and never restored. What is written is
// wavewriter.h's header, which holds the same bytes.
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

// What the header holds when the process starts: placeholder sizes, 6000 Hz.
inline constexpr TWaveHeader kWaveHeaderTemplate{{'R', 'I', 'F', 'F'},
                                                 0xFFFFFFDBu,
                                                 {'W', 'A', 'V', 'E'},
                                                 {'f', 'm', 't', ' '},
                                                 16,
                                                 1,
                                                 1,
                                                 6000,
                                                 6000,
                                                 1,
                                                 8,
                                                 {'d', 'a', 't', 'a'},
                                                 0xFFFFFFFFu};

// The process-wide header record (see buffers.h).
extern TWaveHeader& WaveHeader;
