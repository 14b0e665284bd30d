// SPDX-License-Identifier: MIT
// Numbers as text in the layer's one locale, the invariant one: '.' before
// the fraction, ',' between groups of the integer part (accepted when
// parsing, never written), an exponent after 'E' or 'e'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace automation::detail {

// A number read from text, exactly as written up to kMaxDigits significant
// digits: digits x 10^exponent, the digits without leading zeros (none for
// zero, whose exponent is still that of its last place, as "0.00" has -2);
// fMoreDigits says nonzero digits followed that were not kept.
struct NumberText {
    static constexpr std::size_t kMaxDigits = 40;
    bool fNegative = false;
    char digits[kMaxDigits] = {};
    std::size_t cDigits = 0;
    bool fMoreDigits = false;
    int exponent = 0;
};

// Reads a whole text: spaces around it, an optional sign, digits (with
// commas between the integer part's digits), an optional fraction and an
// optional exponent of any size. The exponent kept is held within
// +-100000: past it no type holds the number, or every type rounds it to
// zero. Nothing for anything else.
std::optional<NumberText> ParseNumber(std::u16string_view text) noexcept;

// The number rounded half to even to an integer after scaling it by
// 10^scale, as a sign and magnitude; nothing when the magnitude needs more
// than 64 bits.
struct Integral {
    bool fNegative;
    std::uint64_t magnitude;
};
std::optional<Integral> RoundToIntegral(const NumberText& number, int scale) noexcept;

// The common forms read at once, for the calls that take text most often:
// a text of at most 18 digits after an optional '-', spaces around; and a
// number with neither group separators nor more than 40 characters, read
// by the C++ library's from_chars. Nothing for any other text (or a double
// at the ends of the range), which ParseNumber reads instead. The Read
// forms take a NUL-terminated text, read in one pass without measuring it.
std::optional<Integral> ParsePlainInteger(std::u16string_view text) noexcept;
std::optional<double> ParsePlainDouble(std::u16string_view text) noexcept;
std::optional<Integral> ReadPlainInteger(const char16_t* psz) noexcept;
std::optional<double> ReadPlainDouble(const char16_t* psz) noexcept;

// The nearest double (infinite when the number is past the largest).
double ToDouble(const NumberText& number) noexcept;

// Writes the text of a value into buffer, which holds at least
// kNumberTextSize characters, and returns its length: an integer in
// decimal; a double to `precision` significant digits (15 for a double, 7
// for a float), without trailing zeros, in exponent form ("1E+20",
// "1.5E-07") when the exponent is below -4 or at least the precision; a
// currency value (units of 1/10000) with at most four decimals.
inline constexpr std::size_t kNumberTextSize = 48;
std::size_t FormatSigned(std::int64_t value, char* buffer) noexcept;
std::size_t FormatUnsigned(std::uint64_t value, char* buffer) noexcept;
std::size_t FormatDouble(double value, int precision, char* buffer) noexcept;
std::size_t FormatCurrency(std::int64_t value, char* buffer) noexcept;

// Whether the text, spaces around it aside, is the word, in any case.
bool IsWord(std::u16string_view text, std::string_view word) noexcept;

}  // namespace automation::detail
