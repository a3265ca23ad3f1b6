/*
 * Routes a message to the calling thread's innermost scoped sink, else to a copy of the
 * process-wide one. Scopes form a per-thread list headed by tInnermost and linked by FOuter, so
 * they need no lock; the process-wide sink is shared and has one.
 */
#include "platform/core/MessageHook.h"

#include <cstdio>
#include <mutex>

namespace platform {
namespace {

void WriteToStderr(std::string_view text, std::string_view detail) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    if (!detail.empty()) {
        std::fputs(": ", stderr);
        std::fwrite(detail.data(), 1, detail.size(), stderr);
    }
    std::fputc('\n', stderr);
}

struct ProcessSink {
    std::mutex lock;
    MessageSink sink = WriteToStderr;
};

// Built on first use, so that a message shown during static initialization finds a sink.
ProcessSink& TheProcessSink() {
    static ProcessSink processSink;
    return processSink;
}

thread_local ScopedMessageSink* tInnermost = nullptr;

} // namespace

// An empty sink means stderr, not the outer scope.
ScopedMessageSink::ScopedMessageSink(MessageSink sink)
    : FSink(sink ? std::move(sink) : MessageSink(WriteToStderr)), FOuter(tInnermost) {
    tInnermost = this;
}

// An empty plain sink is passed on as an empty MessageSink: wrapped in the lambda it would look
// set, and calling it would throw.
ScopedMessageSink::ScopedMessageSink(PlainMessageSink sink)
    : ScopedMessageSink(
          sink ? MessageSink([sink = std::move(sink)](std::string_view text, std::string_view) {
              sink(text);
          })
               : MessageSink{}) {}

ScopedMessageSink::~ScopedMessageSink() {
    tInnermost = FOuter;
}

void ShowMessage(std::string_view text, std::string_view detail) {
    if (tInnermost) {
        tInnermost->FSink(text, detail);
        return;
    }
    // Called outside the lock, so that a sink may itself set the sink.
    MessageSink sink;
    {
        std::lock_guard held(TheProcessSink().lock);
        sink = TheProcessSink().sink;
    }
    sink(text, detail);
}

// Another thread may still be running its copy of the replaced sink after this returns.
MessageSink SetMessageSink(MessageSink sink) {
    std::lock_guard held(TheProcessSink().lock);
    MessageSink previous = std::move(TheProcessSink().sink);
    TheProcessSink().sink = sink ? std::move(sink) : MessageSink(WriteToStderr);
    return previous;
}

} // namespace platform
