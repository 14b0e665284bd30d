// SPDX-License-Identifier: MIT
// Small owners and builders the tests share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "automation/automation.h"

namespace testsupport {

struct SafeArrayDeleter {
    void operator()(SAFEARRAY* psa) const noexcept { SafeArrayDestroy(psa); }
};
using SafeArrayPtr = std::unique_ptr<SAFEARRAY, SafeArrayDeleter>;

struct BstrDeleter {
    void operator()(OLECHAR* bstr) const noexcept { SysFreeString(bstr); }
};
using BstrPtr = std::unique_ptr<OLECHAR, BstrDeleter>;

// The string an element of an array of strings holds, read in place at pb
// (the element need not be aligned).
inline BSTR LoadBstr(const std::byte* pb) {
    BSTR bstr = nullptr;
    std::memcpy(&bstr, pb, sizeof bstr);
    return bstr;
}

inline BstrPtr MakeBstr(const std::u16string& text) {
    return BstrPtr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

inline SafeArrayPtr MakeVariantArray(std::initializer_list<SAFEARRAYBOUND> bounds) {
    const std::vector<SAFEARRAYBOUND> rgsabound(bounds);
    return SafeArrayPtr(SafeArrayCreate(VT_VARIANT, static_cast<UINT>(rgsabound.size()), rgsabound.data()));
}

inline VARIANT MakeI4(LONG value) {
    VARIANT var{};
    VariantInit(&var);
    var.vt = VT_I4;
    var.lVal = value;
    return var;
}

inline VARIANT MakeNullString() {
    VARIANT var{};
    VariantInit(&var);
    var.vt = VT_BSTR;
    var.bstrVal = nullptr;
    return var;
}

inline HRESULT PutVariant(SAFEARRAY* psa, std::initializer_list<LONG> indices, const VARIANT& var) {
    const std::vector<LONG> rgIndices(indices);
    return SafeArrayPutElement(psa, rgIndices.data(), &var);
}

// Stores text as a VT_BSTR cell; the array keeps its own copy.
inline HRESULT PutString(SAFEARRAY* psa, std::initializer_list<LONG> indices, const std::u16string& text) {
    const std::vector<LONG> rgIndices(indices);
    BstrPtr bstr = MakeBstr(text);
    VARIANT var{};
    VariantInit(&var);
    var.vt = VT_BSTR;
    var.bstrVal = bstr.get();
    return SafeArrayPutElement(psa, rgIndices.data(), &var);
}

// The cell's string as the array holds it; "<vt N>" for a cell of another type.
inline std::u16string GetString(SAFEARRAY* psa, std::initializer_list<LONG> indices) {
    const std::vector<LONG> rgIndices(indices);
    VARIANT var{};
    VariantInit(&var);
    if (FAILED(SafeArrayGetElement(psa, rgIndices.data(), &var))) {
        return u"<cannot be fetched>";
    }
    std::u16string text;
    if (var.vt == VT_BSTR) {
        text.assign(var.bstrVal, SysStringLen(var.bstrVal));
    } else {
        const std::string tag = "<vt " + std::to_string(var.vt) + ">";
        text.assign(tag.begin(), tag.end());
    }
    VariantClear(&var);
    return text;
}

}  // namespace testsupport
