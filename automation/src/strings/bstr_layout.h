// SPDX-License-Identifier: MIT
// The memory form of an Automation string: a 32-bit byte length, the code
// units, then a NUL unit. The BSTR points at the first code unit, so the
// length sits just before it and SysStringLen is O(1).
#pragma once

#include <cstddef>
#include <cstdint>

#include "automation/automation.h"

namespace automation::detail {

inline constexpr std::size_t kBstrPrefixBytes = sizeof(std::uint32_t);

// The longest string whose byte length, prefix and NUL fit the 32-bit prefix.
inline constexpr UINT kMaxBstrLength = (UINT32_MAX - kBstrPrefixBytes - sizeof(OLECHAR)) / sizeof(OLECHAR);

// The same in bytes, for a byte length that may be odd (its NUL then takes
// one byte of padding and a unit).
inline constexpr UINT kMaxBstrBytes = UINT32_MAX - kBstrPrefixBytes - sizeof(OLECHAR) - 1;

// The length a freed string's block is left with: longer than any string,
// so that freeing a string the cache holds a second time is caught.
inline constexpr std::uint32_t kFreedStringMark = UINT32_MAX;

}  // namespace automation::detail
