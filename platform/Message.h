#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Where the library's plain messages go: the desktop program shows a box, the
// command line prints to stderr, tests capture the text.
using MessageSink = std::function<void(std::string_view text)>;

void ShowMessage(std::string_view text);

// Installs a sink and returns the one it replaces; an empty sink restores the
// default, which writes the text and a newline to stderr.
MessageSink SetMessageSink(MessageSink sink);

// Installs a sink for the lifetime of a scope.
class ScopedMessageSink {
  public:
    explicit ScopedMessageSink(MessageSink sink) : FPrevious(SetMessageSink(std::move(sink))) {}
    ~ScopedMessageSink() { SetMessageSink(std::move(FPrevious)); }
    ScopedMessageSink(const ScopedMessageSink&) = delete;
    ScopedMessageSink& operator=(const ScopedMessageSink&) = delete;

  private:
    MessageSink FPrevious;
};

} // namespace platform
