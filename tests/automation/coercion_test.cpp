// SPDX-License-Identifier: MIT
// VariantChangeType(Ex) by the classic rules: a table of conversions (a
// typical value, each edge of the target's range and one past it, halves
// rounded both ways, text that parses and text that does not), values taken
// to another type and back, and the contract around the value: references
// read through, the destination that is the source, and a destination left
// exactly as it was on every failure.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "table_cases.h"
#include "variant_fixtures.h"

namespace {

using testsupport::CaseName;
using testsupport::PrintTo;
using testsupport::ScopedVariant;
using testsupport::TextOf;

// A value of a table: a tag and what it holds, made into a variant that
// owns it on demand.
struct Val {
    VARTYPE vt;
    // Holds more than plain integers: the units of a currency, the flag of a boolean, a status
    // code, and the bit pattern of a VT_UI8 or a decimal, which can be negative here although the
    // value is not.
    std::int64_t i = 0;
    double d = 0.0;
    // Not owned: the characters must outlive the Val and its copies. Null stands for a null
    // string, which Make() keeps apart from an empty one.
    const char16_t* text = nullptr;
    int scale = 0;           // VT_DECIMAL: i holds the magnitude's bits
    bool fNegative = false;  // VT_DECIMAL

    // Builds a new variant on each call. For VT_BSTR it allocates the string, so the caller has to
    // clear the result; the tests do this by handing it to a ScopedVariant. Values too wide for
    // the target field are cut by the casts, so a table row must state a value its type can hold.
    VARIANT Make() const {
        VARIANT var{};
        var.vt = vt;
        switch (vt) {
            case VT_I1:
                var.cVal = static_cast<CHAR>(i);
                break;
            case VT_I2:
                var.iVal = static_cast<SHORT>(i);
                break;
            case VT_I4:
                var.lVal = static_cast<LONG>(i);
                break;
            case VT_INT:
                var.intVal = static_cast<INT>(i);
                break;
            case VT_I8:
                var.llVal = i;
                break;
            case VT_UI1:
                var.bVal = static_cast<BYTE>(i);
                break;
            case VT_UI2:
                var.uiVal = static_cast<USHORT>(i);
                break;
            case VT_UI4:
                var.ulVal = static_cast<ULONG>(i);
                break;
            case VT_UINT:
                var.uintVal = static_cast<UINT>(i);
                break;
            case VT_UI8:
                var.ullVal = static_cast<ULONGLONG>(i);
                break;
            case VT_R4:
                var.fltVal = static_cast<FLOAT>(d);
                break;
            case VT_R8:
                var.dblVal = d;
                break;
            case VT_DATE:
                var.date = d;
                break;
            case VT_CY:
                var.cyVal.int64 = i;
                break;
            case VT_BOOL:
                // Any nonzero value becomes VARIANT_TRUE, which is -1 with all bits set and not 1.
                // That is why the tables expect a true value to turn into -1, or 255 as an
                // unsigned byte.
                var.boolVal = i != 0 ? VARIANT_TRUE : VARIANT_FALSE;
                break;
            case VT_ERROR:
                var.scode = static_cast<SCODE>(i);
                break;
            case VT_BSTR:
                // A null text stays a null pointer, so that the tables can test it separately from
                // u"", which allocates a string of length zero.
                var.bstrVal = text == nullptr ? nullptr : SysAllocString(text);
                break;
            case VT_DECIMAL:
                // A decimal takes up the same bytes as the whole variant, and its first two bytes
                // are the tag. Just the low 64 bits of its 96-bit magnitude are filled in, so the
                // largest magnitude a table can give is UINT64_MAX.
                var.decVal.Lo64 = static_cast<ULONGLONG>(i);
                var.decVal.scale = static_cast<BYTE>(scale);
                var.decVal.sign = fNegative ? DECIMAL_NEG : 0;
                var.vt = VT_DECIMAL;
                break;
            // VT_EMPTY and VT_NULL carry no value; the tag set above is all they need.
            default:
                break;
        }
        return var;
    }
};

Val Empty() { return {VT_EMPTY}; }
Val Null() { return {VT_NULL}; }
Val I1(std::int64_t n) { return {VT_I1, n}; }
Val I2(std::int64_t n) { return {VT_I2, n}; }
Val I4(std::int64_t n) { return {VT_I4, n}; }
Val Int(std::int64_t n) { return {VT_INT, n}; }
Val I8(std::int64_t n) { return {VT_I8, n}; }
Val UI1(std::int64_t n) { return {VT_UI1, n}; }
Val UI2(std::int64_t n) { return {VT_UI2, n}; }
Val UI4(std::int64_t n) { return {VT_UI4, n}; }
Val UInt(std::int64_t n) { return {VT_UINT, n}; }
// The cast keeps the bits: UINT64_MAX is stored as -1, and the cast back in Make() restores it.
// Dec() passes its magnitude the same way.
Val UI8(std::uint64_t n) { return {VT_UI8, static_cast<std::int64_t>(n)}; }
Val R4(double d) { return {VT_R4, 0, d}; }
Val R8(double d) { return {VT_R8, 0, d}; }
Val Date(double d) { return {VT_DATE, 0, d}; }
Val Cy(std::int64_t units) { return {VT_CY, units}; }  // in 1/10000
Val Bool(bool f) { return {VT_BOOL, f ? 1 : 0}; }
Val Error(std::int64_t sc) { return {VT_ERROR, sc}; }
Val Str(const char16_t* text) { return {VT_BSTR, 0, 0.0, text}; }
// magnitude / 10^scale, negated when fNegative.
Val Dec(std::uint64_t magnitude, int scale, bool fNegative = false) {
    // The value is the magnitude divided by 10^scale: 15000 at scale 4 and negated is -1.5. The
    // scale is part of what is compared, so a row has to give the exact scale it expects and not
    // just an equal value.
    return {VT_DECIMAL, static_cast<std::int64_t>(magnitude), 0.0, nullptr, scale, fNegative};
}

struct Conversion {
    const char* name;
    Val from;
    VARTYPE to;
    HRESULT hr;
    // Rows that expect a failure give {}, which is an empty value that the test does not look at.
    Val expected;  // when hr is S_OK
    // Left out by most rows and then 0; the rows that write booleans as words set it.
    USHORT wFlags = 0;
};

// The largest float is exact as a double, and twice that is still an ordinary double, so the row
// past the largest float tests the narrowing and not an infinity.
constexpr double kMaxFloat = std::numeric_limits<float>::max();
// Dates count days, so a second is 1/86400. The date 46376 + 0.75 + 7 * kSecond is 12/20/2026 at
// 18:00:07.
constexpr double kSecond = 1.0 / 86400.0;

// The range is checked after rounding: 127.4 becomes 127 and fits VT_I1, 127.5 becomes 128 and
// overflows, and -0.5 becomes 0, which an unsigned type takes. Currency rounds in its own units:
// the text 12.34565 is 123456.5 units and goes to the even 123456, while 12.34575 goes to 123458.
// In a negative date the fraction still counts forward from midnight: -1.25 is the day before day
// zero, 12/29/1899, at 06:00.
const Conversion kConversions[] = {
    // Integers between themselves, each edge and one past.
    {"I4ToI1", I4(-128), VT_I1, S_OK, I1(-128)},
    {"I4ToI1PastTheLeast", I4(-129), VT_I1, DISP_E_OVERFLOW, {}},
    {"I4ToI1PastTheMost", I4(128), VT_I1, DISP_E_OVERFLOW, {}},
    {"I4ToUI1Most", I4(255), VT_UI1, S_OK, UI1(255)},
    {"I4ToUI1PastTheMost", I4(256), VT_UI1, DISP_E_OVERFLOW, {}},
    {"I4ToUI1Negative", I4(-1), VT_UI1, DISP_E_OVERFLOW, {}},
    {"I8ToI2Least", I8(-32768), VT_I2, S_OK, I2(-32768)},
    {"I8ToI2PastTheMost", I8(32768), VT_I2, DISP_E_OVERFLOW, {}},
    {"I8ToUI2Most", I8(65535), VT_UI2, S_OK, UI2(65535)},
    {"I8ToI4Least", I8(INT32_MIN), VT_I4, S_OK, I4(INT32_MIN)},
    {"I8ToI4PastTheLeast", I8(std::int64_t{INT32_MIN} - 1), VT_I4, DISP_E_OVERFLOW, {}},
    {"I8ToIntPastTheMost", I8(std::int64_t{INT32_MAX} + 1), VT_INT, DISP_E_OVERFLOW, {}},
    {"IntToI2", Int(-300), VT_I2, S_OK, I2(-300)},
    {"UIntToUI1", UInt(255), VT_UI1, S_OK, UI1(255)},
    {"I8ToUI4Most", I8(UINT32_MAX), VT_UI4, S_OK, UI4(UINT32_MAX)},
    {"I8ToUIntPastTheMost", I8(std::int64_t{UINT32_MAX} + 1), VT_UINT, DISP_E_OVERFLOW, {}},
    {"UI8ToI8Most", UI8(INT64_MAX), VT_I8, S_OK, I8(INT64_MAX)},
    {"UI8ToI8PastTheMost", UI8(std::uint64_t{INT64_MAX} + 1), VT_I8, DISP_E_OVERFLOW, {}},
    {"I8ToUI8Negative", I8(-1), VT_UI8, DISP_E_OVERFLOW, {}},
    {"UI1ToI8", UI1(200), VT_I8, S_OK, I8(200)},
    // Floating point to integers: half to even, and the range after rounding.
    {"R8HalfToEvenDown", R8(2.5), VT_I4, S_OK, I4(2)},
    {"R8HalfToEvenUp", R8(3.5), VT_I4, S_OK, I4(4)},
    {"R8NegativeHalfToEven", R8(-2.5), VT_I4, S_OK, I4(-2)},
    {"R8JustBelowHalf", R8(2.4999999), VT_I2, S_OK, I2(2)},
    {"R8RoundsToTheMost", R8(127.4), VT_I1, S_OK, I1(127)},
    {"R8RoundsPastTheMost", R8(127.5), VT_I1, DISP_E_OVERFLOW, {}},
    {"R8RoundsToTheLeastUnsigned", R8(-0.5), VT_UI1, S_OK, UI1(0)},
    {"R8RoundsBelowUnsigned", R8(-0.6), VT_UI1, DISP_E_OVERFLOW, {}},
    {"R8TwoToThe63ToI8", R8(9223372036854775808.0), VT_I8, DISP_E_OVERFLOW, {}},
    {"R8MinusTwoToThe63ToI8", R8(-9223372036854775808.0), VT_I8, S_OK, I8(INT64_MIN)},
    {"R8TwoToThe64ToUI8", R8(18446744073709551616.0), VT_UI8, DISP_E_OVERFLOW, {}},
    {"R8NotANumberToI4", R8(std::numeric_limits<double>::quiet_NaN()), VT_I4, DISP_E_OVERFLOW, {}},
    {"R4ToI4", R4(-7.5), VT_I4, S_OK, I4(-8)},
    {"DateToI4", Date(1.5), VT_I4, S_OK, I4(2)},
    // Currency: units of 1/10000, half to even at every step.
    {"CyToI4HalfToEven", Cy(25000), VT_I4, S_OK, I4(2)},
    {"CyToI4Above", Cy(25001), VT_I4, S_OK, I4(3)},
    {"CyToI4NegativeHalf", Cy(-35000), VT_I4, S_OK, I4(-4)},
    {"I4ToCy", I4(-3), VT_CY, S_OK, Cy(-30000)},
    {"I8ToCyPastTheMost", I8(INT64_MAX / 10000 + 1), VT_CY, DISP_E_OVERFLOW, {}},
    {"R8ToCyHalfToEven", R8(0.00025), VT_CY, S_OK, Cy(2)},
    {"R8ToCy", R8(1234.5678), VT_CY, S_OK, Cy(12345678)},
    {"R8ToCyPastTheMost", R8(1e15), VT_CY, DISP_E_OVERFLOW, {}},
    {"CyToR8", Cy(-15000), VT_R8, S_OK, R8(-1.5)},
    // Floating point between itself.
    {"R8ToR4", R8(0.5), VT_R4, S_OK, R4(0.5)},
    {"R8ToR4Largest", R8(kMaxFloat), VT_R4, S_OK, R4(kMaxFloat)},
    {"R8ToR4PastTheLargest", R8(kMaxFloat * 2), VT_R4, DISP_E_OVERFLOW, {}},
    {"I8ToR8", I8(-9007199254740993), VT_R8, S_OK, R8(-9007199254740992.0)},
    // Booleans: nonzero is true, true is -1, and to an unsigned type its largest value.
    {"I4ToBool", I4(7), VT_BOOL, S_OK, Bool(true)},
    {"ZeroToBool", R8(0.0), VT_BOOL, S_OK, Bool(false)},
    {"CyToBool", Cy(1), VT_BOOL, S_OK, Bool(true)},
    {"BoolToI4", Bool(true), VT_I4, S_OK, I4(-1)},
    {"BoolToI1", Bool(true), VT_I1, S_OK, I1(-1)},
    {"BoolToUI1", Bool(true), VT_UI1, S_OK, UI1(255)},
    {"BoolToUI8", Bool(true), VT_UI8, S_OK, UI8(UINT64_MAX)},
    {"FalseToUI2", Bool(false), VT_UI2, S_OK, UI2(0)},
    {"BoolToR8", Bool(true), VT_R8, S_OK, R8(-1.0)},
    {"BoolToCy", Bool(true), VT_CY, S_OK, Cy(-10000)},
    // Empty and null.
    {"EmptyToI4", Empty(), VT_I4, S_OK, I4(0)},
    {"EmptyToBstr", Empty(), VT_BSTR, S_OK, Str(u"")},
    {"EmptyToBool", Empty(), VT_BOOL, S_OK, Bool(false)},
    {"EmptyToDate", Empty(), VT_DATE, S_OK, Date(0.0)},
    {"EmptyToNull", Empty(), VT_NULL, S_OK, Null()},
    {"NullToI4", Null(), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {"NullToBstr", Null(), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
    {"NullToBool", Null(), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
    {"NullToEmpty", Null(), VT_EMPTY, S_OK, Empty()},
    {"I4ToEmpty", I4(5), VT_EMPTY, S_OK, Empty()},
    {"I4ToNull", I4(5), VT_NULL, DISP_E_TYPEMISMATCH, {}},
    // Errors convert to themselves only.
    {"ErrorToI4", Error(5), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {"I4ToError", I4(5), VT_ERROR, DISP_E_TYPEMISMATCH, {}},
    {"ErrorToBstr", Error(5), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
    // Text to numbers.
    {"TextToI4", Str(u" -1,234 "), VT_I4, S_OK, I4(-1234)},
    {"TextToI4WithFraction", Str(u"2.5"), VT_I4, S_OK, I4(2)},
    {"TextToI4HalfUp", Str(u"3.5"), VT_I4, S_OK, I4(4)},
    {"TextToI4JustAboveHalf", Str(u"2.50000000000000000000000001"), VT_I4, S_OK, I4(3)},
    {"TextToI4Exponent", Str(u"1.5e3"), VT_I4, S_OK, I4(1500)},
    {"TextToI1PastTheMost", Str(u"128"), VT_I1, DISP_E_OVERFLOW, {}},
    {"TextToI8Most", Str(u"9223372036854775807"), VT_I8, S_OK, I8(INT64_MAX)},
    {"TextToI8PastTheMost", Str(u"9223372036854775808"), VT_I8, DISP_E_OVERFLOW, {}},
    {"TextToI8Least", Str(u"-9223372036854775808"), VT_I8, S_OK, I8(INT64_MIN)},
    {"TextToUI8Most", Str(u"18446744073709551615"), VT_UI8, S_OK, UI8(UINT64_MAX)},
    {"TextToUI8PastTheMost", Str(u"18446744073709551616"), VT_UI8, DISP_E_OVERFLOW, {}},
    {"TextToUI1Negative", Str(u"-1"), VT_UI1, DISP_E_OVERFLOW, {}},
    {"TextToUI1NegativeZero", Str(u"-0.4"), VT_UI1, S_OK, UI1(0)},
    {"TextHugeToI4", Str(u"1e400"), VT_I4, DISP_E_OVERFLOW, {}},
    {"TextToR8", Str(u"0.1"), VT_R8, S_OK, R8(0.1)},
    {"TextToR8Exponent", Str(u"-1.5E-07"), VT_R8, S_OK, R8(-1.5e-07)},
    {"TextToR8Largest", Str(u"1.7976931348623157e308"), VT_R8, S_OK, R8(1.7976931348623157e308)},
    {"TextToR8PastTheLargest", Str(u"1e309"), VT_R8, DISP_E_OVERFLOW, {}},
    {"TextToCy", Str(u"12.34565"), VT_CY, S_OK, Cy(123456)},
    {"TextToCyHalfUp", Str(u"12.34575"), VT_CY, S_OK, Cy(123458)},
    {"TextNotANumber", Str(u"12abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {"TextEmptyToI4", Str(u""), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {"NullTextToI4", Str(nullptr), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {"TextMisplacedComma", Str(u",12"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {"TextTwoPoints", Str(u"1.2.3"), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {"TextTrueToI4", Str(u"True"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    // Text to booleans.
    {"TextTrueToBool", Str(u" true "), VT_BOOL, S_OK, Bool(true)},
    {"TextFalseToBool", Str(u"FALSE"), VT_BOOL, S_OK, Bool(false)},
    {"TextNumberToBool", Str(u"-2"), VT_BOOL, S_OK, Bool(true)},
    {"TextZeroToBool", Str(u"0.0"), VT_BOOL, S_OK, Bool(false)},
    {"TextYesToBool", Str(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
    // Values to text.
    {"I4ToBstr", I4(-42), VT_BSTR, S_OK, Str(u"-42")},
    {"UI8ToBstr", UI8(UINT64_MAX), VT_BSTR, S_OK, Str(u"18446744073709551615")},
    {"R8TenthToBstr", R8(0.1), VT_BSTR, S_OK, Str(u"0.1")},
    {"R8ThirdToBstr", R8(1.0 / 3.0), VT_BSTR, S_OK, Str(u"0.333333333333333")},
    {"R8LargeToBstr", R8(1e20), VT_BSTR, S_OK, Str(u"1E+20")},
    {"R8SmallToBstr", R8(-1.5e-7), VT_BSTR, S_OK, Str(u"-1.5E-07")},
    {"R8TenThousandthToBstr", R8(0.0001), VT_BSTR, S_OK, Str(u"0.0001")},
    {"R8FifteenDigitsToBstr", R8(123456789012345.0), VT_BSTR, S_OK, Str(u"123456789012345")},
    {"R8SixteenDigitsToBstr", R8(1234567890123456.0), VT_BSTR, S_OK, Str(u"1.23456789012346E+15")},
    {"R8NegativeZeroToBstr", R8(-0.0), VT_BSTR, S_OK, Str(u"0")},
    {"R4ToBstr", R4(0.1), VT_BSTR, S_OK, Str(u"0.1")},
    {"R4ThirdToBstr", R4(1.0 / 3.0), VT_BSTR, S_OK, Str(u"0.3333333")},
    {"CyToBstr", Cy(-15000), VT_BSTR, S_OK, Str(u"-1.5")},
    {"CyUnitToBstr", Cy(1), VT_BSTR, S_OK, Str(u"0.0001")},
    {"CyWholeToBstr", Cy(1230000), VT_BSTR, S_OK, Str(u"123")},
    {"BoolToBstr", Bool(true), VT_BSTR, S_OK, Str(u"-1")},
    {"FalseToBstr", Bool(false), VT_BSTR, S_OK, Str(u"0")},
    {"BoolToBstrAlpha", Bool(true), VT_BSTR, S_OK, Str(u"True"), VARIANT_ALPHABOOL},
    {"FalseToBstrAlpha", Bool(false), VT_BSTR, S_OK, Str(u"False"), VARIANT_ALPHABOOL},
    {"BoolToBstrLocal", Bool(true), VT_BSTR, S_OK, Str(u"True"), VARIANT_LOCALBOOL},
    // Decimals: exact where they can be, half to even where they cannot.
    {"I4ToDec", I4(-42), VT_DECIMAL, S_OK, Dec(42, 0, true)},
    {"UI8ToDec", UI8(UINT64_MAX), VT_DECIMAL, S_OK, Dec(UINT64_MAX, 0)},
    {"CyToDec", Cy(-15000), VT_DECIMAL, S_OK, Dec(15000, 4, true)},
    {"R8ToDec", R8(0.1), VT_DECIMAL, S_OK, Dec(1, 1)},
    {"R4ToDecAsItsText", R4(0.1), VT_DECIMAL, S_OK, Dec(1, 1)},
    {"R4ThirdToDecInSevenDigits", R4(1.0 / 3.0), VT_DECIMAL, S_OK, Dec(3333333, 7)},
    {"R4PastSevenDigitsToDec", R4(16777216.0), VT_DECIMAL, S_OK, Dec(16777220, 0)},
    {"BoolToDec", Bool(true), VT_DECIMAL, S_OK, Dec(1, 0, true)},
    {"TextToDec", Str(u"-1,234.500"), VT_DECIMAL, S_OK, Dec(1234500, 3, true)},
    {"TextToDecBadly", Str(u"1.2.3"), VT_DECIMAL, DISP_E_TYPEMISMATCH, {}},
    {"TextZeroToDecAtItsScale", Str(u"0.00"), VT_DECIMAL, S_OK, Dec(0, 2)},
    {"TextNegativeZeroToDec", Str(u"-0.000"), VT_DECIMAL, S_OK, Dec(0, 3)},
    {"TextZeroByExponentToDec", Str(u"0.0e-3"), VT_DECIMAL, S_OK, Dec(0, 4)},
    {"TextZeroPastTheLeastScaleToDec", Str(u"0e-29"), VT_DECIMAL, S_OK, Dec(0, 28)},
    {"DecToI4HalfToEven", Dec(25, 1), VT_I4, S_OK, I4(2)},
    {"DecToI4NegativeHalf", Dec(35, 1, true), VT_I4, S_OK, I4(-4)},
    {"DecToI1PastTheMost", Dec(1275, 1), VT_I1, DISP_E_OVERFLOW, {}},
    {"DecToUI1Negative", Dec(6, 1, true), VT_UI1, DISP_E_OVERFLOW, {}},
    {"DecToR8", Dec(15, 1, true), VT_R8, S_OK, R8(-1.5)},
    {"DecToCy", Dec(123456789, 5), VT_CY, S_OK, Cy(12345679)},
    {"DecToCyHalfToEven", Dec(123465, 5), VT_CY, S_OK, Cy(12346)},
    {"DecToBool", Dec(1, 28), VT_BOOL, S_OK, Bool(true)},
    {"DecZeroToBool", Dec(0, 3), VT_BOOL, S_OK, Bool(false)},
    {"DecToBstr", Dec(12345, 2, true), VT_BSTR, S_OK, Str(u"-123.45")},
    {"DecToBstrWithoutTrailingZeros", Dec(150, 2), VT_BSTR, S_OK, Str(u"1.5")},
    {"DecWholeToBstr", Dec(1000, 3), VT_BSTR, S_OK, Str(u"1")},
    {"DecTinyToBstr", Dec(1, 28), VT_BSTR, S_OK, Str(u"0.0000000000000000000000000001")},
    {"DecToDate", Dec(15, 1), VT_DATE, S_OK, Date(1.5)},
    // Dates to and from numbers and text.
    {"R8ToDate", R8(45000.25), VT_DATE, S_OK, Date(45000.25)},
    {"R8PastTheLastDate", R8(2958466.0), VT_DATE, DISP_E_OVERFLOW, {}},
    {"R8BeforeTheFirstDate", R8(-657435.0), VT_DATE, DISP_E_OVERFLOW, {}},
    {"DateToR8", Date(-1.25), VT_R8, S_OK, R8(-1.25)},
    {"DateToBstr", Date(46376.0 + 0.75 + 7 * kSecond), VT_BSTR, S_OK, Str(u"12/20/2026 18:00:07")},
    {"DateOnlyToBstr", Date(46376.0), VT_BSTR, S_OK, Str(u"12/20/2026")},
    {"TimeOnlyToBstr", Date(0.5), VT_BSTR, S_OK, Str(u"12:00:00")},
    {"DayZeroToBstr", Date(0.0), VT_BSTR, S_OK, Str(u"00:00:00")},
    {"NegativeDateToBstr", Date(-1.25), VT_BSTR, S_OK, Str(u"12/29/1899 06:00:00")},
    {"TextToDate", Str(u"12/20/2026 18:00:07"), VT_DATE, S_OK, Date(46376.0 + 0.75 + 7 * kSecond)},
    {"TextShortToDate", Str(u"1/2/2026"), VT_DATE, S_OK, Date(46024.0)},
    {"TextIsoToDate", Str(u"2026-12-20T06:30"), VT_DATE, S_OK, Date(46376.0 + 0.25 + 1800 * kSecond)},
    {"TextNamedToDate", Str(u"20 December 2026"), VT_DATE, S_OK, Date(46376.0)},
    {"TextNamedFirstToDate", Str(u"Dec 20, 2026 6:00 PM"), VT_DATE, S_OK, Date(46376.75)},
    {"TextMidnightAm", Str(u"12/20/2026 12:00 AM"), VT_DATE, S_OK, Date(46376.0)},
    {"TextTimeToDate", Str(u"18:00"), VT_DATE, S_OK, Date(0.75)},
    {"TextNoSuchDay", Str(u"2/30/2026"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {"TextTwoDigitYear", Str(u"12/20/26"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {"TextNotADate", Str(u"tomorrow"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {"TextHour25", Str(u"25:00"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
};

class Conversions : public ::testing::TestWithParam<Conversion> {};

// Runs one row, from either of the two tables. The status is asserted first, because the value
// means something only when the call ended as the row says; on a failure the result must still be
// the empty variant it started as.
TEST_P(Conversions, GiveTheClassicResultOrStatus) {
    const Conversion& test = GetParam();
    const ScopedVariant source(test.from.Make());
    ScopedVariant result;
    ASSERT_EQ(VariantChangeType(result.get(), source.get(), test.wFlags, test.to), test.hr);
    if (test.hr == S_OK) {
        // The expected value is built as a variant too, so that tag and content are compared
        // together. Both it and the result may own a string, which their ScopedVariant frees.
        const ScopedVariant expected(test.expected.Make());
        EXPECT_TRUE(testsupport::SameVariant(*result, *expected))
            << TextOf(V_VT(result.get()) == VT_BSTR ? V_BSTR(result.get()) : nullptr).size();
    } else {
        EXPECT_EQ(V_VT(result.get()), VT_EMPTY) << "a failed conversion leaves the destination";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Conversions, ::testing::ValuesIn(kConversions), CaseName{});

// Texts whose exponent, written or made by the places of their digits, is
// past 100,000 either way: 100,001 zeros after the point or before it, and
// exponents of 100,001 digits.
const std::u16string kZeros(100001, u'0');
// The strings below are joined from kZeros and kNines, and the table that follows keeps c_str()
// pointers into the results. Objects at this level are initialized in the order they are written,
// so the order must stay: first the runs of digits, then the joined texts, then the table. None of
// the strings may change later.
const std::u16string kNines(100001, u'9');
const std::u16string kTinyByZeros = u"0." + kZeros + u"1";         // 10^-100002
// The one stands 100,002 places after the point and the exponent moves it back by 100,004, which
// leaves 10^2. A reader that gave up on the digits or on the exponent alone would report zero or
// an overflow instead of 100.
const std::u16string kHundredByZeros = kTinyByZeros + u"e100004";  // 10^-100002 x 10^100004
// The reverse case: the digits alone are far too large for any target, and the exponent brings
// them back to exactly 1.
const std::u16string kOneByZeros = u"1" + kZeros + u"e-100001";    // 10^100001 x 10^-100001
const std::u16string kHugeByDigits = u"1e" + kNines;               // an exponent of 100,001 digits
// The minus sign matters for VT_R8, where the result is expected to be a negative zero.
const std::u16string kTinyByDigits = u"-1e-" + kNines;
const std::u16string kZeroByDigits = u"0e" + kNines;

// Any exponent is read and the number evaluated: a zero is 0, a number past
// the target's range overflows, and one too small rounds to zero as "1e-400"
// does (to -0 as a double when negative, to 0 at scale 28 as a decimal).
// A date reads no number from text.
const Conversion kHugeExponents[] = {
    {"ZeroToI1", Str(u"0e100001"), VT_I1, S_OK, I1(0)},
    {"ZeroToUI1", Str(kZeroByDigits.c_str()), VT_UI1, S_OK, UI1(0)},
    {"ZeroToI4", Str(u"0e100001"), VT_I4, S_OK, I4(0)},
    {"ZeroToUI8", Str(u"-0e-99999999999999999999"), VT_UI8, S_OK, UI8(0)},
    {"ZeroToR4", Str(kZeroByDigits.c_str()), VT_R4, S_OK, R4(0.0)},
    {"ZeroToR8", Str(u"0e100001"), VT_R8, S_OK, R8(0.0)},
    {"ZeroToCy", Str(u"0e100001"), VT_CY, S_OK, Cy(0)},
    {"ZeroToDec", Str(u"0e100001"), VT_DECIMAL, S_OK, Dec(0, 0)},
    {"ZeroAtTheLeastScaleToDec", Str(u"0e-100001"), VT_DECIMAL, S_OK, Dec(0, 28)},
    {"ZeroToBool", Str(u"0e100001"), VT_BOOL, S_OK, Bool(false)},
    {"HugeToI1", Str(u"1e100001"), VT_I1, DISP_E_OVERFLOW, {}},
    {"HugeToUI1", Str(kHugeByDigits.c_str()), VT_UI1, DISP_E_OVERFLOW, {}},
    {"HugeToI2", Str(u"-1e100001"), VT_I2, DISP_E_OVERFLOW, {}},
    {"HugeToUI2", Str(u"1e99999999999999999999"), VT_UI2, DISP_E_OVERFLOW, {}},
    {"HugeToI4", Str(u"1e100001"), VT_I4, DISP_E_OVERFLOW, {}},
    {"HugeToUI4", Str(u"1e100001"), VT_UI4, DISP_E_OVERFLOW, {}},
    {"HugeToI8", Str(u"-1e99999999999999999999"), VT_I8, DISP_E_OVERFLOW, {}},
    {"HugeToUI8", Str(u"1e100001"), VT_UI8, DISP_E_OVERFLOW, {}},
    {"HugeToInt", Str(kHugeByDigits.c_str()), VT_INT, DISP_E_OVERFLOW, {}},
    {"HugeToUInt", Str(u"-1e100001"), VT_UINT, DISP_E_OVERFLOW, {}},
    {"HugeToR4", Str(u"-1e100001"), VT_R4, DISP_E_OVERFLOW, {}},
    {"HugeToR8", Str(u"1e100001"), VT_R8, DISP_E_OVERFLOW, {}},
    {"HugeByDigitsToR8", Str(kHugeByDigits.c_str()), VT_R8, DISP_E_OVERFLOW, {}},
    {"HugeToCy", Str(u"1e100001"), VT_CY, DISP_E_OVERFLOW, {}},
    {"HugeToDec", Str(u"1e100001"), VT_DECIMAL, DISP_E_OVERFLOW, {}},
    {"HugeByDigitsToDec", Str(kHugeByDigits.c_str()), VT_DECIMAL, DISP_E_OVERFLOW, {}},
    {"HugeToBool", Str(u"1e100001"), VT_BOOL, DISP_E_OVERFLOW, {}},
    {"HugeToDate", Str(u"1e100001"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {"TinyToI1", Str(kTinyByZeros.c_str()), VT_I1, S_OK, I1(0)},
    {"TinyToUI1", Str(u"-1e-100001"), VT_UI1, S_OK, UI1(0)},
    {"TinyToI2", Str(kTinyByDigits.c_str()), VT_I2, S_OK, I2(0)},
    {"TinyToUI2", Str(kTinyByZeros.c_str()), VT_UI2, S_OK, UI2(0)},
    {"TinyToI4", Str(u"1e-100001"), VT_I4, S_OK, I4(0)},
    {"TinyToUI4", Str(u"1e-99999999999999999999"), VT_UI4, S_OK, UI4(0)},
    {"TinyToI8", Str(kTinyByZeros.c_str()), VT_I8, S_OK, I8(0)},
    {"TinyToUI8", Str(u"1e-100001"), VT_UI8, S_OK, UI8(0)},
    {"TinyToInt", Str(u"-1e-100001"), VT_INT, S_OK, Int(0)},
    {"TinyToUInt", Str(kTinyByZeros.c_str()), VT_UINT, S_OK, UInt(0)},
    {"TinyToR4", Str(kTinyByZeros.c_str()), VT_R4, S_OK, R4(0.0)},
    {"TinyToR8", Str(u"1e-100001"), VT_R8, S_OK, R8(0.0)},
    {"TinyNegativeToR8", Str(kTinyByDigits.c_str()), VT_R8, S_OK, R8(-0.0)},
    {"TinyToCy", Str(kTinyByZeros.c_str()), VT_CY, S_OK, Cy(0)},
    {"TinyToDec", Str(u"1e-100001"), VT_DECIMAL, S_OK, Dec(0, 28)},
    {"TinyByZerosToDec", Str(kTinyByZeros.c_str()), VT_DECIMAL, S_OK, Dec(0, 28)},
    {"TinyToBool", Str(kTinyByZeros.c_str()), VT_BOOL, S_OK, Bool(false)},
    {"HundredToI1", Str(kHundredByZeros.c_str()), VT_I1, S_OK, I1(100)},
    {"HundredToUI8", Str(kHundredByZeros.c_str()), VT_UI8, S_OK, UI8(100)},
    {"HundredToR8", Str(kHundredByZeros.c_str()), VT_R8, S_OK, R8(100.0)},
    {"HundredToCy", Str(kHundredByZeros.c_str()), VT_CY, S_OK, Cy(1000000)},
    {"HundredToDec", Str(kHundredByZeros.c_str()), VT_DECIMAL, S_OK, Dec(100, 0)},
    {"HundredToBool", Str(kHundredByZeros.c_str()), VT_BOOL, S_OK, Bool(true)},
    {"OneToI2", Str(kOneByZeros.c_str()), VT_I2, S_OK, I2(1)},
    {"OneToR4", Str(kOneByZeros.c_str()), VT_R4, S_OK, R4(1.0)},
};

// Runs the same test over the second table. The prefix differs from that of the first table, as it
// must for two sets of rows given to one test class.
INSTANTIATE_TEST_SUITE_P(HugeExponents, Conversions, ::testing::ValuesIn(kHugeExponents), CaseName{});

// What every failure leaves: the destination as it was, its string its own.
TEST(Coercion, AFailureLeavesTheDestinationExactlyAsItWas) {
    ScopedVariant dest(testsupport::MakeStringVariant(u"kept"));
    // A plain copy of the bytes, the string pointer included. It owns nothing and must not be
    // cleared, or the string would be freed twice.
    const VARIANT before = *dest;
    // 1000 is past 127, the most VT_I1 holds.
    const ScopedVariant source(I4(1000).Make());
    EXPECT_EQ(VariantChangeType(dest.get(), source.get(), 0, VT_I1), DISP_E_OVERFLOW);
    // Equal bits mean that the destination still has the same string pointer, not a fresh copy.
    // Reading the text afterwards checks that the string behind the pointer still has its
    // characters.
    EXPECT_TRUE(testsupport::SameBits(*dest, before));
    EXPECT_EQ(TextOf(V_BSTR(dest.get())), u"kept");
}

TEST(Coercion, TheDestinationMayBeTheSource) {
    // One variant goes through three conversions in place: text with blanks to 42, 42 to the text
    // "42", and that text to an unsigned byte. Where a string is the source, its text has to be
    // parsed before the result replaces it; where one is the result, it must not be freed with the
    // old value.
    ScopedVariant var(testsupport::MakeStringVariant(u"  42 "));
    ASSERT_EQ(VariantChangeType(var.get(), var.get(), 0, VT_I2), S_OK);
    EXPECT_EQ(V_VT(var.get()), VT_I2);
    EXPECT_EQ(V_I2(var.get()), 42);
    ASSERT_EQ(VariantChangeType(var.get(), var.get(), 0, VT_BSTR), S_OK);
    EXPECT_EQ(TextOf(V_BSTR(var.get())), u"42");
    const BSTR bstrBefore = V_BSTR(var.get());
    EXPECT_EQ(VariantChangeType(var.get(), var.get(), 0, VT_UI1), S_OK);
    EXPECT_EQ(V_UI1(var.get()), 42) << "the string was read before it was freed";
    static_cast<void>(bstrBefore);
}

TEST(Coercion, AReferenceIsReadThroughAndStaysUnchanged) {
    DOUBLE d = 2.5;
    VARIANT byRef{};
    byRef.vt = VT_BYREF | VT_R8;
    byRef.pdblVal = &d;
    ScopedVariant result;
    ASSERT_EQ(VariantChangeType(result.get(), &byRef, 0, VT_I4), S_OK);
    EXPECT_EQ(V_I4(result.get()), 2);
    // A VT_I4 owns nothing, so inner needs no clearing even though it is held in a bare VARIANT.
    // The variant referring to it is not cleared either, as it does not own what it points to.
    VARIANT inner = I4(7).Make();
    VARIANT toVariant{};
    toVariant.vt = VT_BYREF | VT_VARIANT;
    toVariant.pvarVal = &inner;
    ASSERT_EQ(VariantChangeType(result.get(), &toVariant, 0, VT_BSTR), S_OK);
    EXPECT_EQ(TextOf(V_BSTR(result.get())), u"7");
    EXPECT_EQ(d, 2.5);
    // The tag promises a reference but the pointer is null. The call has to notice this before it
    // reads through it, and reports a bad argument rather than a type mismatch.
    VARIANT nullRef{};
    nullRef.vt = VT_BYREF | VT_I4;
    EXPECT_EQ(VariantChangeType(result.get(), &nullRef, 0, VT_I8), E_INVALIDARG);
}

// A null string is the empty string, read through a reference too: to a
// string it gives an empty one, to a number what the empty text gives.
TEST(Coercion, ANullStringReadThroughAReferenceIsTheEmptyString) {
    // Two ways to reach the same null string: byRef points at a null BSTR, and toVariant points at
    // a variant that holds one. Each has its own place where the pointer could be followed by
    // mistake.
    BSTR bstrNull = nullptr;
    VARIANT byRef{};
    byRef.vt = VT_BYREF | VT_BSTR;
    byRef.pbstrVal = &bstrNull;
    VARIANT held{};
    held.vt = VT_BSTR;
    held.bstrVal = nullptr;
    VARIANT toVariant{};
    toVariant.vt = VT_BYREF | VT_VARIANT;
    toVariant.pvarVal = &held;
    for (VARIANT* pSource : {&byRef, &toVariant}) {
        ScopedVariant text;
        ASSERT_EQ(VariantChangeType(text.get(), pSource, 0, VT_BSTR), S_OK) << pSource->vt;
        EXPECT_EQ(V_VT(text.get()), VT_BSTR);
        // SysStringLen is 0 for a null pointer as well as for an empty string, so this checks the
        // length and does not tell which of the two was returned.
        EXPECT_EQ(SysStringLen(V_BSTR(text.get())), 0U);
        EXPECT_EQ(TextOf(V_BSTR(text.get())), u"");
        ScopedVariant number;
        // The same status that the conversion table expects for the text "": an empty text is no
        // number, so it is not read as 0.
        EXPECT_EQ(VariantChangeType(number.get(), pSource, 0, VT_I4), DISP_E_TYPEMISMATCH) << pSource->vt;
    }
}

// A decimal held by a variant (the variant's tag in its first two bytes,
// wReserved) and a VT_BYREF | VT_DECIMAL reference to it.
struct DecimalAndReference {
    VARIANT value{};
    VARIANT reference{};

    explicit DecimalAndReference(LONG l) {
        // The decimal is written first and the tag after it, because both use the same first two
        // bytes; in the other order the tag would depend on what the call does with wReserved.
        EXPECT_EQ(VarDecFromI4(l, &V_DECIMAL(&value)), S_OK);
        V_VT(&value) = VT_DECIMAL;
        reference.vt = VT_BYREF | VT_DECIMAL;
        reference.pdecVal = &V_DECIMAL(&value);
    }
    // The reference points into the value member of the same object. A copied or moved object
    // would refer to the decimal of the one it came from, and dangle once that was destroyed, so
    // both are ruled out.
    DecimalAndReference(const DecimalAndReference&) = delete;
    DecimalAndReference& operator=(const DecimalAndReference&) = delete;
    DecimalAndReference(DecimalAndReference&&) = delete;
    DecimalAndReference& operator=(DecimalAndReference&&) = delete;
    ~DecimalAndReference() = default;
};

// A decimal held by a variant carries the variant's tag in its first two
// bytes (wReserved). Read through a reference to it, it converts to every
// type as the variant does by value, and as the copy VariantCopyInd makes.
TEST(Coercion, ADecimalInAVariantReadThroughAReferenceIsItsValue) {
    DecimalAndReference fiveAndReference(5);
    VARIANT& five = fiveAndReference.value;
    VARIANT& byRef = fiveAndReference.reference;
    ScopedVariant result;
    ASSERT_EQ(VariantChangeType(result.get(), &byRef, 0, VT_I4), S_OK);
    EXPECT_EQ(V_VT(result.get()), VT_I4);
    EXPECT_EQ(V_I4(result.get()), 5);
    // The tag lies inside the decimal that the reference names. An implementation that cleared
    // wReserved in place to get a plain decimal would destroy the tag of the caller's variant, and
    // this would catch it.
    EXPECT_EQ(V_DECIMAL(&five).wReserved, VT_DECIMAL) << "the reference is read, not changed";

    const VARTYPE targets[] = {VT_EMPTY, VT_I1,  VT_UI1, VT_I2, VT_UI2, VT_I4,   VT_UI4,  VT_INT,  VT_UINT,
                               VT_I8,    VT_UI8, VT_R4,  VT_R8, VT_CY,  VT_DATE, VT_BOOL, VT_BSTR, VT_DECIMAL};
    // The values are 5, -2.5, 123.45, 10^-28, a zero at scale 3 and the largest 64-bit magnitude.
    // Between them they reach rounding, an unsigned target given a negative number, and overflow,
    // so equal failures are compared as well as equal results.
    const Val decimals[] = {Dec(5, 0), Dec(25, 1, true), Dec(12345, 2), Dec(1, 28), Dec(0, 3), Dec(UINT64_MAX, 0)};
    for (const Val& decimal : decimals) {
        ScopedVariant held(decimal.Make());
        // Makes sure that the case is the intended one: a decimal whose first two bytes are not
        // zero.
        ASSERT_EQ(V_DECIMAL(held.get()).wReserved, VT_DECIMAL);
        VARIANT ref{};
        ref.vt = VT_BYREF | VT_DECIMAL;
        ref.pdecVal = &V_DECIMAL(held.get());
        ScopedVariant copied;
        // The copy made through the reference is the third route. It is made once for each decimal
        // and then converted to every target.
        ASSERT_EQ(VariantCopyInd(copied.get(), &ref), S_OK);
        for (const VARTYPE to : targets) {
            ScopedVariant expected;
            ScopedVariant actual;
            ScopedVariant fromCopy;
            // The conversion by value sets the standard: its status is what the other two must
            // return, and its result what they must give when it succeeds.
            const HRESULT hr = VariantChangeType(expected.get(), held.get(), 0, to);
            EXPECT_EQ(VariantChangeType(actual.get(), &ref, 0, to), hr) << decimal.i << " to vt " << to;
            EXPECT_EQ(VariantChangeType(fromCopy.get(), copied.get(), 0, to), hr) << decimal.i << " to vt " << to;
            if (hr == S_OK) {
                EXPECT_TRUE(testsupport::SameVariant(*actual, *expected)) << decimal.i << " to vt " << to;
                EXPECT_TRUE(testsupport::SameVariant(*fromCopy, *expected)) << decimal.i << " to vt " << to;
            }
        }
    }
}

// Between two plain types a call gives what the same value read through a
// reference gives, bit for bit, into a destination whose bytes were all
// set (a decimal, which holds nothing to release); a failure leaves it.
TEST(Coercion, APlainValueChangesAsItDoesReadThroughAReference) {
    const VARTYPE plain[] = {VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4,  VT_INT,  VT_UINT,
                             VT_I8, VT_UI8, VT_R4, VT_R8,  VT_CY, VT_DATE, VT_BOOL, VT_ERROR};
    const VARTYPE targets[] = {VT_EMPTY, VT_NULL, VT_I1,  VT_UI1, VT_I2, VT_UI2, VT_I4,   VT_UI4,  VT_INT,
                               VT_UINT,  VT_I8,   VT_UI8, VT_R4,  VT_R8, VT_CY,  VT_DATE, VT_BOOL, VT_ERROR};
    // Bits at offset 8: small numbers, all ones (-1, a NaN), 0.5, 2.5, the
    // largest double, and 10000.
    const std::uint64_t bits[] = {
        0, 1, 0xFF, ~std::uint64_t{0}, 0x3FE0000000000000, 0x4004000000000000, 0x7FEFFFFFFFFFFFFF, 0x40C3880000000000};
    long cWrong = 0;
    for (const VARTYPE from : plain) {
        for (const std::uint64_t value : bits) {
            VARIANT source{};
            source.vt = from;
            // The same eight bytes are read as each source type in turn, and a narrow type sees
            // just the low ones. 0x4004000000000000 is 2.5 as a VT_R8 but 0 as a VT_I4, and a
            // value with all bits set is -1, 255 or a NaN depending on the tag.
            source.ullVal = value;
            // A separate copy of the bits for the reference to point at, eight bytes wide so that
            // it is large enough for each of the types tried.
            std::uint64_t referenced = value;
            VARIANT byRef{};
            byRef.vt = static_cast<VARTYPE>(VT_BYREF | from);
            byRef.byref = &referenced;
            for (const VARTYPE to : targets) {
                VARIANT dest;
                // Every byte is set so that a byte the call should have written, but did not,
                // shows up against the expected variant, which started out zeroed. The decimal tag
                // makes the old content something that can be dropped without a release.
                std::memset(&dest, 0xFF, sizeof dest);
                dest.vt = VT_DECIMAL;
                const VARIANT before = dest;
                VARIANT expected{};
                const HRESULT hr = VariantChangeType(&dest, &source, 0, to);
                const HRESULT hrExpected = VariantChangeType(&expected, &byRef, 0, to);
                // On success the whole variant is compared, bytes beside the value included. On
                // failure the destination must equal the copy taken before the call.
                const bool fSame = hr == hrExpected && testsupport::SameBits(dest, hr == S_OK ? expected : before);
                // There are 16 source types, 8 bit patterns and 18 targets, 2304 cases in all.
                // Each wrong one is counted but just the first five are described, so that one
                // broken rule does not flood the output; the count is checked at the end.
                if (!fSame && ++cWrong <= 5) {
                    ADD_FAILURE() << "vt " << from << " bits " << std::hex << value << " to vt " << std::dec << to
                                  << ": " << std::hex << hr << " against " << hrExpected;
                }
            }
        }
    }
    EXPECT_EQ(cWrong, 0);
}

TEST(Coercion, TheSameTypeCopiesDeeply) {
    const ScopedVariant source(testsupport::MakeStringVariant(u"text"));
    ScopedVariant result;
    ASSERT_EQ(VariantChangeType(result.get(), source.get(), 0, VT_BSTR), S_OK);
    // Asking for the type the value already has must still give a string of its own. With a shared
    // pointer the two ScopedVariant objects would free the same string.
    EXPECT_NE(V_BSTR(result.get()), V_BSTR(source.get()));
    EXPECT_EQ(TextOf(V_BSTR(result.get())), u"text");
}

struct RefusedCall {
    const char* name;
    // The tag is all that is set in the source, apart from the array pointer for array types. An
    // object source therefore has a null pointer, and has to be refused by its type.
    VARTYPE from;
    VARTYPE to;
    USHORT wFlags;
    HRESULT hr;
};

// The status depends on what is wrong: an array on either side is a type mismatch, a type that
// cannot be converted is a bad variant type, and a flag that is not accepted is a bad argument.
// The flag rows use VT_I4 to VT_BSTR, a pair that converts without the flag, so the flag alone
// causes the refusal.
const RefusedCall kRefusedCalls[] = {
    {"ArraySource", VT_ARRAY | VT_I4, VT_I4, 0, DISP_E_TYPEMISMATCH},
    {"ArrayTarget", VT_I4, VT_ARRAY | VT_I4, 0, DISP_E_TYPEMISMATCH},
    {"ObjectTarget", VT_I4, VT_DISPATCH, 0, DISP_E_BADVARTYPE},
    {"RecordTarget", VT_I4, VT_RECORD, 0, DISP_E_BADVARTYPE},
    {"ReferenceTarget", VT_I4, VT_BYREF | VT_I4, 0, DISP_E_BADVARTYPE},
    {"VariantTarget", VT_I4, VT_VARIANT, 0, DISP_E_BADVARTYPE},
    {"UnknownSource", VT_UNKNOWN, VT_I4, 0, DISP_E_BADVARTYPE},
    {"HijriCalendar", VT_I4, VT_BSTR, VARIANT_CALENDAR_HIJRI, E_INVALIDARG},
    {"ThaiCalendar", VT_I4, VT_BSTR, VARIANT_CALENDAR_THAI, E_INVALIDARG},
    {"UnknownFlag", VT_I4, VT_BSTR, 0x100, E_INVALIDARG},
};

class RefusedCalls : public ::testing::TestWithParam<RefusedCall> {};

TEST_P(RefusedCalls, GiveTheirStatusAndLeaveTheDestination) {
    const RefusedCall& test = GetParam();
    // Created for each row, though just the array source uses it. The source borrows the pointer
    // and is not cleared; psa alone frees the array.
    testsupport::SafeArrayPtr psa(SafeArrayCreateVector(VT_I4, 0, 1));
    VARIANT source{};
    source.vt = test.from;
    if ((test.from & VT_ARRAY) != 0) {
        source.parray = psa.get();
    }
    // Starts as the number 9, so that a call which cleared or overwrote the destination before
    // refusing would be seen.
    ScopedVariant dest(I4(9).Make());
    EXPECT_EQ(VariantChangeType(dest.get(), &source, test.wFlags, test.to), test.hr);
    EXPECT_EQ(V_VT(dest.get()), VT_I4);
    EXPECT_EQ(V_I4(dest.get()), 9);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedCalls, ::testing::ValuesIn(kRefusedCalls), CaseName{});

// A float becomes the decimal its text shows, seven significant digits, as
// a double becomes the one its fifteen show.
TEST(Coercion, AFloatBecomesTheDecimalItsTextShows) {
    // 16777216 has eight digits, so at seven significant ones it becomes 16777220, in the text and
    // in the decimal alike. The other values cover repeating fractions and both small and large
    // exponents.
    for (const float f : {0.1F, 1.0F / 3.0F, 16777216.0F, -2.5e-5F, 3.4e-10F, 123456.7F, 1e20F}) {
        DECIMAL fromFloat{};
        ASSERT_EQ(VarDecFromR4(f, &fromFloat), S_OK) << f;
        BSTR bstrText = nullptr;
        ASSERT_EQ(VarBstrFromR4(f, LOCALE_INVARIANT, 0, &bstrText), S_OK) << f;
        // Takes over the string at once, so that it is freed even when the assertion after it ends
        // the test early.
        const testsupport::BstrPtr text(bstrText);
        DECIMAL fromText{};
        ASSERT_EQ(VarDecFromStr(text.get(), LOCALE_INVARIANT, 0, &fromText), S_OK) << f;
        EXPECT_EQ(VarDecCmp(&fromFloat, &fromText), VARCMP_EQ) << f;
        // VarDecCmp compares values, so 0.1 and 0.10 would count as equal. The scale is checked
        // separately to show that the digits are the same too.
        EXPECT_EQ(fromFloat.scale, fromText.scale) << f;
    }
}

// An array is no value to convert however it is reached: held, through
// VT_BYREF | VT_ARRAY, or through a reference to a variant that holds it
// either way. An array of a type the layer does not hold is
// DISP_E_BADVARTYPE, through a reference to a variant as held.
TEST(Coercion, AnArrayReachedThroughAnyReferenceIsATypeMismatch) {
    testsupport::SafeArrayPtr psa(SafeArrayCreateVector(VT_I4, 0, 1));
    // A variable of its own, because a VT_BYREF | VT_ARRAY variant holds the address of a pointer
    // to the array and not the array pointer itself.
    SAFEARRAY* pArray = psa.get();
    VARIANT held{};
    held.vt = VT_ARRAY | VT_I4;
    held.parray = pArray;
    VARIANT byRef{};
    byRef.vt = VT_BYREF | VT_ARRAY | VT_I4;
    byRef.pparray = &pArray;
    VARIANT toHeld{};
    toHeld.vt = VT_BYREF | VT_VARIANT;
    toHeld.pvarVal = &held;
    VARIANT toByRef{};
    toByRef.vt = VT_BYREF | VT_VARIANT;
    toByRef.pvarVal = &byRef;
    VARIANT unknown{};
    // The array behind this tag really holds longs; the element type named in the tag decides the
    // status, so it comes out as a bad variant type and not as a mismatch.
    unknown.vt = VT_ARRAY | VT_DISPATCH;
    unknown.parray = pArray;
    VARIANT toUnknown{};
    toUnknown.vt = VT_BYREF | VT_VARIANT;
    toUnknown.pvarVal = &unknown;
    struct Source {
        const char* name;
        VARIANT* pvar;
        HRESULT hr;
    };
    const Source sources[] = {
        {"Held", &held, DISP_E_TYPEMISMATCH},
        {"ByReference", &byRef, DISP_E_TYPEMISMATCH},
        {"ToAVariantHoldingIt", &toHeld, DISP_E_TYPEMISMATCH},
        {"ToAVariantReferringToIt", &toByRef, DISP_E_TYPEMISMATCH},
        {"OfObjects", &unknown, DISP_E_BADVARTYPE},
        {"ToAVariantHoldingOneOfObjects", &toUnknown, DISP_E_BADVARTYPE},
    };
    for (const Source& source : sources) {
        // VT_EMPTY is among the targets because a number and even a null convert to it. An array
        // must be refused there too, so the source has to be examined before the target is acted
        // on.
        for (const VARTYPE to : {VT_BSTR, VT_I4, VT_R8, VT_DECIMAL, VT_BOOL, VT_EMPTY}) {
            ScopedVariant dest(I4(9).Make());
            EXPECT_EQ(VariantChangeType(dest.get(), source.pvar, 0, to), source.hr) << source.name << " to vt " << to;
            EXPECT_EQ(V_VT(dest.get()), VT_I4);
            EXPECT_EQ(V_I4(dest.get()), 9);
        }
    }
}

TEST(Coercion, NullPointersAreRefused) {
    ScopedVariant var(I4(1).Make());
    EXPECT_EQ(VariantChangeType(nullptr, var.get(), 0, VT_I2), E_INVALIDARG);
    EXPECT_EQ(VariantChangeType(var.get(), nullptr, 0, VT_I2), E_INVALIDARG);
    EXPECT_EQ(VariantChangeTypeEx(var.get(), nullptr, LOCALE_USER_DEFAULT, 0, VT_I2), E_INVALIDARG);
}

TEST(Coercion, EveryLocaleIsTheInvariantOne) {
    const ScopedVariant source(testsupport::MakeStringVariant(u"1,234.5"));
    // In each locale the comma has to group digits and the point to begin the fraction, so
    // "1,234.5" is 1234.5. The last entry is wrapped in LCID{} so that all entries of the list
    // have one type.
    for (const LCID lcid : {LOCALE_INVARIANT, LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT, LCID{0x0407}}) {
        ScopedVariant result;
        ASSERT_EQ(VariantChangeTypeEx(result.get(), source.get(), lcid, 0, VT_R8), S_OK) << lcid;
        EXPECT_EQ(V_R8(result.get()), 1234.5) << lcid;
    }
}

// Converted to another type and back, a value the other type holds exactly
// comes back unchanged.
TEST(Coercion, AValueTakenToATypeThatHoldsItAndBackIsUnchanged) {
    struct Range {
        // For each type the lowest and highest whole numbers to try. The currency row counts whole
        // units, not ten-thousandths: INT64_MAX / 10000 is 922337203685477, the most that fits.
        VARTYPE vt;
        std::int64_t lo;
        std::int64_t hi;
    };
    const Range ranges[] = {{VT_I1, INT8_MIN, INT8_MAX},   {VT_UI1, 0, UINT8_MAX},
                            {VT_I2, INT16_MIN, INT16_MAX}, {VT_UI2, 0, UINT16_MAX},
                            {VT_I4, INT32_MIN, INT32_MAX}, {VT_INT, INT32_MIN, INT32_MAX},
                            {VT_UI4, 0, UINT32_MAX},       {VT_UINT, 0, UINT32_MAX},
                            {VT_I8, INT64_MIN, INT64_MAX}, {VT_CY, -922337203685477, 922337203685477}};
    const VARTYPE through[] = {VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_INT,  VT_UI4,  VT_UINT,
                               VT_I8, VT_UI8, VT_R4, VT_R8,  VT_CY, VT_BSTR, VT_DATE, VT_DECIMAL};
    // A fixed seed repeats the same values on every run, so a failure can be reproduced.
    std::mt19937_64 random(20261220);
    long cWrong = 0;
    for (const Range& from : ranges) {
        for (int k = 0; k < 400; ++k) {
            std::uniform_int_distribution<std::int64_t> pick(from.lo, from.hi);
            // The first two rounds take the ends of the range, which random picks would hardly
            // ever hit; the other 398 are drawn from between them.
            const std::int64_t n = k < 2 ? (k == 0 ? from.lo : from.hi) : pick(random);
            // The currency row starts from a VT_I8 within the currency range. It therefore adds
            // large whole numbers that a currency can hold, which the row for the full VT_I8 range
            // would seldom pick.
            const ScopedVariant original(Val{from.vt == VT_CY ? VT_I8 : from.vt, n}.Make());
            for (const VARTYPE vt : through) {
                ScopedVariant there;
                ScopedVariant back;
                if (VariantChangeType(there.get(), original.get(), 0, vt) != S_OK) {
                    continue;  // not held there: overflow is the other table's business
                }
                // A float holds each whole number up to 2^24, or 16777216, and a double up to
                // 2^53. Beyond these the conversion succeeds but may round, so the value coming
                // back could differ without an error, and such pairs are skipped.
                const bool fExact = vt != VT_R4 || (n >= -(1 << 24) && n <= (1 << 24));
                if (!fExact || (vt == VT_R8 && (n > (std::int64_t{1} << 53) || n < -(std::int64_t{1} << 53)))) {
                    continue;
                }
                // The way back goes to the type the original has, so that tag and value can be
                // compared in one step. A failure on the way back counts as wrong, since the value
                // is known to fit.
                if (VariantChangeType(back.get(), there.get(), 0, V_VT(original.get())) != S_OK ||
                    !testsupport::SameVariant(*back, *original)) {
                    if (++cWrong <= 5) {
                        ADD_FAILURE() << n << " from vt " << from.vt << " through vt " << vt;
                    }
                }
            }
        }
    }
    EXPECT_EQ(cWrong, 0);
}

TEST(Coercion, ADoubleTakenToTextAndBackKeepsItsFifteenDigits) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-300, 300);
    for (int k = 0; k < 2000; ++k) {
        // The exponent stays within 300 either way, so that the product is a normal, finite double
        // and the text can be read back without overflow. The sign alternates from one round to
        // the next.
        const double d = mantissa(random) * std::pow(10.0, exponent(random)) * (k % 2 == 0 ? 1 : -1);
        const ScopedVariant original(R8(d).Make());
        ScopedVariant text;
        ScopedVariant back;
        ASSERT_EQ(VariantChangeType(text.get(), original.get(), 0, VT_BSTR), S_OK);
        ASSERT_EQ(VariantChangeType(back.get(), text.get(), 0, VT_R8), S_OK) << TextOf(V_BSTR(text.get())).size();
        // The quotient is compared because the values span some 600 powers of ten, where no fixed
        // difference would do. Rounding to fifteen significant digits changes a value by at most 5
        // parts in 10^15, which lies within the 1e-14 allowed.
        EXPECT_NEAR(V_R8(back.get()) / d, 1.0, 1e-14) << d;
    }
}

// A number's text reads to the double the C++ library reads, bit for bit,
// from a string and from a typed call's text alike: random digits with a
// point and an exponent anywhere, and the texts at the edges of the short
// form the layer reads at once (2^53, 10^22, nineteen digits, no digit on
// one side of the point).
TEST(Coercion, ANumberTextReadsAsTheLibraryReadsIt) {
    // 9007199254740993 is 2^53 + 1, which no double holds; it lies halfway between two and reads
    // as the even one, 9007199254740992. Its neighbours in the list test the same kind of edge for
    // the power of ten and for the number of digits, and the last two are the ends of the range of
    // a double.
    std::vector<std::string> texts = {"9007199254740992",
                                      "9007199254740993",
                                      "9007199254740992e22",
                                      "1e22",
                                      "1e23",
                                      "1234567890123456789",
                                      "12345678901234567890",
                                      "0.0000000000000000001",
                                      "5.",
                                      ".5",
                                      "-0",
                                      "1e-22",
                                      "1e-23",
                                      "4.9e-324",
                                      "1.7976931348623157e308"};
    std::mt19937_64 random(20261220);
    std::uniform_int_distribution<int> digitCount(1, 21);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> exponent(-40, 40);
    for (int k = 0; k < 4000; ++k) {
        std::string text = k % 3 == 0 ? "-" : "";
        const int cDigits = digitCount(random);
        // The point may fall before any digit, so a text can begin with it. When point equals
        // cDigits the loop does not reach it and the text has no point: with three digits, 0 gives
        // ".123", 1 gives "1.23" and 3 gives "123".
        const int point = std::uniform_int_distribution<int>(0, cDigits)(random);
        for (int i = 0; i < cDigits; ++i) {
            text += i == point ? "." : "";
            text += static_cast<char>('0' + digit(random));
        }
        // Every second text gets an exponent and every third a minus sign, so all four
        // combinations occur.
        if (k % 2 == 0) {
            text += "e" + std::to_string(exponent(random));
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        double expected = 0.0;
        // std::from_chars takes a minus sign but no plus sign, blanks or digit grouping. The texts
        // made here keep to that form, so both readers are given something they accept.
        std::from_chars(text.data(), text.data() + text.size(), expected);
        // The texts are plain ASCII, so widening each character by itself gives the right UTF-16.
        const std::u16string wide(text.begin(), text.end());
        DOUBLE typed = 0.0;
        ASSERT_EQ(VarR8FromStr(wide.c_str(), LOCALE_INVARIANT, 0, &typed), S_OK) << text;
        const ScopedVariant source(testsupport::MakeStringVariant(wide));
        ScopedVariant read;
        ASSERT_EQ(VariantChangeType(read.get(), source.get(), 0, VT_R8), S_OK) << text;
        // Comparing bits and not values makes -0 differ from 0, so the text "-0" has to keep its
        // sign, and no difference in the last place is let through.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(typed), std::bit_cast<std::uint64_t>(expected)) << text;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(V_R8(read.get())), std::bit_cast<std::uint64_t>(expected)) << text;
    }
}
struct Comparison {
    const char* name;
    Val left;
    Val right;
    // Either an order (VARCMP_LT, VARCMP_EQ, VARCMP_GT or VARCMP_NULL) or an error status, since
    // VarCmp returns both through the same HRESULT.
    HRESULT expected;
    ULONG dwFlags = 0;
};

// Defined ahead of the table because the rows copy its value when the table is initialized.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Numbers compare by value whatever their types: 15000 currency units, the decimal 15 at scale 1
// and the double 1.5 are equal. A NaN is given a place, above 1e300 and equal to itself, where the
// C++ operators would say false. A string ranks above a number without being parsed, so "1" is
// greater than 2. Strings go by code point, which puts "a" (0x61) after "B" (0x42) unless case is
// ignored.
const Comparison kComparisons[] = {
    {"IntegerAndDouble", I4(1), R8(1.0), VARCMP_EQ},
    {"IntegerBelowDouble", I4(2), R8(2.5), VARCMP_LT},
    {"UnsignedAboveNegative", UI8(UINT64_MAX), I8(-1), VARCMP_GT},
    {"LargestSignedBelowLargestUnsigned", I8(INT64_MAX), UI8(UINT64_MAX), VARCMP_LT},
    {"CurrencyAndDouble", Cy(15000), R8(1.5), VARCMP_EQ},
    {"CurrencyAboveInteger", Cy(15000), I4(1), VARCMP_GT},
    {"DecimalAndCurrency", Dec(15, 1), Cy(15000), VARCMP_EQ},
    {"TinyDecimalAboveZero", Dec(1, 28), I4(0), VARCMP_GT},
    {"NegativeDecimalBelowZero", Dec(1, 28, true), UI1(0), VARCMP_LT},
    {"TrueIsMinusOne", Bool(true), I4(-1), VARCMP_EQ},
    {"EmptyIsZero", Empty(), I4(0), VARCMP_EQ},
    {"EmptyBelowOne", Empty(), R4(1.0), VARCMP_LT},
    {"DateAndDouble", Date(1.5), R8(1.5), VARCMP_EQ},
    {"NaNAboveANumber", R8(kNaN), R8(1e300), VARCMP_GT},
    {"NaNEqualsNaN", R8(kNaN), R8(kNaN), VARCMP_EQ},
    {"EmptyIsTheEmptyString", Empty(), Str(u""), VARCMP_EQ},
    {"EmptyBelowAString", Empty(), Str(u"a"), VARCMP_LT},
    {"StringsByCodePoint", Str(u"a"), Str(u"B"), VARCMP_GT},
    {"StringsIgnoringCase", Str(u"a"), Str(u"B"), VARCMP_LT, NORM_IGNORECASE},
    {"StringAboveANumber", Str(u"1"), I4(2), VARCMP_GT},
    {"NumberBelowAString", I4(2), Str(u"1"), VARCMP_LT},
    {"NullOnTheLeft", Null(), I4(1), VARCMP_NULL},
    {"NullOnTheRight", Str(u"x"), Null(), VARCMP_NULL},
    {"ErrorCodes", Error(5), I4(5), DISP_E_TYPEMISMATCH},
    {"UnknownFlag", I4(1), I4(1), E_INVALIDARG, 0x80},
};

class VariantComparisons : public ::testing::TestWithParam<Comparison> {};

TEST_P(VariantComparisons, OrderByValueAcrossTypes) {
    const Comparison& test = GetParam();
    ScopedVariant left(test.left.Make());
    ScopedVariant right(test.right.Make());
    EXPECT_EQ(VarCmp(left.get(), right.get(), LOCALE_USER_DEFAULT, test.dwFlags), test.expected);
    // A strict order has to turn round when the operands are swapped, so each such row also tests
    // the mirrored pair of types. Equal, null and error rows are not repeated this way.
    if (test.expected == VARCMP_LT || test.expected == VARCMP_GT) {
        const HRESULT reversed = test.expected == VARCMP_LT ? VARCMP_GT : VARCMP_LT;
        EXPECT_EQ(VarCmp(right.get(), left.get(), LOCALE_USER_DEFAULT, test.dwFlags), reversed);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, VariantComparisons, ::testing::ValuesIn(kComparisons), CaseName{});

TEST(VariantComparison, ReferencesAreReadThroughAndArraysAndNullPointersRefused) {
    LONG l = 3;
    VARIANT byRef{};
    byRef.vt = VT_BYREF | VT_I4;
    byRef.plVal = &l;
    // A double, so that the reference to a long is not just read through but also compared across
    // types.
    ScopedVariant three(R8(3.0).Make());
    EXPECT_EQ(VarCmp(&byRef, three.get(), LOCALE_INVARIANT, 0), VARCMP_EQ);
    testsupport::SafeArrayPtr psa(SafeArrayCreateVector(VT_I4, 0, 1));
    VARIANT array{};
    array.vt = VT_ARRAY | VT_I4;
    array.parray = psa.get();
    EXPECT_EQ(VarCmp(&array, three.get(), LOCALE_INVARIANT, 0), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VarCmp(nullptr, three.get(), LOCALE_INVARIANT, 0), E_INVALIDARG);
    // The pointer inside the reference is null. It gives the same status as a null argument, and
    // must be found before the value is read.
    VARIANT nullRef{};
    nullRef.vt = VT_BYREF | VT_R8;
    EXPECT_EQ(VarCmp(&nullRef, three.get(), LOCALE_INVARIANT, 0), E_INVALIDARG);
}

// A decimal held by a variant, its tag in its first two bytes, compares
// through a reference to it as it does by value.
TEST(VariantComparison, ADecimalInAVariantComparesThroughAReference) {
    DecimalAndReference fiveAndReference(5);
    VARIANT& five = fiveAndReference.value;
    VARIANT& byRef = fiveAndReference.reference;
    ScopedVariant fiveI4(I4(5).Make());
    ScopedVariant sixR8(R8(6.0).Make());
    EXPECT_EQ(VarCmp(&five, fiveI4.get(), LOCALE_INVARIANT, 0), VARCMP_EQ);
    EXPECT_EQ(VarCmp(&byRef, fiveI4.get(), LOCALE_INVARIANT, 0), VARCMP_EQ);
    EXPECT_EQ(VarCmp(fiveI4.get(), &byRef, LOCALE_INVARIANT, 0), VARCMP_EQ);
    EXPECT_EQ(VarCmp(&byRef, sixR8.get(), LOCALE_INVARIANT, 0), VARCMP_LT);
    // The same decimal is on both sides, once through the reference and once directly. If its
    // first two bytes, which hold the tag, were taken as part of the number on one side, the two
    // would differ.
    EXPECT_EQ(VarCmp(&byRef, &five, LOCALE_INVARIANT, 0), VARCMP_EQ);
    EXPECT_EQ(VarCmp(&byRef, &byRef, LOCALE_INVARIANT, 0), VARCMP_EQ);
}

}  // namespace
