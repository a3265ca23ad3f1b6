#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace platform {

// Hidden notification windows: a device working on a thread of its own posts
// numbered messages to a window, and the thread that created the window
// handles them one at a time when it next runs its message loop, never inside
// the call that caused them. Each thread has one queue; a program's loop
// calls ProcessMessages (or a toolkit's loop does, through the wake hook).

using HWND = std::uintptr_t; // 0 is no window
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t; // wide enough for an address
using LRESULT = std::intptr_t;

struct TMessage {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
};

using TWndMethod = std::function<void(TMessage& message)>;

// Creates a window on the calling thread whose messages go to method.
HWND AllocateHWnd(TWndMethod method);
// Destroys a window of the calling thread; messages still queued for it are
// dropped. Unknown handles are ignored.
void DeallocateHWnd(HWND window);

// Queues a message for a window from any thread. False when the window does
// not exist (the message is dropped).
bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// What a window procedure does with a message it does not handle.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Handles the messages queued for the calling thread's windows when it is
// called (those the handlers post wait for the next call) and returns how
// many were handled.
// An exception from a window procedure leaves through here; the rest of the
// queue stays for the next call.
int ProcessMessages();

// Waits until a message is queued for the calling thread or the timeout
// passes; true when one is waiting.
bool WaitMessage(std::chrono::milliseconds timeout);

// Called, on the posting thread, after each message queued for the calling
// thread's windows: a toolkit's event loop uses it to schedule
// ProcessMessages on this thread. Returns the hook it replaces.
std::function<void()> SetWakeHook(std::function<void()> hook);

} // namespace platform
