#pragma once

// ALSA behind the wave device layer. Devices go by ALSA's names: "default",
// "plughw:N" for card N, "null", or any other that ALSA knows.

#include "platform/wave/WaveDevice.h"

namespace platform {

TWaveBackend& AlsaWaveBackend();

// Makes ALSA the backend of every open that no other backend answers (see
// SetDefaultWaveBackend).
inline void UseAlsaByDefault() {
    SetDefaultWaveBackend(&AlsaWaveBackend());
}

} // namespace platform
