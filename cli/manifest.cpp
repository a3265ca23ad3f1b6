/*
 * Turns the outcome of one input into a line of JSON and appends it to a file descriptor.
 * ManifestLine builds the text from a FileRecord, and Write adds the newline and puts it out under
 * a lock, so that threads sharing a Manifest do not mix their lines. Open must succeed before
 * Write is called. The destructor closes only a descriptor that Open itself opened, never standard
 * output.
 */
#include "cli/manifest.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "cli/batch.h"
#include "cli/describe.h"
#include "platform/core/Stop.h"

namespace cli {
namespace {

// Indexed by the value of FileStatus, so the order must match the enum's.
constexpr const char* kStatusNames[] = {"converted", "skipped", "failed"};

std::string Quoted(const char* name) {
    return std::string("\"") + name + "\"";
}

std::string ReadingJson(const std::optional<lamprel::TVoxReading>& reading) {
    if (!reading) return "null";
    const bool adpcm = reading->kind == lamprel::TVoxKind::Adpcm;
    return "{\"kind\": " + Quoted(lamprel::KindName(reading->kind)) +
           ", \"order\": " + (adpcm ? Quoted(lamprel::OrderName(reading->order)) : "null") +
           ", \"arith\": " +
           (adpcm ? Quoted(lamprel::ArithmeticName(reading->arithmetic)) : "null") + "}";
}

std::string OrNull(const std::string& text) {
    return text.empty() ? "null" : JsonString(text);
}

} // namespace

std::string ManifestLine(const FileRecord& r) {
    std::string line = "{\"input\": " + JsonString(r.input) + ", \"output\": " + OrNull(r.output);
    line += ", \"status\": " + Quoted(kStatusNames[static_cast<int>(r.status)]);
    line += ", \"error\": " + OrNull(r.error);
    line += ", \"reading\": " + ReadingJson(r.reading);
    line += ", \"rate_hint\": " + RateHintJson(r.rateHint);
    const auto& w = r.written;
    line += ", \"rate\": " + (w ? std::to_string(w->rate) : "null");
    line += ", \"samples\": " + (w ? std::to_string(w->sampleCount) : "null");
    line += ", \"seconds\": ";
    // 8000 samples at 6000 Hz give 1.333. A rate of zero gives null instead of a division by zero.
    if (w && w->rate > 0) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f",
                      static_cast<double>(w->sampleCount) / w->rate);
        line += seconds;
    } else {
        line += "null";
    }
    return line + "}";
}

Manifest::~Manifest() {
    if (FOwned) close(FHandle);
}

int Manifest::Open(const std::string& name) {
    if (name == kStandardStream) {
        FHandle = STDOUT_FILENO;
        return 0;
    }
    FHandle = open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (FHandle < 0) return errno;
    FOwned = true;
    return 0;
}

int Manifest::Write(const FileRecord& record) {
    // Built before the lock is taken, so other threads wait only for the writing.
    const std::string line = ManifestLine(record) + '\n';
    std::lock_guard held(FLock);
    // One write for a file opened for appending: the line lands whole after
    // every line before it, or not at all.
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t wrote = write(FHandle, line.data() + done, line.size() - done);
        // An interrupted write is tried again unless a stop is pending; then EINTR goes back to
        // the caller, so a blocked pipe does not hold up the stop.
        if (wrote < 0 && errno == EINTR && platform::StopSignal() == 0) continue;
        if (wrote < 0) return errno;
        // Taken as an error, since no progress would keep the loop going for ever.
        if (wrote == 0) return ENOSPC;
        done += static_cast<std::size_t>(wrote);
    }
    return 0;
}

} // namespace cli
