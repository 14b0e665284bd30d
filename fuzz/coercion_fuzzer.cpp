// SPDX-License-Identifier: MIT
// For any bytes: a variant of any value type (or any tag at all, or text
// of the characters numbers and dates are made of) changed to any type,
// with any flags, now and then with an allocation failing: the call never
// crashes or leaks; on failure the destination is exactly as it was; on
// success the result has the type asked for; an integer's text reads back
// as the same integer; VarCmp of a value and its copy is equality; and the
// decimal calls give valid decimals or a status.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "automation/automation.h"
#include "automation/testing.h"
#include "fuzz_input.h"

namespace {

using fuzzing::FuzzInput;
using fuzzing::Require;

constexpr VARTYPE kTypes[] = {VT_EMPTY,   VT_NULL, VT_I1,      VT_UI1,           VT_I2,   VT_UI2,
                              VT_I4,      VT_UI4,  VT_I8,      VT_UI8,           VT_INT,  VT_UINT,
                              VT_R4,      VT_R8,   VT_CY,      VT_DATE,          VT_BOOL, VT_ERROR,
                              VT_DECIMAL, VT_BSTR, VT_UNKNOWN, VT_ARRAY | VT_I4, 0x7FF};

VARTYPE AnyType(FuzzInput& input) { return kTypes[input.Byte() % std::size(kTypes)]; }

// Text of the characters numbers and dates are written with, and some others.
std::u16string NumberLikeText(FuzzInput& input) {
    static constexpr char16_t kAlphabet[] = u"0123456789.,-+eE :/APMTDecJanu\t9";
    std::u16string text(input.Byte() % 24, u'0');
    for (char16_t& unit : text) {
        const std::uint8_t b = input.Byte();
        unit = b < 240 ? kAlphabet[b % (std::size(kAlphabet) - 1)] : static_cast<char16_t>(b << 4);
    }
    return text;
}

// A value of type vt from the input: every byte of it arbitrary.
VARIANT AnyValue(FuzzInput& input, VARTYPE vt) {
    VARIANT var{};
    if (vt == VT_BSTR) {
        const std::u16string text = NumberLikeText(input);
        var.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    } else if (vt == VT_DECIMAL) {
        var.decVal.scale = static_cast<BYTE>(input.Byte() % 32);
        var.decVal.sign = input.Byte() % 2 == 0 ? 0 : DECIMAL_NEG;
        var.decVal.Hi32 = input.Byte() % 4 == 0 ? input.U32() : 0;
        var.decVal.Lo64 = (ULONGLONG{input.U32()} << 32) | input.U32();
    } else if (vt != (VT_ARRAY | VT_I4)) {
        const ULONGLONG bits = (ULONGLONG{input.U32()} << 32) | input.U32();
        std::memcpy(&var.llVal, &bits, sizeof bits);
    }
    var.vt = vt == VT_BSTR && var.bstrVal == nullptr ? VT_EMPTY : vt;
    return var;
}

using VariantBytes = std::array<unsigned char, sizeof(VARIANT)>;

bool SameBytes(const VARIANT& a, const VARIANT& b) {
    return std::bit_cast<VariantBytes>(a) == std::bit_cast<VariantBytes>(b);
}

bool IsInteger(VARTYPE vt) {
    return vt == VT_I1 || vt == VT_UI1 || vt == VT_I2 || vt == VT_UI2 || vt == VT_I4 || vt == VT_UI4 || vt == VT_I8 ||
           vt == VT_UI8 || vt == VT_INT || vt == VT_UINT;
}

// The source changed to vt into a destination that holds a string.
void ChangeOnce(FuzzInput& input, VARIANT& source) {
    const VARTYPE vt = AnyType(input);
    static constexpr USHORT kFlags[] = {
        0, VARIANT_ALPHABOOL, VARIANT_LOCALBOOL, VARIANT_NOVALUEPROP, VARIANT_CALENDAR_THAI, 0x100};
    const USHORT wFlags = kFlags[input.Byte() % std::size(kFlags)];
    VARIANT dest{};
    dest.vt = VT_BSTR;
    dest.bstrVal = SysAllocString(u"kept");
    if (dest.bstrVal == nullptr) {
        dest.vt = VT_EMPTY;
    }
    const VARIANT before = dest;
    const bool fFailOne = input.Byte() % 8 == 0;
    if (fFailOne) {
        automation::testing::FailAllocation(1);
    }
    const HRESULT hr = VariantChangeType(&dest, &source, wFlags, vt);
    automation::testing::FailAllocation(0);
    if (FAILED(hr)) {
        Require(SameBytes(dest, before));
    } else {
        Require(dest.vt == vt);
        if (IsInteger(source.vt) && vt == VT_BSTR) {
            VARIANT back{};
            Require(VariantChangeType(&back, &dest, 0, source.vt) == S_OK);
            Require(VarCmp(&back, &source, LOCALE_INVARIANT, 0) == VARCMP_EQ);
        }
    }
    VariantClear(&dest);
}

void CompareWithItself(VARIANT& source) {
    VARIANT copy{};
    if (VariantCopy(&copy, &source) != S_OK) {
        return;
    }
    const HRESULT hr = VarCmp(&source, &copy, LOCALE_INVARIANT, 0);
    const bool fNaN = (source.vt == VT_R8 && source.dblVal != source.dblVal) ||
                      (source.vt == VT_R4 && source.fltVal != source.fltVal);
    Require(hr == VARCMP_EQ || source.vt == VT_NULL || FAILED(hr) || fNaN);
    VariantClear(&copy);
}

void DecimalOnce(FuzzInput& input) {
    VARIANT a = AnyValue(input, VT_DECIMAL);
    VARIANT b = AnyValue(input, VT_DECIMAL);
    a.decVal.wReserved = 0;
    b.decVal.wReserved = 0;
    HRESULT (*const ops[])(LPDECIMAL, LPDECIMAL, LPDECIMAL) = {VarDecAdd, VarDecSub, VarDecMul, VarDecDiv};
    DECIMAL result{};
    result.Lo64 = 77;
    const DECIMAL before = result;
    const HRESULT hr = ops[input.Byte() % 4](&a.decVal, &b.decVal, &result);
    if (FAILED(hr)) {
        using DecimalBytes = std::array<unsigned char, sizeof(DECIMAL)>;
        Require(std::bit_cast<DecimalBytes>(result) == std::bit_cast<DecimalBytes>(before));
    } else {
        Require(result.scale <= 28 && (result.sign & ~DECIMAL_NEG) == 0 && result.wReserved == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const automation::testing::LiveCounts before = automation::testing::Live();
    while (!input.Empty()) {
        VARIANT source = AnyValue(input, AnyType(input));
        switch (input.Byte() % 4) {
            case 0:
            case 1:
                ChangeOnce(input, source);
                break;
            case 2:
                CompareWithItself(source);
                break;
            default:
                DecimalOnce(input);
                break;
        }
        if (source.vt == VT_BSTR) {
            SysFreeString(source.bstrVal);
        }
    }
    Require(automation::testing::Live() == before);
    return 0;
}
