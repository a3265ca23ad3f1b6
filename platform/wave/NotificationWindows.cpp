#include "platform/wave/NotificationWindows.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform {

namespace {

struct TPosted {
    HWND window;
    TMessage message;
};

// One per thread that has created a window or asked for its messages. Posting
// threads reach it through the registry; only its own thread dispatches.
struct TThreadQueue {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<TPosted> posted;
    std::function<void()> wakeHook;
    // Touched by the owning thread alone.
    std::unordered_map<HWND, TWndMethod> windows;
};

struct TRegistry {
    std::mutex lock;
    std::unordered_map<HWND, std::shared_ptr<TThreadQueue>> owners;
    HWND next = 1;
};

// Never destroyed: a device thread may still post while statics are torn
// down at exit.
TRegistry& Registry() {
    static auto* registry = new TRegistry;
    return *registry;
}

std::shared_ptr<TThreadQueue>& ThisThreadQueue() {
    thread_local std::shared_ptr<TThreadQueue> queue = std::make_shared<TThreadQueue>();
    return queue;
}

} // namespace

HWND AllocateHWnd(TWndMethod method) {
    auto& queue = ThisThreadQueue();
    TRegistry& registry = Registry();
    HWND window;
    {
        std::lock_guard guard(registry.lock);
        window = registry.next++;
        registry.owners.emplace(window, queue);
    }
    queue->windows.emplace(window, std::move(method));
    return window;
}

void DeallocateHWnd(HWND window) {
    auto& queue = ThisThreadQueue();
    if (queue->windows.erase(window) == 0) return;
    TRegistry& registry = Registry();
    std::lock_guard guard(registry.lock);
    registry.owners.erase(window);
}

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<TThreadQueue> queue;
    {
        TRegistry& registry = Registry();
        std::lock_guard guard(registry.lock);
        auto it = registry.owners.find(window);
        if (it == registry.owners.end()) return false;
        queue = it->second;
    }
    std::function<void()> wake;
    {
        std::lock_guard guard(queue->lock);
        queue->posted.push_back({window, {message, wParam, lParam, 0}});
        wake = queue->wakeHook;
    }
    queue->arrived.notify_one();
    if (wake) wake();
    return true;
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

int ProcessMessages() {
    auto queue = ThisThreadQueue();
    std::size_t waitingCount;
    {
        std::lock_guard guard(queue->lock);
        waitingCount = queue->posted.size();
    }
    // What handlers post waits for the next call, so that a device which
    // answers at once cannot keep the loop from its other work.
    int handledCount = 0;
    for (; waitingCount > 0; --waitingCount) {
        TPosted next;
        {
            std::lock_guard guard(queue->lock);
            next = queue->posted.front();
            queue->posted.pop_front();
        }
        auto it = queue->windows.find(next.window);
        if (it == queue->windows.end()) continue; // destroyed since it was posted
        // A copy, so that a procedure may destroy its own window.
        TWndMethod method = it->second;
        method(next.message);
        ++handledCount;
    }
    return handledCount;
}

bool WaitMessage(std::chrono::milliseconds timeout) {
    auto& queue = ThisThreadQueue();
    std::unique_lock guard(queue->lock);
    return queue->arrived.wait_for(guard, timeout, [&] { return !queue->posted.empty(); });
}

std::function<void()> SetWakeHook(std::function<void()> hook) {
    auto& queue = ThisThreadQueue();
    std::lock_guard guard(queue->lock);
    std::swap(queue->wakeHook, hook);
    return hook;
}

} // namespace platform
