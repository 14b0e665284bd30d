// SPDX-License-Identifier: MIT
// What the typed conversions (typed_conversions.gen.cpp, written from a table)
// are made of: a variant that borrows the value given, and the driver's
// result stored where the call was asked to put it.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "automation/automation.h"
#include "coercion/coercion.h"
#include "numbers/number_text.h"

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

constexpr bool IsIntegerType(VARTYPE vt) noexcept {
    return vt == VT_I1 || vt == VT_UI1 || vt == VT_I2 || vt == VT_UI2 || vt == VT_I4 || vt == VT_UI4 || vt == VT_I8 ||
           vt == VT_UI8 || vt == VT_INT || vt == VT_UINT;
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

// An integer's text straight into a new string: what the driver writes
// for it (FormatSigned, FormatUnsigned), without the steps around.
template <typename T>
HRESULT FormatIntegerInto(T value, ULONG dwFlags, BSTR* pbstrOut) noexcept {
    CoercionOptions options{};
    if (pbstrOut == nullptr || !OptionsOfTypedFlags(dwFlags, options)) {
        return E_INVALIDARG;
    }
    char text[kNumberTextSize];
    std::size_t cch = 0;
    if constexpr (std::is_same_v<T, char>) {
        cch = FormatSigned(static_cast<signed char>(value), text);  // CHAR is VT_I1's, signed
    } else if constexpr (std::is_signed_v<T>) {
        cch = FormatSigned(value, text);
    } else {
        cch = FormatUnsigned(value, text);
    }
    BSTR bstr = AsciiToBstr(text, cch);
    if (bstr == nullptr) {
        return E_OUTOFMEMORY;
    }
    *pbstrOut = bstr;
    return S_OK;
}

// The same for a NUL-terminated text.
template <typename T>
HRESULT ConvertTextInto(LPCOLESTR strIn, ULONG dwFlags, VARTYPE vt, T* pOut) noexcept {
    CoercionOptions options{};
    if (strIn == nullptr || pOut == nullptr || !OptionsOfTypedFlags(dwFlags, options)) {
        return E_INVALIDARG;
    }
    // The commonest texts, an integer for an integer or a number for
    // floating point, are read at once; the driver's rules apply alike.
    if constexpr (std::is_integral_v<T>) {
        const std::optional<Integral> integer = IsIntegerType(vt) ? ReadPlainInteger(strIn) : std::nullopt;
        if (integer) {
            // At most 18 digits: the value is an int64_t, and an integer
            // target's range is its C type's.
            const auto n = static_cast<std::int64_t>(integer->magnitude);
            const std::int64_t value = integer->fNegative ? -n : n;
            using Range = std::conditional_t<std::is_same_v<T, char>, signed char, T>;  // CHAR is VT_I1's
            if (!std::in_range<Range>(value)) {
                return DISP_E_OVERFLOW;
            }
            *pOut = static_cast<T>(value);
            return S_OK;
        }
    }
    const std::optional<double> real = vt == VT_R8 || vt == VT_R4 ? ReadPlainDouble(strIn) : std::nullopt;
    if constexpr (std::is_same_v<T, DOUBLE>) {
        if (real && vt == VT_R8) {
            *pOut = *real;
            return S_OK;
        }
    }
    VARIANT out{};
    const HRESULT hr =
        real ? CoerceReal(*real, vt, options, &out) : CoerceText(std::u16string_view(strIn), vt, options, &out);
    if (SUCCEEDED(hr)) {
        StoreResult(out, pOut);
    }
    return hr;
}

}  // namespace automation::detail
