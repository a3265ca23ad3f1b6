#include "components/lamprel/runrecord.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "components/lamprel/jsontext.h"
#include "components/lamprel/runplan.h"
#include "platform/core/Stop.h"

namespace lamprel {
namespace {

constexpr const char* kStatusNames[] = {"converted", "skipped", "failed"};

std::string Quoted(const char* name) {
    return std::string("\"") + name + "\"";
}

std::string ReadingJson(const std::optional<TVoxReading>& reading) {
    if (!reading) return "null";
    const bool adpcm = reading->kind == TVoxKind::Adpcm;
    return "{\"kind\": " + Quoted(KindName(reading->kind)) +
           ", \"order\": " + (adpcm ? Quoted(OrderName(reading->order)) : "null") +
           ", \"arith\": " + (adpcm ? Quoted(ArithmeticName(reading->arithmetic)) : "null") + "}";
}

// A string in every line that has one, so that a reader of the manifest
// meets one type in the field.
std::string RateHintText(TRateHint hint) {
    const char* name = RateHintName(hint);
    return name ? JsonString(name) : "null";
}

std::string OrNull(const std::string& text) {
    return text.empty() ? "null" : JsonString(text);
}

std::string Texts(const std::vector<std::string>& texts) {
    std::string list = "[";
    for (const std::string& text : texts)
        list += (list.size() > 1 ? ", " : "") + JsonString(text);
    return list + "]";
}

} // namespace

std::string ConsoleLine(std::string_view file, std::string_view text, std::string_view program) {
    std::string line(program);
    line += ": ";
    line.append(file);
    line += ": ";
    line.append(text);
    return line;
}

void MarkFailed(TRunRecord& record, std::string_view failure, std::string_view program) {
    record.status = TFileStatus::Failed;
    record.error = ConsoleLine(record.input, failure, program);
}

std::string ManifestLine(const TRunRecord& r) {
    std::string line = "{\"input\": " + JsonString(r.input) + ", \"output\": " + OrNull(r.output);
    line += ", \"status\": " + Quoted(kStatusNames[static_cast<int>(r.status)]);
    line += ", \"error\": " + OrNull(r.error);
    line += ", \"warnings\": " + Texts(r.warnings);
    line += ", \"reading\": " + ReadingJson(r.reading);
    line += ", \"rate_hint\": " + RateHintText(r.rateHint);
    const auto& w = r.written;
    line += ", \"rate\": " + (w ? std::to_string(w->rate) : "null");
    line += ", \"samples\": " + (w ? std::to_string(w->sampleCount) : "null");
    line += ", \"seconds\": ";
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

TManifestFile::~TManifestFile() {
    if (FOwned) close(FHandle);
}

int TManifestFile::Open(const std::string& name) {
    if (name == kStandardStream) {
        FHandle = STDOUT_FILENO;
        return 0;
    }
    FHandle = open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (FHandle < 0) return errno;
    FOwned = true;
    return 0;
}

int TManifestFile::Write(std::string_view text) {
    const std::string line = std::string(text) + '\n';
    std::lock_guard held(FLock);
    // One write for a file opened for appending: the line lands whole after
    // every line before it, or not at all.
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t wrote = write(FHandle, line.data() + done, line.size() - done);
        if (wrote < 0 && errno == EINTR && platform::StopSignal() == 0) continue;
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
            continue;
        }
        const int err = wrote == 0 ? ENOSPC : errno;
        TakeBack(done);
        return err;
    }
    return 0;
}

// A full disk (or the file size limit) takes a line only in part: the part
// goes again, so that the line a restarted run appends begins a line of its
// own. A pipe keeps what it was given.
void TManifestFile::TakeBack(std::size_t byteCount) const {
    struct stat st {};
    if (byteCount == 0 || fstat(FHandle, &st) != 0 || !S_ISREG(st.st_mode)) return;
    const off_t end = lseek(FHandle, 0, SEEK_CUR);
    if (end >= static_cast<off_t>(byteCount))
        (void)ftruncate(FHandle, end - static_cast<off_t>(byteCount));
}

} // namespace lamprel
