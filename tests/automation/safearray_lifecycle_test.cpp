// SPDX-License-Identifier: MIT
// An array's life beyond SafeArrayCreate: descriptors filled by hand, data
// allocated and destroyed apart, caller-owned data, locks, resizing and
// copying.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define AUTOMATION_TEST_SEES_VALGRIND 1
#endif

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
using testsupport::DescribeArray;
using testsupport::DescribeElementAt;
using testsupport::FetchBstr;
using testsupport::GetString;
using testsupport::MakeArray;
using testsupport::MakeI4;
using testsupport::PrintTo;
using testsupport::PutBstr;
using testsupport::PutString;
using testsupport::SafeArrayPtr;

// Owns a descriptor with or without data; SafeArrayDestroyDescriptor frees
// both.
struct DescriptorDeleter {
    void operator()(SAFEARRAY* psa) const noexcept { SafeArrayDestroyDescriptor(psa); }
};
using DescriptorPtr = std::unique_ptr<SAFEARRAY, DescriptorDeleter>;

DescriptorPtr AllocDescriptor(UINT cDims) {
    SAFEARRAY* psa = nullptr;
    EXPECT_EQ(SafeArrayAllocDescriptor(cDims, &psa), S_OK);
    return DescriptorPtr(psa);
}

DescriptorPtr AllocDescriptorEx(VARTYPE vt, UINT cDims) {
    SAFEARRAY* psa = nullptr;
    EXPECT_EQ(SafeArrayAllocDescriptorEx(vt, cDims, &psa), S_OK);
    return DescriptorPtr(psa);
}

// Puts a variant array into an element of a variant array; the array keeps a deep copy.
HRESULT PutArray(SAFEARRAY* psa, const std::vector<LONG>& indices, SAFEARRAY* psaElement, VARTYPE vtElement) {
    VARIANT var{};
    VariantInit(&var);
    var.vt = static_cast<VARTYPE>(VT_ARRAY | vtElement);
    var.parray = psaElement;
    return SafeArrayPutElement(psa, indices.data(), &var);
}

// The array held in a variant element, as the array holds it.
SAFEARRAY* ArrayInElement(SAFEARRAY* psa, const std::vector<LONG>& indices) {
    void* pvElement = nullptr;
    if (FAILED(SafeArrayPtrOfIndex(psa, indices.data(), &pvElement))) {
        return nullptr;
    }
    const auto* pvar = static_cast<const VARIANT*>(pvElement);
    return (pvar->vt & VT_ARRAY) != 0 ? pvar->parray : nullptr;
}

// ---------------------------------------------------------------------------
// Descriptors and data allocated apart
// ---------------------------------------------------------------------------

TEST(SafeArrayAllocDescriptor, GivesEveryFieldZeroButTheDimensionCount) {
    const auto before = Live();
    DescriptorPtr psa = AllocDescriptor(3);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(psa->cDims, 3U);
    EXPECT_EQ(psa->fFeatures, 0U);
    EXPECT_EQ(psa->cbElements, 0U);
    EXPECT_EQ(psa->cLocks, 0U);
    EXPECT_EQ(psa->pvData, nullptr);
    for (UINT d = 0; d < 3; ++d) {
        EXPECT_EQ(psa->rgsabound[d].cElements, 0U) << d;
        EXPECT_EQ(psa->rgsabound[d].lLbound, 0) << d;
    }
    EXPECT_EQ(Live().arrays, before.arrays + 1);
    EXPECT_EQ(Live().arrayData, before.arrayData);
    DescriptorPtr psaWidest = AllocDescriptor(65535);
    ASSERT_NE(psaWidest, nullptr);
    EXPECT_EQ(psaWidest->cDims, 65535U);
}

TEST(SafeArrayAllocDescriptor, RefusesBadArgumentsAndLeavesTheOutParameter) {
    const auto before = Live();
    SAFEARRAY sentinel{};
    SAFEARRAY* psa = &sentinel;
    EXPECT_EQ(SafeArrayAllocDescriptor(0, &psa), E_INVALIDARG);
    EXPECT_EQ(SafeArrayAllocDescriptor(65536, &psa), E_INVALIDARG);
    EXPECT_EQ(SafeArrayAllocDescriptor(1, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayAllocDescriptorEx(VT_I4, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayAllocDescriptorEx(VT_I4, 0, &psa), E_INVALIDARG);
    EXPECT_EQ(SafeArrayAllocDescriptorEx(VT_I4, 65536, &psa), E_INVALIDARG);
    EXPECT_EQ(psa, &sentinel);
    EXPECT_EQ(Live(), before);
}

TEST(SafeArrayAllocData, GivesZeroedDataForADescriptorFilledByHand) {
    const auto before = Live();
    DescriptorPtr psa = AllocDescriptor(2);
    ASSERT_NE(psa, nullptr);
    // Bounds in reverse: rgsabound[0] is the last dimension, 2 columns from 4.
    psa->rgsabound[0] = {2, 4};
    psa->rgsabound[1] = {3, -1};
    psa->cbElements = sizeof(BSTR);
    psa->fFeatures = FADF_BSTR;
    EXPECT_EQ(SafeArrayGetElement(psa.get(), std::vector<LONG>{-1, 4}.data(), nullptr), E_INVALIDARG);
    EXPECT_EQ(FetchBstr(psa.get(), {-1, 4}), "failed " + std::to_string(E_UNEXPECTED)) << "no data yet";
    ASSERT_EQ(SafeArrayAllocData(psa.get()), S_OK);
    ASSERT_NE(psa->pvData, nullptr);
    EXPECT_EQ(Live().arrayData, before.arrayData + 1);
    EXPECT_EQ(testsupport::DescribeElements(psa.get()), "{null, null, null, null, null, null}");
    LONG lBound = 0;
    EXPECT_EQ(SafeArrayGetLBound(psa.get(), 1, &lBound), S_OK);
    EXPECT_EQ(lBound, -1);
    EXPECT_EQ(SafeArrayGetUBound(psa.get(), 2, &lBound), S_OK);
    EXPECT_EQ(lBound, 5);
    ASSERT_EQ(PutBstr(psa.get(), {1, 5}, u"Hometown"), S_OK);
    EXPECT_EQ(FetchBstr(psa.get(), {1, 5}), "\"Hometown\"");
    EXPECT_EQ(testsupport::DescribeElements(psa.get()), "{null, null, null, null, null, \"Hometown\"}");
    VARTYPE vt = 0;
    EXPECT_EQ(SafeArrayGetVartype(psa.get(), &vt), S_OK);
    EXPECT_EQ(vt, VT_BSTR) << "from FADF_BSTR";
    psa.reset();
    EXPECT_EQ(Live(), before);
}

TEST(SafeArrayAllocData, AfterAllocDescriptorExTheDescriptorOnlyNeedsBounds) {
    const auto before = Live();
    DescriptorPtr psa = AllocDescriptorEx(VT_VARIANT, 2);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(psa->cDims, 2U);
    EXPECT_EQ(psa->cbElements, sizeof(VARIANT));
    EXPECT_EQ(psa->fFeatures, FADF_HAVEVARTYPE | FADF_VARIANT);
    EXPECT_EQ(psa->cLocks, 0U);
    EXPECT_EQ(psa->pvData, nullptr);
    VARTYPE vt = 0;
    EXPECT_EQ(SafeArrayGetVartype(psa.get(), &vt), S_OK);
    EXPECT_EQ(vt, VT_VARIANT);
    psa->rgsabound[0] = {2, 0};
    psa->rgsabound[1] = {2, 10};
    ASSERT_EQ(SafeArrayAllocData(psa.get()), S_OK);
    ASSERT_EQ(PutString(psa.get(), {11, 1}, u"Toronto"), S_OK);
    EXPECT_EQ(GetString(psa.get(), {11, 1}), u"Toronto");
    EXPECT_EQ(GetString(psa.get(), {10, 0}), u"<vt 0>");
    DescriptorPtr psaPlain = AllocDescriptorEx(VT_I8, 1);
    ASSERT_NE(psaPlain, nullptr);
    EXPECT_EQ(psaPlain->cbElements, 8U);
    EXPECT_EQ(psaPlain->fFeatures, FADF_HAVEVARTYPE);
    psaPlain->rgsabound[0] = {1, 0};
    ASSERT_EQ(SafeArrayAllocData(psaPlain.get()), S_OK);
    EXPECT_EQ(testsupport::DescribeElements(psaPlain.get()), "{0000000000000000}");
    psa.reset();
    psaPlain.reset();
    EXPECT_EQ(Live(), before);
}

struct AllocDataRefusal {
    const char* name;
    std::function<void(SAFEARRAY&)> spoil;  // applied to a two-column descriptor of strings
};

const AllocDataRefusal kAllocDataRefusals[] = {
    {"NoElementSize", [](SAFEARRAY& sa) { sa.cbElements = 0; }},
    {"StringsOfTheWrongSize", [](SAFEARRAY& sa) { sa.cbElements = 4; }},
    {"VariantsOfTheWrongSize", [](SAFEARRAY& sa) { sa.fFeatures = FADF_VARIANT; }},
    {"InterfacePointers", [](SAFEARRAY& sa) { sa.fFeatures = FADF_UNKNOWN; }},
    {"DispatchPointers", [](SAFEARRAY& sa) { sa.fFeatures = FADF_DISPATCH; }},
    {"Records", [](SAFEARRAY& sa) { sa.fFeatures = FADF_RECORD; }},
    {"LastIndexOfTheLastDimensionNotALong",
     [](SAFEARRAY& sa) {
         sa.rgsabound[0] = {2, INT_MAX};
     }},
    {"LastIndexOfTheFirstDimensionNotALong",
     [](SAFEARRAY& sa) {
         sa.rgsabound[1] = {0xFFFFFFFFU, 1};
     }},
};

class RefusedAllocData : public ::testing::TestWithParam<AllocDataRefusal> {};

TEST_P(RefusedAllocData, GivesInvalidArgAndNoData) {
    DescriptorPtr psa = AllocDescriptor(2);
    ASSERT_NE(psa, nullptr);
    psa->rgsabound[0] = {2, 0};
    psa->rgsabound[1] = {3, 0};
    psa->cbElements = sizeof(BSTR);
    psa->fFeatures = FADF_BSTR;
    GetParam().spoil(*psa);
    const auto before = Live();
    EXPECT_EQ(SafeArrayAllocData(psa.get()), E_INVALIDARG);
    EXPECT_EQ(psa->pvData, nullptr);
    EXPECT_EQ(Live(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedAllocData, ::testing::ValuesIn(kAllocDataRefusals), testsupport::CaseName{});

TEST(SafeArrayAllocData, RefusesAnArrayThatHasDataAndNullAndKeepsTheData) {
    DescriptorPtr psa = AllocDescriptorEx(VT_BSTR, 1);
    psa->rgsabound[0] = {2, 0};
    ASSERT_EQ(SafeArrayAllocData(psa.get()), S_OK);
    ASSERT_EQ(PutBstr(psa.get(), {1}, u"Age"), S_OK);
    void* pvData = psa->pvData;
    const auto before = Live();
    EXPECT_EQ(SafeArrayAllocData(psa.get()), E_INVALIDARG);
    EXPECT_EQ(SafeArrayAllocData(nullptr), E_INVALIDARG);
    EXPECT_EQ(psa->pvData, pvData);
    EXPECT_EQ(FetchBstr(psa.get(), {1}), "\"Age\"");
    EXPECT_EQ(Live(), before);
    SafeArrayPtr psaCreated = MakeArray(VT_I4, {{2, 0}});
    EXPECT_EQ(SafeArrayAllocData(psaCreated.get()), E_INVALIDARG) << "created whole";
}

TEST(SafeArrayAllocData, ASizeBeyondMemoryIsOutOfMemory) {
    DescriptorPtr psa = AllocDescriptorEx(VT_VARIANT, 2);
    psa->rgsabound[0] = {0xFFFFFFFFU, INT_MIN};
    psa->rgsabound[1] = {0xFFFFFFFFU, INT_MIN};
    const auto before = Live();
    EXPECT_EQ(SafeArrayAllocData(psa.get()), E_OUTOFMEMORY);
    EXPECT_EQ(psa->pvData, nullptr);
    EXPECT_EQ(Live(), before);
}

// ---------------------------------------------------------------------------
// Destroying the data, the descriptor, or both
// ---------------------------------------------------------------------------

TEST(SafeArrayDestroyData, FreesTheElementsAndLeavesAReusableDescriptor) {
    const auto before = Live();
    SafeArrayPtr psa = MakeArray(VT_BSTR, {{3, 0}});
    for (LONG i = 0; i < 3; ++i) {
        ASSERT_EQ(PutBstr(psa.get(), {i}, u"value"), S_OK);
    }
    ASSERT_EQ(Live().strings, before.strings + 3);
    EXPECT_EQ(SafeArrayDestroyData(psa.get()), S_OK);
    EXPECT_EQ(psa->pvData, nullptr);
    EXPECT_EQ(Live().strings, before.strings);
    EXPECT_EQ(Live().arrays, before.arrays + 1);
    EXPECT_EQ(FetchBstr(psa.get(), {0}), "failed " + std::to_string(E_UNEXPECTED));
    EXPECT_EQ(PutBstr(psa.get(), {0}, u"x"), E_UNEXPECTED);
    void* pvElement = nullptr;
    EXPECT_EQ(SafeArrayPtrOfIndex(psa.get(), std::vector<LONG>{0}.data(), &pvElement), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroyData(psa.get()), S_OK) << "nothing left to destroy";

    ASSERT_EQ(SafeArrayAllocData(psa.get()), S_OK);
    EXPECT_EQ(Live().arrayData, before.arrayData + 1);
    EXPECT_EQ(testsupport::DescribeElements(psa.get()), "{null, null, null}");
    ASSERT_EQ(PutBstr(psa.get(), {2}, u"again"), S_OK);
    EXPECT_EQ(FetchBstr(psa.get(), {2}), "\"again\"");
    EXPECT_EQ(SafeArrayDestroyData(psa.get()), S_OK);
    EXPECT_EQ(Live().arrayData, before.arrayData);
    EXPECT_EQ(SafeArrayDestroyData(nullptr), E_INVALIDARG);
}

TEST(SafeArrayDestroyData, FreesArraysHeldInVariants) {
    const auto before = Live();
    SafeArrayPtr psa = MakeArray(VT_VARIANT, {{2, 0}});
    SafeArrayPtr psaInner = MakeArray(VT_BSTR, {{1, 0}});
    ASSERT_EQ(PutBstr(psaInner.get(), {0}, u"inner"), S_OK);
    ASSERT_EQ(PutArray(psa.get(), {1}, psaInner.get(), VT_BSTR), S_OK);
    psaInner.reset();
    ASSERT_EQ(Live().arrays, before.arrays + 2);
    EXPECT_EQ(SafeArrayDestroyData(psa.get()), S_OK);
    EXPECT_EQ(Live().arrays, before.arrays + 1);
    EXPECT_EQ(Live().strings, before.strings);
}

TEST(SafeArrayDestroyDescriptor, FreesEverythingTheArrayStillOwns) {
    const auto before = Live();
    SafeArrayPtr psaCreated = MakeArray(VT_BSTR, {{2, 0}});
    ASSERT_EQ(PutBstr(psaCreated.get(), {1}, u"created"), S_OK);
    EXPECT_EQ(SafeArrayDestroyDescriptor(psaCreated.release()), S_OK);
    EXPECT_EQ(Live(), before);

    DescriptorPtr psa = AllocDescriptorEx(VT_VARIANT, 1);
    psa->rgsabound[0] = {2, 0};
    ASSERT_EQ(SafeArrayAllocData(psa.get()), S_OK);
    ASSERT_EQ(PutString(psa.get(), {0}, u"allocated apart"), S_OK);
    EXPECT_EQ(SafeArrayDestroyDescriptor(psa.release()), S_OK);
    EXPECT_EQ(Live(), before);
    EXPECT_EQ(SafeArrayDestroyDescriptor(nullptr), S_OK);
}

// An array made whole whose caller lowered cDims (as code that reshapes a
// descriptor in place does): the data in its block is still the block's,
// and each call that frees frees the block, not a pointer inside it. Only
// the elements the lowered bounds still describe hold strings, so that what
// the array frees is all it holds.
struct LoweredDimsCase {
    const char* name;
    std::function<void(SAFEARRAY*)> destroy;
};

const LoweredDimsCase kLoweredDims[] = {
    {"Destroy", [](SAFEARRAY* psa) { EXPECT_EQ(SafeArrayDestroy(psa), S_OK); }},
    {"DestroyDescriptor", [](SAFEARRAY* psa) { EXPECT_EQ(SafeArrayDestroyDescriptor(psa), S_OK); }},
    {"DestroyDataThenDestroy",
     [](SAFEARRAY* psa) {
         EXPECT_EQ(SafeArrayDestroyData(psa), S_OK);
         EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
     }},
    {"RedimThenDestroy",
     [](SAFEARRAY* psa) {
         const SAFEARRAYBOUND bound{5, 0};
         EXPECT_EQ(SafeArrayRedim(psa, &bound), S_OK);
         EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
     }},
};

// A 2 x 3 array of strings made whole, with strings at data offsets 0..2
// alone: the three elements of the one bound left when cDims is lowered.
SAFEARRAY* MakeReshapedStrings() {
    SAFEARRAY* psa = MakeArray(VT_BSTR, {{2, 0}, {3, 0}}).release();
    for (const std::vector<LONG>& indices : {std::vector<LONG>{0, 0}, {1, 0}, {0, 1}}) {
        EXPECT_EQ(PutBstr(psa, indices, u"kept"), S_OK);
    }
    return psa;
}

class LoweredDims : public ::testing::TestWithParam<LoweredDimsCase> {};

TEST_P(LoweredDims, FreeTheBlockTheArrayWasMadeAs) {
    const auto before = Live();
    SAFEARRAY* psa = MakeReshapedStrings();
    ASSERT_NE(psa, nullptr);
    psa->cDims = 1;
    GetParam().destroy(psa);
    EXPECT_EQ(Live(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, LoweredDims, ::testing::ValuesIn(kLoweredDims), testsupport::CaseName{});

// The same calls on an array made whole whose caller cleared
// FADF_HAVEVARTYPE (as code that assigns fFeatures whole does), with cDims
// as made or lowered: without the flag the prefix is not read, and the
// data in the block is still never freed as a block of its own.
struct ClearedVartypeCase {
    const char* name;
    USHORT cDims;
};

const ClearedVartypeCase kClearedVartype[] = {
    {"DimsAsMade", 2},
    {"DimsLowered", 1},
};

class ClearedVartype : public ::testing::TestWithParam<std::tuple<ClearedVartypeCase, LoweredDimsCase>> {};

TEST_P(ClearedVartype, FreeTheBlockTheArrayWasMadeAs) {
    const auto before = Live();
    SAFEARRAY* psa = MakeReshapedStrings();
    ASSERT_NE(psa, nullptr);
    psa->fFeatures = static_cast<USHORT>(psa->fFeatures & ~FADF_HAVEVARTYPE);
    psa->cDims = std::get<0>(GetParam()).cDims;
    std::get<1>(GetParam()).destroy(psa);
    EXPECT_EQ(Live(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, ClearedVartype,
                         ::testing::Combine(::testing::ValuesIn(kClearedVartype), ::testing::ValuesIn(kLoweredDims)),
                         [](const ::testing::TestParamInfo<ClearedVartype::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// Descriptors without FADF_HAVEVARTYPE, whose data apart the layer knows
// from its record alone: each destroy of their data frees that data, in
// any order, however many are out.
TEST(SafeArrayDestroyData, FreesTheDataApartOfManyDescriptorsWithoutTheVartypeFlag) {
    constexpr std::size_t kDescriptors = 300;
    const auto before = Live();
    std::vector<DescriptorPtr> descriptors;
    for (std::size_t i = 0; i < kDescriptors; ++i) {
        descriptors.push_back(AllocDescriptor(1));
        ASSERT_NE(descriptors.back(), nullptr);
        descriptors.back()->cbElements = sizeof(LONG);
        descriptors.back()->rgsabound[0] = {1, 0};
        ASSERT_EQ(SafeArrayAllocData(descriptors.back().get()), S_OK);
    }
    // Every third first, then the rest from the end.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < kDescriptors; i += 3) {
        order.push_back(i);
    }
    for (std::size_t i = kDescriptors; i-- > 0;) {
        if (i % 3 != 0) {
            order.push_back(i);
        }
    }
    std::int64_t cData = before.arrayData + static_cast<std::int64_t>(kDescriptors);
    for (const std::size_t i : order) {
        SCOPED_TRACE(testsupport::StepName("descriptor", i));
        ASSERT_EQ(SafeArrayDestroyData(descriptors[i].get()), S_OK);
        EXPECT_EQ(Live().arrayData, --cData);
    }
    descriptors.clear();
    EXPECT_EQ(Live(), before);
}

// ---------------------------------------------------------------------------
// Data the caller owns
// ---------------------------------------------------------------------------

struct CallerDataCase {
    const char* name;
    USHORT fFeature;
};

const CallerDataCase kCallerData[] = {
    {"Static", FADF_STATIC},
    {"Auto", FADF_AUTO},
    {"Embedded", FADF_EMBEDDED},
};

class CallerOwnedData : public ::testing::TestWithParam<CallerDataCase> {
protected:
    // A descriptor of three strings over the test's own buffer.
    void SetUp() override {
        SAFEARRAY* psa = nullptr;
        ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_BSTR, 1, &psa), S_OK);
        m_psa = psa;
        m_psa->rgsabound[0] = {3, 1};
        m_psa->fFeatures |= GetParam().fFeature;
        m_psa->pvData = m_rgBuffer;
        ASSERT_EQ(PutBstr(m_psa, {1}, u"one"), S_OK);
        ASSERT_EQ(PutBstr(m_psa, {3}, u"three"), S_OK);
    }
    void TearDown() override { EXPECT_EQ(SafeArrayDestroy(m_psa), S_OK); }

    SAFEARRAY* Array() const { return m_psa; }
    BSTR* Buffer() { return m_rgBuffer; }
    // For a test that destroys the array itself.
    void Forget() { m_psa = nullptr; }

private:
    SAFEARRAY* m_psa = nullptr;
    BSTR m_rgBuffer[3] = {};
};

TEST_P(CallerOwnedData, ElementsAreStoredInTheCallersBuffer) {
    ASSERT_NE(Buffer()[0], nullptr);
    EXPECT_EQ(testsupport::DescribeBstr(Buffer()[0]), "\"one\"");
    EXPECT_EQ(Buffer()[1], nullptr);
    EXPECT_EQ(testsupport::DescribeBstr(Buffer()[2]), "\"three\"");
}

TEST_P(CallerOwnedData, DestroyDataReleasesTheElementsAndKeepsTheBuffer) {
    const auto before = Live();
    EXPECT_EQ(SafeArrayDestroyData(Array()), S_OK);
    EXPECT_EQ(Array()->pvData, static_cast<void*>(Buffer()));
    EXPECT_EQ(Live().strings, before.strings - 2);
    for (const BSTR* pbstr = Buffer(); pbstr != Buffer() + 3; ++pbstr) {
        EXPECT_EQ(*pbstr, nullptr);
    }
    ASSERT_EQ(PutBstr(Array(), {2}, u"two"), S_OK) << "the array still works on the buffer";
    EXPECT_EQ(testsupport::DescribeBstr(Buffer()[1]), "\"two\"");
}

TEST_P(CallerOwnedData, DestroyReleasesTheElementsButNotTheBuffer) {
    // Freeing the buffer, which lives in the fixture, would be caught by the
    // address sanitizer; the strings are counted.
    const auto before = Live();
    EXPECT_EQ(SafeArrayDestroy(Array()), S_OK);
    Forget();
    EXPECT_EQ(Live().strings, before.strings - 2);
    EXPECT_EQ(Live().arrays, before.arrays - 1);
}

TEST_P(CallerOwnedData, RedimIsRefusedAndChangesNothing) {
    const std::string before = DescribeArray(Array());
    const SAFEARRAYBOUND bound{5, 1};
    EXPECT_EQ(SafeArrayRedim(Array(), &bound), E_INVALIDARG);
    EXPECT_EQ(DescribeArray(Array()), before);
}

TEST_P(CallerOwnedData, ACopyOwnsItsData) {
    SAFEARRAY* psaOut = nullptr;
    ASSERT_EQ(SafeArrayCopy(Array(), &psaOut), S_OK);
    SafeArrayPtr psaCopy(psaOut);
    EXPECT_EQ(psaCopy->fFeatures, FADF_HAVEVARTYPE | FADF_BSTR);
    EXPECT_NE(psaCopy->pvData, static_cast<void*>(Buffer()));
    EXPECT_EQ(testsupport::DescribeElements(psaCopy.get()), "{\"one\", null, \"three\"}");
    const SAFEARRAYBOUND bound{4, 1};
    EXPECT_EQ(SafeArrayRedim(psaCopy.get(), &bound), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Table, CallerOwnedData, ::testing::ValuesIn(kCallerData), testsupport::CaseName{});

// A descriptor filled in by hand whose element size is not that of the
// strings or variants its features name, over a buffer of exactly its
// elements: the layer must not read them at their own size, which would run
// past the buffer (the address sanitizer catches it), nor release them.
struct MisfitCase {
    const char* name;
    USHORT fFeature;
    ULONG cbElements;
};

const MisfitCase kMisfits[] = {
    {"StringsOfFourBytes", FADF_BSTR, 4},
    {"StringsOfSixteenBytes", FADF_BSTR, 16},
    {"VariantsOfSixteenBytes", FADF_VARIANT, 16},
    {"VariantsOfThirtyTwoBytes", FADF_VARIANT, 32},
};

class MisfitElements : public ::testing::TestWithParam<MisfitCase> {};

TEST_P(MisfitElements, AreNeitherCopiedNorReleased) {
    constexpr ULONG kElements = 3;
    SAFEARRAY* psa = nullptr;
    ASSERT_EQ(SafeArrayAllocDescriptor(1, &psa), S_OK);
    DescriptorPtr descriptor(psa);
    const std::vector<std::byte> pattern(std::size_t{kElements} * GetParam().cbElements, std::byte{0xA5});
    std::vector<std::byte> buffer = pattern;
    psa->rgsabound[0] = {kElements, 0};
    psa->cbElements = GetParam().cbElements;
    psa->fFeatures = static_cast<USHORT>(GetParam().fFeature | FADF_STATIC);
    psa->pvData = buffer.data();
    const auto before = Live();

    VARIANT var;
    VariantInit(&var);
    const LONG rgIndex[1] = {kElements - 1};
    EXPECT_EQ(SafeArrayPutElement(psa, rgIndex, &var), DISP_E_BADVARTYPE);
    alignas(VARIANT) std::byte rgbOut[64] = {};
    EXPECT_EQ(SafeArrayGetElement(psa, rgIndex, rgbOut), DISP_E_BADVARTYPE);
    SAFEARRAY* psaCopy = nullptr;
    EXPECT_EQ(SafeArrayCopy(psa, &psaCopy), DISP_E_BADVARTYPE);
    EXPECT_EQ(psaCopy, nullptr);
    EXPECT_EQ(buffer, pattern) << "the caller's elements are left as they were";
    // Destroying zeroes data the caller owns, as for any array, without
    // reading its elements as strings or variants first.
    EXPECT_EQ(SafeArrayDestroy(descriptor.release()), S_OK);
    EXPECT_EQ(buffer, std::vector<std::byte>(pattern.size(), std::byte{0}));
    EXPECT_EQ(Live().strings, before.strings);
}

INSTANTIATE_TEST_SUITE_P(Table, MisfitElements, ::testing::ValuesIn(kMisfits), testsupport::CaseName{});

// ---------------------------------------------------------------------------
// Locks
// ---------------------------------------------------------------------------

TEST(SafeArrayLock, CountsLocksAndRefusesToUnlockAnUnlockedArray) {
    SafeArrayPtr psa = MakeArray(VT_I4, {{2, 0}});
    EXPECT_EQ(SafeArrayLock(psa.get()), S_OK);
    EXPECT_EQ(SafeArrayLock(psa.get()), S_OK);
    EXPECT_EQ(psa->cLocks, 2U);
    EXPECT_EQ(SafeArrayUnlock(psa.get()), S_OK);
    EXPECT_EQ(psa->cLocks, 1U);
    EXPECT_EQ(SafeArrayUnlock(psa.get()), S_OK);
    EXPECT_EQ(psa->cLocks, 0U);
    EXPECT_EQ(SafeArrayUnlock(psa.get()), E_UNEXPECTED);
    EXPECT_EQ(psa->cLocks, 0U);
    EXPECT_EQ(SafeArrayLock(nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayUnlock(nullptr), E_INVALIDARG);
}

TEST(SafeArrayLock, RefusesALockTheCountCannotHold) {
    SafeArrayPtr psa = MakeArray(VT_I4, {{2, 0}});
    psa->cLocks = 0xFFFFFFFFU;
    EXPECT_EQ(SafeArrayLock(psa.get()), E_UNEXPECTED);
    EXPECT_EQ(psa->cLocks, 0xFFFFFFFFU);
    void* pvData = &psa;
    EXPECT_EQ(SafeArrayAccessData(psa.get(), &pvData), E_UNEXPECTED);
    EXPECT_EQ(pvData, static_cast<void*>(&psa));
    psa->cLocks = 0;
}

TEST(SafeArrayAccessData, LocksAndGivesTheDataUntilUnaccessed) {
    SafeArrayPtr psa = MakeArray(VT_I4, {{2, 0}});
    void* pvData = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa.get(), &pvData), S_OK);
    EXPECT_EQ(pvData, psa->pvData);
    EXPECT_EQ(psa->cLocks, 1U);
    static_cast<LONG*>(pvData)[1] = 77;
    EXPECT_EQ(SafeArrayUnaccessData(psa.get()), S_OK);
    EXPECT_EQ(psa->cLocks, 0U);
    EXPECT_EQ(SafeArrayUnaccessData(psa.get()), E_UNEXPECTED);
    LONG value = 0;
    EXPECT_EQ(SafeArrayGetElement(psa.get(), std::vector<LONG>{1}.data(), &value), S_OK);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(SafeArrayAccessData(nullptr, &pvData), E_INVALIDARG);
    EXPECT_EQ(SafeArrayAccessData(psa.get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(psa->cLocks, 0U);
}

// A descriptor given bounds but no data: ported code that took S_OK here
// would write through a null pointer, and the lock would be left behind.
TEST(SafeArrayAccessData, RefusesAnArrayWithoutDataAndTakesNoLock) {
    DescriptorPtr psa = AllocDescriptorEx(VT_I4, 1);
    psa->rgsabound[0] = {4, 0};
    void* pvData = &psa;
    EXPECT_EQ(SafeArrayAccessData(psa.get(), &pvData), E_UNEXPECTED);
    EXPECT_EQ(pvData, static_cast<void*>(&psa)) << "the out-parameter is left as it was";
    EXPECT_EQ(psa->cLocks, 0U);
    EXPECT_EQ(SafeArrayDestroyDescriptor(psa.release()), S_OK) << "no lock was left to refuse the free";
}

enum class LockedOperation { kDestroy, kDestroyData, kDestroyDescriptor, kRedimGrow, kRedimShrink };
enum class LockPlace { kTheArray, kAKeptElementsArray, kADroppedElementsArray };

struct LockedOperationCase {
    const char* name;
    LockedOperation operation;
};
struct LockPlaceCase {
    const char* name;
    LockPlace place;
};

const LockedOperationCase kLockedOperations[] = {
    {"Destroy", LockedOperation::kDestroy},
    {"DestroyData", LockedOperation::kDestroyData},
    {"DestroyDescriptor", LockedOperation::kDestroyDescriptor},
    {"RedimGrow", LockedOperation::kRedimGrow},
    {"RedimShrink", LockedOperation::kRedimShrink},
};
// A shrink to one element keeps element 0 and drops element 2.
const LockPlaceCase kLockPlaces[] = {
    {"TheArrayItself", LockPlace::kTheArray},
    {"AnArrayInElement0", LockPlace::kAKeptElementsArray},
    {"AnArrayInElement2", LockPlace::kADroppedElementsArray},
};

HRESULT RunOperation(LockedOperation operation, SAFEARRAY* psa) {
    const SAFEARRAYBOUND grown{5, 0};
    const SAFEARRAYBOUND shrunk{1, 0};
    switch (operation) {
        case LockedOperation::kDestroy:
            return SafeArrayDestroy(psa);
        case LockedOperation::kDestroyData:
            return SafeArrayDestroyData(psa);
        case LockedOperation::kDestroyDescriptor:
            return SafeArrayDestroyDescriptor(psa);
        case LockedOperation::kRedimGrow:
            return SafeArrayRedim(psa, &grown);
        case LockedOperation::kRedimShrink:
            return SafeArrayRedim(psa, &shrunk);
    }
    return E_FAIL;
}

class LockedArray : public ::testing::TestWithParam<std::tuple<LockedOperationCase, LockPlaceCase>> {};

TEST_P(LockedArray, IsNeitherDestroyedNorResizedAndKeepsItsValues) {
    // Three variants: an array of strings, a string, an array of variants.
    SafeArrayPtr psa = MakeArray(VT_VARIANT, {{3, 0}});
    SafeArrayPtr psaStrings = MakeArray(VT_BSTR, {{2, 0}});
    ASSERT_EQ(PutBstr(psaStrings.get(), {1}, u"kept"), S_OK);
    ASSERT_EQ(PutArray(psa.get(), {0}, psaStrings.get(), VT_BSTR), S_OK);
    ASSERT_EQ(PutString(psa.get(), {1}, u"Name"), S_OK);
    SafeArrayPtr psaVariants = MakeArray(VT_VARIANT, {{1, 0}});
    ASSERT_EQ(PutString(psaVariants.get(), {0}, u"dropped"), S_OK);
    ASSERT_EQ(PutArray(psa.get(), {2}, psaVariants.get(), VT_VARIANT), S_OK);
    psaStrings.reset();
    psaVariants.reset();

    SAFEARRAY* psaLocked = psa.get();
    const LockPlace place = std::get<1>(GetParam()).place;
    if (place != LockPlace::kTheArray) {
        psaLocked = ArrayInElement(psa.get(), {place == LockPlace::kAKeptElementsArray ? 0 : 2});
        ASSERT_NE(psaLocked, nullptr);
    }
    ASSERT_EQ(SafeArrayLock(psaLocked), S_OK);
    const std::string before = DescribeArray(psa.get());
    const auto liveBefore = Live();
    EXPECT_EQ(RunOperation(std::get<0>(GetParam()).operation, psa.get()), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(DescribeArray(psa.get()), before);
    EXPECT_EQ(Live(), liveBefore);
    ASSERT_EQ(SafeArrayUnlock(psaLocked), S_OK);
    EXPECT_EQ(FetchBstr(ArrayInElement(psa.get(), {0}), {1}), "\"kept\"");
    EXPECT_EQ(GetString(psa.get(), {1}), u"Name");
    EXPECT_EQ(GetString(ArrayInElement(psa.get(), {2}), {0}), u"dropped");
}

INSTANTIATE_TEST_SUITE_P(Table, LockedArray,
                         ::testing::Combine(::testing::ValuesIn(kLockedOperations), ::testing::ValuesIn(kLockPlaces)),
                         [](const ::testing::TestParamInfo<LockedArray::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "When" + std::get<1>(info.param).name +
                                    "IsLocked";
                         });

// ---------------------------------------------------------------------------
// Resizing
// ---------------------------------------------------------------------------

// Every index vector of an array with these bounds (dimension 1 first), in
// data order: dimension 1 fastest.
std::vector<std::vector<LONG>> AllIndices(const std::vector<SAFEARRAYBOUND>& bounds) {
    std::vector<std::vector<LONG>> all;
    std::size_t cElements = 1;
    for (const SAFEARRAYBOUND& bound : bounds) {
        cElements *= bound.cElements;
    }
    for (std::size_t i = 0; i < cElements; ++i) {
        std::vector<LONG> indices;
        std::size_t rest = i;
        for (const SAFEARRAYBOUND& bound : bounds) {
            indices.push_back(static_cast<LONG>(bound.lLbound + static_cast<LONG>(rest % bound.cElements)));
            rest /= bound.cElements;
        }
        all.push_back(indices);
    }
    return all;
}

// A value distinct for every index vector.
LONG CodeOf(const std::vector<LONG>& indices) {
    LONG code = 1;
    for (LONG index : indices) {
        code = code * 100 + (index + 50);
    }
    return code;
}

// Stores a VT_BSTR variant of text in an array of variants.
HRESULT PutStringVariant(SAFEARRAY* psa, const std::vector<LONG>& indices, const std::u16string& text) {
    const testsupport::BstrPtr bstr = testsupport::MakeBstr(text);
    VARIANT var{};
    VariantInit(&var);
    var.vt = VT_BSTR;
    var.bstrVal = bstr.get();
    return SafeArrayPutElement(psa, indices.data(), &var);
}

// Stores the element's code as the array's kind of element: a string, a
// variant (a string for even codes, an integer for odd ones), or an integer.
HRESULT PutCode(SAFEARRAY* psa, VARTYPE vt, const std::vector<LONG>& indices) {
    const LONG code = CodeOf(indices);
    const std::string digits = std::to_string(code);
    const std::u16string text = u"s" + std::u16string(digits.begin(), digits.end());
    if (vt == VT_BSTR) {
        return PutBstr(psa, indices, text);
    }
    if (vt == VT_VARIANT && code % 2 == 0) {
        return PutStringVariant(psa, indices, text);
    }
    if (vt == VT_VARIANT) {
        const VARIANT var = MakeI4(code);
        return SafeArrayPutElement(psa, indices.data(), &var);
    }
    return SafeArrayPutElement(psa, indices.data(), &code);
}

// What a zero element of the kind reads as.
std::string ZeroElement(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR:
            return "null";
        case VT_VARIANT:
            return "empty";
        default:
            return "00000000";
    }
}

// Strings among element descriptions: a string element, or a variant holding one.
std::int64_t CountStrings(const std::vector<std::string>& descriptions) {
    std::int64_t cStrings = 0;
    for (const std::string& text : descriptions) {
        cStrings += text.rfind('"', 0) == 0 || text.rfind("bstr \"", 0) == 0 ? 1 : 0;
    }
    return cStrings;
}

struct RedimCase {
    const char* name;
    VARTYPE vt;
    std::vector<SAFEARRAYBOUND> bounds;  // dimension 1 first
    SAFEARRAYBOUND newLast;              // the new bound of the last dimension
};

const SAFEARRAYBOUND kCubeLast{2, 5};

const RedimCase kRedimCases[] = {
    {"StringVectorGrows", VT_BSTR, {{3, 2}}, {5, 2}},
    {"StringVectorShrinks", VT_BSTR, {{4, 2}}, {2, 2}},
    {"StringVectorMovesItsLowerBound", VT_BSTR, {{3, 2}}, {3, -10}},
    {"StringVectorEmpties", VT_BSTR, {{3, 2}}, {0, 2}},
    {"StringCubeShrinksAndMoves", VT_BSTR, {{2, -1}, {3, 0}, kCubeLast}, {1, -7}},
    {"VariantVectorGrowsAndMoves", VT_VARIANT, {{3, 0}}, {6, 40}},
    {"VariantCubeGrows", VT_VARIANT, {{2, -1}, {3, 0}, kCubeLast}, {4, 5}},
    {"VariantCubeShrinks", VT_VARIANT, {{2, -1}, {3, 0}, kCubeLast}, {1, 5}},
    {"VariantCubeEmptiesAtTheLowestLong", VT_VARIANT, {{2, -1}, {3, 0}, kCubeLast}, {0, INT_MIN}},
    {"I4VectorShrinks", VT_I4, {{4, 0}}, {1, 0}},
    {"I4CubeGrowsAndMoves", VT_I4, {{2, -1}, {3, 0}, kCubeLast}, {3, 100}},
    {"I4CubeEmpties", VT_I4, {{2, -1}, {3, 0}, kCubeLast}, {0, 5}},
};

class Redim : public ::testing::TestWithParam<RedimCase> {
protected:
    // The elements an array with these bounds should read as, given the
    // elements before the resize: the last dimension keeps its elements by
    // position from its (new) lower bound; new ones are zero.
    static std::vector<std::string> Expected(const std::vector<SAFEARRAYBOUND>& newBounds,
                                             const std::vector<std::vector<LONG>>& oldIndices,
                                             const std::vector<std::string>& oldElements) {
        const RedimCase& c = GetParam();
        const SAFEARRAYBOUND& oldLast = c.bounds.back();
        std::vector<std::string> expected;
        for (const std::vector<LONG>& indices : AllIndices(newBounds)) {
            std::vector<LONG> oldIndex = indices;
            const std::int64_t position = std::int64_t{indices.back()} - newBounds.back().lLbound;
            oldIndex.back() = static_cast<LONG>(oldLast.lLbound + position);
            std::string element = ZeroElement(c.vt);
            for (std::size_t i = 0; i < oldIndices.size() && position < std::int64_t{oldLast.cElements}; ++i) {
                if (oldIndices[i] == oldIndex) {
                    element = oldElements[i];
                }
            }
            expected.push_back(element);
        }
        return expected;
    }

    static std::vector<std::string> Read(SAFEARRAY* psa, const std::vector<SAFEARRAYBOUND>& bounds) {
        std::vector<std::string> elements;
        for (const std::vector<LONG>& indices : AllIndices(bounds)) {
            elements.push_back(DescribeElementAt(psa, indices));
        }
        return elements;
    }
};

TEST_P(Redim, KeepsWhatFitsReleasesWhatFallsOffAndZeroesWhatIsNew) {
    const RedimCase& c = GetParam();
    const auto before = Live();
    SafeArrayPtr psa = MakeArray(c.vt, c.bounds);
    ASSERT_NE(psa, nullptr);
    const std::vector<std::vector<LONG>> oldIndices = AllIndices(c.bounds);
    for (const std::vector<LONG>& indices : oldIndices) {
        ASSERT_EQ(PutCode(psa.get(), c.vt, indices), S_OK);
    }
    const std::vector<std::string> oldElements = Read(psa.get(), c.bounds);
    ASSERT_EQ(Live().strings, before.strings + CountStrings(oldElements));

    std::vector<SAFEARRAYBOUND> newBounds = c.bounds;
    newBounds.back() = c.newLast;
    ASSERT_EQ(SafeArrayRedim(psa.get(), &c.newLast), S_OK);
    EXPECT_EQ(psa->rgsabound[0].cElements, c.newLast.cElements);
    EXPECT_EQ(psa->rgsabound[0].lLbound, c.newLast.lLbound);
    LONG lLower = 0;
    EXPECT_EQ(SafeArrayGetLBound(psa.get(), static_cast<UINT>(c.bounds.size()), &lLower), S_OK);
    EXPECT_EQ(lLower, c.newLast.lLbound);
    const std::vector<std::string> expected = Expected(newBounds, oldIndices, oldElements);
    EXPECT_EQ(Read(psa.get(), newBounds), expected);
    EXPECT_EQ(Live().strings, before.strings + CountStrings(expected)) << "what fell off is freed";
    // Every element of the new shape is reachable, and nothing beyond it.
    std::vector<LONG> beyond;
    for (const SAFEARRAYBOUND& bound : c.bounds) {
        beyond.push_back(bound.lLbound);
    }
    beyond.back() = static_cast<LONG>(std::int64_t{c.newLast.lLbound} + c.newLast.cElements);
    if (std::int64_t{c.newLast.lLbound} + c.newLast.cElements <= INT_MAX) {
        EXPECT_EQ(DescribeElementAt(psa.get(), beyond), "bad index");
    }

    // Back to the first bound: what was dropped does not come back.
    ASSERT_EQ(SafeArrayRedim(psa.get(), &c.bounds.back()), S_OK);
    const std::vector<std::vector<LONG>> keptIndices = AllIndices(newBounds);
    const std::vector<std::string> expectedBack = [&] {
        std::vector<std::string> elements;
        for (const std::vector<LONG>& indices : oldIndices) {
            const std::int64_t position = std::int64_t{indices.back()} - c.bounds.back().lLbound;
            std::string element = ZeroElement(c.vt);
            if (position < std::int64_t{c.newLast.cElements}) {
                std::vector<LONG> keptIndex = indices;
                keptIndex.back() = static_cast<LONG>(c.newLast.lLbound + position);
                for (std::size_t i = 0; i < keptIndices.size(); ++i) {
                    if (keptIndices[i] == keptIndex) {
                        element = expected[i];
                    }
                }
            }
            elements.push_back(element);
        }
        return elements;
    }();
    EXPECT_EQ(Read(psa.get(), c.bounds), expectedBack);
    EXPECT_EQ(Live().strings, before.strings + CountStrings(expected));
}

INSTANTIATE_TEST_SUITE_P(Table, Redim, ::testing::ValuesIn(kRedimCases), testsupport::CaseName{});

TEST(SafeArrayRedim, AFixedSizeArrayIsRefusedAndUnchanged) {
    SafeArrayPtr psa = MakeArray(VT_BSTR, {{2, 0}, {2, 0}});
    ASSERT_EQ(PutBstr(psa.get(), {1, 1}, u"fixed"), S_OK);
    psa->fFeatures |= FADF_FIXEDSIZE;
    const std::string before = DescribeArray(psa.get());
    const auto liveBefore = Live();
    for (const SAFEARRAYBOUND bound : {SAFEARRAYBOUND{3, 0}, SAFEARRAYBOUND{1, 0}, SAFEARRAYBOUND{2, 9}}) {
        EXPECT_EQ(SafeArrayRedim(psa.get(), &bound), E_INVALIDARG);
    }
    EXPECT_EQ(DescribeArray(psa.get()), before);
    EXPECT_EQ(Live(), liveBefore);
}

TEST(SafeArrayRedim, ABoundWhoseLastIndexIsNotALongIsRefused) {
    SafeArrayPtr psa = MakeArray(VT_BSTR, {{2, 0}});
    ASSERT_EQ(PutBstr(psa.get(), {1}, u"kept"), S_OK);
    const std::string before = DescribeArray(psa.get());
    const auto liveBefore = Live();
    for (const SAFEARRAYBOUND bound : {SAFEARRAYBOUND{2, INT_MAX}, SAFEARRAYBOUND{0xFFFFFFFFU, 0}}) {
        EXPECT_EQ(SafeArrayRedim(psa.get(), &bound), E_INVALIDARG);
    }
    EXPECT_EQ(SafeArrayRedim(psa.get(), nullptr), E_INVALIDARG);
    const SAFEARRAYBOUND bound{1, 0};
    EXPECT_EQ(SafeArrayRedim(nullptr, &bound), E_INVALIDARG);
    EXPECT_EQ(DescribeArray(psa.get()), before);
    EXPECT_EQ(Live(), liveBefore);
}

// The other dimensions multiply past 64 bits: the array is empty only
// through its last one, which may not then be given elements.
TEST(SafeArrayRedim, AnEmptyArrayCannotGrowPastWhatCanBeAddressed) {
    SafeArrayPtr psa = MakeArray(VT_VARIANT, {{5, 0}, {0x7FFFFFFFU, 0}, {0x7FFFFFFEU, 0}, {0, 0}});
    ASSERT_NE(psa, nullptr);
    const SAFEARRAYBOUND bound{0x7FFFFFFEU, 0};
    EXPECT_EQ(SafeArrayRedim(psa.get(), &bound), E_OUTOFMEMORY);
    EXPECT_EQ(psa->rgsabound[0].cElements, 0U) << "the array is unchanged";
    const LONG rgIndices[4] = {0, 0, 0, 0};
    VARIANT var = testsupport::MakeI4(42);
    EXPECT_EQ(SafeArrayPutElement(psa.get(), rgIndices, &var), DISP_E_BADINDEX);
}

TEST(SafeArrayRedim, ADescriptorWithoutDataTakesTheBoundForItsData) {
    DescriptorPtr psa = AllocDescriptorEx(VT_BSTR, 2);
    psa->rgsabound[0] = {2, 0};
    psa->rgsabound[1] = {3, 0};
    const SAFEARRAYBOUND bound{4, -2};
    ASSERT_EQ(SafeArrayRedim(psa.get(), &bound), S_OK);
    EXPECT_EQ(psa->pvData, nullptr);
    ASSERT_EQ(SafeArrayAllocData(psa.get()), S_OK);
    EXPECT_EQ(PutBstr(psa.get(), {2, 1}, u"last"), S_OK);
    EXPECT_EQ(DescribeElementAt(psa.get(), {2, 1}), "\"last\"");
    EXPECT_EQ(testsupport::ElementCount(*psa), 12U);
}

// ---------------------------------------------------------------------------
// Copies
// ---------------------------------------------------------------------------

// A 2 x 2 array of variants: a string, an integer, an array of strings, empty.
SafeArrayPtr MakeMixedVariants(LONG lLbound) {
    SafeArrayPtr psa = MakeArray(VT_VARIANT, {{2, lLbound}, {2, 0}});
    EXPECT_EQ(PutStringVariant(psa.get(), {lLbound, 0}, u"Ondra Pelkis"), S_OK);
    const VARIANT var = MakeI4(22);
    EXPECT_EQ(SafeArrayPutElement(psa.get(), std::vector<LONG>{lLbound + 1, 0}.data(), &var), S_OK);
    SafeArrayPtr psaStrings = MakeArray(VT_BSTR, {{2, 0}});
    EXPECT_EQ(PutBstr(psaStrings.get(), {0}, u"Toronto"), S_OK);
    EXPECT_EQ(PutArray(psa.get(), {lLbound, 1}, psaStrings.get(), VT_BSTR), S_OK);
    return psa;
}

TEST(SafeArrayCopyData, CopiesDeepIntoTheTargetAndReleasesItsOldElements) {
    SafeArrayPtr psaSource = MakeMixedVariants(0);
    SafeArrayPtr psaTarget = MakeArray(VT_VARIANT, {{2, -5}, {2, 7}});
    for (const std::vector<LONG>& indices : AllIndices({{2, -5}, {2, 7}})) {
        ASSERT_EQ(PutStringVariant(psaTarget.get(), indices, u"old"), S_OK);
    }
    const auto before = Live();
    ASSERT_EQ(SafeArrayCopyData(psaSource.get(), psaTarget.get()), S_OK);
    EXPECT_EQ(testsupport::DescribeElements(psaTarget.get()), testsupport::DescribeElements(psaSource.get()));
    EXPECT_EQ(Live().strings, before.strings - 4 + 2) << "four old strings freed, two copied";
    EXPECT_EQ(Live().arrays, before.arrays + 1);
    LONG lLower = 0;
    EXPECT_EQ(SafeArrayGetLBound(psaTarget.get(), 1, &lLower), S_OK);
    EXPECT_EQ(lLower, -5) << "the target keeps its bounds";
    EXPECT_NE(ArrayInElement(psaTarget.get(), {-5, 8}), ArrayInElement(psaSource.get(), {0, 1}));
    void* pvSource = nullptr;
    void* pvTarget = nullptr;
    ASSERT_EQ(SafeArrayPtrOfIndex(psaSource.get(), std::vector<LONG>{0, 0}.data(), &pvSource), S_OK);
    ASSERT_EQ(SafeArrayPtrOfIndex(psaTarget.get(), std::vector<LONG>{-5, 7}.data(), &pvTarget), S_OK);
    EXPECT_NE(static_cast<VARIANT*>(pvSource)->bstrVal, static_cast<VARIANT*>(pvTarget)->bstrVal);
}

TEST(SafeArrayCopyData, CopiesStringsAndPlainElements) {
    SafeArrayPtr psaStrings = MakeArray(VT_BSTR, {{3, 0}});
    SafeArrayPtr psaStringTarget = MakeArray(VT_BSTR, {{3, 10}});
    ASSERT_EQ(PutBstr(psaStrings.get(), {1}, u"Age"), S_OK);
    ASSERT_EQ(PutBstr(psaStringTarget.get(), {11}, u"old"), S_OK);
    ASSERT_EQ(PutBstr(psaStringTarget.get(), {12}, u"older"), S_OK);
    const auto before = Live();
    ASSERT_EQ(SafeArrayCopyData(psaStrings.get(), psaStringTarget.get()), S_OK);
    EXPECT_EQ(testsupport::DescribeElements(psaStringTarget.get()), "{null, \"Age\", null}");
    EXPECT_EQ(Live().strings, before.strings - 1);

    SafeArrayPtr psaNumbers = MakeArray(VT_I4, {{3, 0}});
    SafeArrayPtr psaNumberTarget = MakeArray(VT_I4, {{3, 0}});
    const LONG value = 0x01020304;
    ASSERT_EQ(SafeArrayPutElement(psaNumbers.get(), std::vector<LONG>{2}.data(), &value), S_OK);
    ASSERT_EQ(SafeArrayPutElement(psaNumberTarget.get(), std::vector<LONG>{0}.data(), &value), S_OK);
    ASSERT_EQ(SafeArrayCopyData(psaNumbers.get(), psaNumberTarget.get()), S_OK);
    EXPECT_EQ(testsupport::DescribeElements(psaNumberTarget.get()), "{00000000, 00000000, 04030201}");
}

struct CopyDataRefusal {
    const char* name;
    VARTYPE vtTarget;
    std::vector<SAFEARRAYBOUND> targetBounds;
};

// The source is a 2 x 3 array of strings.
const CopyDataRefusal kCopyDataRefusals[] = {
    {"FewerDimensions", VT_BSTR, {{6, 0}}},
    {"MoreDimensions", VT_BSTR, {{2, 0}, {3, 0}, {1, 0}}},
    {"FewerElementsInDimension1", VT_BSTR, {{1, 0}, {3, 0}}},
    {"MoreElementsInDimension2", VT_BSTR, {{2, 0}, {4, 0}}},
    {"TransposedShape", VT_BSTR, {{3, 0}, {2, 0}}},
    {"IntegersOfTheStringsSize", VT_I8, {{2, 0}, {3, 0}}},
    {"Variants", VT_VARIANT, {{2, 0}, {3, 0}}},
    {"SmallerIntegers", VT_I4, {{2, 0}, {3, 0}}},
};

class RefusedCopyData : public ::testing::TestWithParam<CopyDataRefusal> {};

TEST_P(RefusedCopyData, GivesInvalidArgAndLeavesTheTarget) {
    SafeArrayPtr psaSource = MakeArray(VT_BSTR, {{2, 0}, {3, 0}});
    ASSERT_EQ(PutBstr(psaSource.get(), {1, 2}, u"source"), S_OK);
    SafeArrayPtr psaTarget = MakeArray(GetParam().vtTarget, GetParam().targetBounds);
    ASSERT_NE(psaTarget, nullptr);
    const std::string target = DescribeArray(psaTarget.get());
    const auto before = Live();
    EXPECT_EQ(SafeArrayCopyData(psaSource.get(), psaTarget.get()), E_INVALIDARG);
    EXPECT_EQ(SafeArrayCopyData(psaTarget.get(), psaSource.get()), E_INVALIDARG);
    EXPECT_EQ(DescribeArray(psaTarget.get()), target);
    EXPECT_EQ(FetchBstr(psaSource.get(), {1, 2}), "\"source\"");
    EXPECT_EQ(Live(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedCopyData, ::testing::ValuesIn(kCopyDataRefusals), testsupport::CaseName{});

TEST(SafeArrayCopyData, NeedsBothArraysWithDataAndCopyingOntoItselfChangesNothing) {
    SafeArrayPtr psa = MakeArray(VT_BSTR, {{2, 0}});
    ASSERT_EQ(PutBstr(psa.get(), {0}, u"self"), S_OK);
    DescriptorPtr psaNoData = AllocDescriptorEx(VT_BSTR, 1);
    psaNoData->rgsabound[0] = {2, 0};
    const std::string before = DescribeArray(psa.get());
    const auto liveBefore = Live();
    EXPECT_EQ(SafeArrayCopyData(psa.get(), psaNoData.get()), E_INVALIDARG);
    EXPECT_EQ(SafeArrayCopyData(psaNoData.get(), psa.get()), E_INVALIDARG);
    EXPECT_EQ(SafeArrayCopyData(nullptr, psa.get()), E_INVALIDARG);
    EXPECT_EQ(SafeArrayCopyData(psa.get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(psaNoData->pvData, nullptr);
    EXPECT_EQ(SafeArrayCopyData(psa.get(), psa.get()), S_OK);
    EXPECT_EQ(DescribeArray(psa.get()), before);
    EXPECT_EQ(Live(), liveBefore);
}

TEST(SafeArrayCopy, OfNullIsNullAndANullOutParameterIsRefused) {
    SAFEARRAY sentinel{};
    SAFEARRAY* psaOut = &sentinel;
    EXPECT_EQ(SafeArrayCopy(nullptr, &psaOut), S_OK);
    EXPECT_EQ(psaOut, nullptr);
    SafeArrayPtr psa = MakeArray(VT_I4, {{1, 0}});
    const auto before = Live();
    EXPECT_EQ(SafeArrayCopy(psa.get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(Live(), before);
}

TEST(SafeArrayCopy, OfADescriptorWithoutDataIsADescriptorWithoutData) {
    DescriptorPtr psa = AllocDescriptorEx(VT_BSTR, 2);
    psa->rgsabound[0] = {2, 3};
    psa->rgsabound[1] = {4, -1};
    const auto before = Live();
    SAFEARRAY* psaOut = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa.get(), &psaOut), S_OK);
    DescriptorPtr psaCopy(psaOut);
    ASSERT_NE(psaCopy, nullptr);
    EXPECT_EQ(psaCopy->pvData, nullptr);
    EXPECT_EQ(DescribeArray(psaCopy.get()), DescribeArray(psa.get()));
    EXPECT_EQ(Live().arrays, before.arrays + 1);
    EXPECT_EQ(Live().arrayData, before.arrayData);
    ASSERT_EQ(SafeArrayAllocData(psaCopy.get()), S_OK);
    EXPECT_EQ(testsupport::ElementCount(*psaCopy), 8U);
}

TEST(SafeArrayCopy, CopiesArraysHeldInVariantsDeeply) {
    SafeArrayPtr psa = MakeMixedVariants(1);
    const auto before = Live();
    SAFEARRAY* psaOut = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa.get(), &psaOut), S_OK);
    SafeArrayPtr psaCopy(psaOut);
    EXPECT_EQ(DescribeArray(psaCopy.get()), DescribeArray(psa.get()));
    EXPECT_EQ(Live().arrays, before.arrays + 2);
    EXPECT_EQ(Live().strings, before.strings + 2);
    SAFEARRAY* psaInner = ArrayInElement(psa.get(), {1, 1});
    SAFEARRAY* psaInnerCopy = ArrayInElement(psaCopy.get(), {1, 1});
    ASSERT_NE(psaInnerCopy, nullptr);
    EXPECT_NE(psaInnerCopy, psaInner);
    ASSERT_EQ(PutBstr(psaInnerCopy, {0}, u"changed"), S_OK);
    EXPECT_EQ(FetchBstr(psaInner, {0}), "\"Toronto\"") << "the copy is its own";
}

// ---------------------------------------------------------------------------
// Empty dimensions and element types of descriptors made by hand
// ---------------------------------------------------------------------------

TEST(EmptyDimension, AtTheLowestLongIsAllowedWithAnUpperBoundThatOverflows) {
    SafeArrayPtr psa = MakeArray(VT_BSTR, {{3, 0}, {0, INT_MIN}});
    ASSERT_NE(psa, nullptr);
    LONG lBound = 42;
    EXPECT_EQ(SafeArrayGetLBound(psa.get(), 2, &lBound), S_OK);
    EXPECT_EQ(lBound, INT_MIN);
    lBound = 42;
    EXPECT_EQ(SafeArrayGetUBound(psa.get(), 2, &lBound), DISP_E_OVERFLOW);
    EXPECT_EQ(lBound, 42);
    EXPECT_EQ(SafeArrayGetUBound(psa.get(), 1, &lBound), S_OK);
    EXPECT_EQ(lBound, 2);
    EXPECT_EQ(PutBstr(psa.get(), {0, INT_MIN}, u"nowhere"), DISP_E_BADINDEX);
    EXPECT_EQ(testsupport::DescribeElements(psa.get()), "{}");

    SafeArrayPtr psaVector(SafeArrayCreateVector(VT_I4, INT_MIN, 0));
    ASSERT_NE(psaVector, nullptr);
    EXPECT_EQ(SafeArrayGetUBound(psaVector.get(), 1, &lBound), DISP_E_OVERFLOW);
    const LONG value = 1;
    EXPECT_EQ(SafeArrayPutElement(psaVector.get(), std::vector<LONG>{INT_MIN}.data(), &value), DISP_E_BADINDEX);
    SAFEARRAY* psaOut = nullptr;
    ASSERT_EQ(SafeArrayCopy(psaVector.get(), &psaOut), S_OK);
    SafeArrayPtr psaCopy(psaOut);
    EXPECT_EQ(DescribeArray(psaCopy.get()), DescribeArray(psaVector.get()));
}

TEST(SafeArrayGetVartype, OfAHandMadeDescriptorComesFromItsFeatures) {
    DescriptorPtr psa = AllocDescriptor(1);
    VARTYPE vt = 99;
    EXPECT_EQ(SafeArrayGetVartype(psa.get(), &vt), E_INVALIDARG) << "no flags: the array does not say";
    EXPECT_EQ(vt, 99);
    psa->fFeatures = FADF_BSTR;
    EXPECT_EQ(SafeArrayGetVartype(psa.get(), &vt), S_OK);
    EXPECT_EQ(vt, VT_BSTR);
    psa->fFeatures = FADF_VARIANT;
    EXPECT_EQ(SafeArrayGetVartype(psa.get(), &vt), S_OK);
    EXPECT_EQ(vt, VT_VARIANT);
    vt = 99;
    EXPECT_EQ(SafeArrayGetVartype(nullptr, &vt), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetVartype(psa.get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(vt, 99);
    EXPECT_EQ(SafeArrayGetElemsize(psa.get()), 0U);
    EXPECT_EQ(SafeArrayGetElemsize(nullptr), 0U);
}

// ---------------------------------------------------------------------------
// Large arrays: their pages fault in once, not once per first read and write
// ---------------------------------------------------------------------------

// Large enough that the C allocator maps the data afresh: 40 MiB of variants.
constexpr ULONG kLargeElements = (ULONG{40} << 20) / sizeof(VARIANT);
constexpr std::size_t kPageBytes = 4096;

// Where faults cannot be told apart from the tool's own: under valgrind,
// and under ThreadSanitizer, whose shadow memory faults in beside every
// page the test writes.
std::string WhyFaultsCannotBeCounted() {
#if defined(__SANITIZE_THREAD__)
    return "ThreadSanitizer's shadow memory faults in beside the array";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    return "ThreadSanitizer's shadow memory faults in beside the array";
#endif
#endif
#ifdef AUTOMATION_TEST_SEES_VALGRIND
    if (RUNNING_ON_VALGRIND != 0) {
        return "valgrind maps the program's memory itself";
    }
#endif
#ifdef MADV_POPULATE_WRITE
    void* pv = mmap(nullptr, kPageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const bool fKernelMapsAhead = pv != MAP_FAILED && madvise(pv, kPageBytes, MADV_POPULATE_WRITE) == 0;
    if (pv != MAP_FAILED) {
        munmap(pv, kPageBytes);
    }
    if (fKernelMapsAhead) {
        return "";
    }
#endif
    return "the kernel refuses to map pages ahead (MADV_POPULATE_WRITE)";
}

std::int64_t MinorFaultsOfThisThread() {
    rusage usage{};
    EXPECT_EQ(getrusage(RUSAGE_THREAD, &usage), 0);
    return usage.ru_minflt;
}

struct LargeDataCase {
    const char* name;
    std::function<SafeArrayPtr()> make;
};

SafeArrayPtr LargeByCreate() { return MakeArray(VT_VARIANT, {{kLargeElements, 0}}); }

SafeArrayPtr LargeByRedim() {
    SafeArrayPtr psa = MakeArray(VT_VARIANT, {{1, 0}});
    SAFEARRAYBOUND bound = {kLargeElements, 0};
    EXPECT_EQ(SafeArrayRedim(psa.get(), &bound), S_OK);
    return psa;
}

SafeArrayPtr LargeByAllocData() {
    SAFEARRAY* psa = nullptr;
    EXPECT_EQ(SafeArrayAllocDescriptorEx(VT_VARIANT, 1, &psa), S_OK);
    psa->rgsabound[0] = {kLargeElements, 0};
    EXPECT_EQ(SafeArrayAllocData(psa), S_OK);
    return SafeArrayPtr(psa);
}

const LargeDataCase kLargeData[] = {
    {"Created", LargeByCreate},
    {"AllocatedApart", LargeByAllocData},
    {"Resized", LargeByRedim},
};

class LargeData : public ::testing::TestWithParam<LargeDataCase> {};

// Storing a value reads the old one first, so a page mapped only when
// touched would fault twice on the way: for the read, then for the write.
TEST_P(LargeData, IsFilledWithoutAFaultPerPage) {
    if (const std::string why = WhyFaultsCannotBeCounted(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const SafeArrayPtr psa = GetParam().make();
    ASSERT_NE(psa, nullptr);
    constexpr std::size_t kElementsPerPage = kPageBytes / sizeof(VARIANT);
    const std::size_t cPages = kLargeElements / kElementsPerPage;
    const std::int64_t cFaultsBefore = MinorFaultsOfThisThread();
    // From the second page: the first holds the descriptor of an array made whole.
    for (std::size_t page = 1; page < cPages; ++page) {
        const LONG index = static_cast<LONG>(page * kElementsPerPage);
        VARIANT var = MakeI4(index);
        ASSERT_EQ(SafeArrayPutElement(psa.get(), &index, &var), S_OK);
    }
    const std::int64_t cFaults = MinorFaultsOfThisThread() - cFaultsBefore;
    EXPECT_LT(cFaults, static_cast<std::int64_t>(cPages / 4)) << "over " << cPages << " pages";
    const LONG last = static_cast<LONG>((cPages - 1) * kElementsPerPage);
    VARIANT fetched{};
    ASSERT_EQ(SafeArrayGetElement(psa.get(), &last, &fetched), S_OK);
    EXPECT_EQ(fetched.vt, VT_I4);
    EXPECT_EQ(fetched.lVal, last);
}

INSTANTIATE_TEST_SUITE_P(Table, LargeData, ::testing::ValuesIn(kLargeData), testsupport::CaseName{});

// Plain elements are written without a look at the old ones, so their
// pages are left to be mapped as they are touched: a large array of them
// touched in one place costs the memory of that place alone.
TEST(LargePlainData, IsMappedOnlyWhereTouched) {
    if (const std::string why = WhyFaultsCannotBeCounted(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    constexpr ULONG kBytes = ULONG{40} << 20;
    const std::int64_t cFaultsBefore = MinorFaultsOfThisThread();
    const SafeArrayPtr psa = MakeArray(VT_UI1, {{kBytes, 0}});
    ASSERT_NE(psa, nullptr);
    const LONG index = kBytes / 2;
    const BYTE value = 7;
    ASSERT_EQ(SafeArrayPutElement(psa.get(), &index, &value), S_OK);
    const std::int64_t cFaults = MinorFaultsOfThisThread() - cFaultsBefore;
    EXPECT_LT(cFaults, static_cast<std::int64_t>(kBytes / kPageBytes / 4));
}

// A fetch in a long run of strings asks for the string some elements on
// before copying its own; it must never look past the run, even where the
// run ends the caller's buffer of exactly the elements, right before memory
// that faults when read.
struct LongRunCase {
    const char* name;
    VARTYPE vt;
    std::vector<SAFEARRAYBOUND> bounds;  // dimension 1 first, as given at creation
};

const LongRunCase kLongRuns[] = {
    {"Strings", VT_BSTR, {{4113, 0}}},
    {"VariantsInTwoColumns", VT_VARIANT, {{4113, -7}, {2, 1}}},
};

class LongRun : public ::testing::TestWithParam<LongRunCase> {};

TEST_P(LongRun, FetchesEveryElementToTheEndOfTheCallersBuffer) {
    const LongRunCase& c = GetParam();
    const std::size_t cRows = c.bounds[0].cElements;
    const std::size_t cColumns = c.bounds.size() == 2 ? c.bounds[1].cElements : 1;
    const std::size_t cbElement = c.vt == VT_BSTR ? sizeof(BSTR) : sizeof(VARIANT);
    const testsupport::GuardedMemory buffer(cRows * cColumns * cbElement,
                                            testsupport::GuardedMemory::Guard::kAfter);  // outlives the array
    ASSERT_NE(buffer.Data(), nullptr);
    SAFEARRAY* psaDescriptor = nullptr;
    ASSERT_EQ(SafeArrayAllocDescriptorEx(c.vt, static_cast<UINT>(c.bounds.size()), &psaDescriptor), S_OK);
    const SafeArrayPtr psa(psaDescriptor);
    std::copy(c.bounds.rbegin(), c.bounds.rend(), psa->rgsabound);
    psa->pvData = buffer.Data();
    psa->fFeatures |= FADF_STATIC;
    std::vector<std::vector<LONG>> everyIndex;
    for (std::size_t column = 0; column < cColumns; ++column) {
        for (std::size_t row = 0; row < cRows; ++row) {
            std::vector<LONG> indices = {c.bounds[0].lLbound + static_cast<LONG>(row)};
            if (cColumns > 1) {
                indices.push_back(c.bounds[1].lLbound + static_cast<LONG>(column));
            }
            everyIndex.push_back(indices);
        }
    }
    for (std::size_t i = 0; i < everyIndex.size(); ++i) {
        const std::u16string text = u"cell " + std::u16string(i % 10 + 1, u'x');
        const testsupport::BstrPtr bstr = testsupport::MakeBstr(text);
        VARIANT var = MakeI4(static_cast<LONG>(i));
        if (i % 3 != 0) {
            var.vt = VT_BSTR;
            var.bstrVal = bstr.get();
        }
        const void* pvElement = c.vt == VT_BSTR ? static_cast<const void*>(bstr.get()) : &var;
        ASSERT_EQ(SafeArrayPutElement(psa.get(), everyIndex[i].data(), pvElement), S_OK);
    }
    for (const std::vector<LONG>& indices : everyIndex) {
        const std::string inPlace = DescribeElementAt(psa.get(), indices);
        if (c.vt == VT_BSTR) {
            ASSERT_EQ(FetchBstr(psa.get(), indices), inPlace);
        } else {
            VARIANT fetched{};
            ASSERT_EQ(SafeArrayGetElement(psa.get(), indices.data(), &fetched), S_OK);
            const std::string description = testsupport::DescribeVariant(fetched);
            EXPECT_EQ(VariantClear(&fetched), S_OK);
            ASSERT_EQ(description, inPlace);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LongRun, ::testing::ValuesIn(kLongRuns), testsupport::CaseName{});

}  // namespace
