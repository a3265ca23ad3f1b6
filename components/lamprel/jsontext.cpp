/*
 * Builds a quoted JSON string from arbitrary bytes. JsonString walks the text and asks Utf8Length
 * at each position whether a multi-byte sequence starts there, copying such a sequence whole and
 * escaping other bytes singly.
 */
#include "components/lamprel/jsontext.h"

#include <cstdio>

namespace lamprel {
namespace {

// Length of the UTF-8 sequence that starts at text[i], or 0 if none does.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80       ? 1
                               : lead >> 5 == 6  ? 2
                               : lead >> 4 == 14 ? 3
                               : lead >> 3 == 30 ? 4
                                                 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    // Continuation bytes have the top bits 10, so shifting right by 6 must leave 2.
    for (std::size_t k = 1; k < length; ++k)
        if (static_cast<unsigned char>(text[i + k]) >> 6 != 2) return 0;
    return length;
}

} // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8Length(text, i);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (length > 1) {
            out.append(text.substr(i, length));
            i += length;
            // The whole sequence is already consumed, so the single-byte step below must be
            // skipped.
            continue;
        } else if (c < 0x20 || c >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out + "\"";
}

} // namespace lamprel
