#pragma once

// What the C interface's files share inside the library.

#include <optional>
#include <string>
#include <vector>

#include "components/lamprel/conversions.h"
#include "platform/core/Errors.h"
#include "quendle/quendle.h"

// The request of convert's options (NULL: convert's defaults) into request;
// for options convert refuses, errInvalidArgument with the option and why,
// as quendle-cli names them ("convert's options: --rate: 50 is not in 1000
// to 384000").
platform::TResult ConvertRequestOf(const quendle_convert_options* options,
                                   lamprel::TConvertRequest& request);

// Keeps the account of what an entry point did for quendle_last_failure
// (and its file and errno), as every conversion keeps it; returns its code.
int Accounted(const platform::TResult& result) noexcept;

// The texts as C strings, valid for as long as texts lives unchanged.
std::vector<const char*> TextPointers(const std::vector<std::string>& texts);
