// SPDX-License-Identifier: MIT
// Every typed conversion (VarI4FromR8 and the rest, from the list the
// generator writes) against VariantChangeType on the same values: the
// same status, and on success the same value, so that each call is wired
// to its own types and takes the driver's rules. Then what the typed calls
// add: their flags, null pointers, and an output untouched on failure.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "automation/automation.h"
#include "variant_fixtures.h"

namespace {

using testsupport::ScopedVariant;
using testsupport::TextOf;

// Copies the leading sizeof(In) bytes of the value part. The union's value members share one
// starting address, so reading from llVal serves a two-byte SHORT as well as an eight-byte double.
// In must be trivially copyable, and a DECIMAL can't come this way because it starts at the tag.
template <typename In>
In ReadValue(const VARIANT& var) {
    In value{};
    std::memcpy(&value, &var.llVal, sizeof value);
    return value;
}

// Stores a result the way ReadValue reads one, except for DECIMAL, whose 16 bytes begin at the tag
// and need the decVal member.
template <typename Out>
void WriteResult(const Out& result, VARTYPE vt, VARIANT& out) {
    if constexpr (std::is_same_v<Out, DECIMAL>) {
        out.decVal = result;
    } else {
        std::memcpy(&out.llVal, &result, sizeof result);
    }
    // The tag goes in last: decVal overlays vt, so assigning a decimal after it would overwrite
    // the type just set.
    out.vt = vt;
}

// Calls a typed conversion with the value in `in`, and puts what it wrote
// (the caller's now) in `out` as a variant of type vt.
template <typename In, typename Out>
HRESULT CallWith(HRESULT (*convert)(In, Out*) noexcept, const VARIANT& in, VARTYPE vt, VARIANT& out) {
    // A decimal inside a variant carries the variant's tag in wReserved. Clearing that field on a
    // local copy hands the conversion a plain DECIMAL and leaves the sample as it was.
    Out result{};
    HRESULT hr = S_OK;
    if constexpr (std::is_same_v<In, const DECIMAL*>) {
        DECIMAL dec = in.decVal;
        dec.wReserved = 0;
        hr = convert(&dec, &result);
    } else {
        hr = convert(ReadValue<In>(in), &result);
    }
    // On any other status the caller's variant stays untouched, so nothing half-converted is
    // compared or cleared.
    if (hr == S_OK) {
        WriteResult(result, vt, out);
    }
    return hr;
}

// Overload for conversions from text. The function pointer's own signature selects it, so the
// table needs no separate mark for text sources.
template <typename Out>
HRESULT CallWith(HRESULT (*convert)(LPCOLESTR, LCID, ULONG, Out*) noexcept, const VARIANT& in, VARTYPE vt,
                 VARIANT& out) {
    Out result{};
    // A null BSTR stands for empty text, but the typed calls refuse a null pointer with
    // E_INVALIDARG, so an empty literal goes in its place.
    const HRESULT hr = convert(in.bstrVal == nullptr ? u"" : in.bstrVal, LOCALE_USER_DEFAULT, 0, &result);
    if (hr == S_OK) {
        WriteResult(result, vt, out);
    }
    return hr;
}

// Overload for conversions to text. The new string passes into the variant without a copy, so
// whoever clears the variant frees it.
template <typename In>
HRESULT CallWith(HRESULT (*convert)(In, LCID, ULONG, BSTR*) noexcept, const VARIANT& in, VARTYPE vt, VARIANT& out) {
    BSTR result = nullptr;
    HRESULT hr = S_OK;
    if constexpr (std::is_same_v<In, const DECIMAL*>) {
        DECIMAL dec = in.decVal;
        dec.wReserved = 0;
        hr = convert(&dec, LOCALE_USER_DEFAULT, 0, &result);
    } else {
        hr = convert(ReadValue<In>(in), LOCALE_USER_DEFAULT, 0, &result);
    }
    if (hr == S_OK) {
        out.vt = vt;
        out.bstrVal = result;
    }
    return hr;
}

// One row of the table. The conversions differ in signature, so call hides them behind one
// function pointer type.
struct TypedConversion {
    const char* name;
    VARTYPE from;
    VARTYPE to;
    HRESULT (*call)(const VARIANT& in, VARTYPE vt, VARIANT& out);
};

// Expands one list entry to an initialiser with its trailing comma. The lambda captures nothing,
// so it converts to the plain pointer in TypedConversion::call, and the function's name serves
// both as trace text and as the argument that picks a CallWith overload.
#define TYPED_CONVERSION(name, from, to) \
    {#name, from, to, [](const VARIANT& in, VARTYPE vt, VARIANT& out) { return CallWith(name, in, vt, out); }},

const TypedConversion kTypedConversions[] = {
#include "typed_conversion_calls.inc"
};

#undef TYPED_CONVERSION

// Texts whose values, as each type, cross the ranges of the others.
const char16_t* const kSampleTexts[] = {
    u"0",
    u"1",
    u"-1",
    u"127",
    u"128",
    u"-129",
    u"255",
    u"32767",
    u"65536",
    u"-32769",
    u"2147483648",
    u"4294967296",
    u"-2.5",
    u"9.5",
    u"1e10",
    u"123456.789",
    u"1e19",
    u"-9e18",
    u"0.00005",
    u"12/20/2026",
    u"True",
    u" 42 ",
    u"-0",
    u"+5",
    u"12,345",
    u"1.5e3",
    u"0e100001",
    u"1e100001",
    u"-1e-100001",
    u"\t7",
    u"0000000000000000007",
    u"18:00",
    u"1/1/100",
    u"12/31/9999 23:59:59",
    u"Dec 20, 1899 6:00 AM",
    u"not a number",
};

// The samples as values of type vt, those vt can hold.
std::vector<VARIANT> SamplesOf(VARTYPE vt) {
    // Samples that don't convert are dropped: for VT_I1, "127" stays, while "128" and "-129"
    // overflow. The returned variants are bare and may own strings, so the caller must clear them.
    std::vector<VARIANT> samples;
    for (const char16_t* text : kSampleTexts) {
        ScopedVariant source(testsupport::MakeStringVariant(text));
        VARIANT sample{};
        if (vt == VT_BSTR) {
            VariantCopy(&sample, source.get());
            samples.push_back(sample);
        } else if (VariantChangeType(&sample, source.get(), 0, vt) == S_OK) {
            samples.push_back(sample);
        }
    }
    return samples;
}

// A missing or extra list entry would go unnoticed by the loop, hence the count, and the minimum
// of three samples keeps a row from passing with almost nothing compared.
TEST(TypedConversions, EachAgreesWithVariantChangeTypeOnEverySample) {
    EXPECT_EQ(std::size(kTypedConversions), 272U) << "every pair of sixteen types, text in and text out";
    for (const TypedConversion& conversion : kTypedConversions) {
        SCOPED_TRACE(conversion.name);
        std::vector<VARIANT> samples = SamplesOf(conversion.from);
        EXPECT_GE(samples.size(), 3U);
        for (VARIANT& sample : samples) {
            ScopedVariant typed;
            ScopedVariant expected;
            const HRESULT hr = conversion.call(sample, conversion.to, *typed);
            // The typed calls write a boolean in words.
            const HRESULT hrExpected = VariantChangeType(expected.get(), &sample, VARIANT_ALPHABOOL, conversion.to);
            EXPECT_EQ(hr, hrExpected) << "sample of type " << sample.vt;
            if (hr == S_OK && hrExpected == S_OK) {
                EXPECT_TRUE(testsupport::SameVariant(*typed, *expected));
            }
            // SamplesOf returns variants without an owner, so each is released here once both
            // conversions have read it.
            VariantClear(&sample);
        }
    }
}

// 3e10 lies beyond the largest LONG, 2147483647. The 7 in l is checked again at the end, so a
// refused call that wrote zero or a partial result would show.
TEST(TypedConversions, AFailureLeavesTheOutputAndNullPointersAreRefused) {
    LONG l = 7;
    EXPECT_EQ(VarI4FromR8(3e10, &l), DISP_E_OVERFLOW);
    EXPECT_EQ(VarI4FromStr(u"12x", LOCALE_INVARIANT, 0, &l), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(l, 7);
    EXPECT_EQ(VarI4FromR8(1.0, nullptr), E_INVALIDARG);
    EXPECT_EQ(VarI4FromStr(nullptr, LOCALE_INVARIANT, 0, &l), E_INVALIDARG);
    EXPECT_EQ(VarI4FromDec(nullptr, &l), E_INVALIDARG);
    EXPECT_EQ(VarBstrFromI4(5, LOCALE_INVARIANT, 0, nullptr), E_INVALIDARG);
    BSTR bstr = nullptr;
    EXPECT_EQ(VarBstrFromR8(1.0, LOCALE_INVARIANT, VAR_CALENDAR_HIJRI, &bstr), E_INVALIDARG);
    EXPECT_EQ(VarBstrFromR8(1.0, LOCALE_INVARIANT, 0x200, &bstr), E_INVALIDARG);
    EXPECT_EQ(VarBstrFromDate(1.0, LOCALE_INVARIANT, VAR_TIMEVALUEONLY | VAR_DATEVALUEONLY, &bstr), E_INVALIDARG);
    EXPECT_EQ(bstr, nullptr);
    EXPECT_EQ(l, 7);
}

// The whole part of a DATE counts days and the fraction is the time: 0.75 of a day is 18:00.
// Keeping the date gives 46376.0 and keeping the time gives 0.75. These values are exact in
// binary, so comparing with EXPECT_EQ is sound.
TEST(TypedConversions, TheDateFlagsKeepTheDateOrTheTime) {
    const DATE date = 46376.75;  // 2026-12-20 18:00
    struct Case {
        ULONG dwFlags;
        const char16_t* text;
    };
    for (const Case& test :
         {Case{0, u"12/20/2026 18:00:00"}, Case{VAR_DATEVALUEONLY, u"12/20/2026"}, Case{VAR_TIMEVALUEONLY, u"18:00:00"},
          Case{VAR_FOURDIGITYEARS | LOCALE_NOUSEROVERRIDE, u"12/20/2026 18:00:00"}}) {
        BSTR bstr = nullptr;
        ASSERT_EQ(VarBstrFromDate(date, LOCALE_INVARIANT, test.dwFlags, &bstr), S_OK);
        EXPECT_EQ(TextOf(bstr), test.text) << test.dwFlags;
        SysFreeString(bstr);
        DATE back = 0;
        ASSERT_EQ(VarDateFromStr(u"12/20/2026 18:00", LOCALE_INVARIANT, test.dwFlags, &back), S_OK);
        const DATE expected = test.dwFlags == VAR_DATEVALUEONLY   ? 46376.0
                              : test.dwFlags == VAR_TIMEVALUEONLY ? 0.75
                                                                  : date;
        EXPECT_EQ(back, expected) << test.dwFlags;
    }
}

// Flags of 0 already give words instead of -1 or 0, and reading accepts a different case from the
// one written.
TEST(TypedConversions, ABooleanIsWrittenInWords) {
    BSTR bstr = nullptr;
    ASSERT_EQ(VarBstrFromBool(VARIANT_TRUE, LOCALE_INVARIANT, 0, &bstr), S_OK);
    EXPECT_EQ(TextOf(bstr), u"True");
    SysFreeString(bstr);
    VARIANT_BOOL f = VARIANT_FALSE;
    ASSERT_EQ(VarBoolFromStr(u"true", LOCALE_INVARIANT, 0, &f), S_OK);
    EXPECT_EQ(f, VARIANT_TRUE);
}

}  // namespace
