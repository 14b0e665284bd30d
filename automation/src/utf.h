// Strict UTF-8 <-> UTF-16 transcoding, the engine under the ANSI code page
// conversions. Malformed input (stray or missing continuation bytes,
// overlong forms, encoded surrogates, values above U+10FFFF, unpaired
// surrogates) is refused, never replaced.
#pragma once

#include <cstddef>
#include <optional>

namespace automation::detail {

// The number of UTF-16 units of valid UTF-8, or nothing.
std::optional<std::size_t> MeasureUtf8AsUtf16(const char* pch, std::size_t cb) noexcept;

// Writes the UTF-16 form of valid UTF-8 and returns its length, or nothing
// (having written an unspecified prefix). pwchOut has room for at least
// the measured length; cb units always suffice.
std::optional<std::size_t> ConvertUtf8ToUtf16(const char* pch, std::size_t cb, char16_t* pwchOut) noexcept;

// The number of UTF-8 bytes of valid UTF-16, or nothing.
std::optional<std::size_t> MeasureUtf16AsUtf8(const char16_t* pwch, std::size_t cch) noexcept;

// Writes the UTF-8 form of valid UTF-16 and returns its length, or nothing.
// pchOut has room for at least the measured length; 3 * cch bytes always suffice.
std::optional<std::size_t> ConvertUtf16ToUtf8(const char16_t* pwch, std::size_t cch, char* pchOut) noexcept;

// The UTF-16 length that valid UTF-8 would have, counted without validating
// it: fast, and exact for valid input. Pair it with a converting pass, which
// validates.
std::size_t CountUtf16UnitsUnchecked(const char* pch, std::size_t cb) noexcept;

// The UTF-8 length that valid UTF-16 would have, counted the same way.
std::size_t CountUtf8BytesUnchecked(const char16_t* pwch, std::size_t cch) noexcept;

}  // namespace automation::detail
