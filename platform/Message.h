#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Where the library's plain messages go: the desktop program shows a box, the
// command line prints to stderr, tests capture the text. A message may come
// with a detail (such as why a file could not be opened) that a sink which
// prints may add; a box shows the text alone.
using MessageSink = std::function<void(std::string_view text, std::string_view detail)>;
using PlainMessageSink = std::function<void(std::string_view text)>;

void ShowMessage(std::string_view text, std::string_view detail = {});

// Installs a sink and returns the one it replaces; an empty sink restores the
// default, which writes the text and a newline to stderr.
MessageSink SetMessageSink(MessageSink sink);

// Installs a sink for the lifetime of a scope.
class ScopedMessageSink {
  public:
    explicit ScopedMessageSink(MessageSink sink) : FPrevious(SetMessageSink(std::move(sink))) {}
    // A sink for the text alone.
    explicit ScopedMessageSink(PlainMessageSink sink)
        : ScopedMessageSink(MessageSink(
              [sink = std::move(sink)](std::string_view text, std::string_view) { sink(text); })) {}
    ~ScopedMessageSink() { SetMessageSink(std::move(FPrevious)); }
    ScopedMessageSink(const ScopedMessageSink&) = delete;
    ScopedMessageSink& operator=(const ScopedMessageSink&) = delete;

  private:
    MessageSink FPrevious;
};

} // namespace platform
