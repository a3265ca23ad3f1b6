#pragma once

// What the C interface's files share inside the library.

#include <optional>

#include "components/lamprel/conversions.h"
#include "platform/core/Errors.h"
#include "quendle/quendle.h"

// The request of convert's options (NULL: convert's defaults); nullopt for
// a name that is none or a number below what any field takes.
std::optional<lamprel::TConvertRequest> ConvertRequestOf(const quendle_convert_options* options);

// Keeps the account of what an entry point did for quendle_last_failure
// (and its file and errno), as every conversion keeps it; returns its code.
int Accounted(const platform::TResult& result) noexcept;
