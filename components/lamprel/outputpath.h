#pragma once

#include <string>
#include <string_view>

namespace lamprel {

// The name of a conversion's output: the chosen path with its extension
// replaced by newExtension (given with its dot, written as given, so always in
// lower case). Searching back from the end, a dot found first ends the name;
// a folder separator found first means the name has no extension, and
// newExtension is appended to the whole path. The output so lies beside its
// input: msg01.VOX gives msg01.wav, msg.01.vox gives msg.01.wav, and msg01 in
// a folder named v1.2 gives v1.2/msg01.wav.
std::string ChangeExtension(std::string_view path, std::string_view newExtension);

} // namespace lamprel
