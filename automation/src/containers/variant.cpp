// SPDX-License-Identifier: MIT
// The public variant calls: VariantInit, VariantClear, VariantCopy and
// VariantCopyInd, over the ownership of what variants hold (ownership.h).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "automation/automation.h"
#include "containers/ownership.h"
#include "strings/bstr_alloc.h"

namespace {

constexpr VARTYPE kModifiers = VT_ARRAY | VT_BYREF;

bool IsArray(VARTYPE vt) noexcept { return (vt & kModifiers) == VT_ARRAY; }
bool IsByReference(VARTYPE vt) noexcept { return (vt & VT_BYREF) != 0; }

// The part of the variant after its tag that holds the value.
void* ValueOf(VARIANT& var) noexcept { return &var.llVal; }

// A copy of what a by-reference variant points at, as a variant of the
// base type; the copy is the caller's. E_INVALIDARG for a null reference or
// a reference to a by-reference variant of variants.
HRESULT CopyReferenced(VARIANT* pDest, const VARIANT& src) noexcept {
    if (src.byref == nullptr) {
        return E_INVALIDARG;
    }
    const auto vtTarget = static_cast<VARTYPE>(src.vt & ~VT_BYREF);
    if (vtTarget == VT_VARIANT) {
        const VARIANT& referenced = *src.pvarVal;
        if (referenced.vt == (VT_BYREF | VT_VARIANT)) {
            return E_INVALIDARG;
        }
        if (!automation::detail::IsKnownVariantType(referenced.vt)) {
            return DISP_E_BADVARTYPE;
        }
        return IsByReference(referenced.vt) ? CopyReferenced(pDest, referenced)
                                            : automation::detail::CopyVariant(pDest, referenced);
    }
    VARIANT value{};
    value.vt = vtTarget;
    if (IsArray(vtTarget)) {
        const HRESULT hr = automation::detail::CopyArrayTree(*src.pparray, &value.parray);
        if (FAILED(hr)) {
            return hr;
        }
    } else if (vtTarget == VT_BSTR) {
        value.bstrVal = automation::detail::DuplicateBstr(*src.pbstrVal);
        if (*src.pbstrVal != nullptr && value.bstrVal == nullptr) {
            return E_OUTOFMEMORY;
        }
    } else if (vtTarget == VT_DECIMAL) {
        value.decVal = *src.pdecVal;
        value.vt = VT_DECIMAL;  // the decimal's first field overlays the tag
    } else {
        std::memcpy(ValueOf(value), src.byref, automation::detail::ValueTypeSize(vtTarget));
    }
    *pDest = value;
    return S_OK;
}

// Replaces *pDest with what copy makes of src, releasing what *pDest held
// only once the copy stands: the destination is untouched on failure, and
// may be the source.
template <typename MakeCopy>
HRESULT ReplaceWithCopy(VARIANT* pDest, const VARIANT& src, MakeCopy makeCopy) noexcept {
    if (!automation::detail::IsKnownVariantType(pDest->vt)) {
        return DISP_E_BADVARTYPE;
    }
    HRESULT hr = automation::detail::CheckVariantReleasable(*pDest);
    if (FAILED(hr)) {
        return hr;
    }
    VARIANT copy{};
    hr = makeCopy(&copy, src);
    if (FAILED(hr)) {
        return hr;
    }
    automation::detail::DropVariant(*pDest);
    *pDest = copy;
    return S_OK;
}

}  // namespace

void VariantInit(VARIANTARG* pvarg) noexcept {
    if (pvarg == nullptr) {
        return;
    }
    *pvarg = VARIANT{};
    pvarg->vt = VT_EMPTY;
}

namespace {

// Clears a variant of any type but a string or one that owns nothing.
// Out of line, so that those clears do not pay for the others.
[[gnu::noinline]] HRESULT ClearVariantSlowly(VARIANTARG& var) noexcept {
    if (!automation::detail::IsKnownVariantType(var.vt)) {
        return DISP_E_BADVARTYPE;
    }
    const HRESULT hr = automation::detail::CheckVariantReleasable(var);
    if (FAILED(hr)) {
        return hr;
    }
    automation::detail::ReleaseVariant(var);
    return S_OK;
}

}  // namespace

HRESULT VariantClear(VARIANTARG* pvarg) noexcept {
    if (pvarg == nullptr) {
        return E_INVALIDARG;
    }
    if (pvarg->vt == VT_BSTR) {
        // A string, the most common by far and never locked. The variant is
        // emptied first, so that freeing the string is the last thing done.
        const BSTR bstr = pvarg->bstrVal;
        VariantInit(pvarg);
        SysFreeString(bstr);
        return S_OK;
    }
    if (automation::detail::OwnsNothing(pvarg->vt)) {  // a number, a date and the like: nothing to release
        VariantInit(pvarg);
        return S_OK;
    }
    return ClearVariantSlowly(*pvarg);
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) noexcept {
    if (pvargDest == nullptr || pvargSrc == nullptr) {
        return E_INVALIDARG;
    }
    if (!automation::detail::IsKnownVariantType(pvargSrc->vt)) {
        return DISP_E_BADVARTYPE;
    }
    if (pvargDest == pvargSrc) {
        return S_OK;
    }
    return ReplaceWithCopy(pvargDest, *pvargSrc, automation::detail::CopyVariant);
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) noexcept {
    if (pvarDest == nullptr || pvargSrc == nullptr) {
        return E_INVALIDARG;
    }
    if (!automation::detail::IsKnownVariantType(pvargSrc->vt)) {
        return DISP_E_BADVARTYPE;
    }
    if (!IsByReference(pvargSrc->vt)) {
        return pvarDest == pvargSrc ? S_OK : ReplaceWithCopy(pvarDest, *pvargSrc, automation::detail::CopyVariant);
    }
    // The source is read before the destination changes, so the two may be one.
    return ReplaceWithCopy(pvarDest, *pvargSrc, CopyReferenced);
}
