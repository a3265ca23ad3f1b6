#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/Component.h"
#include "platform/wave/NotificationWindows.h"
#include "platform/wave/WaveDevice.h"

// The device a wave component opens: the system's choice, or a sound card by
// number.
enum TEWDev : std::uint8_t {
    wvMapper,
    wvDevice0,
    wvDevice1,
    wvDevice2,
    wvDevice3,
    wvDevice4,
    wvDevice5,
    wvDevice6,
    wvDevice7,
    wvDevice8,
    wvDevice9,
};

using TEWIBuffers = std::uint8_t;    // 1 to 9
using TEWIBufferSize = std::int32_t; // 16 to 2147483647
// data points into the recording buffer itself and is valid during the call.
using TEWDataEvent =
    std::function<void(platform::TComponent* sender, void* data, std::int32_t size)>;

// Both components open through the device layer with their device's name, or
// with DeviceName when it is set: a name the audio layer knows, such as ALSA's
// "null" or "hw:1,0".
std::string EnhWaveDeviceName(TEWDev device, const std::string& DeviceName);

// Records from one wave input device into MaxBuffers buffers of BufferSize
// bytes. The device reports through the component's hidden window: when it
// has opened, the buffers are allocated, prepared and queued; each filled
// buffer is handed to OnData and queued again; Close stops the device, gets
// every buffer back, releases it and closes the device.
class TEnhWaveIn : public platform::TComponent {
  public:
    explicit TEnhWaveIn(platform::TComponent* AOwner);
    ~TEnhWaveIn() override;

    // Setters store a value only when it differs; an open device is not
    // touched: the buffer plan takes effect at the next open notification,
    // format and device at the next Open. Values outside a range are brought
    // to its nearest end.
    std::int32_t channels() const { return FChannels; }
    void SetChannels(std::int32_t value);
    std::int32_t samples() const { return FSamples; }
    void SetSamples(std::int32_t value);
    std::int32_t SampleBits() const { return FSampleBits; }
    void SetSampleBits(std::int32_t value);
    TEWIBuffers MaxBuffers() const { return FMaxBuffers; }
    void SetMaxBuffers(int value);
    TEWIBufferSize BufferSize() const { return FBufferSize; }
    void SetBufferSize(std::int64_t value);
    TEWDev device() const { return FDevice; }
    void SetDevice(TEWDev value);
    const std::string& DeviceName() const { return FDeviceName; }
    void SetDeviceName(const std::string& value);
    std::int32_t DeviceID() const { return FDeviceID; }

    // Opens the device for recording in the component's format; its buffers
    // are queued when the open notification arrives. Answers the device
    // layer's result; an open component answers MMSYSERR_ALLOCATED and stays
    // as it is.
    platform::MMRESULT Open();
    // Starts recording on the open device (MMSYSERR_INVALHANDLE when none).
    platform::MMRESULT Start();
    // Stops recording: the device hands back the buffer it was filling, with
    // what it holds, as a data notification; the others stay queued.
    platform::MMRESULT Stop();
    void Close();

    void WndProc(platform::TMessage& Message);

    bool IsOpen() const { return FOpen; }
    bool IsStarted() const { return FStarted; }
    std::int32_t Queued() const { return FQueued; }
    const platform::WAVEHDR& Header(int index) const {
        return FHeaders[static_cast<std::size_t>(index)];
    }
    platform::HWND Window() const { return FWindow; }

  private:
    void QueueBuffers();
    void HandOver(platform::WAVEHDR* header);
    bool Counted(const platform::WAVEHDR* header) const;

    platform::HWND FWindow;
    std::int32_t FChannels;
    std::int32_t FSamples;
    std::int32_t FSampleBits;
    TEWIBuffers FMaxBuffers;
    TEWIBufferSize FBufferSize;
    TEWDev FDevice;
    bool FOpen;
    bool FStarted;
    platform::HWAVEIN FDeviceID = 0;

  public:
    platform::TNotifyEvent OnOpen;
    TEWDataEvent OnData;
    platform::TNotifyEvent OnClose;

  private:
    // Entries 0 to FQueued - 1 are prepared and own a data block of
    // BufferSize bytes at the last open notification; only they go to the
    // device.
    std::int32_t FQueued;
    std::array<platform::WAVEHDR, 9> FHeaders{};
    std::string FDeviceName;
};

// Plays blocks on one wave output device. Every block handed over is a
// header and a data block of its own, kept in a list linked through dwUser
// until the device reports it played; then it is released and OnDone raised.
// Close resets the device, releases whatever is pending and closes it.
class TEnhWaveOut : public platform::TComponent {
  public:
    explicit TEnhWaveOut(platform::TComponent* AOwner);
    ~TEnhWaveOut() override;

    // Setters store a value only when it differs; it takes effect at the next
    // Open.
    std::int32_t channels() const { return FChannels; }
    void SetChannels(std::int32_t value);
    std::int32_t samples() const { return FSamples; }
    void SetSamples(std::int32_t value);
    std::int32_t SampleBits() const { return FSampleBits; }
    void SetSampleBits(std::int32_t value);
    TEWDev device() const { return FDevice; }
    void SetDevice(TEWDev value);
    const std::string& DeviceName() const { return FDeviceName; }
    void SetDeviceName(const std::string& value);
    std::int32_t DeviceID() const { return FDeviceID; }

    // Opens the device for playback in the component's format. Answers the
    // device layer's result; an open component answers MMSYSERR_ALLOCATED.
    platform::MMRESULT Open();
    // Copies byteCount bytes into a block of its own and queues it for
    // playback. A block the device refuses is released again and the refusal
    // answered; MMSYSERR_INVALHANDLE when no device is open.
    platform::MMRESULT Write(const void* data, std::int32_t byteCount);
    void ReleaseHeader(platform::WAVEHDR* header);
    void Close();

    void WndProc(platform::TMessage& Message);

    bool IsOpen() const { return FOpen; }
    bool IsPlaying() const { return FPlaying; }
    const platform::WAVEHDR* Pending() const { return FPending; }
    platform::HWND Window() const { return FWindow; }

  private:
    platform::HWND FWindow;
    std::int32_t FChannels;
    std::int32_t FSamples;
    std::int32_t FSampleBits;
    TEWDev FDevice;
    bool FOpen;
    bool FPlaying;
    platform::HWAVEOUT FDeviceID = 0;

  public:
    platform::TNotifyEvent OnOpen;
    platform::TNotifyEvent OnDone;
    platform::TNotifyEvent OnClose;

  private:
    platform::WAVEHDR* FPending;
    std::string FDeviceName;
};
