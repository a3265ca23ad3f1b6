#include "platform/WaveDevice.h"

namespace platform {

// Placeholder until the ALSA devices are in: every open finds no driver.
TWaveBackend& AlsaWaveBackend() {
    struct TNoDevices : TWaveBackend {
        MMRESULT Open(TWaveDirection, std::string_view, const TPcmFormat&, HWND, std::int32_t,
                      std::unique_ptr<TWaveDevice>&) override {
            return MMSYSERR_NODRIVER;
        }
    };
    static TNoDevices backend;
    return backend;
}

} // namespace platform
