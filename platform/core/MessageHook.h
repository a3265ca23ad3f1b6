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

// Shows a message through the calling thread's innermost scoped sink, or,
// where the thread has none, through the process-wide sink.
void ShowMessage(std::string_view text, std::string_view detail = {});

// Installs the process-wide sink and returns the one it replaces; an empty
// sink restores the default, which writes the text and a newline to stderr.
MessageSink SetMessageSink(MessageSink sink);

// Installs a sink for the lifetime of a scope, for the messages of the thread
// that created it alone: conversions running on other threads at the same
// time report to sinks of their own, or to the process-wide one. Scopes on
// one thread nest; each must end on the thread that began it.
class ScopedMessageSink {
  public:
    explicit ScopedMessageSink(MessageSink sink);
    // A sink for the text alone.
    explicit ScopedMessageSink(PlainMessageSink sink);
    ~ScopedMessageSink();
    ScopedMessageSink(const ScopedMessageSink&) = delete;
    ScopedMessageSink& operator=(const ScopedMessageSink&) = delete;

  private:
    friend void ShowMessage(std::string_view text, std::string_view detail);
    MessageSink FSink;
    ScopedMessageSink* FOuter;
};

} // namespace platform
