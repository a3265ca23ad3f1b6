#include "components/lamprel/g711.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace lamprel {
namespace {

// Every 16-bit value's nearest G.711 level, as a table of the codes by value.
std::array<std::uint8_t, 65536> MakeNearestTable(const std::array<std::int16_t, 256>& levels) {
    std::array<std::pair<int, std::uint8_t>, 256> sorted{};
    for (int code = 0; code < 256; ++code)
        sorted[code] = {levels[code], static_cast<std::uint8_t>(code)};
    std::sort(sorted.begin(), sorted.end());
    std::array<std::uint8_t, 65536> nearest{};
    std::size_t at = 0;
    for (int value = -32768; value <= 32767; ++value) {
        while (at + 1 < sorted.size() &&
               std::abs(sorted[at + 1].first - value) <= std::abs(sorted[at].first - value))
            ++at;
        nearest[static_cast<std::size_t>(value + 32768)] = sorted[at].second;
    }
    return nearest;
}

} // namespace

std::uint8_t LinearToMuLaw(std::int16_t value) {
    static const auto nearest = MakeNearestTable(kMuLawLevels);
    return nearest[static_cast<std::size_t>(value + 32768)];
}

std::uint8_t LinearToALaw(std::int16_t value) {
    static const auto nearest = MakeNearestTable(kALawLevels);
    return nearest[static_cast<std::size_t>(value + 32768)];
}

} // namespace lamprel
