// SPDX-License-Identifier: MIT
// Builders of variants and the arrays they hold, and deep comparisons of
// them. The comparisons read strings and array data in place (under a lock)
// and make no allocation of the layer's, so they may run between the steps
// of an allocation sweep.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "containers/element_types.h"
#include "layer_fixtures.h"

namespace testsupport {

// A variant cleared when it goes out of scope. It takes over what the
// variant it is made from owns.
class ScopedVariant {
public:
    ScopedVariant() noexcept { VariantInit(&m_var); }
    explicit ScopedVariant(const VARIANT& owned) noexcept : m_var(owned) {}
    ~ScopedVariant() { VariantClear(&m_var); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
    ScopedVariant(ScopedVariant&&) = delete;
    ScopedVariant& operator=(ScopedVariant&&) = delete;

    VARIANT* get() noexcept { return &m_var; }
    const VARIANT* get() const noexcept { return &m_var; }
    VARIANT& operator*() noexcept { return m_var; }
    const VARIANT& operator*() const noexcept { return m_var; }

private:
    VARIANT m_var{};
};

// The string's units, embedded NULs included; empty for null.
inline std::u16string TextOf(BSTR bstr) {
    return bstr == nullptr ? std::u16string() : std::u16string(bstr, SysStringLen(bstr));
}

// A VT_BSTR variant owning a new copy of text.
inline VARIANT MakeStringVariant(const std::u16string& text) {
    VARIANT var{};
    VariantInit(&var);
    V_VT(&var) = VT_BSTR;
    V_BSTR(&var) = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return var;
}

// A VT_ARRAY | t variant that takes over the array; t is the array's element type.
inline VARIANT MakeArrayVariant(SafeArrayPtr psa) {
    VARTYPE vt = VT_EMPTY;
    SafeArrayGetVartype(psa.get(), &vt);
    VARIANT var{};
    VariantInit(&var);
    V_VT(&var) = static_cast<VARTYPE>(VT_ARRAY | vt);
    V_ARRAY(&var) = psa.release();
    return var;
}

// A VT_I4 vector of the values, indexed from lLbound.
inline SafeArrayPtr MakeI4Vector(std::initializer_list<LONG> values, LONG lLbound = 0) {
    SafeArrayPtr psa(SafeArrayCreateVector(VT_I4, lLbound, static_cast<ULONG>(values.size())));
    LONG index = lLbound;
    for (const LONG value : values) {
        SafeArrayPutElement(psa.get(), &index, &value);
        ++index;
    }
    return psa;
}

// A VT_BSTR vector holding copies of the texts (null ones as null strings).
inline SafeArrayPtr MakeStringVector(std::initializer_list<const OLECHAR*> texts, LONG lLbound = 0) {
    SafeArrayPtr psa(SafeArrayCreateVector(VT_BSTR, lLbound, static_cast<ULONG>(texts.size())));
    LONG index = lLbound;
    for (const OLECHAR* pszText : texts) {
        const BstrPtr bstr(SysAllocString(pszText));
        SafeArrayPutElement(psa.get(), &index, bstr.get());
        ++index;
    }
    return psa;
}

// A VT_VARIANT vector holding copies of the elements, which it clears: what
// they owned is then the array's alone.
inline SafeArrayPtr MakeVariantVector(std::vector<VARIANT> elements, LONG lLbound = 0) {
    SafeArrayPtr psa(SafeArrayCreateVector(VT_VARIANT, lLbound, static_cast<ULONG>(elements.size())));
    LONG index = lLbound;
    for (VARIANT& element : elements) {
        SafeArrayPutElement(psa.get(), &index, &element);
        VariantClear(&element);
        ++index;
    }
    return psa;
}

// Whether the two variants are the same 24 bytes: a failed call left one as it was.
inline ::testing::AssertionResult SameBits(const VARIANT& actual, const VARIANT& expected) {
    const auto* pbActual = reinterpret_cast<const unsigned char*>(&actual);
    const auto* pbExpected = reinterpret_cast<const unsigned char*>(&expected);
    if (std::equal(pbActual, pbActual + sizeof(VARIANT), pbExpected)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the variant's bytes changed (vt " << actual.vt << ", was " << expected.vt
                                         << ")";
}

namespace detail {

// The bytes a plain value of vt takes at offset 8, from the layer's own
// table; 0 for anything else (strings and decimals are compared apart).
inline std::size_t PlainValueBytes(VARTYPE vt) {
    return vt == VT_BSTR || vt == VT_DECIMAL ? 0 : automation::detail::ValueTypeSize(vt);
}

inline std::size_t ElementsOf(const SAFEARRAY& sa) {
    std::size_t cElements = 1;
    for (UINT d = 0; d < sa.cDims; ++d) {
        cElements *= sa.rgsabound[d].cElements;
    }
    return cElements;
}

inline ::testing::AssertionResult SameBstr(BSTR actual, BSTR expected) {
    if ((actual == nullptr) != (expected == nullptr)) {
        return ::testing::AssertionFailure() << (actual == nullptr ? "a null string" : "a string") << " where "
                                             << (expected == nullptr ? "a null one" : "a string") << " was expected";
    }
    if (TextOf(actual) != TextOf(expected)) {
        return ::testing::AssertionFailure()
               << "the text differs (" << SysStringLen(actual) << " units, expected " << SysStringLen(expected) << ")";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace detail

inline ::testing::AssertionResult SameVariant(const VARIANT& actual, const VARIANT& expected);

// Whether the arrays have the same element type, features (but for where the
// data lies), bounds and elements: strings by text, variants as SameVariant,
// anything else by its bytes. Both null counts as the same.
inline ::testing::AssertionResult SameArray(SAFEARRAY* psaActual, SAFEARRAY* psaExpected) {
    if (psaActual == nullptr || psaExpected == nullptr) {
        if (psaActual == psaExpected) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << (psaActual == nullptr ? "no array" : "an array") << " where "
                                             << (psaExpected == nullptr ? "none" : "one") << " was expected";
    }
    constexpr USHORT kWhereDataLies = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;
    VARTYPE vtActual = VT_EMPTY;
    VARTYPE vtExpected = VT_EMPTY;
    if (psaActual->cDims != psaExpected->cDims || psaActual->cbElements != psaExpected->cbElements ||
        (psaActual->fFeatures & ~kWhereDataLies) != (psaExpected->fFeatures & ~kWhereDataLies) ||
        SafeArrayGetVartype(psaActual, &vtActual) != SafeArrayGetVartype(psaExpected, &vtExpected) ||
        vtActual != vtExpected) {
        return ::testing::AssertionFailure()
               << "descriptors differ: dims " << psaActual->cDims << "/" << psaExpected->cDims << ", cb "
               << psaActual->cbElements << "/" << psaExpected->cbElements << ", features " << psaActual->fFeatures
               << "/" << psaExpected->fFeatures << ", vt " << vtActual << "/" << vtExpected;
    }
    for (UINT d = 0; d < psaActual->cDims; ++d) {
        const SAFEARRAYBOUND& actual = psaActual->rgsabound[d];
        const SAFEARRAYBOUND& expected = psaExpected->rgsabound[d];
        if (actual.cElements != expected.cElements || actual.lLbound != expected.lLbound) {
            return ::testing::AssertionFailure()
                   << "rgsabound[" << d << "] is (" << actual.cElements << ", " << actual.lLbound << "), expected ("
                   << expected.cElements << ", " << expected.lLbound << ")";
        }
    }
    if (psaActual->pvData == nullptr || psaExpected->pvData == nullptr) {
        return psaActual->pvData == psaExpected->pvData ? ::testing::AssertionSuccess()
                                                        : ::testing::AssertionFailure() << "only one has data";
    }
    void* pvActual = nullptr;
    void* pvExpected = nullptr;
    SafeArrayAccessData(psaActual, &pvActual);
    SafeArrayAccessData(psaExpected, &pvExpected);
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    const std::size_t cb = psaActual->cbElements;
    for (std::size_t i = 0; i < detail::ElementsOf(*psaActual) && result; ++i) {
        const std::byte* pbActual = static_cast<const std::byte*>(pvActual) + i * cb;
        const std::byte* pbExpected = static_cast<const std::byte*>(pvExpected) + i * cb;
        if ((psaActual->fFeatures & FADF_BSTR) != 0) {
            result = detail::SameBstr(LoadBstr(pbActual), LoadBstr(pbExpected));
        } else if ((psaActual->fFeatures & FADF_VARIANT) != 0) {
            result =
                SameVariant(*reinterpret_cast<const VARIANT*>(pbActual), *reinterpret_cast<const VARIANT*>(pbExpected));
        } else if (std::memcmp(pbActual, pbExpected, cb) != 0) {
            result = ::testing::AssertionFailure() << "the bytes differ";
        }
        if (!result) {
            result << " at element " << i << " in data order";
        }
    }
    SafeArrayUnaccessData(psaExpected);
    SafeArrayUnaccessData(psaActual);
    return result;
}

// Whether the variants have the same tag and value: plain values by their
// bytes, strings by text, arrays as SameArray, references by the pointer.
inline ::testing::AssertionResult SameVariant(const VARIANT& actual, const VARIANT& expected) {
    if (actual.vt != expected.vt) {
        return ::testing::AssertionFailure() << "vt is 0x" << std::hex << actual.vt << ", expected 0x" << expected.vt;
    }
    if (V_ISBYREF(&actual)) {
        return actual.byref == expected.byref ? ::testing::AssertionSuccess()
                                              : ::testing::AssertionFailure() << "the references point apart";
    }
    if (V_ISARRAY(&actual)) {
        return SameArray(actual.parray, expected.parray);
    }
    switch (actual.vt) {
        case VT_EMPTY:
        case VT_NULL:
            return ::testing::AssertionSuccess();
        case VT_BSTR:
            return detail::SameBstr(actual.bstrVal, expected.bstrVal);
        case VT_DECIMAL:
            // Everything but wReserved, which is the tag.
            return std::memcmp(&actual.decVal.signscale, &expected.decVal.signscale,
                               sizeof(DECIMAL) - offsetof(DECIMAL, signscale)) == 0
                       ? ::testing::AssertionSuccess()
                       : ::testing::AssertionFailure() << "the decimals differ";
        default:
            break;
    }
    const std::size_t cb = detail::PlainValueBytes(actual.vt);
    if (cb == 0) {
        return ::testing::AssertionFailure() << "vt 0x" << std::hex << actual.vt << " is no tag the layer keeps";
    }
    return std::memcmp(&actual.llVal, &expected.llVal, cb) == 0 ? ::testing::AssertionSuccess()
                                                                : ::testing::AssertionFailure() << "the values differ";
}

inline ::testing::AssertionResult SharesNoStorage(const VARIANT& copy, const VARIANT& original);

// Whether the copy has its own array, data, strings and variants' storage:
// nothing a non-null pointer of the original reaches is reached by it too.
inline ::testing::AssertionResult ArraySharesNoStorage(SAFEARRAY* psaCopy, SAFEARRAY* psaOriginal) {
    if (psaCopy == nullptr || psaOriginal == nullptr) {
        return ::testing::AssertionSuccess();
    }
    if (psaCopy == psaOriginal) {
        return ::testing::AssertionFailure() << "the same array";
    }
    if (psaCopy->pvData == nullptr || psaOriginal->pvData == nullptr) {
        return ::testing::AssertionSuccess();
    }
    if (psaCopy->pvData == psaOriginal->pvData) {
        return ::testing::AssertionFailure() << "the same data";
    }
    const std::size_t cElements = std::min(detail::ElementsOf(*psaCopy), detail::ElementsOf(*psaOriginal));
    const std::size_t cb = psaCopy->cbElements;
    const auto* pbCopy = static_cast<const std::byte*>(psaCopy->pvData);
    const auto* pbOriginal = static_cast<const std::byte*>(psaOriginal->pvData);
    for (std::size_t i = 0; i < cElements; ++i) {
        ::testing::AssertionResult result = ::testing::AssertionSuccess();
        if ((psaCopy->fFeatures & psaOriginal->fFeatures & FADF_BSTR) != 0) {
            const BSTR bstrCopy = LoadBstr(pbCopy + i * cb);
            if (bstrCopy != nullptr && bstrCopy == LoadBstr(pbOriginal + i * cb)) {
                result = ::testing::AssertionFailure() << "the same string";
            }
        } else if ((psaCopy->fFeatures & psaOriginal->fFeatures & FADF_VARIANT) != 0) {
            result = SharesNoStorage(*reinterpret_cast<const VARIANT*>(pbCopy + i * cb),
                                     *reinterpret_cast<const VARIANT*>(pbOriginal + i * cb));
        }
        if (!result) {
            return result << " at element " << i << " in data order";
        }
    }
    return ::testing::AssertionSuccess();
}

// The same for a copy of a variant, or of what a reference reaches: the
// original may be a reference, whose referent the copy must not share.
inline ::testing::AssertionResult SharesNoStorage(const VARIANT& copy, const VARIANT& original) {
    const VARTYPE vtOriginal = original.vt;
    if (vtOriginal == (VT_BYREF | VT_VARIANT)) {
        return original.pvarVal == nullptr ? ::testing::AssertionSuccess() : SharesNoStorage(copy, *original.pvarVal);
    }
    const bool fReference = V_ISBYREF(&original);
    if (fReference && original.byref == nullptr) {
        return ::testing::AssertionSuccess();
    }
    const auto vtReached = static_cast<VARTYPE>(vtOriginal & ~VT_BYREF);
    if (copy.vt != vtReached || V_ISBYREF(&copy)) {
        return ::testing::AssertionSuccess();  // nothing of the same kind to share
    }
    if (vtReached == VT_BSTR) {
        const BSTR bstrOriginal = fReference ? *original.pbstrVal : original.bstrVal;
        return copy.bstrVal != nullptr && copy.bstrVal == bstrOriginal
                   ? ::testing::AssertionFailure() << "the same string"
                   : ::testing::AssertionSuccess();
    }
    if (V_ISARRAY(&copy)) {
        return ArraySharesNoStorage(copy.parray, fReference ? *original.pparray : original.parray);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace testsupport
