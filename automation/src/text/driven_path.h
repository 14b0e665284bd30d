// SPDX-License-Identifier: MIT
// A path (conversion_path.h) made of the driver (driver.h) over the path's
// primitives, each direction. Included by the path's own file only, after it
// defines AUTOMATION_PATH_TARGET as its target attribute (none for a path
// with no target of its own): the entries, and the shared pieces that
// carry the same mark (utf8_lookup.h), compile for the path's instructions,
// so that its primitives inline into them and a short text costs one call
// through the path. Each file gets its own copy, in an unnamed namespace.
#pragma once

#include <cstddef>

#include "text/conversion_path.h"
#include "text/driver.h"

#ifndef AUTOMATION_PATH_TARGET
#define AUTOMATION_PATH_TARGET
#endif

namespace automation::detail {
namespace {

template <const ToUtf16& primitives>
AUTOMATION_PATH_TARGET Counted DriveToUtf16(const char* pch, std::size_t cb, char16_t* pwchOut,
                                            std::size_t cchOut) noexcept {
    return Drive(primitives, pch, cb, pwchOut, cchOut);
}

template <const ToUtf8& primitives>
AUTOMATION_PATH_TARGET Counted DriveToUtf8(const char16_t* pwch, std::size_t cch, char* pchOut,
                                           std::size_t cbOut) noexcept {
    return Drive(primitives, pwch, cch, pchOut, cbOut);
}

// The path whose primitives these are (constants of its file).
template <const ToUtf16& toUtf16, const ToUtf8& toUtf8>
constexpr ConversionPath DrivenPath() noexcept {
    return {DriveToUtf16<toUtf16>, DriveToUtf8<toUtf8>};
}

}  // namespace
}  // namespace automation::detail
