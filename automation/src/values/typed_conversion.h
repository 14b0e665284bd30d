// What the typed conversions (typed_conversions.cpp, written from a table)
// are made of: a variant that borrows the value given, and the driver's
// result stored where the call was asked to put it.
#pragma once

#include <cstring>
#include <string_view>
#include <type_traits>

#include "automation/automation.h"
#include "values/coercion.h"

namespace automation::detail {

// A variant of type vt holding value without owning it (a string is
// borrowed), for the driver to read.
template <typename T>
VARIANT Borrowing(VARTYPE vt, const T& value) noexcept {
    VARIANT var{};
    if constexpr (std::is_same_v<T, DECIMAL>) {
        var.decVal = value;
    } else {
        static_assert(sizeof(T) <= sizeof(var.llVal));
        std::memcpy(&var.llVal, &value, sizeof(T));
    }
    var.vt = vt;
    return var;
}

// The VAR_* flags of a typed conversion as the driver's options; false for
// a calendar the layer lacks or an unknown bit.
bool OptionsOfTypedFlags(ULONG dwFlags, CoercionOptions& options) noexcept;

// Stores the value of a converted variant of type T; the caller owns a string.
template <typename T>
void StoreResult(const VARIANT& var, T* pOut) noexcept {
    if constexpr (std::is_same_v<T, DECIMAL>) {
        *pOut = var.decVal;
        pOut->wReserved = 0;  // the tag the decimal overlays
    } else {
        std::memcpy(pOut, &var.llVal, sizeof(T));
    }
}

// Converts src to vt into *pOut, which is written only on success.
template <typename T>
HRESULT ConvertInto(const VARIANT& src, ULONG dwFlags, VARTYPE vt, T* pOut) noexcept {
    CoercionOptions options{};
    if (pOut == nullptr || !OptionsOfTypedFlags(dwFlags, options)) {
        return E_INVALIDARG;
    }
    VARIANT out{};
    const HRESULT hr = Coerce(src, vt, options, &out);
    if (SUCCEEDED(hr)) {
        StoreResult(out, pOut);
    }
    return hr;
}

// The same for a NUL-terminated text.
template <typename T>
HRESULT ConvertTextInto(LPCOLESTR strIn, ULONG dwFlags, VARTYPE vt, T* pOut) noexcept {
    CoercionOptions options{};
    if (strIn == nullptr || pOut == nullptr || !OptionsOfTypedFlags(dwFlags, options)) {
        return E_INVALIDARG;
    }
    VARIANT out{};
    const HRESULT hr = CoerceText(std::u16string_view(strIn), vt, options, &out);
    if (SUCCEEDED(hr)) {
        StoreResult(out, pOut);
    }
    return hr;
}

}  // namespace automation::detail
