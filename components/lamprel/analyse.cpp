#include "components/lamprel/analyse.h"

// The analyser's input window: the leading run of one repeated byte, and the
// window after it, from memory, a file or a stream. The decision and the
// signal kernels it rests on are in analysedecision.h and analysekernels.h.

#include <algorithm>
#include <array>
#include <optional>

#include "components/lamprel/analysedecision.h"
#include "components/lamprel/analysescratch.h"
#include "platform/core/Source.h"

namespace lamprel {
namespace {

std::size_t LeadingRun(std::span<const std::uint8_t> bytes) {
    const auto other = std::find_if(bytes.begin(), bytes.end(),
                                    [first = bytes.front()](std::uint8_t b) { return b != first; });
    return static_cast<std::size_t>(other - bytes.begin());
}

} // namespace

TVoxAnalysis AnalyseVox(std::span<const std::uint8_t> bytes) {
    return bytes.empty() ? TVoxAnalysis{} : analysis::AnalyseWindow(bytes, LeadingRun(bytes), 0);
}

TVoxAnalysis AnalyseVoxInput(platform::TSource& in, TAnalysisScope scope) {
    // Bytes at a position without moving where the decode will read.
    auto fetch = [&in](std::uint64_t position, std::uint8_t* to, std::size_t byteCount) {
        if (in.IsSeekable()) return platform::ReadAtOrRaise(in, position, to, byteCount);
        const std::size_t end = static_cast<std::size_t>(
            std::min<std::uint64_t>(position + byteCount, kStreamAnalysisBytes));
        const std::span<const std::uint8_t> held = platform::PeekOrRaise(in, end);
        if (held.size() <= position) return std::size_t{0};
        const std::size_t take = held.size() - static_cast<std::size_t>(position);
        std::copy_n(held.begin() + static_cast<std::ptrdiff_t>(position), take, to);
        return take;
    };
    constexpr std::size_t kChunkBytes = 64 * 1024;
    // Left unfilled, and at first only a chunk: a small file is read into
    // what it needs, the window is made only for a file that fills it.
    struct Chunk;
    struct Window;
    const analysis::TScratch<std::uint8_t, Chunk> chunk(kChunkBytes);
    std::uint8_t* window = chunk.data();
    std::uint64_t at = 0;
    std::size_t kept = fetch(at, window, kChunkBytes);
    if (kept == 0) return {};
    // Whole chunks of the leading run are dropped as they are read.
    const std::uint8_t first = window[0];
    std::size_t dropped = 0;
    auto inRun = [&] {
        return static_cast<std::size_t>(
            std::find_if(window, window + kept, [first](std::uint8_t b) { return b != first; }) -
            window);
    };
    while (kept == kChunkBytes && dropped < kMaxLeadingRunBytes && inRun() == kept) {
        dropped += kept;
        at += kept;
        kept = fetch(at, window, kChunkBytes);
    }
    const std::size_t run = inRun();
    std::optional<analysis::TScratch<std::uint8_t, Window>> whole;
    if (kept == kChunkBytes) {
        whole.emplace(kChunkBytes + kAnalysisWindowBytes);
        window = std::copy_n(window, kept, whole->data()) - kept;
        kept += fetch(at + kept, window + kept, kAnalysisWindowBytes);
    }
    TVoxAnalysis a = analysis::AnalyseWindow({window, kept}, run, dropped, scope);
    a.skippedBytes += dropped;
    return a;
}

TVoxAnalysis AnalyseVoxFile(const platform::TFileRef& file) {
    platform::TFileSource in(file);
    platform::RaiseIfFailed(in.OpenResult());
    TVoxAnalysis a = AnalyseVoxInput(in);
    platform::CloseOrRaise(in);
    return a;
}

const char* ArithmeticFindingName(TArithmeticFinding finding) {
    constexpr std::array<const char*, 3> names{"unsure", "reference", "product"};
    return names[static_cast<std::size_t>(finding)];
}

} // namespace lamprel
