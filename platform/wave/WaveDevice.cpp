/*
 * Routes each waveIn and waveOut call to an open device through one process-wide table that maps
 * handles to devices. Opening picks the current backend, numbers the device and enters it in the
 * table; later calls go through one shared path that looks the device up and runs one of its
 * methods. A device leaves the table when its own close succeeds. The table's lock is released
 * before backend or device code runs, so a slow device holds up no other. The flag functions at
 * the end keep no state beyond the header they are given.
 */
#include "platform/wave/WaveDevice.h"

#include <array>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace platform {

namespace {

// Input and output handles come from the same counter, so the direction is kept to tell a
// recording handle from a playback one.
struct TOpenDevice {
    TWaveDirection direction;
    std::shared_ptr<TWaveDevice> device;
};

// The lock guards every other field. The backends are plain pointers that the table never deletes,
// so whoever sets one must keep it alive while calls may still use it.
struct TDeviceTable {
    std::mutex lock;
    std::unordered_map<std::int32_t, TOpenDevice> devices;
    std::int32_t nextHandle = 1;
    TWaveBackend* backend = nullptr;
    TWaveBackend* defaultBackend = nullptr;
};

// Where no backend was given: no device opens.
class TNoBackend : public TWaveBackend {
  public:
    MMRESULT Open(TWaveDirection, std::string_view, const TPcmFormat&, HWND, std::int32_t,
                  std::unique_ptr<TWaveDevice>&) override {
        return MMSYSERR_NODRIVER;
    }
};

// Built on first use, so a backend can be set even during static initialization of another source
// file.
TDeviceTable& Devices() {
    static TDeviceTable table;
    return table;
}

TWaveBackend& Backend() {
    TDeviceTable& table = Devices();
    std::lock_guard guard(table.lock);
    static TNoBackend none;
    // An explicitly set backend wins over the default, and the default over none.
    if (table.backend) return *table.backend;
    return table.defaultBackend ? *table.defaultBackend : none;
}

MMRESULT Open(std::string_view call, TWaveDirection direction, std::int32_t* handle,
              std::string_view deviceName, const TPcmFormat& format, HWND window) {
    TWaveBackend& backend = Backend();
    // Asked before the null check, so an interceptor sees even a call with bad arguments. No
    // number exists yet, hence handle 0; an answer given here leaves the caller's handle
    // unwritten.
    if (auto answer = backend.Intercept(call, 0, nullptr)) return *answer;
    if (!handle) return MMSYSERR_INVALPARAM;
    TDeviceTable& table = Devices();
    std::int32_t newHandle;
    {
        std::lock_guard guard(table.lock);
        // Taken before opening because the device needs the number for its notifications. A failed
        // open uses it up: if the first open fails with 1, the next one gets 2.
        newHandle = table.nextHandle++;
    }
    std::unique_ptr<TWaveDevice> device;
    MMRESULT result = backend.Open(direction, deviceName, format, window, newHandle, device);
    if (result != MMSYSERR_NOERROR) return result;
    // Keeps null devices out of the table, since Call dereferences what it finds without checking.
    if (!device) return MMSYSERR_ERROR;
    {
        std::lock_guard guard(table.lock);
        table.devices.emplace(newHandle, TOpenDevice{direction, std::move(device)});
    }
    *handle = newHandle;
    return MMSYSERR_NOERROR;
}

// Every call but open: interception, then the handle, then the header size,
// then the device. The device is kept alive for the length of the call.
MMRESULT Call(std::string_view call, TWaveDirection direction, std::int32_t handle, WAVEHDR* header,
              std::uint32_t headerBytes, bool takesHeader,
              const std::function<MMRESULT(TWaveDevice&)>& action) {
    if (auto answer = Backend().Intercept(call, handle, header)) return *answer;
    std::shared_ptr<TWaveDevice> device;
    {
        TDeviceTable& table = Devices();
        std::lock_guard guard(table.lock);
        auto it = table.devices.find(handle);
        // A playback handle passed to a recording call is answered just like an unknown one.
        if (it == table.devices.end() || it->second.direction != direction)
            return MMSYSERR_INVALHANDLE;
        // This copy lets the lock go before the action runs. Close takes the same non-recursive
        // lock inside its action and would deadlock if it were still held here.
        device = it->second.device;
    }
    if (takesHeader && (!header || headerBytes != sizeof(WAVEHDR) || !header->lpData))
        return MMSYSERR_INVALPARAM;
    return action(*device);
}

MMRESULT CallWithHeader(std::string_view call, TWaveDirection direction, std::int32_t handle,
                        WAVEHDR* header, std::uint32_t headerBytes,
                        MMRESULT (TWaveDevice::*member)(WAVEHDR*)) {
    return Call(call, direction, handle, header, headerBytes, true,
                [&](TWaveDevice& device) { return (device.*member)(header); });
}

MMRESULT CallPlain(std::string_view call, TWaveDirection direction, std::int32_t handle,
                   MMRESULT (TWaveDevice::*member)()) {
    return Call(call, direction, handle, nullptr, 0, false,
                [&](TWaveDevice& device) { return (device.*member)(); });
}

MMRESULT Close(std::string_view call, TWaveDirection direction, std::int32_t handle) {
    return Call(call, direction, handle, nullptr, 0, false, [&](TWaveDevice& device) {
        MMRESULT result = device.Close();
        // A refused close, such as one with buffers still queued, keeps the entry, so the handle
        // stays usable for a reset and another close. After the erase, Call's own reference still
        // holds the device, so its destructor runs outside the lock.
        if (result == MMSYSERR_NOERROR) {
            TDeviceTable& table = Devices();
            std::lock_guard guard(table.lock);
            table.devices.erase(handle);
        }
        return result;
    });
}

constexpr auto In = TWaveDirection::Input;
constexpr auto Out = TWaveDirection::Output;

} // namespace

std::string_view WaveErrorText(MMRESULT result) {
    // The codes have gaps, so they are searched for rather than used as an index; 3, for instance,
    // falls through to the unknown text.
    static constexpr std::array<std::pair<MMRESULT, std::string_view>, 11> kTexts{{
        {MMSYSERR_NOERROR, "no error"},
        {MMSYSERR_ERROR, "unspecified device error"},
        {MMSYSERR_BADDEVICEID, "no such device"},
        {MMSYSERR_ALLOCATED, "device already allocated"},
        {MMSYSERR_INVALHANDLE, "invalid device handle"},
        {MMSYSERR_NODRIVER, "no device driver"},
        {MMSYSERR_NOMEM, "out of memory"},
        {MMSYSERR_INVALPARAM, "invalid parameter"},
        {WAVERR_BADFORMAT, "unsupported wave format"},
        {WAVERR_STILLPLAYING, "device still holds buffers"},
        {WAVERR_UNPREPARED, "header not prepared"},
    }};
    for (const auto& [code, text] : kTexts)
        if (code == result) return text;
    return "unknown device error";
}

std::string WaveDeviceName(std::uint32_t deviceNumber) {
    // Tested first, as the mapper's value would otherwise be formatted as a card number. Card 0
    // gives "plughw:0".
    if (deviceNumber == WAVE_MAPPER) return "default";
    return "plughw:" + std::to_string(deviceNumber);
}

// Returns null if the default was in use, so passing the result back later restores the earlier
// state either way.
TWaveBackend* SetWaveBackend(TWaveBackend* backend) {
    TDeviceTable& table = Devices();
    std::lock_guard guard(table.lock);
    return std::exchange(table.backend, backend);
}

void SetDefaultWaveBackend(TWaveBackend* backend) {
    TDeviceTable& table = Devices();
    std::lock_guard guard(table.lock);
    table.defaultBackend = backend;
}

MMRESULT waveInOpen(HWAVEIN* handle, std::string_view deviceName, const TPcmFormat& format,
                    HWND window) {
    return Open("waveInOpen", In, handle, deviceName, format, window);
}
MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, std::uint32_t headerBytes) {
    return CallWithHeader("waveInPrepareHeader", In, handle, header, headerBytes,
                          &TWaveDevice::PrepareHeader);
}
MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, std::uint32_t headerBytes) {
    return CallWithHeader("waveInUnprepareHeader", In, handle, header, headerBytes,
                          &TWaveDevice::UnprepareHeader);
}
MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, std::uint32_t headerBytes) {
    return CallWithHeader("waveInAddBuffer", In, handle, header, headerBytes,
                          &TWaveDevice::AddBuffer);
}
MMRESULT waveInStart(HWAVEIN handle) {
    return CallPlain("waveInStart", In, handle, &TWaveDevice::Start);
}
MMRESULT waveInStop(HWAVEIN handle) {
    return CallPlain("waveInStop", In, handle, &TWaveDevice::Stop);
}
MMRESULT waveInReset(HWAVEIN handle) {
    return CallPlain("waveInReset", In, handle, &TWaveDevice::Reset);
}
MMRESULT waveInClose(HWAVEIN handle) {
    return Close("waveInClose", In, handle);
}

MMRESULT waveOutOpen(HWAVEOUT* handle, std::string_view deviceName, const TPcmFormat& format,
                     HWND window) {
    return Open("waveOutOpen", Out, handle, deviceName, format, window);
}
MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, std::uint32_t headerBytes) {
    return CallWithHeader("waveOutPrepareHeader", Out, handle, header, headerBytes,
                          &TWaveDevice::PrepareHeader);
}
MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, std::uint32_t headerBytes) {
    return CallWithHeader("waveOutUnprepareHeader", Out, handle, header, headerBytes,
                          &TWaveDevice::UnprepareHeader);
}
MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, std::uint32_t headerBytes) {
    return CallWithHeader("waveOutWrite", Out, handle, header, headerBytes,
                          &TWaveDevice::AddBuffer);
}
MMRESULT waveOutReset(HWAVEOUT handle) {
    return CallPlain("waveOutReset", Out, handle, &TWaveDevice::Reset);
}
MMRESULT waveOutClose(HWAVEOUT handle) {
    return Close("waveOutClose", Out, handle);
}

// Takes no lock: a device that shares headers between threads must call this and the other flag
// functions under its own.
MMRESULT PrepareFlags(WAVEHDR& header) {
    if (header.dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header.dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

// Succeeds on a header that was never prepared, since clearing an absent flag changes nothing.
MMRESULT UnprepareFlags(WAVEHDR& header) {
    if (header.dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header.dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT QueueFlags(WAVEHDR& header) {
    if (!(header.dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (header.dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    // Prepared stays set while done is cleared: a returned header with flags 0x03 becomes 0x12.
    header.dwFlags = (header.dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    return MMSYSERR_NOERROR;
}

void ReturnFlags(WAVEHDR& header) {
    // The reverse step, 0x12 to 0x03, leaves the header prepared, so its owner can queue it again
    // at once.
    header.dwFlags = (header.dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
}

} // namespace platform
