#pragma once

// ALSA's "null" device is there wherever libasound is installed and needs no
// sound card. Tests that move sound through the real backend skip, saying
// why, on a machine where it cannot be opened.

#include "platform/wave/alsa/AlsaWave.h"

namespace testutil {

inline constexpr const char* kNoNullDevice = "ALSA's \"null\" device cannot be opened here";

// Opens and closes "null" once; its notifications go to no window.
inline bool NullDeviceOpens(platform::TWaveDirection direction) {
    using namespace platform;
    UseAlsaByDefault();
    constexpr TPcmFormat kTelephone{1, 8000, 8};
    std::int32_t handle = 0;
    if (direction == TWaveDirection::Input) {
        if (waveInOpen(&handle, "null", kTelephone, 0) != MMSYSERR_NOERROR) return false;
        waveInClose(handle);
    } else {
        if (waveOutOpen(&handle, "null", kTelephone, 0) != MMSYSERR_NOERROR) return false;
        waveOutClose(handle);
    }
    return true;
}

} // namespace testutil
