#pragma once

// Messages of the conversion component that its callers show too.

// The message DecodeFile shows for a file that DetectKind refuses.
inline constexpr const char* kNotDialogicVox = "Input file is not a dialogic kind VOX";
