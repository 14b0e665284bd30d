// Strict UTF-8 <-> UTF-16 transcoding, the engine under the ANSI code page
// conversions. Each direction is a measuring pass that validates, and a
// writing pass that trusts what the measuring pass accepted, so that a
// failed conversion never writes.
#pragma once

#include <cstddef>
#include <optional>

namespace automation::detail {

// The number of UTF-16 units of valid UTF-8; nothing for malformed input
// (stray or missing continuation bytes, overlong forms, encoded surrogates,
// values above U+10FFFF).
std::optional<std::size_t> MeasureUtf8AsUtf16(const char* pch, std::size_t cb) noexcept;

// Writes the UTF-16 form of input that MeasureUtf8AsUtf16 accepted.
void WriteUtf8AsUtf16(const char* pch, std::size_t cb, char16_t* pwchOut) noexcept;

// The number of UTF-8 bytes of valid UTF-16; nothing if a surrogate is unpaired.
std::optional<std::size_t> MeasureUtf16AsUtf8(const char16_t* pwch, std::size_t cch) noexcept;

// Writes the UTF-8 form of input that MeasureUtf16AsUtf8 accepted.
void WriteUtf16AsUtf8(const char16_t* pwch, std::size_t cch, char* pchOut) noexcept;

}  // namespace automation::detail
