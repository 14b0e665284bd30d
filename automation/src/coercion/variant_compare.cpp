// SPDX-License-Identifier: MIT
// VarCmp: two variants by value, whatever their types.
#include "automation/automation.h"
#include "coercion/coercion.h"
#include "numbers/decimal.h"

namespace {

using automation::detail::CoercionOptions;
using automation::detail::DatePart;

bool IsFloatingPoint(VARTYPE vt) noexcept { return vt == VT_R4 || vt == VT_R8 || vt == VT_DATE; }

HRESULT Ordered(int comparison) noexcept { return comparison < 0 ? VARCMP_LT : comparison > 0 ? VARCMP_GT : VARCMP_EQ; }

// Two numbers: as doubles where either is floating point (a NaN is above
// every number and equal to a NaN), else exactly, as decimals.
HRESULT CompareNumbers(const VARIANT& left, const VARIANT& right, bool fFloatingPoint) noexcept {
    const CoercionOptions options{false, DatePart::kBoth};
    VARIANT a{};
    VARIANT b{};
    const VARTYPE vt = fFloatingPoint ? VT_R8 : VT_DECIMAL;
    HRESULT hr = automation::detail::Coerce(left, vt, options, &a);
    if (SUCCEEDED(hr)) {
        hr = automation::detail::Coerce(right, vt, options, &b);
    }
    if (FAILED(hr)) {
        return hr;
    }
    if (!fFloatingPoint) {
        a.decVal.wReserved = 0;
        b.decVal.wReserved = 0;
        const auto comparison = automation::detail::DecimalCompare(a.decVal, b.decVal);
        return comparison.Ok() ? Ordered(comparison.value) : automation::detail::ToHresult(comparison.status);
    }
    const double x = a.dblVal;
    const double y = b.dblVal;
    if (x != x || y != y) {
        return Ordered((x != x ? 1 : 0) - (y != y ? 1 : 0));
    }
    return Ordered(x < y ? -1 : x > y ? 1 : 0);
}

}  // namespace

HRESULT VarCmp(LPVARIANT pvarLeft, LPVARIANT pvarRight, LCID lcid, ULONG dwFlags) noexcept {
    if (pvarLeft == nullptr || pvarRight == nullptr) {
        return E_INVALIDARG;
    }
    // The flags are the string comparison's, refused alike whatever the types.
    const HRESULT hrFlags = VarBstrCmp(nullptr, nullptr, lcid, dwFlags);
    if (FAILED(hrFlags)) {
        return hrFlags;
    }
    const VARTYPE vtLeft = automation::detail::ValueTypeOf(*pvarLeft);
    const VARTYPE vtRight = automation::detail::ValueTypeOf(*pvarRight);
    if (vtLeft == VT_ILLEGAL || vtRight == VT_ILLEGAL) {
        return E_INVALIDARG;
    }
    if ((vtLeft & VT_ARRAY) != 0 || (vtRight & VT_ARRAY) != 0 || vtLeft == VT_ERROR || vtRight == VT_ERROR) {
        return DISP_E_TYPEMISMATCH;
    }
    if (!automation::detail::IsCoercibleType(vtLeft) || !automation::detail::IsCoercibleType(vtRight)) {
        return DISP_E_BADVARTYPE;
    }
    if (vtLeft == VT_NULL || vtRight == VT_NULL) {
        return VARCMP_NULL;
    }
    const bool fLeftText = vtLeft == VT_BSTR || vtLeft == VT_EMPTY;
    const bool fRightText = vtRight == VT_BSTR || vtRight == VT_EMPTY;
    if ((vtLeft == VT_BSTR || vtRight == VT_BSTR) && fLeftText && fRightText) {
        // An empty variant is the empty string beside a string.
        return VarBstrCmp(vtLeft == VT_BSTR ? automation::detail::StringOf(*pvarLeft) : nullptr,
                          vtRight == VT_BSTR ? automation::detail::StringOf(*pvarRight) : nullptr, lcid, dwFlags);
    }
    if (vtLeft == VT_BSTR || vtRight == VT_BSTR) {
        return vtLeft == VT_BSTR ? VARCMP_GT : VARCMP_LT;  // a string is above every number
    }
    return CompareNumbers(*pvarLeft, *pvarRight, IsFloatingPoint(vtLeft) || IsFloatingPoint(vtRight));
}
