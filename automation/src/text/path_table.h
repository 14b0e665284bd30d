// SPDX-License-Identifier: MIT
// A path's table (utf_kernels.h): the driver (driver.h) over the path's
// primitives, each direction. Included by the path's own file only, after it
// defines AUTOMATION_PATH_TARGET as its target attribute (none for a path
// with no target of its own): the entries, and the shared pieces that
// carry the same mark (utf8_lookup.h), compile for the path's instructions,
// so that its primitives inline into them and a short text costs one call
// through the table. Each file gets its own copy, in an unnamed namespace.
#pragma once

#include <cstddef>

#include "text/driver.h"
#include "text/utf_kernels.h"

#ifndef AUTOMATION_PATH_TARGET
#define AUTOMATION_PATH_TARGET
#endif

namespace automation::detail {
namespace {

template <const ToUtf16& path>
AUTOMATION_PATH_TARGET Counted DriveToUtf16(const char* pch, std::size_t cb, char16_t* pwchOut,
                                            std::size_t cchOut) noexcept {
    return Drive(path, pch, cb, pwchOut, cchOut);
}

template <const ToUtf8& path>
AUTOMATION_PATH_TARGET Counted DriveToUtf8(const char16_t* pwch, std::size_t cch, char* pchOut,
                                           std::size_t cbOut) noexcept {
    return Drive(path, pwch, cch, pchOut, cbOut);
}

// The table of the path whose primitives these are (constants of its file).
template <const ToUtf16& toUtf16, const ToUtf8& toUtf8>
constexpr ConversionKernels TableOf() noexcept {
    return {DriveToUtf16<toUtf16>, DriveToUtf8<toUtf8>};
}

}  // namespace
}  // namespace automation::detail
