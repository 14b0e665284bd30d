// SPDX-License-Identifier: MIT
// Descriptors the caller built itself: on the stack, in static storage,
// inside a structure, or filled in by hand and given data by
// SafeArrayAllocData. None has the layer's bookkeeping in front of it, so
// each is placed at the very start of a page whose previous page no one may
// touch: a read before the descriptor faults, in every build.
#include <gtest/gtest.h>
#include <array>
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include "array_fixtures.h"
#include "automation/automation.h"
#include "automation/testing.h"
#include "guarded_memory.h"
#include "layer_fixtures.h"
#include "table_cases.h"

namespace {

using automation::testing::Live;
using testsupport::DescribeElements;
using testsupport::PrintTo;
using testsupport::SafeArrayPtr;

constexpr USHORT kWhereDataLies = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;

struct WhereCase {
    const char* name;
    USHORT fFeatures;  // 0: the data comes from SafeArrayAllocData
};

const WhereCase kWhere[] = {
    {"DataOnTheStack", FADF_AUTO},
    {"DataInStaticStorage", FADF_STATIC},
    {"DataInAStructure", FADF_EMBEDDED},
    {"DataFromAllocData", 0},
};

struct ElementCase {
    const char* name;
    USHORT fFeatures;
    ULONG cbElements;
    VARTYPE vt;  // the variant tag of an array of them
};

const ElementCase kElements[] = {
    {"Strings", FADF_BSTR, sizeof(BSTR), VT_BSTR},
    {"Variants", FADF_VARIANT, sizeof(VARIANT), VT_VARIANT},
    {"Longs", 0, sizeof(LONG), VT_I4},
};

constexpr ULONG kRows = 2;     // dimension 1, from 1
constexpr ULONG kColumns = 3;  // dimension 2, from 0
constexpr std::size_t kDescriptorBytes = offsetof(SAFEARRAY, rgsabound) + 2 * sizeof(SAFEARRAYBOUND);

class CallerBuiltDescriptor : public ::testing::TestWithParam<std::tuple<WhereCase, ElementCase>> {
protected:
    void SetUp() override {
        ASSERT_NE(Array(), nullptr);
        SAFEARRAY& sa = *Array();
        sa.cDims = 2;
        sa.fFeatures = static_cast<USHORT>(Where().fFeatures | Element().fFeatures);
        sa.cbElements = Element().cbElements;
        SAFEARRAYBOUND* rgsabound = sa.rgsabound;  // the last dimension first
        rgsabound[0] = {kColumns, 0};
        rgsabound[1] = {kRows, 1};
        if (Where().fFeatures == 0) {
            ASSERT_EQ(SafeArrayAllocData(&sa), S_OK);
        } else {
            sa.pvData = m_rgbBuffer.data();
        }
        ASSERT_EQ(Put({1, 0}, u"first"), S_OK);
        ASSERT_EQ(Put({2, 2}, u"last of all"), S_OK);
    }
    // Frees the strings and variants stored, and data from SafeArrayAllocData.
    void TearDown() override {
        if (Array() != nullptr) {
            EXPECT_EQ(SafeArrayDestroyData(Array()), S_OK);
        }
    }

    static const WhereCase& Where() { return std::get<0>(GetParam()); }
    static const ElementCase& Element() { return std::get<1>(GetParam()); }
    SAFEARRAY* Array() const { return reinterpret_cast<SAFEARRAY*>(m_page.Data()); }
    void* Buffer() { return m_rgbBuffer.data(); }

    // Stores text in the element's own form: the string, a variant holding
    // it, or its length.
    HRESULT Put(const std::vector<LONG>& indices, const std::u16string& text) const {
        const testsupport::BstrPtr bstr = testsupport::MakeBstr(text);
        VARIANT var = testsupport::MakeNullString();
        var.bstrVal = bstr.get();
        auto value = static_cast<LONG>(text.size());
        const void* pv = Element().vt == VT_BSTR      ? static_cast<const void*>(bstr.get())
                         : Element().vt == VT_VARIANT ? static_cast<const void*>(&var)
                                                      : &value;
        return SafeArrayPutElement(Array(), indices.data(), pv);
    }

    // A variant that owns the array, or refers to the caller's pointer to it.
    enum class Hold { kOwned, kByReference };
    VARIANT Holding(Hold hold) {
        m_psaReferred = Array();
        VARIANT var{};
        var.vt = static_cast<VARTYPE>(VT_ARRAY | Element().vt);
        if (hold == Hold::kOwned) {
            var.parray = Array();
        } else {
            var.vt |= VT_BYREF;
            var.pparray = &m_psaReferred;
        }
        return var;
    }

private:
    // A zeroed descriptor at the start of a page, after a page no one may touch.
    testsupport::GuardedMemory m_page{kDescriptorBytes, testsupport::GuardedMemory::Guard::kBefore};
    alignas(VARIANT) std::array<std::byte, std::size_t{kRows} * kColumns * sizeof(VARIANT)> m_rgbBuffer{};
    SAFEARRAY* m_psaReferred = nullptr;
};

TEST_P(CallerBuiltDescriptor, IsQueriedFromItsOwnFields) {
    EXPECT_EQ(SafeArrayGetDim(Array()), 2U);
    EXPECT_EQ(SafeArrayGetElemsize(Array()), Element().cbElements);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(Array(), &vt), Element().fFeatures != 0 ? S_OK : E_INVALIDARG);
    EXPECT_EQ(vt, Element().fFeatures != 0 ? Element().vt : VT_EMPTY);
    LONG lLower = 0;
    LONG lUpper = 0;
    EXPECT_EQ(SafeArrayGetLBound(Array(), 1, &lLower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(Array(), 1, &lUpper), S_OK);
    EXPECT_EQ(lLower, 1);
    EXPECT_EQ(lUpper, 2);
    EXPECT_EQ(SafeArrayGetUBound(Array(), 2, &lUpper), S_OK);
    EXPECT_EQ(lUpper, 2);
}

TEST_P(CallerBuiltDescriptor, LocksAndGivesItsElementsInPlace) {
    void* pvData = nullptr;
    ASSERT_EQ(SafeArrayAccessData(Array(), &pvData), S_OK);
    EXPECT_EQ(pvData, Array()->pvData);
    void* pvElement = nullptr;
    EXPECT_EQ(SafeArrayPtrOfIndex(Array(), std::vector<LONG>{2, 1}.data(), &pvElement), S_OK);
    EXPECT_EQ(pvElement, static_cast<std::byte*>(pvData) + std::size_t{3} * Element().cbElements);
    EXPECT_EQ(SafeArrayLock(Array()), S_OK);
    EXPECT_EQ(Array()->cLocks, 2U);
    EXPECT_EQ(SafeArrayUnlock(Array()), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(Array()), S_OK);
    EXPECT_EQ(Array()->cLocks, 0U);
}

TEST_P(CallerBuiltDescriptor, StoresAndFetchesElements) {
    ASSERT_EQ(Put({2, 2}, u"replaced"), S_OK);
    const std::vector<LONG> indices{2, 2};
    if (Element().vt == VT_BSTR) {
        EXPECT_EQ(testsupport::FetchBstr(Array(), indices), "\"replaced\"");
    } else if (Element().vt == VT_VARIANT) {
        VARIANT var{};
        ASSERT_EQ(SafeArrayGetElement(Array(), indices.data(), &var), S_OK);
        EXPECT_EQ(testsupport::DescribeVariant(var), "bstr \"replaced\"");
        EXPECT_EQ(VariantClear(&var), S_OK);
    } else {
        LONG value = 0;
        ASSERT_EQ(SafeArrayGetElement(Array(), indices.data(), &value), S_OK);
        EXPECT_EQ(value, 8);
    }
}

// The copy is the layer's: it owns its data, and every call works on it.
TEST_P(CallerBuiltDescriptor, CopiesIntoAnArrayOfTheLayers) {
    SAFEARRAY* psaOut = nullptr;
    ASSERT_EQ(SafeArrayCopy(Array(), &psaOut), S_OK);
    SafeArrayPtr psaCopy(psaOut);
    EXPECT_EQ(psaCopy->fFeatures, Array()->fFeatures & ~kWhereDataLies);
    EXPECT_EQ(DescribeElements(psaCopy.get()), DescribeElements(Array()));
    ASSERT_EQ(SafeArrayDestroyData(psaCopy.get()), S_OK);
    ASSERT_EQ(SafeArrayAllocData(psaCopy.get()), S_OK);
    const SAFEARRAYBOUND bound{4, 0};
    EXPECT_EQ(SafeArrayRedim(psaCopy.get(), &bound), S_OK);
}

TEST_P(CallerBuiltDescriptor, CopiesItsDataToAndFromAnArrayOfTheLayers) {
    SAFEARRAY* psaOut = nullptr;
    ASSERT_EQ(SafeArrayCopy(Array(), &psaOut), S_OK);
    SafeArrayPtr psaOther(psaOut);
    const std::string original = DescribeElements(Array());
    ASSERT_EQ(Put({1, 0}, u"changed"), S_OK);
    EXPECT_EQ(SafeArrayCopyData(psaOther.get(), Array()), S_OK);
    EXPECT_EQ(DescribeElements(Array()), original);
    ASSERT_EQ(Put({1, 1}, u"changed"), S_OK);
    EXPECT_EQ(SafeArrayCopyData(Array(), psaOther.get()), S_OK);
    EXPECT_EQ(DescribeElements(psaOther.get()), DescribeElements(Array()));
}

// Ported code hands such an array on in a variant: owned, or by reference.
TEST_P(CallerBuiltDescriptor, InAVariantIsCopiedByTheVariantCalls) {
    const std::string elements = DescribeElements(Array());
    const VARIANT owner = Holding(Hold::kOwned);
    VARIANT copy{};
    ASSERT_EQ(VariantCopy(&copy, &owner), S_OK);
    EXPECT_EQ(DescribeElements(copy.parray), elements);
    EXPECT_EQ(VariantClear(&copy), S_OK);

    const VARIANT reference = Holding(Hold::kByReference);
    ASSERT_EQ(VariantCopyInd(&copy, &reference), S_OK);
    EXPECT_EQ(copy.vt, VT_ARRAY | Element().vt);
    EXPECT_EQ(DescribeElements(copy.parray), elements);
    EXPECT_EQ(VariantClear(&copy), S_OK);

    SafeArrayPtr psaCells = testsupport::MakeVariantArray({{1, 0}});
    ASSERT_EQ(testsupport::PutVariant(psaCells.get(), {0}, owner), S_OK);
    void* pvCell = nullptr;
    ASSERT_EQ(SafeArrayPtrOfIndex(psaCells.get(), std::vector<LONG>{0}.data(), &pvCell), S_OK);
    EXPECT_EQ(DescribeElements(static_cast<VARIANT*>(pvCell)->parray), elements);
}

TEST_P(CallerBuiltDescriptor, IsResizedOnlyWhenItsDataIsTheLayers) {
    const SAFEARRAYBOUND bound{5, 0};
    EXPECT_EQ(SafeArrayRedim(Array(), &bound), Where().fFeatures == 0 ? S_OK : E_INVALIDARG);
    EXPECT_EQ(Array()->rgsabound[0].cElements, Where().fFeatures == 0 ? 5U : kColumns);
}

TEST_P(CallerBuiltDescriptor, DestroyDataReleasesWhatTheElementsOwn) {
    const auto before = Live();
    EXPECT_EQ(SafeArrayDestroyData(Array()), S_OK);
    const std::int64_t cStrings = Element().fFeatures != 0 ? 2 : 0;
    EXPECT_EQ(Live().strings, before.strings - cStrings);
    EXPECT_EQ(Live().arrayData, before.arrayData - (Where().fFeatures == 0 ? 1 : 0));
    EXPECT_EQ(Array()->pvData, Where().fFeatures == 0 ? nullptr : Buffer()) << "the caller's data stays";
}

INSTANTIATE_TEST_SUITE_P(Table, CallerBuiltDescriptor,
                         ::testing::Combine(::testing::ValuesIn(kWhere), ::testing::ValuesIn(kElements)),
                         [](const ::testing::TestParamInfo<CallerBuiltDescriptor::ParamType>& info) {
                             return std::string(std::get<1>(info.param).name) + std::get<0>(info.param).name;
                         });

// A caller may fill in bounds whose last indices pass the highest LONG,
// which no array the layer makes has: an index is then taken relative to
// the lower bound modulo 2^32, and whatever it reaches lies in the data.
// Four elements from the highest LONG less one, and the indices tried.
constexpr LONG kLowerBoundNearTheTop = INT32_MAX - 1;
constexpr std::array<LONG, 9> kIndicesAcrossTheTop{INT32_MIN, INT32_MIN + 1, INT32_MIN + 2, INT32_MIN + 3, -1,
                                                   0,         INT32_MAX - 2, INT32_MAX - 1, INT32_MAX};

// A vector of the elements of data, from kLowerBoundNearTheTop.
template <typename Element, std::size_t cElements>
SAFEARRAY VectorNearTheTop(std::array<Element, cElements>& data, USHORT fFeatures) {
    SAFEARRAY sa{};
    sa.cDims = 1;
    sa.fFeatures = fFeatures;
    sa.cbElements = sizeof(Element);
    sa.pvData = data.data();
    sa.rgsabound[0] = {static_cast<ULONG>(cElements), kLowerBoundNearTheTop};
    return sa;
}

TEST(CallerBuiltBounds, PastTheHighestLongNeverReachOutsideTheData) {
    std::array<DOUBLE, 4> data{0.5, 1.5, 2.5, 3.5};
    SAFEARRAY sa = VectorNearTheTop(data, FADF_AUTO);
    for (const LONG index : kIndicesAcrossTheTop) {
        SCOPED_TRACE(testsupport::StepName("index", index));
        void* pv = nullptr;
        const HRESULT hr = SafeArrayPtrOfIndex(&sa, &index, &pv);
        DOUBLE fetched = -1;
        EXPECT_EQ(SafeArrayGetElement(&sa, &index, &fetched), hr);
        if (hr != S_OK) {
            EXPECT_EQ(hr, DISP_E_BADINDEX);
            continue;
        }
        const auto offset = static_cast<DOUBLE*>(pv) - data.data();
        ASSERT_GE(offset, 0);
        ASSERT_LT(offset, static_cast<std::ptrdiff_t>(data.size()));
        EXPECT_EQ(fetched, data[static_cast<std::size_t>(offset)]);
    }
    const LONG last = INT32_MAX;
    void* pv = nullptr;
    ASSERT_EQ(SafeArrayPtrOfIndex(&sa, &last, &pv), S_OK) << "the indices up to the highest LONG are the array's";
    EXPECT_EQ(pv, &data[1]);
}

// Fetching a string from far before the end of its dimension looks ahead
// for the strings to come: never past the data either (the memory tools
// see a look past this array's four).
TEST(CallerBuiltBounds, PastTheHighestLongFetchStringsFromTheData) {
    const std::array<testsupport::BstrPtr, 4> strings{testsupport::MakeBstr(u"zero"), testsupport::MakeBstr(u"one"),
                                                      testsupport::MakeBstr(u"two"), testsupport::MakeBstr(u"three")};
    std::array<BSTR, 4> data{strings[0].get(), strings[1].get(), strings[2].get(), strings[3].get()};
    SAFEARRAY sa = VectorNearTheTop(data, FADF_AUTO | FADF_BSTR);
    for (const LONG index : kIndicesAcrossTheTop) {
        SCOPED_TRACE(testsupport::StepName("index", index));
        void* pv = nullptr;
        const HRESULT hr = SafeArrayPtrOfIndex(&sa, &index, &pv);
        BSTR fetched = nullptr;
        ASSERT_EQ(SafeArrayGetElement(&sa, &index, &fetched), hr);
        if (hr != S_OK) {
            EXPECT_EQ(hr, DISP_E_BADINDEX);
            continue;
        }
        const testsupport::BstrPtr copy(fetched);
        const auto offset = static_cast<BSTR*>(pv) - data.data();
        ASSERT_GE(offset, 0);
        ASSERT_LT(offset, static_cast<std::ptrdiff_t>(data.size()));
        EXPECT_EQ(std::u16string(copy.get()), std::u16string(data[static_cast<std::size_t>(offset)]));
    }
}

}  // namespace
