// SPDX-License-Identifier: MIT
// The coercion driver: a variant's value read into a Value, converted by the
// classic rules to the target type's form (the To* conversions) and stored
// as a variant (Store). Coerce is the general entry; the plain table holds
// one change for each pair of plain types, which VariantChangeTypeEx tries
// first. A conversion gives a status and a value that is zero on failure;
// a caller's variant is written only once the conversion is whole.
#include "coercion/coercion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "containers/element_types.h"
#include "containers/ownership.h"
#include "numbers/date_text.h"
#include "numbers/date_time.h"
#include "numbers/decimal.h"
#include "numbers/number_text.h"
#include "strings/bstr_alloc.h"

namespace automation::detail {
namespace {

constexpr std::int64_t kCurrencyUnit = 10000;

// A value read from a variant, in the form the rules work on.
struct Value {  // NOLINT(cppcoreguidelines-pro-type-member-init): the union's first member starts it
    enum class Kind { kEmpty, kNull, kSigned, kUnsigned, kReal, kCurrency, kDecimal, kBool, kError, kDate, kString };
    Kind kind = Kind::kEmpty;
    int digits = 15;  // kReal: the significant digits its text shows (7 for a float)
    union {
        std::int64_t i = 0;  // kSigned, kCurrency (units of 1/10000)
        std::uint64_t u;     // kUnsigned
        double d;            // kReal, kDate
        bool f;              // kBool
        SCODE sc;            // kError
        DECIMAL dec;         // kDecimal
    };
    std::u16string_view text;  // kString
    BSTR bstr = nullptr;       // kString read from a string (borrowed), for an exact copy
};

using Kind = Value::Kind;

template <typename T>
const T& At(const void* pv) noexcept {
    return *static_cast<const T*>(pv);
}

// The value at pv of base type vt.
bool ReadBase(VARTYPE vt, const void* pv, Value& value) noexcept {
    switch (vt) {
        case VT_EMPTY:
            value.kind = Kind::kEmpty;
            break;
        case VT_NULL:
            value.kind = Kind::kNull;
            break;
        case VT_I1:
            value.kind = Kind::kSigned;
            value.i = At<CHAR>(pv);  // NOLINT(bugprone-signed-char-misuse): VT_I1 is signed
            break;
        case VT_I2:
            value.kind = Kind::kSigned;
            value.i = At<SHORT>(pv);
            break;
        case VT_I4:
            value.kind = Kind::kSigned;
            value.i = At<LONG>(pv);
            break;
        case VT_INT:
            value.kind = Kind::kSigned;
            value.i = At<INT>(pv);
            break;
        case VT_I8:
            value.kind = Kind::kSigned;
            value.i = At<LONGLONG>(pv);
            break;
        case VT_UI1:
            value.kind = Kind::kUnsigned;
            value.u = At<BYTE>(pv);
            break;
        case VT_UI2:
            value.kind = Kind::kUnsigned;
            value.u = At<USHORT>(pv);
            break;
        case VT_UI4:
            value.kind = Kind::kUnsigned;
            value.u = At<ULONG>(pv);
            break;
        case VT_UINT:
            value.kind = Kind::kUnsigned;
            value.u = At<UINT>(pv);
            break;
        case VT_UI8:
            value.kind = Kind::kUnsigned;
            value.u = At<ULONGLONG>(pv);
            break;
        case VT_R4:
            value.kind = Kind::kReal;
            value.d = At<FLOAT>(pv);
            value.digits = 7;
            break;
        case VT_R8:
            value.kind = Kind::kReal;
            value.d = At<DOUBLE>(pv);
            break;
        case VT_DATE:
            value.kind = Kind::kDate;
            value.d = At<DATE>(pv);
            break;
        case VT_CY:
            value.kind = Kind::kCurrency;
            value.i = At<CY>(pv).int64;
            break;
        case VT_BOOL:
            value.kind = Kind::kBool;
            value.f = At<VARIANT_BOOL>(pv) != VARIANT_FALSE;
            break;
        case VT_ERROR:
            value.kind = Kind::kError;
            value.sc = At<SCODE>(pv);
            break;
        case VT_DECIMAL:
            // A decimal's first field is where a variant keeps its tag: a
            // decimal held by one carries VT_DECIMAL there, by value and
            // through a reference alike, and it is no part of the value.
            value.kind = Kind::kDecimal;
            value.dec = At<DECIMAL>(pv);
            value.dec.wReserved = 0;
            break;
        case VT_BSTR:
            value.kind = Kind::kString;
            value.bstr = At<BSTR>(pv);
            value.text = value.bstr == nullptr ? std::u16string_view{}
                                               : std::u16string_view(value.bstr, SysStringLen(value.bstr));
            break;
        default:
            return false;
    }
    return true;
}

// The value a variant holds, through one reference (or a reference to a
// variant that holds it, or a reference in turn).
bool ReadValue(const VARIANT& var, Value& value) noexcept {
    if (var.vt == VT_DECIMAL) {
        return ReadBase(VT_DECIMAL, &var.decVal, value);  // the decimal overlays the tag
    }
    if ((var.vt & VT_BYREF) == 0) {
        return ReadBase(var.vt, &var.llVal, value);
    }
    const auto vtBase = static_cast<VARTYPE>(var.vt & ~VT_BYREF);
    if (var.byref == nullptr) {
        return false;
    }
    if (vtBase == VT_VARIANT) {
        const VARIANT& referenced = *var.pvarVal;
        return referenced.vt != (VT_BYREF | VT_VARIANT) && ReadValue(referenced, value);
    }
    return ReadBase(vtBase, var.byref, value);
}

// What a conversion gives: a status, and the value when it is S_OK.
template <typename T>
struct Converted {
    HRESULT hr;
    T value;
};

template <typename T>
Converted<T> Fail(HRESULT hr) noexcept {
    return {hr, T{}};
}

template <typename T>
Converted<T> Ok(T value) noexcept {
    return {S_OK, value};
}

// A double rounded half to even (the default rounding mode) to an integer
// in [lo, hi]; a number outside, or not a number, overflows.
Converted<std::int64_t> RoundedSigned(double d, std::int64_t lo, std::int64_t hi) noexcept {
    const double rounded = std::nearbyint(d);
    // lo is exact as a double, and hi + 1 rounds to itself (2^63 for INT64_MAX).
    if (!(rounded >= static_cast<double>(lo) && rounded < static_cast<double>(hi) + 1.0)) {
        return Fail<std::int64_t>(DISP_E_OVERFLOW);
    }
    return Ok(static_cast<std::int64_t>(rounded));
}

// Rounds n / 10000 half to even.
std::int64_t CurrencyToInteger(std::int64_t cy) noexcept {
    std::int64_t whole = cy / kCurrencyUnit;
    const std::int64_t rest = cy % kCurrencyUnit;
    const std::int64_t twice = 2 * (rest < 0 ? -rest : rest);
    if (twice > kCurrencyUnit || (twice == kCurrencyUnit && whole % 2 != 0)) {
        whole += cy < 0 ? -1 : 1;
    }
    return whole;
}

// A number's text rounded to an integer (after scaling by 10^scale), as a
// sign and magnitude.
// Out of line: a text is a slow path, kept out of the flattened entries.
[[gnu::noinline]] Converted<Integral> IntegralOfTextSlowly(std::u16string_view text, int scale) noexcept {
    if (scale == 0) {
        if (const std::optional<Integral> plain = ParsePlainInteger(text)) {
            return Ok(*plain);
        }
    }
    const std::optional<NumberText> number = ParseNumber(text);
    if (!number) {
        return Fail<Integral>(DISP_E_TYPEMISMATCH);
    }
    const std::optional<Integral> integral = RoundToIntegral(*number, scale);
    return integral ? Ok(*integral) : Fail<Integral>(DISP_E_OVERFLOW);
}

template <typename T>
Converted<T> OfDecimal(const DecimalResult<T>& result) noexcept {
    return result.Ok() ? Ok(result.value) : Fail<T>(ToHresult(result.status));
}

// A number's text as a decimal: its kept digits, a nonzero one after them
// for those dropped (so that a tie rounds the right way), and its exponent.
// Out of line: a text is a slow path, kept out of the flattened entries.
[[gnu::noinline]] Converted<DECIMAL> DecimalOfTextSlowly(std::u16string_view text) noexcept {
    const std::optional<NumberText> number = ParseNumber(text);
    if (!number) {
        return Fail<DECIMAL>(DISP_E_TYPEMISMATCH);
    }
    char digits[NumberText::kMaxDigits + 16];
    std::size_t cch = 0;
    if (number->fNegative) {
        digits[cch++] = '-';
    }
    for (std::size_t i = 0; i < number->cDigits; ++i) {
        digits[cch++] = static_cast<char>('0' + number->digits[i]);
    }
    int exponent = number->exponent;
    if (number->fMoreDigits) {
        digits[cch++] = '1';
        --exponent;
    }
    if (number->cDigits == 0) {
        digits[cch++] = '0';
    }
    cch += static_cast<std::size_t>(std::snprintf(digits + cch, sizeof digits - cch, "e%d", exponent));
    return OfDecimal(DecimalFromText(std::string_view(digits, cch)));
}

Converted<std::int64_t> SignedOfIntegral(const Integral& integral, std::int64_t lo, std::int64_t hi) noexcept {
    const auto limit = static_cast<std::uint64_t>(integral.fNegative ? -(lo + 1) : hi) + (integral.fNegative ? 1 : 0);
    if (integral.magnitude > limit) {
        return Fail<std::int64_t>(DISP_E_OVERFLOW);
    }
    return Ok(integral.fNegative ? static_cast<std::int64_t>(0 - integral.magnitude)
                                 : static_cast<std::int64_t>(integral.magnitude));
}

// The value as a signed integer in [lo, hi].
Converted<std::int64_t> ToSigned(const Value& value, std::int64_t lo, std::int64_t hi) noexcept {
    const auto inRange = [lo, hi](std::int64_t n) {
        return n >= lo && n <= hi ? Ok(n) : Fail<std::int64_t>(DISP_E_OVERFLOW);
    };
    switch (value.kind) {
        case Kind::kEmpty:
            return Ok<std::int64_t>(0);
        case Kind::kSigned:
            return inRange(value.i);
        case Kind::kUnsigned:
            return value.u <= static_cast<std::uint64_t>(hi) ? Ok(static_cast<std::int64_t>(value.u))
                                                             : Fail<std::int64_t>(DISP_E_OVERFLOW);
        case Kind::kReal:
        case Kind::kDate:
            return RoundedSigned(value.d, lo, hi);
        case Kind::kCurrency:
            return inRange(CurrencyToInteger(value.i));
        case Kind::kBool:
            return Ok<std::int64_t>(value.f ? -1 : 0);
        case Kind::kString: {
            const Converted<Integral> integral = IntegralOfTextSlowly(value.text, 0);
            return integral.hr == S_OK ? SignedOfIntegral(integral.value, lo, hi) : Fail<std::int64_t>(integral.hr);
        }
        case Kind::kDecimal: {
            const Converted<std::int64_t> n = OfDecimal(DecimalToInt64(value.dec));
            return n.hr == S_OK ? inRange(n.value) : n;
        }
        case Kind::kNull:
        case Kind::kError:
            break;
    }
    return Fail<std::int64_t>(DISP_E_TYPEMISMATCH);
}

// The value as an unsigned integer up to hi. VARIANT_TRUE gives hi itself:
// the bits of -1, as the classic interface gives them.
Converted<std::uint64_t> ToUnsigned(const Value& value, std::uint64_t hi) noexcept {
    const auto inRange = [hi](std::int64_t n) {
        return n >= 0 && static_cast<std::uint64_t>(n) <= hi ? Ok(static_cast<std::uint64_t>(n))
                                                             : Fail<std::uint64_t>(DISP_E_OVERFLOW);
    };
    switch (value.kind) {
        case Kind::kEmpty:
            return Ok<std::uint64_t>(0);
        case Kind::kSigned:
            return inRange(value.i);
        case Kind::kUnsigned:
            return value.u <= hi ? Ok(value.u) : Fail<std::uint64_t>(DISP_E_OVERFLOW);
        case Kind::kReal:
        case Kind::kDate: {
            const double rounded = std::nearbyint(value.d);
            if (!(rounded >= 0.0 && rounded < static_cast<double>(hi) + 1.0)) {
                return Fail<std::uint64_t>(DISP_E_OVERFLOW);
            }
            return Ok(static_cast<std::uint64_t>(rounded));
        }
        case Kind::kCurrency:
            return inRange(CurrencyToInteger(value.i));
        case Kind::kBool:
            return Ok<std::uint64_t>(value.f ? hi : 0);
        case Kind::kString: {
            const Converted<Integral> integral = IntegralOfTextSlowly(value.text, 0);
            if (integral.hr != S_OK) {
                return Fail<std::uint64_t>(integral.hr);
            }
            const bool fFits =
                (!integral.value.fNegative || integral.value.magnitude == 0) && integral.value.magnitude <= hi;
            return fFits ? Ok(integral.value.magnitude) : Fail<std::uint64_t>(DISP_E_OVERFLOW);
        }
        case Kind::kDecimal: {
            const Converted<std::uint64_t> n = OfDecimal(DecimalToUint64(value.dec));
            return n.hr != S_OK || n.value <= hi ? n : Fail<std::uint64_t>(DISP_E_OVERFLOW);
        }
        case Kind::kNull:
        case Kind::kError:
            break;
    }
    return Fail<std::uint64_t>(DISP_E_TYPEMISMATCH);
}

// A number's text as a double.
// Out of line: a text is a slow path, kept out of the flattened entries.
[[gnu::noinline]] Converted<double> RealOfTextSlowly(std::u16string_view text) noexcept {
    if (const std::optional<double> plain = ParsePlainDouble(text)) {
        return Ok(*plain);
    }
    const std::optional<NumberText> number = ParseNumber(text);
    if (!number) {
        return Fail<double>(DISP_E_TYPEMISMATCH);
    }
    const double d = ToDouble(*number);
    return std::isinf(d) ? Fail<double>(DISP_E_OVERFLOW) : Ok(d);
}

// The value as a double.
Converted<double> ToReal(const Value& value) noexcept {
    switch (value.kind) {
        case Kind::kEmpty:
            return Ok(0.0);
        case Kind::kSigned:
            return Ok(static_cast<double>(value.i));
        case Kind::kUnsigned:
            return Ok(static_cast<double>(value.u));
        case Kind::kReal:
        case Kind::kDate:
            return Ok(value.d);
        case Kind::kCurrency:
            return Ok(static_cast<double>(value.i) / static_cast<double>(kCurrencyUnit));
        case Kind::kBool:
            return Ok(value.f ? -1.0 : 0.0);
        case Kind::kString:
            return RealOfTextSlowly(value.text);
        case Kind::kDecimal:
            return OfDecimal(DecimalToDouble(value.dec));
        case Kind::kNull:
        case Kind::kError:
            break;
    }
    return Fail<double>(DISP_E_TYPEMISMATCH);
}

Converted<float> ToFloat(const Value& value) noexcept {
    const Converted<double> d = ToReal(value);
    if (d.hr != S_OK) {
        return Fail<float>(d.hr);
    }
    const auto f = static_cast<float>(d.value);
    return std::isinf(f) && !std::isinf(d.value) ? Fail<float>(DISP_E_OVERFLOW) : Ok(f);
}

// The value in units of 1/10000, rounded half to even.
Converted<std::int64_t> ToCurrency(const Value& value) noexcept {
    switch (value.kind) {
        case Kind::kCurrency:
            return Ok(value.i);
        case Kind::kSigned:
            return value.i >= INT64_MIN / kCurrencyUnit && value.i <= INT64_MAX / kCurrencyUnit
                       ? Ok(value.i * kCurrencyUnit)
                       : Fail<std::int64_t>(DISP_E_OVERFLOW);
        case Kind::kUnsigned:
            return value.u <= static_cast<std::uint64_t>(INT64_MAX / kCurrencyUnit)
                       ? Ok(static_cast<std::int64_t>(value.u) * kCurrencyUnit)
                       : Fail<std::int64_t>(DISP_E_OVERFLOW);
        case Kind::kString: {
            const Converted<Integral> integral = IntegralOfTextSlowly(value.text, 4);
            return integral.hr == S_OK ? SignedOfIntegral(integral.value, INT64_MIN, INT64_MAX)
                                       : Fail<std::int64_t>(integral.hr);
        }
        case Kind::kDecimal: {
            const Converted<CY> cy = OfDecimal(DecimalToCurrency(value.dec));
            return cy.hr == S_OK ? Ok(cy.value.int64) : Fail<std::int64_t>(cy.hr);
        }
        case Kind::kNull:
        case Kind::kError:
            return Fail<std::int64_t>(DISP_E_TYPEMISMATCH);
        default:
            break;
    }
    const Converted<double> d = ToReal(value);
    return d.hr == S_OK ? RoundedSigned(d.value * static_cast<double>(kCurrencyUnit), INT64_MIN, INT64_MAX)
                        : Fail<std::int64_t>(d.hr);
}

// A date's text as a DATE.
// Out of line: a text is a slow path, kept out of the flattened entries.
[[gnu::noinline]] Converted<double> DateOfTextSlowly(std::u16string_view text, DatePart part) noexcept {
    const std::optional<double> date = ParseDate(text, part);
    return date ? Ok(*date) : Fail<double>(DISP_E_TYPEMISMATCH);
}

// The value as a DATE within the calendar's range.
Converted<double> ToDate(const Value& value, const CoercionOptions& options) noexcept {
    if (value.kind == Kind::kString) {
        return DateOfTextSlowly(value.text, options.datePart);
    }
    const Converted<double> d = ToReal(value);
    if (d.hr != S_OK) {
        return d;
    }
    return d.value > kBeforeFirstDate && d.value < kPastLastDate ? d : Fail<double>(DISP_E_OVERFLOW);
}

Converted<bool> ToBool(const Value& value) noexcept {
    switch (value.kind) {
        case Kind::kBool:
            return Ok(value.f);
        case Kind::kString:
            if (IsWord(value.text, "true")) {
                return Ok(true);
            }
            if (IsWord(value.text, "false")) {
                return Ok(false);
            }
            break;
        case Kind::kSigned:
            return Ok(value.i != 0);
        case Kind::kUnsigned:
            return Ok(value.u != 0);
        case Kind::kCurrency:
            return Ok(value.i != 0);
        case Kind::kDecimal:
            return IsValidDecimal(value.dec) ? Ok(value.dec.Hi32 != 0 || value.dec.Lo64 != 0)
                                             : Fail<bool>(E_INVALIDARG);
        default:
            break;
    }
    const Converted<double> d = ToReal(value);
    return d.hr == S_OK ? Ok(d.value != 0.0) : Fail<bool>(d.hr);
}

// A decimal's text without the zeros that end its fraction (and without
// the point when none is left), copied into buffer.
std::size_t WithoutTrailingZeros(std::string_view text, char* buffer) noexcept {
    if (text.find('.') != std::string_view::npos) {
        while (text.back() == '0') {
            text.remove_suffix(1);
        }
        if (text.back() == '.') {
            text.remove_suffix(1);
        }
    }
    std::memcpy(buffer, text.data(), text.size());
    return text.size();
}

// A decimal's text as ToString writes it, into buffer; its length.
// Out of line: decimal arithmetic is a slow path, kept out of the flattened entries.
[[gnu::noinline]] Converted<std::size_t> DecimalTextSlowly(const DECIMAL& dec, char* buffer) noexcept {
    const Converted<DecimalText> decimal = OfDecimal(DecimalToText(dec));
    return decimal.hr == S_OK ? Ok(WithoutTrailingZeros(decimal.value.View(), buffer)) : Fail<std::size_t>(decimal.hr);
}

// The value as a decimal.
// Out of line: decimal arithmetic is a slow path, kept out of the flattened entries.
[[gnu::noinline]] Converted<DECIMAL> ToDecimalSlowly(const Value& value) noexcept {
    switch (value.kind) {
        case Kind::kDecimal:
            return IsValidDecimal(value.dec) ? Ok(value.dec) : Fail<DECIMAL>(E_INVALIDARG);
        case Kind::kSigned:
            return Ok(DecimalFromInt64(value.i));
        case Kind::kUnsigned:
            return Ok(DecimalFromUint64(value.u));
        case Kind::kCurrency: {
            CY cy{};
            cy.int64 = value.i;
            return Ok(DecimalFromCurrency(cy));
        }
        case Kind::kBool:
            return Ok(DecimalFromInt64(value.f ? -1 : 0));
        case Kind::kEmpty:
            return Ok(DecimalFromInt64(0));
        case Kind::kString:
            return DecimalOfTextSlowly(value.text);
        case Kind::kReal:
        case Kind::kDate:
            return OfDecimal(DecimalFromDouble(value.d, value.digits));
        case Kind::kNull:
        case Kind::kError:
            break;
    }
    return Fail<DECIMAL>(DISP_E_TYPEMISMATCH);
}

// The value's text; a new string.
Converted<BSTR> ToString(const Value& value, const CoercionOptions& options) noexcept {
    char text[std::max({kNumberTextSize, kDateTextSize, kDecimalTextMax})];
    std::size_t cch = 0;
    switch (value.kind) {
        case Kind::kEmpty:
            break;
        case Kind::kString: {
            // A string's copy keeps its byte length; a text's is its units.
            BSTR copy =
                value.bstr != nullptr ? DuplicateBstr(value.bstr) : AllocateBstr(static_cast<UINT>(value.text.size()));
            if (copy == nullptr) {
                return Fail<BSTR>(E_OUTOFMEMORY);
            }
            // A null string is the empty text, with no data to copy from.
            if (value.bstr == nullptr && !value.text.empty()) {
                std::memcpy(copy, value.text.data(), value.text.size() * sizeof(OLECHAR));
            }
            return Ok(copy);
        }
        case Kind::kSigned:
            cch = FormatSigned(value.i, text);
            break;
        case Kind::kUnsigned:
            cch = FormatUnsigned(value.u, text);
            break;
        case Kind::kReal:
            cch = FormatDouble(value.d, value.digits, text);
            break;
        case Kind::kCurrency:
            cch = FormatCurrency(value.i, text);
            break;
        case Kind::kBool:
            if (options.fBoolWords) {
                cch = value.f ? 4 : 5;
                std::memcpy(text, value.f ? "True" : "False", cch);
            } else {
                cch = FormatSigned(value.f ? -1 : 0, text);
            }
            break;
        case Kind::kDate:
            cch = FormatDate(value.d, options.datePart, text);
            if (cch == 0) {
                return Fail<BSTR>(DISP_E_OVERFLOW);
            }
            break;
        case Kind::kDecimal: {
            const Converted<std::size_t> decimal = DecimalTextSlowly(value.dec, text);
            if (decimal.hr != S_OK) {
                return Fail<BSTR>(decimal.hr);
            }
            cch = decimal.value;
            break;
        }
        case Kind::kNull:
        case Kind::kError:
            return Fail<BSTR>(DISP_E_TYPEMISMATCH);
    }
    BSTR bstr = AsciiToBstr(text, cch);
    return bstr != nullptr ? Ok(bstr) : Fail<BSTR>(E_OUTOFMEMORY);
}

// The converted value stored as a variant of type vt.
HRESULT Store(const Value& value, VARTYPE vt, const CoercionOptions& options, VARIANT& out) noexcept {
    // A conversion's value goes into its field whatever the status: a
    // failure's value is zero, and the caller drops the result.
    const auto put = [](const auto& converted, auto& field) {
        field = static_cast<std::remove_reference_t<decltype(field)>>(converted.value);
        return converted.hr;
    };
    out = VARIANT{};
    out.vt = vt;
    switch (vt) {
        case VT_EMPTY:
            return S_OK;
        case VT_NULL:
            return value.kind == Kind::kEmpty || value.kind == Kind::kNull ? S_OK : DISP_E_TYPEMISMATCH;
        case VT_I1:
            return put(ToSigned(value, INT8_MIN, INT8_MAX), out.cVal);
        case VT_I2:
            return put(ToSigned(value, INT16_MIN, INT16_MAX), out.iVal);
        case VT_I4:
            return put(ToSigned(value, INT32_MIN, INT32_MAX), out.lVal);
        case VT_INT:
            return put(ToSigned(value, INT32_MIN, INT32_MAX), out.intVal);
        case VT_I8:
            return put(ToSigned(value, INT64_MIN, INT64_MAX), out.llVal);
        case VT_UI1:
            return put(ToUnsigned(value, UINT8_MAX), out.bVal);
        case VT_UI2:
            return put(ToUnsigned(value, UINT16_MAX), out.uiVal);
        case VT_UI4:
            return put(ToUnsigned(value, UINT32_MAX), out.ulVal);
        case VT_UINT:
            return put(ToUnsigned(value, UINT32_MAX), out.uintVal);
        case VT_UI8:
            return put(ToUnsigned(value, UINT64_MAX), out.ullVal);
        case VT_R4:
            return put(ToFloat(value), out.fltVal);
        case VT_R8:
            return put(ToReal(value), out.dblVal);
        case VT_CY:
            return put(ToCurrency(value), out.cyVal.int64);
        case VT_DATE:
            return put(ToDate(value, options), out.date);
        case VT_BOOL: {
            const Converted<bool> f = ToBool(value);
            out.boolVal = f.value ? VARIANT_TRUE : VARIANT_FALSE;
            return f.hr;
        }
        case VT_ERROR:
            if (value.kind != Kind::kError) {
                return DISP_E_TYPEMISMATCH;
            }
            out.scode = value.sc;
            return S_OK;
        case VT_BSTR:
            return put(ToString(value, options), out.bstrVal);
        case VT_DECIMAL: {
            const HRESULT hr = put(ToDecimalSlowly(value), out.decVal);
            out.vt = VT_DECIMAL;  // the decimal overlays the tag
            return hr;
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

}  // namespace

namespace {

// The variant a reference to a variant reaches, or var itself.
const VARIANT* Referenced(const VARIANT& var) noexcept {
    if (var.vt != (VT_BYREF | VT_VARIANT)) {
        return &var;
    }
    return var.pvarVal == nullptr || var.pvarVal->vt == (VT_BYREF | VT_VARIANT) ? nullptr : var.pvarVal;
}

// Whether the source is an array: held, by reference, or in the variant a
// reference to a variant reaches, which counts as it would by value (an
// array of a type the layer does not hold is refused as an unknown type).
bool IsArraySource(const VARIANT& src) noexcept {
    if ((src.vt & VT_ARRAY) != 0) {
        return true;
    }
    const VARIANT* pReached = Referenced(src);
    return pReached != nullptr && (pReached->vt & VT_ARRAY) != 0 && IsKnownVariantType(pReached->vt);
}

}  // namespace

VARTYPE ValueTypeOf(const VARIANT& var) noexcept {
    const VARIANT* pvar = Referenced(var);
    if (pvar == nullptr || ((pvar->vt & VT_BYREF) != 0 && pvar->byref == nullptr)) {
        return VT_ILLEGAL;
    }
    return static_cast<VARTYPE>(pvar->vt & ~VT_BYREF);
}

BSTR StringOf(const VARIANT& var) noexcept {
    const VARIANT& holder = *Referenced(var);
    return (holder.vt & VT_BYREF) != 0 ? *holder.pbstrVal : holder.bstrVal;
}

namespace {

// The tags of values that own nothing and overlay nothing, a bit each; all
// are below kPlainTypeEnd.
constexpr VARTYPE kPlainTypeEnd = 24;
constexpr std::uint32_t kPlainValues =
    (1U << VT_EMPTY) | (1U << VT_NULL) | (1U << VT_I1) | (1U << VT_UI1) | (1U << VT_I2) | (1U << VT_UI2) |
    (1U << VT_I4) | (1U << VT_UI4) | (1U << VT_I8) | (1U << VT_UI8) | (1U << VT_INT) | (1U << VT_UINT) | (1U << VT_R4) |
    (1U << VT_R8) | (1U << VT_CY) | (1U << VT_DATE) | (1U << VT_BOOL) | (1U << VT_ERROR);
static_assert(kPlainValues >> kPlainTypeEnd == 0);

constexpr bool IsPlain(VARTYPE vt) noexcept { return vt < kPlainTypeEnd && ((kPlainValues >> vt) & 1U) != 0; }

// One pair's conversion: the rules of Coerce with both types known when
// it is compiled.
template <VARTYPE kFrom, VARTYPE kTo>
// An entry point: flattened so that Store and the conversion reduce to this pair's case.
[[gnu::flatten]] HRESULT ChangePlain(const VARIANT& src, VARIANT& dest) noexcept {
    Value value;
    ReadBase(kFrom, &src.llVal, value);
    VARIANT out;
    const HRESULT hr = Store(value, kTo, CoercionOptions{false, DatePart::kBoth}, out);
    if (SUCCEEDED(hr)) {
        // Field by field rather than one copy of out: the tag, the
        // reserved words, the value's 16 bytes cleared, then its own bytes.
        dest.vt = kTo;
        dest.wReserved1 = dest.wReserved2 = dest.wReserved3 = 0;
        dest.rgpvReserved[0] = dest.rgpvReserved[1] = nullptr;
        std::memcpy(&dest.llVal, &out.llVal, ValueTypeSize(kTo));
    }
    return hr;
}

template <std::size_t kPair>
constexpr PlainChange PlainChangeAt() noexcept {
    constexpr auto kFrom = static_cast<VARTYPE>(kPair / kPlainTypeEnd);
    constexpr auto kTo = static_cast<VARTYPE>(kPair % kPlainTypeEnd);
    if constexpr (IsPlain(kFrom) && IsPlain(kTo)) {
        return &ChangePlain<kFrom, kTo>;
    } else {
        return nullptr;
    }
}

template <std::size_t... kPairs>
constexpr std::array<PlainChange, sizeof...(kPairs)> PlainChangesOf(std::index_sequence<kPairs...> /*pairs*/) noexcept {
    return {PlainChangeAt<kPairs>()...};
}

// Indexed by source type * kPlainTypeEnd + target type.
constexpr auto kPlainChanges = PlainChangesOf(std::make_index_sequence<std::size_t{kPlainTypeEnd} * kPlainTypeEnd>());

}  // namespace

bool IsPlainValue(VARTYPE vt) noexcept { return IsPlain(vt); }

PlainChange PlainChangeOf(VARTYPE from, VARTYPE to) noexcept {
    if (from >= kPlainTypeEnd || to >= kPlainTypeEnd) {
        return nullptr;
    }
    return kPlainChanges[std::size_t{from} * kPlainTypeEnd + to];
}

BSTR AsciiToBstr(const char* pch, std::size_t cch) noexcept {
    BSTR bstr = AllocateBstr(static_cast<UINT>(cch));
    if (bstr != nullptr) {
        for (std::size_t i = 0; i < cch; ++i) {
            bstr[i] = static_cast<OLECHAR>(pch[i]);
        }
    }
    return bstr;
}

bool IsCoercibleType(VARTYPE vt) noexcept {
    switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_INT:
        case VT_I8:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UINT:
        case VT_UI8:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BOOL:
        case VT_ERROR:
        case VT_DECIMAL:
        case VT_BSTR:
            return true;
        default:
            return false;
    }
}

namespace {

// Converts the value into *pOut, which is written only on success.
HRESULT CoerceValue(const Value& value, VARTYPE vt, const CoercionOptions& options, VARIANT* pOut) noexcept {
    if (!IsCoercibleType(vt)) {
        return DISP_E_BADVARTYPE;
    }
    if (value.kind == Kind::kNull && vt != VT_NULL && vt != VT_EMPTY) {
        return DISP_E_TYPEMISMATCH;
    }
    VARIANT out{};
    const HRESULT hr = Store(value, vt, options, out);
    if (FAILED(hr)) {
        return hr;
    }
    *pOut = out;
    return S_OK;
}

}  // namespace

// An entry point: flattened so that reading and storing inline into it.
[[gnu::flatten]] HRESULT Coerce(const VARIANT& src, VARTYPE vt, const CoercionOptions& options,
                                VARIANT* pOut) noexcept {
    if (IsArraySource(src) || (vt & VT_ARRAY) != 0) {
        return DISP_E_TYPEMISMATCH;
    }
    Value value;
    if (!ReadValue(src, value)) {
        return (src.vt & VT_BYREF) != 0 && src.byref == nullptr ? E_INVALIDARG : DISP_E_BADVARTYPE;
    }
    return CoerceValue(value, vt, options, pOut);
}

HRESULT CoerceReal(double d, VARTYPE vt, const CoercionOptions& options, VARIANT* pOut) noexcept {
    Value value;
    value.kind = Kind::kReal;
    value.d = d;
    return CoerceValue(value, vt, options, pOut);
}

HRESULT CoerceText(std::u16string_view text, VARTYPE vt, const CoercionOptions& options, VARIANT* pOut) noexcept {
    Value value;
    value.kind = Kind::kString;
    value.text = text;
    return CoerceValue(value, vt, options, pOut);
}

CoercionOptions OptionsOfVariantFlags(USHORT wFlags) noexcept {
    return {(wFlags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) != 0, DatePart::kBoth};
}

bool OptionsOfTypedFlags(ULONG dwFlags, CoercionOptions& options) noexcept {
    constexpr ULONG kWithoutEffect = VAR_VALIDDATE | VAR_LOCALBOOL | VAR_FORMAT_NOSUBSTITUTE | VAR_FOURDIGITYEARS |
                                     VAR_CALENDAR_GREGORIAN | LOCALE_NOUSEROVERRIDE;
    if ((dwFlags & ~(kWithoutEffect | VAR_TIMEVALUEONLY | VAR_DATEVALUEONLY)) != 0 ||
        (dwFlags & (VAR_TIMEVALUEONLY | VAR_DATEVALUEONLY)) == (VAR_TIMEVALUEONLY | VAR_DATEVALUEONLY)) {
        return false;
    }
    // A typed conversion writes a boolean in words, as the classic calls do.
    options.fBoolWords = true;
    options.datePart = (dwFlags & VAR_TIMEVALUEONLY) != 0   ? DatePart::kTimeOnly
                       : (dwFlags & VAR_DATEVALUEONLY) != 0 ? DatePart::kDateOnly
                                                            : DatePart::kBoth;
    return true;
}

}  // namespace automation::detail

namespace {

constexpr USHORT kKnownFlags = VARIANT_NOVALUEPROP | VARIANT_ALPHABOOL | VARIANT_NOUSEROVERRIDE |
                               VARIANT_CALENDAR_HIJRI | VARIANT_LOCALBOOL | VARIANT_CALENDAR_THAI |
                               VARIANT_CALENDAR_GREGORIAN | VARIANT_USE_NLS;
// The layer has the Gregorian calendar alone.
constexpr USHORT kOtherCalendars = VARIANT_CALENDAR_HIJRI | VARIANT_CALENDAR_THAI;

// Any change the plain table does not hold: references, strings, decimals
// and a destination that holds something to release.
// Out of line: the slow path, so that VariantChangeTypeEx stays a table lookup.
[[gnu::noinline]] HRESULT ChangeTypeSlowly(VARIANTARG& dest, const VARIANTARG& src, USHORT wFlags,
                                           VARTYPE vt) noexcept {
    using namespace automation::detail;
    if (!IsKnownVariantType(src.vt) || !IsKnownVariantType(dest.vt)) {
        return DISP_E_BADVARTYPE;
    }
    HRESULT hr = CheckVariantReleasable(dest);
    if (FAILED(hr)) {
        return hr;
    }
    // The result stands apart until it is whole: the destination is
    // untouched on failure, and may be the source.
    VARIANT out{};
    hr = src.vt == vt ? CopyVariant(&out, src) : Coerce(src, vt, OptionsOfVariantFlags(wFlags), &out);
    if (FAILED(hr)) {
        return hr;
    }
    DropVariant(dest);
    dest = out;
    return S_OK;
}

}  // namespace

HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID /*lcid*/, USHORT wFlags,
                            VARTYPE vt) noexcept {
    using namespace automation::detail;
    if (pvargDest == nullptr || pvarSrc == nullptr || (wFlags & ~kKnownFlags) != 0 || (wFlags & kOtherCalendars) != 0) {
        return E_INVALIDARG;
    }
    // Between plain values, into a destination that holds nothing to
    // release: no references to follow and nothing to release.
    const PlainChange change = PlainChangeOf(pvarSrc->vt, vt);
    if (change != nullptr && (IsPlainValue(pvargDest->vt) || pvargDest->vt == VT_DECIMAL)) {
        return change(*pvarSrc, *pvargDest);
    }
    return ChangeTypeSlowly(*pvargDest, *pvarSrc, wFlags, vt);
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) noexcept {
    return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_INVARIANT, wFlags, vt);
}
