// SPDX-License-Identifier: MIT
// Helpers for the safe-array suites: builders, a scoped data access, the
// documented column-major offset, descriptions of arrays, variants and
// strings, and stores and fetches of strings and of arrays held in variants.
//
// The descriptions read the data in place, under a lock, and make no
// allocation of the layer's: an allocation sweep can describe its whole state
// between two operations without using up the failure it has armed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "layer_fixtures.h"

namespace testsupport {

// An array of vt with the given bounds, dimension 1 first.
inline SafeArrayPtr MakeArray(VARTYPE vt, const std::vector<SAFEARRAYBOUND>& bounds) {
    return SafeArrayPtr(SafeArrayCreate(vt, static_cast<UINT>(bounds.size()), bounds.data()));
}

// The element number of indices (dimension 1 first) in an array made with
// bounds (dimension 1 first): dimension 1 varies fastest.
inline std::size_t ColumnMajorOffset(const std::vector<SAFEARRAYBOUND>& bounds, const std::vector<LONG>& indices) {
    std::size_t offset = 0;
    std::size_t stride = 1;
    for (std::size_t d = 0; d < bounds.size(); ++d) {
        offset += static_cast<std::size_t>(std::int64_t{indices[d]} - bounds[d].lLbound) * stride;
        stride *= bounds[d].cElements;
    }
    return offset;
}

// Holds the array locked and its data exposed while it lives.
class ArrayData {
public:
    explicit ArrayData(SAFEARRAY* psa) : m_psa(psa), m_hr(SafeArrayAccessData(psa, &m_pvData)) {}
    ~ArrayData() {
        if (SUCCEEDED(m_hr)) {
            SafeArrayUnaccessData(m_psa);
        }
    }
    ArrayData(const ArrayData&) = delete;
    ArrayData& operator=(const ArrayData&) = delete;
    ArrayData(ArrayData&&) = delete;
    ArrayData& operator=(ArrayData&&) = delete;

    HRESULT Status() const { return m_hr; }
    std::byte* Bytes() const { return static_cast<std::byte*>(m_pvData); }

private:
    SAFEARRAY* m_psa;
    void* m_pvData = nullptr;
    HRESULT m_hr;
};

// The number of elements the descriptor's bounds describe.
inline std::size_t ElementCount(const SAFEARRAY& sa) {
    std::size_t cElements = 1;
    for (UINT d = 0; d < sa.cDims; ++d) {
        cElements *= sa.rgsabound[d].cElements;
    }
    return cElements;
}

inline std::string HexBytes(const std::byte* pb, std::size_t cb) {
    std::string text;
    for (std::size_t i = 0; i < cb; ++i) {
        char szByte[4];
        std::snprintf(szByte, sizeof szByte, "%02x", static_cast<unsigned>(pb[i]));
        text += szByte;
    }
    return text;
}

// "null", or the text in quotes with anything outside printable ASCII as \uXXXX.
inline std::string DescribeBstr(BSTR bstr) {
    if (bstr == nullptr) {
        return "null";
    }
    std::string text = "\"";
    for (UINT i = 0; i < SysStringLen(bstr); ++i) {
        const char16_t unit = bstr[i];
        if (unit >= 0x20 && unit < 0x7F) {
            text += static_cast<char>(unit);
        } else {
            char szEscape[8];
            std::snprintf(szEscape, sizeof szEscape, "\\u%04X", static_cast<unsigned>(unit));
            text += szEscape;
        }
    }
    return text + "\"";
}

inline std::string DescribeArray(SAFEARRAY* psa);

inline std::string DescribeVariant(const VARIANT& var) {
    if ((var.vt & VT_BYREF) != 0) {
        return "byref " + std::to_string(var.vt & ~VT_BYREF);  // what it points at is not its own
    }
    if ((var.vt & VT_ARRAY) != 0) {
        return "array of " + std::to_string(var.vt & ~VT_ARRAY) + " " + DescribeArray(var.parray);
    }
    switch (var.vt) {
        case VT_EMPTY:
            return "empty";
        case VT_NULL:
            return "null";
        case VT_BSTR:
            return "bstr " + DescribeBstr(var.bstrVal);
        case VT_I4:
            return "i4 " + std::to_string(var.lVal);
        default:
            return "vt " + std::to_string(var.vt) + " " +
                   HexBytes(reinterpret_cast<const std::byte*>(&var) + sizeof(VARTYPE), sizeof var - sizeof(VARTYPE));
    }
}

// One element as it lies at pb in an array with sa's features and size.
inline std::string DescribeElement(const SAFEARRAY& sa, const std::byte* pb) {
    if ((sa.fFeatures & FADF_BSTR) != 0) {
        return DescribeBstr(LoadBstr(pb));
    }
    if ((sa.fFeatures & FADF_VARIANT) != 0) {
        return DescribeVariant(*reinterpret_cast<const VARIANT*>(pb));
    }
    return HexBytes(pb, sa.cbElements);
}

// Every element in data order, or "no data".
inline std::string DescribeElements(SAFEARRAY* psa) {
    if (psa->pvData == nullptr) {
        return "no data";
    }
    const ArrayData data(psa);
    if (FAILED(data.Status())) {
        return "data not accessible";
    }
    std::string text = "{";
    for (std::size_t i = 0; i < ElementCount(*psa); ++i) {
        // Appended piece by piece: g++ 12's link-time optimiser warns falsely
        // (-Wstringop-overflow) on a literal + std::string here.
        if (i != 0) {
            text += ", ";
        }
        text += DescribeElement(*psa, data.Bytes() + i * psa->cbElements);
    }
    return text + "}";
}

// The descriptor's fields, dimension 1 first, then the elements.
inline std::string DescribeArray(SAFEARRAY* psa) {
    if (psa == nullptr) {
        return "no array";
    }
    VARTYPE vt = 0;
    std::string text = "[vt " + (SUCCEEDED(SafeArrayGetVartype(psa, &vt)) ? std::to_string(vt) : "?");
    for (UINT d = psa->cDims; d > 0; --d) {
        const SAFEARRAYBOUND& bound = psa->rgsabound[d - 1];
        text += " (" + std::to_string(bound.lLbound) + " n" + std::to_string(bound.cElements) + ")";
    }
    text += " features " + std::to_string(psa->fFeatures) + " cb " + std::to_string(psa->cbElements) + " locks " +
            std::to_string(psa->cLocks) + "] ";
    return text + DescribeElements(psa);
}

// The element at indices as it lies in the array, read in place; "bad index"
// when the layer gives no address for it.
inline std::string DescribeElementAt(SAFEARRAY* psa, const std::vector<LONG>& indices) {
    const ArrayData data(psa);
    void* pvElement = nullptr;
    if (FAILED(data.Status()) || FAILED(SafeArrayPtrOfIndex(psa, indices.data(), &pvElement))) {
        return "bad index";
    }
    return DescribeElement(*psa, static_cast<const std::byte*>(pvElement));
}

// Stores a copy of text in an array of strings.
inline HRESULT PutBstr(SAFEARRAY* psa, const std::vector<LONG>& indices, const std::u16string& text) {
    const BstrPtr bstr = MakeBstr(text);
    return SafeArrayPutElement(psa, indices.data(), bstr.get());
}

// The string an array of strings gives back for indices, described, or the
// status it failed with.
inline std::string FetchBstr(SAFEARRAY* psa, const std::vector<LONG>& indices) {
    BSTR bstr = nullptr;
    const HRESULT hr = SafeArrayGetElement(psa, indices.data(), &bstr);
    if (FAILED(hr)) {
        return "failed " + std::to_string(hr);
    }
    const BstrPtr owner(bstr);
    return DescribeBstr(bstr);
}

// Puts a variant array into an element of a variant array; the array keeps a deep copy.
inline HRESULT PutArray(SAFEARRAY* psa, const std::vector<LONG>& indices, SAFEARRAY* psaElement, VARTYPE vtElement) {
    VARIANT var{};
    VariantInit(&var);
    var.vt = static_cast<VARTYPE>(VT_ARRAY | vtElement);
    var.parray = psaElement;
    return SafeArrayPutElement(psa, indices.data(), &var);
}

// The array held in a variant element, as the array holds it.
inline SAFEARRAY* ArrayInElement(SAFEARRAY* psa, const std::vector<LONG>& indices) {
    void* pvElement = nullptr;
    if (FAILED(SafeArrayPtrOfIndex(psa, indices.data(), &pvElement))) {
        return nullptr;
    }
    const auto* pvar = static_cast<const VARIANT*>(pvElement);
    return (pvar->vt & VT_ARRAY) != 0 ? pvar->parray : nullptr;
}

}  // namespace testsupport
