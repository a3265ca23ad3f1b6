#pragma once

#include <string>
#include <string_view>

namespace lamprel {

// text as a JSON string, quotes included. Bytes that are no UTF-8 are
// written as the code points of their values.
std::string JsonString(std::string_view text);

} // namespace lamprel
