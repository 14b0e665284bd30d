/*
 * Converts a variant's value from one automation type to another. VariantChangeTypeEx checks its
 * arguments, has Coerce build the result in a local variant (or CopyVariant, when the type already
 * matches), and replaces the destination only on success. Coerce reads the source into a Value,
 * whose few kinds hide references and integer widths, and Store picks the converter for the target
 * type. Converters switch on the kind and return a Converted; the float, currency, date and
 * boolean ones lean on ToReal for kinds without a rule of their own. A Value borrows its string,
 * while a BSTR result is newly made.
 */
#include "values/coercion.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

#include "strings/bstr_alloc.h"
#include "values/date_text.h"
#include "values/date_time.h"
#include "values/number_text.h"
#include "values/ownership.h"

namespace automation::detail {
namespace {

// A CY is an integer count of ten-thousandths, so 1.5 is held as 15000.
constexpr std::int64_t kCurrencyUnit = 10000;

// A value read from a variant, in the form the rules work on.
struct Value {
    enum class Kind { kEmpty, kNull, kSigned, kUnsigned, kReal, kCurrency, kDecimal, kBool, kError, kDate, kString };
    Kind kind = Kind::kEmpty;
    std::int64_t i = 0;   // kSigned, kCurrency (units of 1/10000)
    std::uint64_t u = 0;  // kUnsigned
    double d = 0.0;       // kReal, kDate
    // A float widened to double picks up digits it never had: 0.1f becomes 0.10000000149..., which
    // seven significant digits show as 0.1 again.
    int digits = 15;      // kReal: the significant digits its text shows (7 for a float)
    bool f = false;       // kBool
    SCODE sc = 0;         // kError
    DECIMAL dec{};        // kDecimal
    // Not freed here; it must outlive the Value, so the source variant may be released only after
    // the conversion is done.
    BSTR bstr = nullptr;  // kString, borrowed
};

using Kind = Value::Kind;

// Reads the T at pv without a check: pv must be non-null and point at a live T, which the callers
// ensure by matching T to the variant type.
template <typename T>
const T& At(const void* pv) noexcept {
    return *static_cast<const T*>(pv);
}

// The value at pv of base type vt.
std::optional<Value> ReadBase(VARTYPE vt, const void* pv) noexcept {
    Value value;
    switch (vt) {
        case VT_EMPTY:
            value.kind = Kind::kEmpty;
            break;
        case VT_NULL:
            value.kind = Kind::kNull;
            break;
        case VT_I1:
            value = {Kind::kSigned, At<CHAR>(pv)};
            break;
        case VT_I2:
            value = {Kind::kSigned, At<SHORT>(pv)};
            break;
        case VT_I4:
            value = {Kind::kSigned, At<LONG>(pv)};
            break;
        case VT_INT:
            value = {Kind::kSigned, At<INT>(pv)};
            break;
        case VT_I8:
            value = {Kind::kSigned, At<LONGLONG>(pv)};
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
            value = {Kind::kCurrency, At<CY>(pv).int64};
            break;
        case VT_BOOL:
            value.kind = Kind::kBool;
            // Every non-zero VARIANT_BOOL counts as true, so a stored 1 reads the same as
            // VARIANT_TRUE, which is -1.
            value.f = At<VARIANT_BOOL>(pv) != VARIANT_FALSE;
            break;
        case VT_ERROR:
            value.kind = Kind::kError;
            value.sc = At<SCODE>(pv);
            break;
        case VT_DECIMAL:
            value.kind = Kind::kDecimal;
            value.dec = At<DECIMAL>(pv);
            break;
        case VT_BSTR:
            value.kind = Kind::kString;
            value.bstr = At<BSTR>(pv);
            break;
        default:
            // Arrays, objects and nested references end here; the caller turns the missing value
            // into a status.
            return std::nullopt;
    }
    return value;
}

// The value a variant holds, through one reference (or a reference to a
// variant that holds it, or a reference in turn).
std::optional<Value> ReadValue(const VARIANT& var) noexcept {
    if ((var.vt & VT_BYREF) == 0) {
        // A DECIMAL overlays the whole variant, its first two bytes sharing storage with vt, so it
        // has its own address. The other values share the union's address, so &llVal serves for
        // each of them whatever its type.
        return var.vt == VT_DECIMAL ? ReadBase(VT_DECIMAL, &var.decVal) : ReadBase(var.vt, &var.llVal);
    }
    const auto vtBase = static_cast<VARTYPE>(var.vt & ~VT_BYREF);
    // Checked before the pointer is followed. Coerce looks at byref again to tell this case from
    // an unsupported type.
    if (var.byref == nullptr) {
        return std::nullopt;
    }
    if (vtBase == VT_VARIANT) {
        const VARIANT& referenced = *var.pvarVal;
        // Refusing a reference to a second VT_BYREF | VT_VARIANT bounds the recursion to one
        // further call, so a variant that refers to itself cannot loop. A referenced VT_BYREF |
        // VT_I4 is still followed.
        return referenced.vt == (VT_BYREF | VT_VARIANT) ? std::nullopt : ReadValue(referenced);
    }
    return ReadBase(vtBase, var.byref);
}

// What a conversion gives: a status, and the value when it is S_OK.
template <typename T>
struct Converted {
    HRESULT hr;
    T value;
};

// The value is zeroed rather than left unset, because Store copies it into the output field before
// the status is looked at.
template <typename T>
Converted<T> Fail(HRESULT hr) noexcept {
    return {hr, T{}};
}

template <typename T>
Converted<T> Ok(T value) noexcept {
    return {S_OK, value};
}

// A null BSTR is a valid empty string, so it gives an empty view. The length comes from the BSTR's
// own prefix, so embedded nulls stay part of the text.
std::u16string_view TextOf(BSTR bstr) noexcept {
    return bstr == nullptr ? std::u16string_view{} : std::u16string_view(bstr, SysStringLen(bstr));
}

// A double rounded half to even (the default rounding mode) to an integer
// in [lo, hi]; a number outside, or not a number, overflows.
Converted<std::int64_t> RoundedSigned(double d, std::int64_t lo, std::int64_t hi) noexcept {
    // The range is tested after rounding, so with hi = 127 the value 127.4 gives 127, while 127.5
    // rounds to 128 and overflows.
    const double rounded = std::nearbyint(d);
    // lo is exact as a double, and hi + 1 rounds to itself (2^63 for INT64_MAX).
    if (!(rounded >= static_cast<double>(lo) && rounded < static_cast<double>(hi) + 1.0)) {
        return Fail<std::int64_t>(DISP_E_OVERFLOW);
    }
    return Ok(static_cast<std::int64_t>(rounded));
}

// Rounds n / 10000 half to even.
std::int64_t CurrencyToInteger(std::int64_t cy) noexcept {
    // Division truncates toward zero, and the remainder takes the sign of cy: -35000 gives whole =
    // -3 and rest = -5000.
    std::int64_t whole = cy / kCurrencyUnit;
    const std::int64_t rest = cy % kCurrencyUnit;
    // The remainder's size is below 10000, so doubling it cannot overflow, and comparing it with
    // the unit tests for a half without fractions.
    const std::int64_t twice = 2 * (rest < 0 ? -rest : rest);
    // A tie moves only an odd whole: 25000 (2.5) stays 2, 35000 (3.5) becomes 4 and -35000 becomes
    // -4.
    if (twice > kCurrencyUnit || (twice == kCurrencyUnit && whole % 2 != 0)) {
        // The direction comes from cy, not from whole, which has lost the sign when it is 0: -7000
        // (-0.7) must become -1.
        whole += cy < 0 ? -1 : 1;
    }
    return whole;
}

// A number's text rounded to an integer (after scaling by 10^scale), as a
// sign and magnitude.
Converted<Integral> IntegralOfText(BSTR bstr, int scale) noexcept {
    // Text that is no number is a type mismatch, whereas a number too large for an Integral is an
    // overflow; callers pass either status on unchanged.
    const std::optional<NumberText> number = ParseNumber(TextOf(bstr));
    if (!number) {
        return Fail<Integral>(DISP_E_TYPEMISMATCH);
    }
    const std::optional<Integral> integral = RoundToIntegral(*number, scale);
    return integral ? Ok(*integral) : Fail<Integral>(DISP_E_OVERFLOW);
}

Converted<std::int64_t> SignedOfIntegral(const Integral& integral, std::int64_t lo, std::int64_t hi) noexcept {
    // The largest magnitude allowed for this sign. Negating lo directly would overflow for
    // INT64_MIN, so it is negated one step nearer zero and the 1 is added back unsigned: lo = -128
    // gives 127 + 1 = 128. lo must be negative.
    const auto limit = static_cast<std::uint64_t>(integral.fNegative ? -(lo + 1) : hi) + (integral.fNegative ? 1 : 0);
    if (integral.magnitude > limit) {
        return Fail<std::int64_t>(DISP_E_OVERFLOW);
    }
    // The negation is done in unsigned arithmetic, where it wraps: a magnitude of 2^63 becomes the
    // bit pattern of INT64_MIN, which a signed negation could not reach.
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
            // Compared as unsigned, because casting first would turn values above INT64_MAX
            // negative and let them pass. This relies on hi not being negative.
            return value.u <= static_cast<std::uint64_t>(hi) ? Ok(static_cast<std::int64_t>(value.u))
                                                             : Fail<std::int64_t>(DISP_E_OVERFLOW);
        case Kind::kReal:
        case Kind::kDate:
            return RoundedSigned(value.d, lo, hi);
        case Kind::kCurrency:
            return inRange(CurrencyToInteger(value.i));
        case Kind::kBool:
            // True is -1, as in VARIANT_TRUE. It needs no range check, since each range that Store
            // passes includes -1.
            return Ok<std::int64_t>(value.f ? -1 : 0);
        case Kind::kString: {
            // Text is rounded from its decimal digits instead of through a double, so 64-bit
            // integers beyond 2^53 keep all their digits.
            const Converted<Integral> integral = IntegralOfText(value.bstr, 0);
            return integral.hr == S_OK ? SignedOfIntegral(integral.value, lo, hi) : Fail<std::int64_t>(integral.hr);
        }
        case Kind::kDecimal:  // by the decimal primitives, to come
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
        // The sign is tested first; the cast would otherwise make -1 the largest unsigned value.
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
            // As in RoundedSigned, NaN fails the test and the strict < excludes 2^64 when hi is
            // UINT64_MAX. A value such as -0.5 rounds to negative zero, which passes >= 0.0 and
            // gives 0.
            if (!(rounded >= 0.0 && rounded < static_cast<double>(hi) + 1.0)) {
                return Fail<std::uint64_t>(DISP_E_OVERFLOW);
            }
            return Ok(static_cast<std::uint64_t>(rounded));
        }
        case Kind::kCurrency:
            return inRange(CurrencyToInteger(value.i));
        case Kind::kBool:
            // For a VT_UI1 target true is therefore 255, and for VT_UI2 it is 65535.
            return Ok<std::uint64_t>(value.f ? hi : 0);
        case Kind::kString: {
            const Converted<Integral> integral = IntegralOfText(value.bstr, 0);
            if (integral.hr != S_OK) {
                return Fail<std::uint64_t>(integral.hr);
            }
            // A minus sign is harmless when the magnitude is zero, so such text gives 0 instead of
            // overflowing.
            const bool fFits =
                (!integral.value.fNegative || integral.value.magnitude == 0) && integral.value.magnitude <= hi;
            return fFits ? Ok(integral.value.magnitude) : Fail<std::uint64_t>(DISP_E_OVERFLOW);
        }
        case Kind::kDecimal:
        case Kind::kNull:
        case Kind::kError:
            break;
    }
    return Fail<std::uint64_t>(DISP_E_TYPEMISMATCH);
}

// The value as a double.
Converted<double> ToReal(const Value& value) noexcept {
    switch (value.kind) {
        case Kind::kEmpty:
            return Ok(0.0);
        case Kind::kSigned:
            // Integers of more than 53 significant bits are rounded to the nearest double; this is
            // not reported as an error.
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
        case Kind::kString: {
            const std::optional<NumberText> number = ParseNumber(TextOf(value.bstr));
            if (!number) {
                return Fail<double>(DISP_E_TYPEMISMATCH);
            }
            const double d = ToDouble(*number);
            // Text whose number is beyond the range of a double comes back infinite and is an
            // overflow. An infinity already held by a kReal value passes through above.
            return std::isinf(d) ? Fail<double>(DISP_E_OVERFLOW) : Ok(d);
        }
        case Kind::kDecimal:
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
    // Only an infinity made by the narrowing is an overflow: 1e39 fails, while an infinite or NaN
    // source is kept as it is.
    return std::isinf(f) && !std::isinf(d.value) ? Fail<float>(DISP_E_OVERFLOW) : Ok(f);
}

// The value in units of 1/10000, rounded half to even.
Converted<std::int64_t> ToCurrency(const Value& value) noexcept {
    switch (value.kind) {
        case Kind::kCurrency:
            return Ok(value.i);
        case Kind::kSigned:
            // Integers are scaled without a detour through double, which would lose digits beyond
            // 2^53. Dividing the limits instead of multiplying the value keeps the test itself
            // from overflowing; the largest accepted value is 922337203685477.
            return value.i >= INT64_MIN / kCurrencyUnit && value.i <= INT64_MAX / kCurrencyUnit
                       ? Ok(value.i * kCurrencyUnit)
                       : Fail<std::int64_t>(DISP_E_OVERFLOW);
        case Kind::kUnsigned:
            return value.u <= static_cast<std::uint64_t>(INT64_MAX / kCurrencyUnit)
                       ? Ok(static_cast<std::int64_t>(value.u) * kCurrencyUnit)
                       : Fail<std::int64_t>(DISP_E_OVERFLOW);
        case Kind::kString: {
            // Scaling by 10^4 before rounding keeps four decimals exactly: "1.5" becomes 15000.
            const Converted<Integral> integral = IntegralOfText(value.bstr, 4);
            return integral.hr == S_OK ? SignedOfIntegral(integral.value, INT64_MIN, INT64_MAX)
                                       : Fail<std::int64_t>(integral.hr);
        }
        case Kind::kDecimal:
        case Kind::kNull:
        case Kind::kError:
            return Fail<std::int64_t>(DISP_E_TYPEMISMATCH);
        default:
            break;
    }
    // Empty, real, boolean and date values get here. A real 1.5 becomes 15000, and true becomes
    // -10000.
    const Converted<double> d = ToReal(value);
    return d.hr == S_OK ? RoundedSigned(d.value * static_cast<double>(kCurrencyUnit), INT64_MIN, INT64_MAX)
                        : Fail<std::int64_t>(d.hr);
}

// The value as a DATE within the calendar's range.
Converted<double> ToDate(const Value& value, USHORT wFlags) noexcept {
    static_cast<void>(wFlags);
    if (value.kind == Kind::kString) {
        // Text is read only as a date; if ParseDate refuses it, it is not tried as a number.
        const std::optional<double> date = ParseDate(TextOf(value.bstr), DatePart::kBoth);
        return date ? Ok(*date) : Fail<double>(DISP_E_TYPEMISMATCH);
    }
    const Converted<double> d = ToReal(value);
    if (d.hr != S_OK) {
        return d;
    }
    // Both bounds are exclusive, and a NaN fails both comparisons, so it is an overflow too.
    return d.value > kBeforeFirstDate && d.value < kPastLastDate ? d : Fail<double>(DISP_E_OVERFLOW);
}

Converted<bool> ToBool(const Value& value) noexcept {
    switch (value.kind) {
        case Kind::kBool:
            return Ok(value.f);
        case Kind::kString:
            // The two words are tried first; other text falls through to ToReal, so "2" is true,
            // "0" is false and text that is no number is a type mismatch.
            if (IsWord(TextOf(value.bstr), "true")) {
                return Ok(true);
            }
            if (IsWord(TextOf(value.bstr), "false")) {
                return Ok(false);
            }
            break;
        case Kind::kSigned:
            return Ok(value.i != 0);
        case Kind::kUnsigned:
            return Ok(value.u != 0);
        case Kind::kCurrency:
            return Ok(value.i != 0);
        default:
            break;
    }
    const Converted<double> d = ToReal(value);
    return d.hr == S_OK ? Ok(d.value != 0.0) : Fail<bool>(d.hr);
}

// Widens each char by itself, which is right for ASCII text only. Returns null when the allocation
// fails; otherwise the caller owns the string.
BSTR WidenToBstr(const char* pch, std::size_t cch) noexcept {
    BSTR bstr = AllocateBstr(static_cast<UINT>(cch));
    if (bstr != nullptr) {
        for (std::size_t i = 0; i < cch; ++i) {
            bstr[i] = static_cast<OLECHAR>(pch[i]);
        }
    }
    return bstr;
}

// The value's text; a new string.
Converted<BSTR> ToString(const Value& value, USHORT wFlags) noexcept {
    // Sized for the longer of the two kinds of text. The text is measured by cch, not by a
    // terminator.
    char text[kNumberTextSize > kDateTextSize ? kNumberTextSize : kDateTextSize];
    std::size_t cch = 0;
    switch (value.kind) {
        case Kind::kEmpty:
            break;
        case Kind::kString: {
            BSTR copy = DuplicateBstr(value.bstr);
            // A null source string stays null and is a success, so a null copy means lack of
            // memory only when there was something to copy.
            if (copy == nullptr && value.bstr != nullptr) {
                return Fail<BSTR>(E_OUTOFMEMORY);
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
            // Either flag gives the words; without them a boolean becomes "-1" or "0". Four and
            // five are the lengths of "True" and "False", copied without their terminators.
            if ((wFlags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) != 0) {
                cch = value.f ? 4 : 5;
                std::memcpy(text, value.f ? "True" : "False", cch);
            } else {
                cch = FormatSigned(value.f ? -1 : 0, text);
            }
            break;
        case Kind::kDate:
            cch = FormatDate(value.d, DatePart::kBoth, text);
            // No text for a date means it cannot be shown, unlike the empty value above, whose
            // zero length makes an empty string.
            if (cch == 0) {
                return Fail<BSTR>(DISP_E_OVERFLOW);
            }
            break;
        case Kind::kDecimal:
        case Kind::kNull:
        case Kind::kError:
            return Fail<BSTR>(DISP_E_TYPEMISMATCH);
    }
    BSTR bstr = WidenToBstr(text, cch);
    return bstr != nullptr ? Ok(bstr) : Fail<BSTR>(E_OUTOFMEMORY);
}

// The converted value stored as a variant of type vt.
HRESULT Store(const Value& value, VARTYPE vt, USHORT wFlags, VARIANT& out) noexcept {
    // The field's type is deduced, so one lambda serves each width; the range passed must fit that
    // field or the cast would cut the value. The field is written on failure too, as 0, which
    // Coerce discards.
    const auto storeSigned = [&](std::int64_t lo, std::int64_t hi, auto& field) {
        const Converted<std::int64_t> n = ToSigned(value, lo, hi);
        field = static_cast<std::remove_reference_t<decltype(field)>>(n.value);
        return n.hr;
    };
    const auto storeUnsigned = [&](std::uint64_t hi, auto& field) {
        const Converted<std::uint64_t> n = ToUnsigned(value, hi);
        field = static_cast<std::remove_reference_t<decltype(field)>>(n.value);
        return n.hr;
    };
    out = VARIANT{};
    out.vt = vt;
    switch (vt) {
        case VT_EMPTY:
            // Any value can be converted to empty; its content is simply dropped.
            return S_OK;
        case VT_NULL:
            return value.kind == Kind::kEmpty || value.kind == Kind::kNull ? S_OK : DISP_E_TYPEMISMATCH;
        case VT_I1:
            return storeSigned(INT8_MIN, INT8_MAX, out.cVal);
        case VT_I2:
            return storeSigned(INT16_MIN, INT16_MAX, out.iVal);
        case VT_I4:
            return storeSigned(INT32_MIN, INT32_MAX, out.lVal);
        case VT_INT:
            return storeSigned(INT32_MIN, INT32_MAX, out.intVal);
        case VT_I8:
            return storeSigned(INT64_MIN, INT64_MAX, out.llVal);
        case VT_UI1:
            return storeUnsigned(UINT8_MAX, out.bVal);
        case VT_UI2:
            return storeUnsigned(UINT16_MAX, out.uiVal);
        case VT_UI4:
            return storeUnsigned(UINT32_MAX, out.ulVal);
        case VT_UINT:
            return storeUnsigned(UINT32_MAX, out.uintVal);
        case VT_UI8:
            return storeUnsigned(UINT64_MAX, out.ullVal);
        case VT_R4: {
            const Converted<float> f = ToFloat(value);
            out.fltVal = f.value;
            return f.hr;
        }
        case VT_R8: {
            const Converted<double> d = ToReal(value);
            out.dblVal = d.value;
            return d.hr;
        }
        case VT_CY: {
            const Converted<std::int64_t> cy = ToCurrency(value);
            out.cyVal.int64 = cy.value;
            return cy.hr;
        }
        case VT_DATE: {
            const Converted<double> date = ToDate(value, wFlags);
            out.date = date.value;
            return date.hr;
        }
        case VT_BOOL: {
            const Converted<bool> f = ToBool(value);
            out.boolVal = f.value ? VARIANT_TRUE : VARIANT_FALSE;
            return f.hr;
        }
        case VT_ERROR:
            out.scode = value.sc;
            return value.kind == Kind::kError ? S_OK : DISP_E_TYPEMISMATCH;
        case VT_BSTR: {
            const Converted<BSTR> bstr = ToString(value, wFlags);
            // Null on failure, so a failed Store leaves nothing to be freed.
            out.bstrVal = bstr.value;
            return bstr.hr;
        }
        case VT_DECIMAL:  // by the decimal primitives, to come
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

}  // namespace

// Decides which status a caller sees: a target outside this list is DISP_E_BADVARTYPE, while one
// inside it can still fail for a particular value with a type mismatch or an overflow. Targets
// with VT_BYREF set are outside it.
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

// Writes *pOut only on success and does not release what was there, so the caller must pass a
// variant that owns nothing.
HRESULT Coerce(const VARIANT& src, VARTYPE vt, USHORT wFlags, VARIANT* pOut) noexcept {
    // Tested before the target type is looked up, so an array on either side is a type mismatch
    // and not a bad type.
    if ((src.vt & VT_ARRAY) != 0 || (vt & VT_ARRAY) != 0) {
        return DISP_E_TYPEMISMATCH;
    }
    if (!IsCoercibleType(vt)) {
        return DISP_E_BADVARTYPE;
    }
    const std::optional<Value> value = ReadValue(src);
    if (!value) {
        // A null reference is the caller's mistake and gets its own status. byref is read only
        // when VT_BYREF is set, because otherwise that storage holds another member. A null
        // reference inside a referenced variant counts as a bad type.
        return (src.vt & VT_BYREF) != 0 && src.byref == nullptr ? E_INVALIDARG : DISP_E_BADVARTYPE;
    }
    if (value->kind == Kind::kNull && vt != VT_NULL && vt != VT_EMPTY) {
        return DISP_E_TYPEMISMATCH;
    }
    VARIANT out{};
    const HRESULT hr = Store(*value, vt, wFlags, out);
    if (FAILED(hr)) {
        return hr;
    }
    *pOut = out;
    return S_OK;
}

}  // namespace automation::detail

namespace {

// A bit outside this set makes VariantChangeTypeEx return E_INVALIDARG.
constexpr USHORT kKnownFlags = VARIANT_NOVALUEPROP | VARIANT_ALPHABOOL | VARIANT_NOUSEROVERRIDE |
                               VARIANT_CALENDAR_HIJRI | VARIANT_LOCALBOOL | VARIANT_CALENDAR_THAI |
                               VARIANT_CALENDAR_GREGORIAN | VARIANT_USE_NLS;
// The layer has the Gregorian calendar alone.
constexpr USHORT kOtherCalendars = VARIANT_CALENDAR_HIJRI | VARIANT_CALENDAR_THAI;

}  // namespace

HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID /*lcid*/, USHORT wFlags,
                            VARTYPE vt) noexcept {
    using namespace automation::detail;
    if (pvargDest == nullptr || pvarSrc == nullptr || (wFlags & ~kKnownFlags) != 0 || (wFlags & kOtherCalendars) != 0) {
        return E_INVALIDARG;
    }
    if (!IsKnownVariantType(pvarSrc->vt) || !IsKnownVariantType(pvargDest->vt)) {
        return DISP_E_BADVARTYPE;
    }
    // Asked before anything is built: once the result exists, a destination that could not be
    // released would leave it without an owner.
    HRESULT hr = CheckVariantReleasable(*pvargDest);
    if (FAILED(hr)) {
        return hr;
    }
    // The result stands apart until it is whole: the destination is
    // untouched on failure, and may be the source.
    VARIANT out{};
    // An equal type goes straight to CopyVariant, so neither the conversion rules nor their list
    // of types apply to it.
    hr = pvarSrc->vt == vt ? CopyVariant(&out, *pvarSrc) : Coerce(*pvarSrc, vt, wFlags, &out);
    if (FAILED(hr)) {
        return hr;
    }
    // Comes after the conversion because the source may be the destination, or refer to its
    // string, and must stay readable until then. The plain assignment that follows hands ownership
    // to the destination, so out must not be released.
    DropVariant(*pvargDest);
    *pvargDest = out;
    return S_OK;
}

// The same conversion with the locale fixed to the invariant one.
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) noexcept {
    return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_INVARIANT, wFlags, vt);
}
