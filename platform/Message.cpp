/*
 * Keeps one process-wide sink that every shown message passes through; it starts as the stderr
 * writer and can be swapped.
 */
#include "platform/Message.h"

#include <cstdio>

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

MessageSink& CurrentSink() {
    static MessageSink sink = WriteToStderr;
    return sink;
}

} // namespace

void ShowMessage(std::string_view text, std::string_view detail) {
    CurrentSink()(text, detail);
}

MessageSink SetMessageSink(MessageSink sink) {
    // Moving out leaves the stored sink unspecified, so the next line must assign it before
    // another message.
    MessageSink previous = std::move(CurrentSink());
    CurrentSink() = sink ? std::move(sink) : MessageSink(WriteToStderr);
    return previous;
}

} // namespace platform
