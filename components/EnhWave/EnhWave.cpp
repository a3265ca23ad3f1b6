/*
 * Records and plays PCM through a device layer that reports back by window messages to each
 * component's hidden window. For input, Open only opens the device; the open message queues the
 * buffers, each data message passes one to OnData and queues it again, and Close takes them back.
 * For output, Write copies the caller's bytes into a heap block at the end of a list, and the done
 * message or Close frees it. FOpen and FDeviceID together decide whether a message may touch
 * buffers.
 */
#include "components/EnhWave/EnhWave.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

using namespace platform;

namespace {

constexpr std::uint32_t kHeaderBytes = sizeof(WAVEHDR);
constexpr int kMinBuffers = 1;
constexpr int kMaxBuffers = 9;
constexpr std::int64_t kMinBufferBytes = 16;

// The value is narrowed to the field's type before it is compared, so ranges must be enforced by
// the caller first: 300 stored straight into a byte field would become 44.
template <typename T, typename U> void Store(T& field, U value) {
    if (field != static_cast<T>(value)) field = static_cast<T>(value);
}

} // namespace

// An explicit name wins over the device number. wvMapper is 0 and wvDevice0 is 1, so the
// subtraction gives a zero-based card: wvDevice3 has the value 4 and yields 3.
std::string EnhWaveDeviceName(TEWDev device, const std::string& DeviceName) {
    if (!DeviceName.empty()) return DeviceName;
    return WaveDeviceName(device == wvMapper ? WAVE_MAPPER
                                             : static_cast<std::uint32_t>(device - wvDevice0));
}

// ---------------------------------------------------------------- TEnhWaveIn

TEnhWaveIn::TEnhWaveIn(TComponent* AOwner)
    : TComponent(AOwner), FChannels(1), FSamples(8000), FSampleBits(8), FMaxBuffers(2),
      FBufferSize(2048), FDevice(wvMapper) {
    // The lambda holds this, so the window must be gone before the object is; the destructor sees
    // to that.
    FWindow = AllocateHWnd([this](TMessage& message) { WndProc(message); });
    FOpen = false;
    FStarted = false;
    FQueued = 0;
}

TEnhWaveIn::~TEnhWaveIn() {
    // Close comes first because the open device reports to this window.
    Close();
    DeallocateHWnd(FWindow);
}

void TEnhWaveIn::SetChannels(std::int32_t value) {
    Store(FChannels, value);
}
void TEnhWaveIn::SetSamples(std::int32_t value) {
    Store(FSamples, value);
}
void TEnhWaveIn::SetSampleBits(std::int32_t value) {
    Store(FSampleBits, value);
}
void TEnhWaveIn::SetMaxBuffers(int value) {
    // The upper limit equals the size of FHeaders, which QueueBuffers indexes without a check of
    // its own.
    Store(FMaxBuffers, std::clamp(value, kMinBuffers, kMaxBuffers));
}
void TEnhWaveIn::SetBufferSize(std::int64_t value) {
    // The parameter is 64 bits wide so that a large value is clamped instead of wrapping:
    // 3000000000 becomes 2147483647, and 0 becomes 16.
    Store(FBufferSize, std::clamp<std::int64_t>(value, kMinBufferBytes,
                                                std::numeric_limits<std::int32_t>::max()));
}
void TEnhWaveIn::SetDevice(TEWDev value) {
    Store(FDevice, value);
}
void TEnhWaveIn::SetDeviceName(const std::string& value) {
    Store(FDeviceName, value);
}

MMRESULT TEnhWaveIn::Open() {
    if (FOpen) return MMSYSERR_ALLOCATED;
    // A local handle keeps FDeviceID unchanged when the open fails.
    HWAVEIN handle = 0;
    MMRESULT result = waveInOpen(&handle, EnhWaveDeviceName(FDevice, FDeviceName),
                                 TPcmFormat{FChannels, FSamples, FSampleBits}, FWindow);
    if (result != MMSYSERR_NOERROR) return result;
    FDeviceID = handle;
    // No entry owns a block until the open message is handled, so a Close before then has nothing
    // to release.
    FQueued = 0;
    FOpen = true;
    // A device just opened records nothing yet, whatever a failed stop of the
    // one before left behind.
    FStarted = false;
    return MMSYSERR_NOERROR;
}

MMRESULT TEnhWaveIn::Start() {
    if (!FOpen) return MMSYSERR_INVALHANDLE;
    if (FStarted) return MMSYSERR_NOERROR;
    MMRESULT result = waveInStart(FDeviceID);
    if (result == MMSYSERR_NOERROR) FStarted = true;
    return result;
}

MMRESULT TEnhWaveIn::Stop() {
    if (!FOpen) return MMSYSERR_INVALHANDLE;
    if (!FStarted) return MMSYSERR_NOERROR;
    MMRESULT result = waveInStop(FDeviceID);
    // After a failed stop the flag stays set, so that another Stop or Close tries the device
    // again.
    if (result == MMSYSERR_NOERROR) FStarted = false;
    return result;
}

void TEnhWaveIn::Close() {
    if (FStarted) {
        if (waveInStop(FDeviceID) == MMSYSERR_NOERROR) FStarted = false;
        // Runs even when the stop failed, since the device must give up its buffers before they
        // are unprepared and freed.
        waveInReset(FDeviceID);
    } else if (FOpen && FQueued > 0) {
        // Never started: the device still holds the queued buffers, and they
        // must come back before their blocks are released.
        waveInReset(FDeviceID);
    }
    if (FOpen) {
        // Works from the last entry down and lowers the count after each release, so the entries
        // below FQueued are still the ones that own blocks.
        while (FQueued > 0) {
            WAVEHDR& header = FHeaders[static_cast<std::size_t>(FQueued - 1)];
            waveInUnprepareHeader(FDeviceID, &header, kHeaderBytes);
            delete[] header.lpData;
            header.lpData = nullptr;
            --FQueued;
        }
        // If the device refuses to close, FOpen stays true with no buffers left, and a later Close
        // can try again.
        if (waveInClose(FDeviceID) == MMSYSERR_NOERROR) FOpen = false;
    }
}

void TEnhWaveIn::WndProc(TMessage& Message) {
    // Only the device open now may use the buffers: a notification that a
    // closed device posted before it closed finds another set of blocks.
    const bool fromOpenDevice = FOpen && Message.WParam == static_cast<WPARAM>(FDeviceID);
    switch (Message.Msg) {
    case MM_WIM_OPEN:
        // Queued before OnOpen is raised, so a handler that calls Start there already has buffers
        // on the device. OnOpen itself is raised whichever device sent the message.
        if (fromOpenDevice) QueueBuffers();
        if (OnOpen) OnOpen(this);
        break;
    case MM_WIM_DATA:
        if (fromOpenDevice) HandOver(reinterpret_cast<WAVEHDR*>(Message.LParam));
        break;
    case MM_WIM_CLOSE:
        if (OnClose) OnClose(this);
        break;
    default:
        Message.Result = DefWindowProcA(FWindow, Message.Msg, Message.WParam, Message.LParam);
    }
}

void TEnhWaveIn::QueueBuffers() {
    // The count restarts without freeing anything, so the entries must own no blocks here; Close
    // leaves them that way.
    FQueued = 0;
    while (FQueued < FMaxBuffers) {
        WAVEHDR& header = FHeaders[static_cast<std::size_t>(FQueued)];
        header.lpData = new char[static_cast<std::size_t>(FBufferSize)];
        header.dwBufferLength = static_cast<std::uint32_t>(FBufferSize);
        header.dwFlags = 0;
        header.lpNext = nullptr;
        header.reserved = 0;
        // This entry is not counted yet, so Close would not free its block; it is freed here.
        // Buffers queued earlier stay in use, and recording goes on with fewer of them.
        if (waveInPrepareHeader(FDeviceID, &header, kHeaderBytes) != MMSYSERR_NOERROR) {
            delete[] header.lpData;
            header.lpData = nullptr;
            return;
        }
        // Counted from here on, so that Close releases it whatever comes next.
        ++FQueued;
        if (waveInAddBuffer(FDeviceID, &header, kHeaderBytes) != MMSYSERR_NOERROR) return;
    }
}

// Compares addresses only and does not read through the pointer, so a pointer from an old message
// can be passed in.
bool TEnhWaveIn::Counted(const WAVEHDR* header) const {
    for (std::int32_t index = 0; index < FQueued; ++index)
        if (header == &FHeaders[static_cast<std::size_t>(index)]) return true;
    return false;
}

void TEnhWaveIn::HandOver(WAVEHDR* header) {
    // A buffer released by Close since the device gave it back is not ours.
    if (!Counted(header)) return;
    const auto byteCount = static_cast<std::int32_t>(header->dwBytesRecorded);
    // A buffer that came back empty skips the handler but is still queued again below.
    if (byteCount > 0 && OnData) {
        OnData(this, header->lpData, byteCount);
        // The handler may have closed the component.
        if (!FOpen || !Counted(header)) return;
    }
    // If either call fails the buffer drops out of circulation but stays counted, so Close still
    // frees it.
    if (waveInPrepareHeader(FDeviceID, header, kHeaderBytes) == MMSYSERR_NOERROR)
        waveInAddBuffer(FDeviceID, header, kHeaderBytes);
}

// --------------------------------------------------------------- TEnhWaveOut

TEnhWaveOut::TEnhWaveOut(TComponent* AOwner)
    : TComponent(AOwner), FChannels(1), FSamples(8000), FSampleBits(8), FDevice(wvMapper) {
    FWindow = AllocateHWnd([this](TMessage& message) { WndProc(message); });
    FOpen = false;
    FPlaying = false;
    FPending = nullptr;
}

TEnhWaveOut::~TEnhWaveOut() {
    Close();
    DeallocateHWnd(FWindow);
}

void TEnhWaveOut::SetChannels(std::int32_t value) {
    Store(FChannels, value);
}
void TEnhWaveOut::SetSamples(std::int32_t value) {
    Store(FSamples, value);
}
void TEnhWaveOut::SetSampleBits(std::int32_t value) {
    Store(FSampleBits, value);
}
void TEnhWaveOut::SetDevice(TEWDev value) {
    Store(FDevice, value);
}
void TEnhWaveOut::SetDeviceName(const std::string& value) {
    Store(FDeviceName, value);
}

MMRESULT TEnhWaveOut::Open() {
    if (FOpen) return MMSYSERR_ALLOCATED;
    HWAVEOUT handle = 0;
    MMRESULT result = waveOutOpen(&handle, EnhWaveDeviceName(FDevice, FDeviceName),
                                  TPcmFormat{FChannels, FSamples, FSampleBits}, FWindow);
    if (result != MMSYSERR_NOERROR) return result;
    FDeviceID = handle;
    FOpen = true;
    return MMSYSERR_NOERROR;
}

MMRESULT TEnhWaveOut::Write(const void* data, std::int32_t byteCount) {
    if (!FOpen) return MMSYSERR_INVALHANDLE;
    if (!data || byteCount <= 0) return MMSYSERR_INVALPARAM;
    // Until release is called, both allocations belong to smart pointers, so a failed prepare
    // frees them on return.
    auto header = std::make_unique<WAVEHDR>();
    std::unique_ptr<char[]> block(new char[static_cast<std::size_t>(byteCount)]);
    // The copy lets the caller reuse its memory as soon as Write returns.
    std::memcpy(block.get(), data, static_cast<std::size_t>(byteCount));
    header->lpData = block.get();
    header->dwBufferLength = static_cast<std::uint32_t>(byteCount);
    if (MMRESULT result = waveOutPrepareHeader(FDeviceID, header.get(), kHeaderBytes))
        return result;

    // Linked last, before the device sees it: done notifications come in
    // playing order and find it at the front.
    WAVEHDR* added = header.release();
    block.release();
    // dwUser holds the address of the next pending header, and 0 marks the end of the list.
    added->dwUser = 0;
    if (!FPending) {
        FPending = added;
    } else {
        WAVEHDR* last = FPending;
        while (last->dwUser)
            last = reinterpret_cast<WAVEHDR*>(last->dwUser);
        last->dwUser = reinterpret_cast<std::uintptr_t>(added);
    }
    if (MMRESULT result = waveOutWrite(FDeviceID, added, kHeaderBytes)) {
        // Also recomputes FPlaying, which stays true if earlier blocks are still pending.
        ReleaseHeader(added);
        return result;
    }
    FPlaying = true;
    return MMSYSERR_NOERROR;
}

// Looks the header up by address before reading it, so a null or unlisted pointer frees nothing;
// FPlaying is brought up to date either way.
void TEnhWaveOut::ReleaseHeader(WAVEHDR* header) {
    if (header && FPending) {
        WAVEHDR* previous = nullptr;
        WAVEHDR* current = FPending;
        while (current && current != header) {
            previous = current;
            current = reinterpret_cast<WAVEHDR*>(current->dwUser);
        }
        if (current) {
            // Unprepared while header and data still exist; the link is read before the header is
            // deleted.
            waveOutUnprepareHeader(FDeviceID, current, kHeaderBytes);
            // With A, B and C pending, releasing B links A to C, while releasing A makes B the
            // front.
            if (previous)
                previous->dwUser = current->dwUser;
            else
                FPending = reinterpret_cast<WAVEHDR*>(current->dwUser);
            delete[] current->lpData;
            delete current;
        }
    }
    FPlaying = FPending != nullptr;
}

void TEnhWaveOut::Close() {
    if (FPlaying) {
        // Makes the device let go of its blocks before the loop below frees them.
        waveOutReset(FDeviceID);
        FPlaying = false;
    }
    if (FOpen) {
        // ReleaseHeader moves FPending on to the next block, which is what ends the loop.
        while (FPending)
            ReleaseHeader(FPending);
        if (waveOutClose(FDeviceID) == MMSYSERR_NOERROR) FOpen = false;
    }
}

void TEnhWaveOut::WndProc(TMessage& Message) {
    switch (Message.Msg) {
    case MM_WOM_OPEN:
        if (OnOpen) OnOpen(this);
        break;
    case MM_WOM_DONE: {
        // A block from a device closed since is released already, and its
        // address may be a new block's by now.
        const bool fromOpenDevice = FOpen && Message.WParam == static_cast<WPARAM>(FDeviceID);
        // The block is gone before OnDone runs, so after the last one the handler sees IsPlaying
        // false and may call Write again.
        ReleaseHeader(fromOpenDevice ? reinterpret_cast<WAVEHDR*>(Message.LParam) : nullptr);
        if (OnDone) OnDone(this);
        break;
    }
    case MM_WOM_CLOSE:
        if (OnClose) OnClose(this);
        break;
    default:
        Message.Result = DefWindowProcA(FWindow, Message.Msg, Message.WParam, Message.LParam);
    }
}
