/*
 * Keeps wave devices in memory and leaves the test to decide when they answer. Open makes a state
 * record that the backend's list and the device object share, so it can still be inspected once
 * the device is gone. Queued headers wait in that record until Complete takes the oldest, updates
 * its flags and posts its message to the window; with autoComplete on, the device calls Complete
 * itself. Intercept logs each call it is told of and answers with a planned failure when one falls
 * due.
 */
#include "platform/wave/fake/FakeWave.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr UINT OpenMessage(TWaveDirection direction) {
    return direction == TWaveDirection::Input ? MM_WIM_OPEN : MM_WOM_OPEN;
}
constexpr UINT CloseMessage(TWaveDirection direction) {
    return direction == TWaveDirection::Input ? MM_WIM_CLOSE : MM_WOM_CLOSE;
}
constexpr UINT BufferMessage(TWaveDirection direction) {
    return direction == TWaveDirection::Input ? MM_WIM_DATA : MM_WOM_DONE;
}

class TFakeDevice : public TWaveDevice {
  public:
    TFakeDevice(const TFakeWaveBackend& backend, std::shared_ptr<TFakeWaveBackend::TDevice> state)
        : FBackend(backend), FState(std::move(state)) {
        if (FBackend.autoComplete) FState->PostOpen();
    }

    MMRESULT PrepareHeader(WAVEHDR* header) override { return PrepareFlags(*header); }
    MMRESULT UnprepareHeader(WAVEHDR* header) override { return UnprepareFlags(*header); }
    MMRESULT AddBuffer(WAVEHDR* header) override {
        // A refused header changes nothing: it is neither held nor added to written.
        if (MMRESULT result = QueueFlags(*header)) return result;
        // Output bytes are copied when queued, so written has them even if a reset later gives the
        // block back.
        if (FState->direction == TWaveDirection::Input)
            header->dwBytesRecorded = 0;
        else
            FState->written.append(header->lpData, header->dwBufferLength);
        FState->held.push_back(header);
        CompleteAutomatically();
        return MMSYSERR_NOERROR;
    }
    MMRESULT Start() override {
        FState->started = true;
        CompleteAutomatically();
        return MMSYSERR_NOERROR;
    }
    MMRESULT Stop() override {
        FState->started = false;
        return MMSYSERR_NOERROR;
    }
    // Posts nothing: the headers move to returned, and their messages wait for PostReturned.
    MMRESULT Reset() override {
        FState->started = false;
        for (WAVEHDR* header : FState->held) {
            ReturnFlags(*header);
            FState->returned.push_back(header);
        }
        FState->held.clear();
        return MMSYSERR_NOERROR;
    }
    MMRESULT Close() override {
        // Only held headers block the close. Those in returned do not, so a close after a reset
        // succeeds while notifications are still owed.
        if (!FState->held.empty()) return WAVERR_STILLPLAYING;
        FState->closed = true;
        return MMSYSERR_NOERROR;
    }

  private:
    void CompleteAutomatically() {
        if (!FBackend.autoComplete) return;
        const bool input = FState->direction == TWaveDirection::Input;
        // Input waits for Start, which calls this again for the buffers queued earlier; output
        // completes whether started or not.
        if (input && !FState->started) return;
        while (!FState->held.empty()) {
            WAVEHDR* header = FState->held.front();
            // Filled before Complete, which posts the message that the data is there.
            if (input) std::memset(header->lpData, FBackend.fillByte, header->dwBufferLength);
            FState->Complete(header->dwBufferLength);
        }
    }

    const TFakeWaveBackend& FBackend;
    std::shared_ptr<TFakeWaveBackend::TDevice> FState;
};

} // namespace

void TFakeWaveBackend::TDevice::PostOpen() const {
    PostMessage(window, OpenMessage(direction), static_cast<WPARAM>(handle), 0);
}

void TFakeWaveBackend::TDevice::PostClose() const {
    PostMessage(window, CloseMessage(direction), static_cast<WPARAM>(handle), 0);
}

void TFakeWaveBackend::TDevice::PostBuffer(const WAVEHDR* header) const {
    PostMessage(window, BufferMessage(direction), static_cast<WPARAM>(handle),
                reinterpret_cast<LPARAM>(header));
}

WAVEHDR* TFakeWaveBackend::TDevice::Complete(std::uint32_t byteCount) {
    if (held.empty()) return nullptr;
    WAVEHDR* header = held.front();
    held.pop_front();
    // A byteCount of 500 for a buffer of 320 records 320. Output headers keep their count.
    if (direction == TWaveDirection::Input)
        header->dwBytesRecorded = std::min(byteCount, header->dwBufferLength);
    // The flags change before the message goes out, so its receiver finds them up to date.
    ReturnFlags(*header);
    PostBuffer(header);
    return header;
}

void TFakeWaveBackend::TDevice::PostReturned() {
    for (const WAVEHDR* header : returned)
        PostBuffer(header);
    returned.clear();
}

TFakeWaveBackend::TFakeWaveBackend() : FPrevious(SetWaveBackend(this)) {}

TFakeWaveBackend::~TFakeWaveBackend() {
    // Puts back the backend found at construction, so nested fakes must be destroyed in reverse
    // order.
    SetWaveBackend(FPrevious);
}

void TFakeWaveBackend::Fail(std::string_view call, int nth, MMRESULT result) {
    FFailures.push_back({std::string(call), nth, result});
}

std::vector<std::string> TFakeWaveBackend::CallNames() const {
    std::vector<std::string> names;
    for (const TCall& call : FCalls)
        names.push_back(call.name);
    return names;
}

MMRESULT TFakeWaveBackend::Open(TWaveDirection direction, std::string_view deviceName,
                                const TPcmFormat& format, HWND window, std::int32_t handle,
                                std::unique_ptr<TWaveDevice>& device) {
    auto state = std::make_shared<TDevice>();
    state->direction = direction;
    state->name = deviceName;
    state->format = format;
    state->window = window;
    state->handle = handle;
    FDevices.push_back(state);
    device = std::make_unique<TFakeDevice>(*this, std::move(state));
    return MMSYSERR_NOERROR;
}

std::optional<MMRESULT> TFakeWaveBackend::Intercept(std::string_view call, std::int32_t handle,
                                                    const WAVEHDR* header) {
    // Stored as a value, because the header's flags go on changing after the call.
    bool held = header && (header->dwFlags & WHDR_INQUEUE);
    FCalls.push_back({std::string(call), handle, header, held});
    for (auto it = FFailures.begin(); it != FFailures.end(); ++it) {
        // Only calls of the same name count down. With nth 2, the first goes from 2 to 1 and
        // passes, the second reaches 0 and gets the error.
        if (it->call != call || --it->remaining > 0) continue;
        MMRESULT result = it->result;
        // Each planned failure is used once; the result is copied out before its entry goes.
        FFailures.erase(it);
        return result;
    }
    return std::nullopt;
}

} // namespace platform
