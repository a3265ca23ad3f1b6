/*
 * Swaps a path's extension with one backward search; a name that is all extension, such as .vox,
 * becomes .wav.
 */
#include "components/lamprel/outputpath.h"

namespace lamprel {

std::string ChangeExtension(std::string_view path, std::string_view newExtension) {
    const auto at = path.find_last_of("./");
    const bool hasExtension = at != std::string_view::npos && path[at] == '.';
    std::string result(path.substr(0, hasExtension ? at : path.size()));
    result += newExtension;
    return result;
}

} // namespace lamprel
