#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/wave/WaveDevice.h"

namespace platform {

// A wave backend for tests. It installs itself for its lifetime, records
// every call of the layer, answers a call with an error when told to, and
// never posts a notification on its own: the test says when a device opens,
// returns a buffer or closes.
class TFakeWaveBackend : public TWaveBackend {
  public:
    struct TCall {
        std::string name;
        std::int32_t handle = 0;
        const WAVEHDR* header;
        bool heldByDevice; // the header was in the device's queue at the call
    };

    // What a fake device holds and has given back; it outlives the device.
    struct TDevice {
        TWaveDirection direction = TWaveDirection::Input;
        std::string name;
        TPcmFormat format{};
        HWND window = 0;
        std::int32_t handle = 0;
        bool started = false;
        bool closed = false;
        std::deque<WAVEHDR*> held;      // queued, oldest first
        std::vector<WAVEHDR*> returned; // given back by a reset, not yet notified
        std::string written;            // every byte handed to an output device

        void PostOpen() const;
        void PostClose() const;
        // Gives the oldest held buffer back with its notification; a recording
        // comes back with byteCount bytes recorded (at most its length).
        WAVEHDR* Complete(std::uint32_t byteCount = 0);
        // Posts the notifications a reset owes, as a late arrival would.
        void PostReturned();
        // Posts a buffer notification for any header, true or not.
        void PostBuffer(const WAVEHDR* header) const;
    };

    // For whole programs run against the fake: a device posts its open
    // notification when opened, reports each block played as soon as it is
    // written, and fills each recording buffer with fillByte and gives it
    // back as soon as it is queued on a started device (or the device starts).
    bool autoComplete = false;
    std::uint8_t fillByte = 0x80;

    TFakeWaveBackend();
    ~TFakeWaveBackend() override;

    // The nth call named call from now on answers result instead.
    void Fail(std::string_view call, int nth, MMRESULT result);

    const std::vector<TCall>& Calls() const { return FCalls; }
    std::vector<std::string> CallNames() const;
    void ClearCalls() { FCalls.clear(); }

    // Devices in the order they were opened.
    const std::vector<std::shared_ptr<TDevice>>& Devices() const { return FDevices; }
    TDevice& Last() { return *FDevices.back(); }

    MMRESULT Open(TWaveDirection direction, std::string_view deviceName, const TPcmFormat& format,
                  HWND window, std::int32_t handle, std::unique_ptr<TWaveDevice>& device) override;
    std::optional<MMRESULT> Intercept(std::string_view call, std::int32_t handle,
                                      const WAVEHDR* header) override;

  private:
    struct TFailure {
        std::string call;
        int remaining;
        MMRESULT result;
    };

    TWaveBackend* FPrevious;
    std::vector<TCall> FCalls;
    std::vector<TFailure> FFailures;
    std::vector<std::shared_ptr<TDevice>> FDevices;
};

} // namespace platform
