// SPDX-License-Identifier: MIT
// Decimal arithmetic and the decimal conversions: the core of the VarDec*
// calls, and the primitives the coercion code builds on (decimal from and
// to integers, doubles, currency and text). No exceptions, no allocation.
//
// A DECIMAL is (-1)^sign * mantissa / 10^scale: a 96-bit unsigned mantissa
// (Hi32:Lo64), a scale of 0 to 28, the sign DECIMAL_NEG. Every call here
// that takes a DECIMAL first checks it: a scale above 28, a nonzero
// wReserved or sign bits other than DECIMAL_NEG give kInvalid.
//
// The one rounding rule: a result is exact when it fits in 96 bits at some
// scale up to 28; otherwise it is rounded half to even at the largest scale
// at which it fits, and a result whose integer part needs more than 96 bits
// is kOverflow. A zero result never has the sign.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "automation/automation.h"

namespace automation::detail {

inline constexpr int kMaxDecimalScale = 28;

enum class DecimalStatus : std::uint8_t {
    kOk,
    kOverflow,      // the result is outside the target's range: DISP_E_OVERFLOW
    kInvalid,       // an input DECIMAL is not valid (see above): E_INVALIDARG
    kDivideByZero,  // DISP_E_DIVBYZERO
    kMalformed,     // text that is not a number: DISP_E_TYPEMISMATCH
};

// S_OK, DISP_E_OVERFLOW, E_INVALIDARG, DISP_E_DIVBYZERO, DISP_E_TYPEMISMATCH.
HRESULT ToHresult(DecimalStatus status) noexcept;

// A status and, when it is kOk, a value (value-initialised otherwise).
template <typename T>
struct DecimalResult {
    DecimalStatus status = DecimalStatus::kOk;
    T value{};

    constexpr bool Ok() const noexcept { return status == DecimalStatus::kOk; }
};

// Whether d is a DECIMAL the calls take (scale, wReserved and sign as above).
bool IsValidDecimal(const DECIMAL& d) noexcept;

// ---------------------------------------------------------------------------
// Arithmetic (the rounding rule above). Scales of exact results: a sum or
// difference has the larger scale, a product the sum of the scales, an
// exact quotient the smallest scale that holds it (trailing zeros
// stripped), an inexact one the largest scale that fits, as rounded.
// ---------------------------------------------------------------------------
DecimalResult<DECIMAL> DecimalAdd(const DECIMAL& left, const DECIMAL& right) noexcept;
DecimalResult<DECIMAL> DecimalSub(const DECIMAL& left, const DECIMAL& right) noexcept;
DecimalResult<DECIMAL> DecimalMul(const DECIMAL& left, const DECIMAL& right) noexcept;
// kDivideByZero for a zero divisor.
DecimalResult<DECIMAL> DecimalDiv(const DECIMAL& left, const DECIMAL& right) noexcept;

// -1, 0 or 1 as left is below, equal to or above right; -0 equals 0.
DecimalResult<int> DecimalCompare(const DECIMAL& left, const DECIMAL& right) noexcept;

// Rounded half to even to places (>= 0) decimal places; a value with no
// more places is returned as it is. kInvalid for negative places.
DecimalResult<DECIMAL> DecimalRound(const DECIMAL& d, int places) noexcept;

// -d (zero unsigned), |d|, truncated toward zero, rounded toward minus
// infinity; the last two at scale 0.
DecimalResult<DECIMAL> DecimalNegate(const DECIMAL& d) noexcept;
DecimalResult<DECIMAL> DecimalAbs(const DECIMAL& d) noexcept;
DecimalResult<DECIMAL> DecimalFix(const DECIMAL& d) noexcept;
DecimalResult<DECIMAL> DecimalInt(const DECIMAL& d) noexcept;

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------
// The integer at scale 0; always exact.
DECIMAL DecimalFromInt64(std::int64_t value) noexcept;
DECIMAL DecimalFromUint64(std::uint64_t value) noexcept;

// The value rounded half to even to an integer (2.5 gives 2, -2.5 gives
// -2); kOverflow when that is outside the type (for the unsigned one, any
// value that rounds below 0: -0.5 gives 0, -0.6 is kOverflow).
DecimalResult<std::int64_t> DecimalToInt64(const DECIMAL& d) noexcept;
DecimalResult<std::uint64_t> DecimalToUint64(const DECIMAL& d) noexcept;

// The double rounded half to even to its significant digits (1 to 17: 15
// for a double, 7 for a float widened to one, as their texts show them),
// then by the rounding rule to at most 28 places, trailing zeros stripped
// (0.1 gives 0.1 at scale 1, 100.0 gives 100 at scale 0, -0.0 gives 0).
// kOverflow for a value whose magnitude, so rounded, needs more than 96
// bits, and for NaN and the infinities.
DecimalResult<DECIMAL> DecimalFromDouble(double value, int digits = 15) noexcept;

// The double nearest the decimal's exact value (ties to even); -0 gives 0.0.
DecimalResult<double> DecimalToDouble(const DECIMAL& d) noexcept;

// The currency value at scale 4 (1.5 is 1.5000); always exact.
DECIMAL DecimalFromCurrency(CY value) noexcept;

// The value rounded half to even to 4 places, as a CY; kOverflow when that
// is outside the 64-bit count.
DecimalResult<CY> DecimalToCurrency(const DECIMAL& d) noexcept;

// The longest text DecimalToText gives: a sign, 29 digits, a point and the
// leading "0" of a value below one ("-0.0000000000000000000000000001").
inline constexpr std::size_t kDecimalTextMax = 31;

struct DecimalText {
    std::array<char, kDecimalTextMax + 1> chars{};  // NUL-terminated
    std::size_t length = 0;

    std::string_view View() const noexcept { return {chars.data(), length}; }
};

// Plain digits, invariant: '-' for a negative nonzero value (never for
// zero), the integer part (at least "0"), and for a scale above 0 a '.' and
// exactly scale digits, trailing zeros included (1.50 at scale 2 is "1.50",
// 0 at scale 3 "0.000"); no exponent, no group separators. Reading the text
// back with DecimalFromText gives the same DECIMAL, scale included.
DecimalResult<DecimalText> DecimalToText(const DECIMAL& d) noexcept;

// An invariant-locale number: optional spaces or tabs, an optional '+' or
// '-', digits with an optional '.' and fraction (at least one digit in all;
// "5.", ".5" are numbers), an optional exponent 'e' or 'E' with an optional
// sign and at least one digit, optional spaces or tabs. Nothing else: no
// group separators, no currency sign, no "inf" or "nan". The value is
// exact at its natural scale (the number of fraction digits less the
// exponent, at least 0: "1.50" has scale 2, "1.5e3" is 1500 at scale 0,
// "1e-2" is 0.01) when that fits; otherwise rounded by the rule above (more
// than 28 places are rounded half to even; "1e-40" is 0 at scale 28).
// kMalformed for text that is not such a number (the empty text among
// them), kOverflow for a number whose integer part needs more than 96 bits.
DecimalResult<DECIMAL> DecimalFromText(std::string_view text) noexcept;

}  // namespace automation::detail
