// SPDX-License-Identifier: MIT
// automation::Variant against the flat calls and forms it wraps: each
// construction gives the VARIANT the V_ accessors would have made, to<T>()
// what VariantChangeType gives (its statuses included), comparisons what
// VarCmp says, and ownership is exact.
#include "automation/variant.hpp"

#include <gtest/gtest.h>

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "automation/automation.h"
#include "automation/testing.h"
#include "com_error_check.h"
#include "table_cases.h"
#include "variant_fixtures.h"

namespace {

using automation::Date;
using automation::Empty;
using automation::ErrorCode;
using automation::Null;
using automation::String;
using automation::Variant;
using automation::testing::Live;
using testsupport::CaseName;
using testsupport::PrintTo;
using testsupport::RaisesComError;
using testsupport::SameVariant;
using testsupport::ScopedVariant;

// The units are ten-thousandths, as CY stores them, so Currency(123456) is the amount 12.3456 and
// Currency(50000) is 5.
CY Currency(LONGLONG units) {
    CY cy{};
    cy.int64 = units;
    return cy;
}

// The value is the mantissa divided by ten to the power of scale, negated on request:
// Decimal(12345, 2, true) is -123.45. The zeroed start leaves Hi32 at 0, so the mantissa is
// limited to 64 bits, and leaves wReserved at 0, the field that overlaps the tag inside a VARIANT.
DECIMAL Decimal(ULONGLONG mantissa, BYTE scale, bool fNegative) {
    DECIMAL dec{};
    dec.Lo64 = mantissa;
    dec.scale = scale;
    dec.sign = fNegative ? DECIMAL_NEG : 0;
    return dec;
}

// A VARIANT made as flat code makes it: VariantInit, the tag, the member.
template <typename Set>
VARIANT Flat(VARTYPE vt, Set set) {
    VARIANT var;
    VariantInit(&var);
    // VariantInit promises only the tag. Clearing the eight-byte member gives the bytes beside a
    // narrower one, such as the single byte of V_I1, a definite value.
    var.llVal = 0;
    set(var);
    // The tag goes in last and from one place, so a set function has only the member to fill.
    // VT_EMPTY and VT_NULL rows pass a function that does nothing.
    var.vt = vt;
    return var;
}

// Holds factories, not finished values, so a row's string is allocated inside the test that uses
// it. Strings kept in the table itself would stay live past their test, while other tests here
// compare Live().strings with exact counts.
struct MakeCase {
    const char* name;
    std::function<Variant()> make;
    std::function<VARIANT()> flat;
};

class VariantMade : public ::testing::TestWithParam<MakeCase> {};

// The two sides are built independently, one by a Variant constructor and one by flat code, and
// compared as whole VARIANTs. The second check covers type(), which the first does not go through.
TEST_P(VariantMade, IsTheVariantTheFlatFormsMake) {
    const Variant made = GetParam().make();
    const ScopedVariant expected(GetParam().flat());
    EXPECT_TRUE(SameVariant(*made.get(), *expected));
    EXPECT_EQ(made.type(), (*expected).vt);
}

// Rows pin the constructor overloads as much as the values. long and long long are separate C++
// types that must both give VT_I8, and true must be stored as VARIANT_TRUE, which is -1 and not 1.
// The UTF-8 rows expect UTF-16 text: the two bytes C3 B3 become the one unit U+00F3.
INSTANTIATE_TEST_SUITE_P(
    Table, VariantMade,
    ::testing::Values(
        MakeCase{"Empty", [] { return Variant(); }, [] { return Flat(VT_EMPTY, [](VARIANT&) {}); }},
        MakeCase{"EmptyTag", [] { return Variant(Empty{}); }, [] { return Flat(VT_EMPTY, [](VARIANT&) {}); }},
        MakeCase{"Null", [] { return Variant(Null{}); }, [] { return Flat(VT_NULL, [](VARIANT&) {}); }},
        MakeCase{"I1", [] { return Variant(std::int8_t{-5}); },
                 [] { return Flat(VT_I1, [](VARIANT& v) { V_I1(&v) = -5; }); }},
        MakeCase{"UI1", [] { return Variant(std::uint8_t{250}); },
                 [] { return Flat(VT_UI1, [](VARIANT& v) { V_UI1(&v) = 250; }); }},
        MakeCase{"I2", [] { return Variant(std::int16_t{-30000}); },
                 [] { return Flat(VT_I2, [](VARIANT& v) { V_I2(&v) = -30000; }); }},
        MakeCase{"UI2", [] { return Variant(std::uint16_t{60000}); },
                 [] { return Flat(VT_UI2, [](VARIANT& v) { V_UI2(&v) = 60000; }); }},
        MakeCase{"I4", [] { return Variant(22); }, [] { return Flat(VT_I4, [](VARIANT& v) { V_I4(&v) = 22; }); }},
        MakeCase{"UI4", [] { return Variant(4000000000U); },
                 [] { return Flat(VT_UI4, [](VARIANT& v) { V_UI4(&v) = 4000000000U; }); }},
        MakeCase{"I8Long", [] { return Variant(-(1L << 40)); },
                 [] { return Flat(VT_I8, [](VARIANT& v) { V_I8(&v) = -(1LL << 40); }); }},
        MakeCase{"I8LongLong", [] { return Variant(-(1LL << 40)); },
                 [] { return Flat(VT_I8, [](VARIANT& v) { V_I8(&v) = -(1LL << 40); }); }},
        MakeCase{"UI8", [] { return Variant(std::numeric_limits<std::uint64_t>::max()); },
                 [] { return Flat(VT_UI8, [](VARIANT& v) { V_UI8(&v) = ~0ULL; }); }},
        MakeCase{"R4", [] { return Variant(1.5F); }, [] { return Flat(VT_R4, [](VARIANT& v) { V_R4(&v) = 1.5F; }); }},
        MakeCase{"R8", [] { return Variant(-2.25); }, [] { return Flat(VT_R8, [](VARIANT& v) { V_R8(&v) = -2.25; }); }},
        MakeCase{"BoolTrue", [] { return Variant(true); },
                 [] { return Flat(VT_BOOL, [](VARIANT& v) { V_BOOL(&v) = VARIANT_TRUE; }); }},
        MakeCase{"BoolFalse", [] { return Variant(false); },
                 [] { return Flat(VT_BOOL, [](VARIANT& v) { V_BOOL(&v) = VARIANT_FALSE; }); }},
        MakeCase{"Currency", [] { return Variant(Currency(123456)); },
                 [] { return Flat(VT_CY, [](VARIANT& v) { V_CY(&v).int64 = 123456; }); }},
        MakeCase{"Date", [] { return Variant(Date{45000.5}); },
                 [] { return Flat(VT_DATE, [](VARIANT& v) { V_DATE(&v) = 45000.5; }); }},
        MakeCase{"Error", [] { return Variant(ErrorCode{DISP_E_OVERFLOW}); },
                 [] { return Flat(VT_ERROR, [](VARIANT& v) { V_ERROR(&v) = DISP_E_OVERFLOW; }); }},
        MakeCase{"Decimal", [] { return Variant(Decimal(12345, 2, true)); },
                 [] {
                     VARIANT v;
                     VariantInit(&v);
                     V_DECIMAL(&v) = Decimal(12345, 2, true);
                     // The tag must follow the decimal. A DECIMAL covers the whole VARIANT and its
                     // wReserved lies over vt, so assigning it writes 0 there; in the other order
                     // the variant would end up as VT_EMPTY.
                     v.vt = VT_DECIMAL;
                     return v;
                 }},
        MakeCase{"Utf16", [] { return Variant(std::u16string_view(u"Toronto")); },
                 [] { return testsupport::MakeStringVariant(u"Toronto"); }},
        MakeCase{"Utf8", [] { return Variant("Krak\xC3\xB3w"); },
                 [] { return testsupport::MakeStringVariant(u"Krak\u00F3w"); }},
        MakeCase{"Utf8String", [] { return Variant(std::string("caf\xC3\xA9")); },
                 [] { return testsupport::MakeStringVariant(u"caf\u00E9"); }},
        MakeCase{"String", [] { return Variant(String(u"Ondra")); },
                 [] { return testsupport::MakeStringVariant(u"Ondra"); }}),
    CaseName{});

// A Date is not a double, and a bool not an integer.
static_assert(automation::vartype_of<Date> == VT_DATE && automation::vartype_of<double> == VT_R8);
// unsigned char stands for the 8-bit unsigned integer, and bool must not fall in with it although
// it is an integral type too.
static_assert(automation::vartype_of<bool> == VT_BOOL && automation::vartype_of<unsigned char> == VT_UI1);
// char is a type distinct from both signed char and unsigned char, so it needs an answer of its
// own; VT_ILLEGAL marks it as having no variant type.
static_assert(automation::vartype_of<char> == VT_ILLEGAL, "a char is text, not a number");

// A row states no expected result, since the flat call supplies it. The target must be one of the
// cases in ConvertedThroughTheClass.
struct ChangeCase {
    const char* name;
    std::function<Variant()> source;
    VARTYPE target;
};

// Converts through the class, as the target's C++ type, and back into a
// VARIANT to compare with the flat call's result; the status either way.
HRESULT ConvertedThroughTheClass(const Variant& source, VARTYPE target, ScopedVariant& result) {
    // The try block spans the conversion and the wrapping of its result, so a _com_error from
    // either becomes the returned status. Other exceptions pass through and fail the test.
    try {
        // In each case to<T>() yields a plain C++ value, the Variant constructor picks the tag
        // from that value's type, and detach() hands the VARIANT over so that only the result owns
        // it. The assignment overwrites without clearing, so the result must come in empty. When
        // to<T>() throws, the assignment is not reached and the result stays empty.
        switch (target) {
            case VT_I1:
                *result = Variant(source.to<std::int8_t>()).detach();
                break;
            case VT_UI1:
                *result = Variant(source.to<std::uint8_t>()).detach();
                break;
            case VT_I2:
                *result = Variant(source.to<std::int16_t>()).detach();
                break;
            case VT_I4:
                *result = Variant(source.to<std::int32_t>()).detach();
                break;
            case VT_UI8:
                *result = Variant(source.to<std::uint64_t>()).detach();
                break;
            case VT_R4:
                *result = Variant(source.to<float>()).detach();
                break;
            case VT_R8:
                *result = Variant(source.to<double>()).detach();
                break;
            case VT_BOOL:
                *result = Variant(source.to<bool>()).detach();
                break;
            case VT_CY:
                *result = Variant(source.to<CY>()).detach();
                break;
            // Date and not double: the value would be the same, but a double would be wrapped as
            // VT_R8 and differ from the VT_DATE of the flat call.
            case VT_DATE:
                *result = Variant(source.to<Date>()).detach();
                break;
            case VT_DECIMAL:
                *result = Variant(source.to<DECIMAL>()).detach();
                break;
            case VT_BSTR:
                *result = Variant(source.to<String>()).detach();
                break;
            default:
                // A row with a new target needs a case above. Without one the result stays empty
                // and S_OK is returned, so this explicit failure is what names the cause.
                ADD_FAILURE() << "no C++ type for target " << target;
        }
    } catch (const _com_error& error) {
        return error.Error();
    }
    return S_OK;
}

class VariantConverted : public ::testing::TestWithParam<ChangeCase> {};

// The statuses must agree for every row, but values are compared only when the flat call
// succeeded, because a failed conversion has no result to compare.
TEST_P(VariantConverted, IsWhatVariantChangeTypeGives) {
    const Variant source = GetParam().source();
    ScopedVariant flat;
    const HRESULT hrFlat = VariantChangeType(flat.get(), source.get(), 0, GetParam().target);
    ScopedVariant ours;
    const HRESULT hrOurs = ConvertedThroughTheClass(source, GetParam().target, ours);
    EXPECT_EQ(hrOurs, hrFlat);
    if (SUCCEEDED(hrFlat)) {
        EXPECT_TRUE(SameVariant(*ours, *flat));
    }
}

// The rows cover exact, rounded and refused conversions. 2.5 lies halfway between two integers, so
// it shows the rounding rule; 300 is above the 255 a VT_UI1 can hold; "12.3456" uses all four
// decimals of a currency. The text 2023-03-15 12:00:00 is the same moment as Date{45000.5},
// counted in days from 1899-12-30 with noon as the half.
INSTANTIATE_TEST_SUITE_P(
    Table, VariantConverted,
    ::testing::Values(ChangeCase{"IntToDouble", [] { return Variant(22); }, VT_R8},
                      ChangeCase{"IntToText", [] { return Variant(-22); }, VT_BSTR},
                      ChangeCase{"DoubleToIntRounds", [] { return Variant(2.5); }, VT_I4},
                      ChangeCase{"DoubleToTextExact", [] { return Variant(0.1); }, VT_BSTR},
                      ChangeCase{"TextToDouble", [] { return Variant("1.25"); }, VT_R8},
                      ChangeCase{"TextToCurrency", [] { return Variant("12.3456"); }, VT_CY},
                      ChangeCase{"TextToDecimal", [] { return Variant("-0.000123"); }, VT_DECIMAL},
                      ChangeCase{"TextToDate", [] { return Variant("2023-03-15 12:00:00"); }, VT_DATE},
                      ChangeCase{"BoolToText", [] { return Variant(true); }, VT_BSTR},
                      ChangeCase{"DateToText", [] { return Variant(Date{45000.5}); }, VT_BSTR},
                      ChangeCase{"EmptyToInt", [] { return Variant(); }, VT_I4},
                      ChangeCase{"IntToBool", [] { return Variant(7); }, VT_BOOL},
                      ChangeCase{"Overflow", [] { return Variant(300); }, VT_UI1},
                      ChangeCase{"NegativeToUnsigned", [] { return Variant(-1); }, VT_UI8},
                      ChangeCase{"NotANumber", [] { return Variant("abc"); }, VT_I2},
                      ChangeCase{"NullMismatch", [] { return Variant(Null{}); }, VT_R4},
                      ChangeCase{"ErrorMismatch", [] { return Variant(ErrorCode{E_FAIL}); }, VT_I1}),
    CaseName{});

TEST(Variant, ToUtf8IsTheTextOfTheConversion) {
    EXPECT_EQ(Variant(22).to<std::string>(), "22");
    // The flag has to reach the underlying conversion: without it a true VT_BOOL converts to the
    // text "-1".
    EXPECT_EQ(Variant(true).to<std::string>(VARIANT_ALPHABOOL), "True");
    EXPECT_EQ(Variant(u"\u00E9").to<std::string>(), "\xC3\xA9");
    EXPECT_TRUE(RaisesComError([] { (void)Variant(Null{}).to<std::string>(); }, DISP_E_TYPEMISMATCH));
    // The source already is an int, so the error can only come from the flags: they are checked
    // even when the type need not change.
    EXPECT_TRUE(RaisesComError([] { (void)Variant(1).to<int>(0x4000); }, E_INVALIDARG)) << "refused flags";
}

// get<T>() never converts, unlike to<T>(): the tag must be the one T maps to, and anything else
// raises DISP_E_TYPEMISMATCH. That holds even for uint32_t against int32_t, where the width is
// equal and 22 would fit.
TEST(Variant, GetIsExactAndIsSaysWhich) {
    const Variant number = 22;
    EXPECT_TRUE(number.is<std::int32_t>());
    EXPECT_FALSE(number.is<std::int64_t>());
    EXPECT_FALSE(number.is<double>());
    EXPECT_EQ(number.get<std::int32_t>(), 22);
    EXPECT_TRUE(RaisesComError([&] { (void)number.get<double>(); }, DISP_E_TYPEMISMATCH));
    EXPECT_TRUE(RaisesComError([&] { (void)number.get<std::uint32_t>(); }, DISP_E_TYPEMISMATCH));
    const Variant when = Date{2.0};
    EXPECT_TRUE(when.is<Date>());
    EXPECT_FALSE(when.is<double>()) << "a date is not a double";
    EXPECT_EQ(when.get<Date>(), Date{2.0});
    const Variant text = u"Toronto";
    EXPECT_TRUE(text.is<std::u16string_view>());
    EXPECT_TRUE(text.is<String>());
    EXPECT_EQ(text.get<std::u16string_view>().data(), text.get()->bstrVal) << "a view borrows the string";
    const auto copy = text.get<String>();
    EXPECT_NE(copy.get(), text.get()->bstrVal) << "a String copies it";
    EXPECT_EQ(copy.view(), u"Toronto");
    Variant bytes;
    // Tag and pointer are set by hand because the string is built from bytes. Three bytes are one
    // whole UTF-16 unit and a half, so a copy that counted units would drop the "c".
    bytes.get()->vt = VT_BSTR;
    bytes.get()->bstrVal = SysAllocStringByteLen("abc", 3);
    EXPECT_EQ(bytes.get<String>().bytes(), "abc") << "an odd byte length is kept";
    EXPECT_EQ(bytes.get<String>(), bytes.to<String>());
    // The exchange puts null in the variant as it hands the old pointer to be freed; otherwise the
    // destructor of bytes would free the string a second time. What remains is a VT_BSTR with a
    // null pointer, a valid form of the empty string.
    SysFreeString(std::exchange(bytes.get()->bstrVal, nullptr));
    EXPECT_EQ(bytes.get<String>().get(), nullptr) << "a null string stays null";
    const Variant dec = Decimal(5, 1, false);
    // Inside the variant this field holds VT_DECIMAL, so get must reset it in the copy it returns.
    EXPECT_EQ(dec.get<DECIMAL>().wReserved, 0) << "the tag is not part of the decimal";
    EXPECT_EQ(dec.get<DECIMAL>().Lo64, 5U);
    EXPECT_TRUE(Variant(Null{}).is<Null>());
    EXPECT_TRUE(Variant().is<Empty>());
}

// The type visit passes for each kind of value, and the value.
template <typename T>
void ExpectVisited(const Variant& var, T expected) {
    // T is deduced from the expected argument, so the type a caller writes is the type demanded:
    // Date{3.0} does not accept a visit with the double 3.0.
    var.visit([&](auto value) {
        using Seen = decltype(value);
        EXPECT_TRUE((std::is_same_v<Seen, T>)) << "visited as another type for vt " << var.type();
        // The generic lambda is compiled for every type visit can pass, and a comparison of unlike
        // types might not compile, hence the compile-time test. A type without == is checked by
        // type alone.
        if constexpr (std::is_same_v<Seen, T> && std::equality_comparable<T>) {
            EXPECT_EQ(value, expected);
        }
    });
}

TEST(Variant, VisitPassesTheValueAsItsOwnType) {
    ExpectVisited(Variant(), Empty{});
    ExpectVisited(Variant(Null{}), Null{});
    ExpectVisited(Variant(std::int8_t{-1}), std::int8_t{-1});
    ExpectVisited(Variant(std::uint16_t{7}), std::uint16_t{7});
    ExpectVisited(Variant(22), 22);
    // The top bit alone is a value that no signed 64-bit integer can hold, so a visit by way of
    // int64_t would show.
    ExpectVisited(Variant(std::uint64_t{1} << 63), std::uint64_t{1} << 63);
    ExpectVisited(Variant(0.5F), 0.5F);
    ExpectVisited(Variant(0.25), 0.25);
    ExpectVisited(Variant(true), true);
    ExpectVisited(Variant(Date{3.0}), Date{3.0});
    ExpectVisited(Variant(ErrorCode{E_FAIL}), ErrorCode{E_FAIL});
    ExpectVisited(Variant(u"text"), std::u16string_view(u"text"));
    Variant integer;
    // The tag is set by hand because an int makes a VT_I4. VT_INT is a separate tag, yet visit
    // must pass it as the same int32_t.
    integer.get()->vt = VT_INT;
    integer.get()->intVal = -3;
    ExpectVisited(integer, std::int32_t{-3});
    // A CY's value is read here directly, so the check does not depend on CY having an == for
    // ExpectVisited. It also shows that visit returns what the visitor returns. Both branches give
    // an int, so the return type is the same for each type; -1 means another type was passed.
    const int cunits = Variant(Currency(50000)).visit([](auto value) {
        if constexpr (std::is_same_v<decltype(value), CY>) {
            return static_cast<int>(value.int64);
        }
        return -1;
    });
    EXPECT_EQ(cunits, 50000);
}

TEST(Variant, VisitReadsThroughAReference) {
    LONG referenced = 41;
    Variant byref;
    // A VT_BYREF variant does not own its target, so the variable must outlive it. The targets in
    // this test are therefore declared before the variants that point to them.
    byref.get()->vt = VT_BYREF | VT_I4;
    byref.get()->plVal = &referenced;
    ExpectVisited(byref, std::int32_t{41});
    Variant inner = u"inner";
    Variant toVariant;
    // Here the target is itself a variant, and the visitor must receive the string inside it, not
    // a VARIANT.
    toVariant.get()->vt = VT_BYREF | VT_VARIANT;
    toVariant.get()->pvarVal = inner.get();
    ExpectVisited(toVariant, std::u16string_view(u"inner"));
    // A decimal held by a variant: its first field is the tag, not the value.
    Variant held = Decimal(25, 1, true);
    Variant decimalRef;
    decimalRef.get()->vt = VT_BYREF | VT_DECIMAL;
    // The pointer leads into the storage of held, where the decimal's first field is occupied by
    // the tag VT_DECIMAL. Visit must pass a copy with that field zeroed and leave the original as
    // it is; clearing it in place would turn held into an empty variant.
    decimalRef.get()->pdecVal = &held.get()->decVal;
    decimalRef.visit([](auto value) {
        EXPECT_TRUE((std::is_same_v<decltype(value), DECIMAL>));
        if constexpr (std::is_same_v<decltype(value), DECIMAL>) {
            EXPECT_EQ(value.wReserved, 0) << "the tag is not part of the decimal";
            EXPECT_EQ(value.Lo64, 25U);
            DECIMAL negated{};
            EXPECT_EQ(VarDecNeg(&value, &negated), S_OK) << "a decimal the decimal calls take";
        }
    });
    EXPECT_EQ(held.get()->decVal.wReserved, VT_DECIMAL) << "the reference is read, not changed";
    Variant null;
    // Only the tag is set, so the reference points to nothing, and visit must report E_INVALIDARG
    // instead of reading through it.
    null.get()->vt = VT_BYREF | VT_R8;
    EXPECT_TRUE(RaisesComError([&] { null.visit([](auto) {}); }, E_INVALIDARG));
    Variant array;
    // Without VT_BYREF the variant owns the array and destroys it at the end of the test. Visit
    // has no single value to pass for an array and refuses it.
    array.get()->vt = VT_ARRAY | VT_I4;
    array.get()->parray = SafeArrayCreateVector(VT_I4, 0, 1);
    EXPECT_TRUE(RaisesComError([&] { array.visit([](auto) {}); }, DISP_E_TYPEMISMATCH));
}

struct CompareCase {
    const char* name;
    std::function<Variant()> left;
    std::function<Variant()> right;
};

class VariantCompared : public ::testing::TestWithParam<CompareCase> {};

TEST_P(VariantCompared, IsWhatVarCmpSaysBothWays) {
    Variant left = GetParam().left();
    Variant right = GetParam().right();
    // Each pair is compared in both orders, so a row that gives less one way must give greater the
    // other. Pointers are swapped rather than values, so no copies are made.
    for (const auto& operands : {std::pair{&left, &right}, std::pair{&right, &left}}) {
        Variant* a = operands.first;
        Variant* b = operands.second;
        const HRESULT flat = VarCmp(a->get(), b->get(), LOCALE_INVARIANT, 0);
        // The VARCMP_ results, VARCMP_NULL included, are success codes, so this branch takes only
        // real errors. Both operators must then raise that same status, and there is no ordering
        // left to check.
        if (FAILED(flat)) {
            EXPECT_TRUE(RaisesComError([&] { (void)(*a <=> *b); }, flat));
            EXPECT_TRUE(RaisesComError([&] { (void)(*a == *b); }, flat));
            continue;
        }
        // The four checks together tie each ordering to exactly one VARCMP_ result. A null operand
        // gives unordered, and then == is false rather than an error.
        const std::partial_ordering order = *a <=> *b;
        EXPECT_EQ(order == std::partial_ordering::less, flat == VARCMP_LT);
        EXPECT_EQ(order == std::partial_ordering::equivalent, flat == VARCMP_EQ);
        EXPECT_EQ(order == std::partial_ordering::greater, flat == VARCMP_GT);
        EXPECT_EQ(order == std::partial_ordering::unordered, flat == VARCMP_NULL);
        EXPECT_EQ(*a == *b, flat == VARCMP_EQ);
    }
}

// In BoolIsMinusOne the two sides are equal because VARIANT_TRUE is stored as -1; Variant(1) would
// not match it. AcrossIntegerTypes compares a VT_I4 with a VT_UI8, so the tags differ while the
// values agree.
INSTANTIATE_TEST_SUITE_P(
    Table, VariantCompared,
    ::testing::Values(CompareCase{"AcrossIntegerTypes", [] { return Variant(3); }, [] { return Variant(3ULL); }},
                      CompareCase{"IntAndDouble", [] { return Variant(2); }, [] { return Variant(2.5); }},
                      CompareCase{"BoolIsMinusOne", [] { return Variant(true); }, [] { return Variant(-1); }},
                      CompareCase{"Texts", [] { return Variant("Age"); }, [] { return Variant("Name"); }},
                      CompareCase{"TextAboveNumber", [] { return Variant("1"); }, [] { return Variant(5); }},
                      CompareCase{"EmptyIsZero", [] { return Variant(); }, [] { return Variant(0); }},
                      CompareCase{"NullUnordered", [] { return Variant(Null{}); }, [] { return Variant(1); }},
                      CompareCase{"ErrorRefused", [] { return Variant(ErrorCode{1}); }, [] { return Variant(1); }}),
    CaseName{});

TEST(Variant, CopiesAreDeepAndMovesLeaveTheSourceEmpty) {
    const Variant original = u"Occupational Therapist";
    const Variant copy(original);  // NOLINT(performance-unnecessary-copy-initialization): the copy is the test
    EXPECT_NE(copy.get()->bstrVal, original.get()->bstrVal);
    EXPECT_TRUE(SameVariant(*copy.get(), *original.get()));
    // One string belongs to original and one to copy. The count is exact, so any string still live
    // from elsewhere would fail it.
    EXPECT_EQ(Live().strings, 2);
    Variant moved = original;
    BSTR bstr = moved.get()->bstrVal;
    Variant target = 5;
    target = std::move(moved);
    EXPECT_EQ(target.get()->bstrVal, bstr) << "moving takes the string, not a copy";
    EXPECT_EQ(moved.type(), VT_EMPTY);  // NOLINT(bugprone-use-after-move): what a move leaves is the test
    target = original;
    // The string taken from moved has been freed and a fresh copy made, so the three are those of
    // original, copy and target.
    EXPECT_EQ(Live().strings, 3) << "the assigned-over string was freed";
    target = 1.5;
    EXPECT_EQ(target.type(), VT_R8);
    // Assigning a number must free the string held before it, which leaves original and copy.
    EXPECT_EQ(Live().strings, 2);
}

TEST(Variant, AttachDetachAndOutHandOwnershipAcross) {
    VARIANT raw = testsupport::MakeStringVariant(u"raw");
    Variant owner = u"replaced";
    // attach frees "replaced" and takes the string of raw without copying it, which is why one
    // string is live afterwards. Emptying raw keeps two owners from freeing the same string.
    owner.attach(std::move(raw));  // NOLINT(performance-move-const-arg): attach takes it as an rvalue
    EXPECT_EQ(raw.vt, VT_EMPTY) << "the source is left empty";  // NOLINT(bugprone-use-after-move): the test
    EXPECT_EQ(owner.get<std::u16string_view>(), u"raw");
    EXPECT_EQ(Live().strings, 1);
    // detach gives up the string without freeing it and leaves owner empty, so given becomes its
    // one owner.
    ScopedVariant given(owner.detach());
    EXPECT_EQ(owner.type(), VT_EMPTY);
    Variant result = u"overwritten";
    ASSERT_EQ(VariantCopy(result.out(), given.get()), S_OK);
    EXPECT_EQ(result.get<std::u16string_view>(), u"raw");
    // The two are the string held by given and the copy held by result; "overwritten" is gone.
    EXPECT_EQ(Live().strings, 2) << "out() cleared what was held before the call wrote";
}

TEST(Variant, ALockedArrayIsNotClearedAndOutSaysSo) {
    Variant holder;
    holder.get()->vt = VT_ARRAY | VT_I4;
    holder.get()->parray = SafeArrayCreateVector(VT_I4, 0, 2);
    // An array with a lock on it cannot be destroyed, so clearing the variant fails with
    // DISP_E_ARRAYISLOCKED. Both out() and attach() must clear first and so must raise that status
    // instead of dropping the array.
    ASSERT_EQ(SafeArrayLock(holder.get()->parray), S_OK);
    EXPECT_TRUE(RaisesComError([&] { (void)holder.out(); }, DISP_E_ARRAYISLOCKED));
    // An integer owns no memory, so nothing leaks when attach refuses it.
    VARIANT other = testsupport::MakeI4(1);
    const auto attachOther = [&] {
        holder.attach(std::move(other));  // NOLINT(performance-move-const-arg): attach takes it as an rvalue
    };
    EXPECT_TRUE(RaisesComError(attachOther, DISP_E_ARRAYISLOCKED));
    EXPECT_EQ(holder.type(), VT_ARRAY | VT_I4) << "nothing changed";
    // The lock must go before holder does, or its destructor could not destroy the array and the
    // memory would leak.
    ASSERT_EQ(SafeArrayUnlock(holder.get()->parray), S_OK);
}

TEST(Variant, ASpanOfVariantsIsAnArrayOfVariants) {
    std::array<Variant, 3> cells{Variant(1), Variant(u"two"), Variant(3.0)};
    const std::span<VARIANT> flat = automation::as_flat(cells);
    // The span has to start at the first Variant's own VARIANT. This works without a copy only as
    // long as a Variant has exactly the size and layout of a VARIANT.
    ASSERT_EQ(flat.data(), cells[0].get());
    // An array descriptor of the caller's over the Variants' storage.
    SAFEARRAY sa{};
    sa.cDims = 1;
    // FADF_AUTO marks an array whose storage is not the heap's, here the local cells. FADF_VARIANT
    // tells the array calls that elements are variants, to be copied and cleared as such and not
    // as raw bytes.
    sa.fFeatures = FADF_AUTO | FADF_VARIANT;
    sa.cbElements = sizeof(VARIANT);
    sa.pvData = flat.data();
    // Three elements with lower bound 0, so the valid indexes are 0 to 2. SAFEARRAY itself has
    // room for this one bound, enough for one dimension.
    sa.rgsabound[0] = {3, 0};
    for (LONG i = 0; i < 3; ++i) {
        ScopedVariant fetched;
        ASSERT_EQ(SafeArrayGetElement(&sa, &i, fetched.get()), S_OK);
        EXPECT_TRUE(SameVariant(*fetched, *cells[static_cast<std::size_t>(i)].get()));
    }
    const LONG last = 2;
    const ScopedVariant stored(testsupport::MakeStringVariant(u"stored"));
    // The call clears the 3.0 in the last cell and stores a copy of the string there. The cell and
    // stored then own separate strings, and each frees its own.
    ASSERT_EQ(SafeArrayPutElement(&sa, &last, stored.get()), S_OK);
    EXPECT_EQ(cells[2].get<std::u16string_view>(), u"stored");
}

}  // namespace
