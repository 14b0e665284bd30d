// SPDX-License-Identifier: MIT
// An array's life beyond SafeArrayCreate: descriptors filled by hand, data
// allocated and destroyed apart, data the caller owns, locks, and empty
// dimensions and element types of descriptors made by hand. Resizing and
// copies are in safearray_resize_copy_test.cpp, large arrays in
// safearray_large_data_test.cpp.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "array_fixtures.h"
#include "automation/automation.h"
#include "automation/testing.h"
#include "descriptor_fixtures.h"
#include "layer_fixtures.h"
#include "table_cases.h"

namespace {

using automation::testing::Live;
using testsupport::AllocDescriptor;
using testsupport::AllocDescriptorEx;
using testsupport::ArrayInElement;
using testsupport::DescribeArray;
using testsupport::DescriptorPtr;
using testsupport::FetchBstr;
using testsupport::GetString;
using testsupport::MakeArray;
using testsupport::PrintTo;
using testsupport::PutArray;
using testsupport::PutBstr;
using testsupport::PutString;
using testsupport::SafeArrayPtr;

// ---------------------------------------------------------------------------
// Descriptors and data allocated apart
// ---------------------------------------------------------------------------

TEST(SafeArrayAllocDescriptor, GivesEveryFieldZeroButTheDimensionCount) {
    // The later checks compare against this snapshot rather than zero, so the test depends on the
    // difference its own calls make.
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
    // A descriptor counts as an array on its own. Data is counted apart from it, and this call
    // allocates none, so arrayData must not move.
    EXPECT_EQ(Live().arrays, before.arrays + 1);
    EXPECT_EQ(Live().arrayData, before.arrayData);
    // 65535 is the largest dimension count the 16-bit cDims can hold; the next test shows 65536
    // refused.
    DescriptorPtr psaWidest = AllocDescriptor(65535);
    ASSERT_NE(psaWidest, nullptr);
    EXPECT_EQ(psaWidest->cDims, 65535U);
}

TEST(SafeArrayAllocDescriptor, RefusesBadArgumentsAndLeavesTheOutParameter) {
    const auto before = Live();
    // The out-pointer starts at a real object, so a refused call that stored either null or a new
    // descriptor would fail the comparison below.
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
    // Dimension 1 comes last in rgsabound: three rows from -1. Valid indices are therefore -1..1
    // for the row and 4..5 for the column, six elements in all.
    psa->rgsabound[1] = {3, -1};
    // AllocDescriptor leaves size and features zero, so both are set by hand, and they must agree:
    // RefusedAllocData below shows that a string flag with another element size is refused.
    psa->cbElements = sizeof(BSTR);
    psa->fFeatures = FADF_BSTR;
    // A null destination gives E_INVALIDARG although the array has no data either, so the argument
    // error wins. With a proper destination the missing data shows as E_UNEXPECTED.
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
    // Dimension 2 is rgsabound[0], two columns from 4, so its last index is 4 + 2 - 1 = 5.
    EXPECT_EQ(lBound, 5);
    ASSERT_EQ(PutBstr(psa.get(), {1, 5}, u"Hometown"), S_OK);
    EXPECT_EQ(FetchBstr(psa.get(), {1, 5}), "\"Hometown\"");
    // Dimension 1 varies fastest: {1, 5} lies at (1 - -1) + 3 * (5 - 4) = 5, the sixth and last
    // element.
    EXPECT_EQ(testsupport::DescribeElements(psa.get()), "{null, null, null, null, null, \"Hometown\"}");
    VARTYPE vt = 0;
    EXPECT_EQ(SafeArrayGetVartype(psa.get(), &vt), S_OK);
    EXPECT_EQ(vt, VT_BSTR) << "from FADF_BSTR";
    // The descriptor is released here rather than at the end of the scope, so that the count below
    // can show that data and string went with it.
    psa.reset();
    EXPECT_EQ(Live(), before);
}

TEST(SafeArrayAllocData, AfterAllocDescriptorExTheDescriptorOnlyNeedsBounds) {
    const auto before = Live();
    DescriptorPtr psa = AllocDescriptorEx(VT_VARIANT, 2);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(psa->cDims, 2U);
    EXPECT_EQ(psa->cbElements, sizeof(VARIANT));
    // A variant type brings its own feature flag beside FADF_HAVEVARTYPE. The VT_I8 descriptor
    // further down carries FADF_HAVEVARTYPE alone, since its elements own nothing.
    EXPECT_EQ(psa->fFeatures, FADF_HAVEVARTYPE | FADF_VARIANT);
    EXPECT_EQ(psa->cLocks, 0U);
    EXPECT_EQ(psa->pvData, nullptr);
    VARTYPE vt = 0;
    EXPECT_EQ(SafeArrayGetVartype(psa.get(), &vt), S_OK);
    EXPECT_EQ(vt, VT_VARIANT);
    psa->rgsabound[0] = {2, 0};
    // This is dimension 1, with indices 10 and 11, while rgsabound[0] gives dimension 2 the
    // indices 0 and 1. {11, 1} is thus the last element and {10, 0} the first.
    psa->rgsabound[1] = {2, 10};
    ASSERT_EQ(SafeArrayAllocData(psa.get()), S_OK);
    ASSERT_EQ(PutString(psa.get(), {11, 1}, u"Toronto"), S_OK);
    EXPECT_EQ(GetString(psa.get(), {11, 1}), u"Toronto");
    // An element never stored to reads as type 0, VT_EMPTY, because the allocated data starts
    // zeroed.
    EXPECT_EQ(GetString(psa.get(), {10, 0}), u"<vt 0>");
    DescriptorPtr psaPlain = AllocDescriptorEx(VT_I8, 1);
    ASSERT_NE(psaPlain, nullptr);
    EXPECT_EQ(psaPlain->cbElements, 8U);
    EXPECT_EQ(psaPlain->fFeatures, FADF_HAVEVARTYPE);
    psaPlain->rgsabound[0] = {1, 0};
    ASSERT_EQ(SafeArrayAllocData(psaPlain.get()), S_OK);
    // Sixteen hexadecimal digits stand for the eight zero bytes of the one element.
    EXPECT_EQ(testsupport::DescribeElements(psaPlain.get()), "{0000000000000000}");
    psa.reset();
    psaPlain.reset();
    EXPECT_EQ(Live(), before);
}

// One way to make a valid descriptor unacceptable to SafeArrayAllocData.
struct AllocDataRefusal {
    const char* name;
    std::function<void(SAFEARRAY&)> spoil;  // applied to a two-column descriptor of strings
};

// Each row spoils one field of a descriptor that would otherwise be accepted, so the refusal can
// come from that field alone. The variant row, for instance, changes the flag and leaves
// cbElements at the size of a string pointer.
const AllocDataRefusal kAllocDataRefusals[] = {
    {"NoElementSize", [](SAFEARRAY& sa) { sa.cbElements = 0; }},
    {"StringsOfTheWrongSize", [](SAFEARRAY& sa) { sa.cbElements = 4; }},
    {"VariantsOfTheWrongSize", [](SAFEARRAY& sa) { sa.fFeatures = FADF_VARIANT; }},
    {"InterfacePointers", [](SAFEARRAY& sa) { sa.fFeatures = FADF_UNKNOWN; }},
    {"DispatchPointers", [](SAFEARRAY& sa) { sa.fFeatures = FADF_DISPATCH; }},
    {"Records", [](SAFEARRAY& sa) { sa.fFeatures = FADF_RECORD; }},
    {"LastIndexOfTheLastDimensionNotALong",
     [](SAFEARRAY& sa) {
         // Two columns from 2147483647 would end at index 2147483648, one more than a LONG can
         // hold. The element count itself is small, so size is not what gets this refused.
         sa.rgsabound[0] = {2, INT_MAX};
     }},
    {"LastIndexOfTheFirstDimensionNotALong",
     [](SAFEARRAY& sa) {
         // rgsabound[1] is dimension 1. Its last index would be 1 + 4294967295 - 1 = 4294967295,
         // far beyond the largest LONG.
         sa.rgsabound[1] = {0xFFFFFFFFU, 1};
     }},
};

class RefusedAllocData : public ::testing::TestWithParam<AllocDataRefusal> {};

// Builds a good 3 by 2 descriptor of strings, lets the row spoil it, then expects the call to
// leave pvData null and the live counts unmoved.
TEST_P(RefusedAllocData, GivesInvalidArgAndNoData) {
    DescriptorPtr psa = AllocDescriptor(2);
    ASSERT_NE(psa, nullptr);
    psa->rgsabound[0] = {2, 0};
    psa->rgsabound[1] = {3, 0};
    psa->cbElements = sizeof(BSTR);
    psa->fFeatures = FADF_BSTR;
    GetParam().spoil(*psa);
    // The snapshot comes after the descriptor is allocated, so equality afterwards means the
    // refused call itself kept nothing.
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
    // Keeping the old pointer shows that the refused call neither replaced nor moved the data. The
    // string fetched below shows that it did not clear the data either.
    void* pvData = psa->pvData;
    const auto before = Live();
    EXPECT_EQ(SafeArrayAllocData(psa.get()), E_INVALIDARG);
    EXPECT_EQ(SafeArrayAllocData(nullptr), E_INVALIDARG);
    EXPECT_EQ(psa->pvData, pvData);
    EXPECT_EQ(FetchBstr(psa.get(), {1}), "\"Age\"");
    EXPECT_EQ(Live(), before);
    SafeArrayPtr psaCreated = MakeArray(VT_I4, {{2, 0}});
    // An array from MakeArray already has its data, so it is refused although SafeArrayAllocData
    // was never called on it.
    EXPECT_EQ(SafeArrayAllocData(psaCreated.get()), E_INVALIDARG) << "created whole";
}

TEST(SafeArrayAllocData, ASizeBeyondMemoryIsOutOfMemory) {
    DescriptorPtr psa = AllocDescriptorEx(VT_VARIANT, 2);
    // Starting at INT_MIN, the last index is -2147483648 + 4294967294 = 2147483646, which still
    // fits a LONG. The bounds are therefore valid and the size is what fails: about 2^64 elements,
    // whose byte count no longer fits 64 bits.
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
    // Makes sure the array really holds three strings; otherwise the later check that the count
    // fell back would prove nothing.
    ASSERT_EQ(Live().strings, before.strings + 3);
    EXPECT_EQ(SafeArrayDestroyData(psa.get()), S_OK);
    EXPECT_EQ(psa->pvData, nullptr);
    EXPECT_EQ(Live().strings, before.strings);
    // The descriptor outlives its data and is still counted as an array.
    EXPECT_EQ(Live().arrays, before.arrays + 1);
    // With the data gone, fetching, storing and asking for an element's address each give
    // E_UNEXPECTED. The index is valid by the bounds, so this is not an index error.
    EXPECT_EQ(FetchBstr(psa.get(), {0}), "failed " + std::to_string(E_UNEXPECTED));
    EXPECT_EQ(PutBstr(psa.get(), {0}, u"x"), E_UNEXPECTED);
    void* pvElement = nullptr;
    EXPECT_EQ(SafeArrayPtrOfIndex(psa.get(), std::vector<LONG>{0}.data(), &pvElement), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroyData(psa.get()), S_OK) << "nothing left to destroy";

    // Bounds, element size and type survived SafeArrayDestroyData, so the same descriptor can be
    // given data again without being refilled.
    ASSERT_EQ(SafeArrayAllocData(psa.get()), S_OK);
    // The array was made whole, but its new data is a separate block and is counted as such until
    // it is destroyed below.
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
    // The variant holds a copy of its own: with the original gone, two arrays are still alive, the
    // outer one and the copy in element 1.
    psaInner.reset();
    ASSERT_EQ(Live().arrays, before.arrays + 2);
    EXPECT_EQ(SafeArrayDestroyData(psa.get()), S_OK);
    // The one array left is the outer descriptor; the inner array and its string went with the
    // variant that held them.
    EXPECT_EQ(Live().arrays, before.arrays + 1);
    EXPECT_EQ(Live().strings, before.strings);
}

TEST(SafeArrayDestroyDescriptor, FreesEverythingTheArrayStillOwns) {
    const auto before = Live();
    SafeArrayPtr psaCreated = MakeArray(VT_BSTR, {{2, 0}});
    ASSERT_EQ(PutBstr(psaCreated.get(), {1}, u"created"), S_OK);
    // release() hands the array over to the call. Had the smart pointer kept it, the array would
    // be destroyed a second time at the end of the scope.
    EXPECT_EQ(SafeArrayDestroyDescriptor(psaCreated.release()), S_OK);
    EXPECT_EQ(Live(), before);

    // The second half repeats the check for data in a block of its own, where two allocations and
    // a string must go in one call.
    DescriptorPtr psa = AllocDescriptorEx(VT_VARIANT, 1);
    psa->rgsabound[0] = {2, 0};
    ASSERT_EQ(SafeArrayAllocData(psa.get()), S_OK);
    ASSERT_EQ(PutString(psa.get(), {0}, u"allocated apart"), S_OK);
    EXPECT_EQ(SafeArrayDestroyDescriptor(psa.release()), S_OK);
    EXPECT_EQ(Live(), before);
    // Null is accepted here, whereas SafeArrayDestroyData answers it with E_INVALIDARG.
    EXPECT_EQ(SafeArrayDestroyDescriptor(nullptr), S_OK);
}

// An array made whole whose caller lowered cDims (as code that reshapes a
// descriptor in place does): the data in its block is still the block's,
// and each call that frees frees the block, not a pointer inside it. Only
// the elements the lowered bounds still describe hold strings, so that what
// the array frees is all it holds.
struct LoweredDimsCase {
    const char* name;
    // Takes ownership: the callers hold a raw pointer and free nothing afterwards, so each entry
    // must leave the array fully destroyed.
    std::function<void(SAFEARRAY*)> destroy;
};

const LoweredDimsCase kLoweredDims[] = {
    {"Destroy", [](SAFEARRAY* psa) { EXPECT_EQ(SafeArrayDestroy(psa), S_OK); }},
    {"DestroyDescriptor", [](SAFEARRAY* psa) { EXPECT_EQ(SafeArrayDestroyDescriptor(psa), S_OK); }},
    {"DestroyDataThenDestroy",
     [](SAFEARRAY* psa) {
         // Destroying the data keeps the descriptor, so the second call is needed to free the
         // rest.
         EXPECT_EQ(SafeArrayDestroyData(psa), S_OK);
         EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
     }},
    {"RedimThenDestroy",
     [](SAFEARRAY* psa) {
         // With cDims lowered to 1, the array counts as the three elements of rgsabound[0], so
         // this bound grows it from three to five. The block was made for six.
         const SAFEARRAYBOUND bound{5, 0};
         EXPECT_EQ(SafeArrayRedim(psa, &bound), S_OK);
         EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
     }},
};

// A 2 x 3 array of strings made whole, with strings at data offsets 0..2
// alone: the three elements of the one bound left when cDims is lowered.
SAFEARRAY* MakeReshapedStrings() {
    // The smart pointer gives the array up, because the caller alters the descriptor and then
    // frees it through the call under test.
    SAFEARRAY* psa = MakeArray(VT_BSTR, {{2, 0}, {3, 0}}).release();
    // With two elements in dimension 1, an offset is i + 2 * j: {0, 0} gives 0, {1, 0} gives 1 and
    // {0, 1} gives 2. A string at offset 3 or later would lie outside the lowered bounds and might
    // not be released.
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
    // Equal counts cover both the block and the three strings in it.
    EXPECT_EQ(Live(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, LoweredDims, ::testing::ValuesIn(kLoweredDims), testsupport::CaseName{});

// The same calls on an array made whole whose caller cleared
// FADF_HAVEVARTYPE (as code that assigns fFeatures whole does), with cDims
// as made or lowered: without the flag the prefix is not read, and the
// data in the block is still never freed as a block of its own.
struct ClearedVartypeCase {
    const char* name;
    // Written to the descriptor before the destroying call: 2 is the count MakeReshapedStrings
    // gave it, 1 hides the second bound.
    USHORT cDims;
};

const ClearedVartypeCase kClearedVartype[] = {
    {"DimsAsMade", 2},
    {"DimsLowered", 1},
};

// Two dimension counts combined with the four ways of destroying in kLoweredDims give eight tests.
class ClearedVartype : public ::testing::TestWithParam<std::tuple<ClearedVartypeCase, LoweredDimsCase>> {};

TEST_P(ClearedVartype, FreeTheBlockTheArrayWasMadeAs) {
    const auto before = Live();
    SAFEARRAY* psa = MakeReshapedStrings();
    ASSERT_NE(psa, nullptr);
    // Only the one flag goes. FADF_BSTR stays set, so the elements can still be recognised as
    // strings and released. The mask is computed as int, hence the cast back to USHORT.
    psa->fFeatures = static_cast<USHORT>(psa->fFeatures & ~FADF_HAVEVARTYPE);
    psa->cDims = std::get<0>(GetParam()).cDims;
    std::get<1>(GetParam()).destroy(psa);
    EXPECT_EQ(Live(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, ClearedVartype,
                         ::testing::Combine(::testing::ValuesIn(kClearedVartype), ::testing::ValuesIn(kLoweredDims)),
                         [](const ::testing::TestParamInfo<ClearedVartype::ParamType>& info) {
                             // The parameter is a tuple without a name of its own, so the two
                             // names are joined, as in "DimsLoweredRedimThenDestroy". Test names
                             // must be unique within the suite.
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
        // Features stay zero, so these are plain four-byte elements with neither a type nor an
        // owner flag in the descriptor.
        descriptors.back()->cbElements = sizeof(LONG);
        descriptors.back()->rgsabound[0] = {1, 0};
        ASSERT_EQ(SafeArrayAllocData(descriptors.back().get()), S_OK);
    }
    // Every third first, then the rest from the end.
    std::vector<std::size_t> order;
    // Takes 0, 3, ... 297, a hundred descriptors. The loop below adds the other two hundred as
    // 299, 298, 296, 295 and so on down to 1, so data is freed neither in the order of allocation
    // nor in its exact reverse.
    for (std::size_t i = 0; i < kDescriptors; i += 3) {
        order.push_back(i);
    }
    // The index is unsigned, so it is tested and then lowered in the condition: the body sees 299
    // first and 0 last, and never a wrapped value.
    for (std::size_t i = kDescriptors; i-- > 0;) {
        if (i % 3 != 0) {
            order.push_back(i);
        }
    }
    // The expected count drops by one per destroy, so data left unfreed shows at the very
    // descriptor it belongs to rather than in a total at the end.
    std::int64_t cData = before.arrayData + static_cast<std::int64_t>(kDescriptors);
    for (const std::size_t i : order) {
        SCOPED_TRACE(testsupport::StepName("descriptor", i));
        ASSERT_EQ(SafeArrayDestroyData(descriptors[i].get()), S_OK);
        EXPECT_EQ(Live().arrayData, --cData);
    }
    // The data is already gone, so this frees the descriptors alone, and the counts must then be
    // back where they started.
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

// The three flags run through the same tests, so each must protect the caller's buffer in the same
// way.
const CallerDataCase kCallerData[] = {
    {"Static", FADF_STATIC},
    {"Auto", FADF_AUTO},
    {"Embedded", FADF_EMBEDDED},
};

// The buffer is a member of the fixture and TearDown destroys the array, so the buffer is still
// there when the array releases its elements. A test that destroys the array itself must call
// Forget() first.
class CallerOwnedData : public ::testing::TestWithParam<CallerDataCase> {
protected:
    // A descriptor of three strings over the test's own buffer.
    void SetUp() override {
        SAFEARRAY* psa = nullptr;
        ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_BSTR, 1, &psa), S_OK);
        m_psa = psa;
        // Three elements from index 1: index 1 is buffer slot 0 and index 3 is slot 2. Slot 1 is
        // left null on purpose for the tests to check.
        m_psa->rgsabound[0] = {3, 1};
        // The flag is added, not assigned, because the descriptor already carries the type and
        // string flags that let its elements be released.
        m_psa->fFeatures |= GetParam().fFeature;
        m_psa->pvData = m_rgBuffer;
        ASSERT_EQ(PutBstr(m_psa, {1}, u"one"), S_OK);
        ASSERT_EQ(PutBstr(m_psa, {3}, u"three"), S_OK);
    }
    // Runs after Forget() as well, with a null array, for which SafeArrayDestroy is also expected
    // to give S_OK.
    void TearDown() override { EXPECT_EQ(SafeArrayDestroy(m_psa), S_OK); }

    SAFEARRAY* Array() const { return m_psa; }
    BSTR* Buffer() { return m_rgBuffer; }
    // For a test that destroys the array itself.
    void Forget() { m_psa = nullptr; }

private:
    SAFEARRAY* m_psa = nullptr;
    // Must start as nulls: storing into an element releases the old value first, and an
    // uninitialised pointer here would be taken for a string.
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
    // The pointer stays, unlike that of an array owning its data, whose pvData becomes null.
    EXPECT_EQ(Array()->pvData, static_cast<void*>(Buffer()));
    // SetUp stored two strings before the snapshot was taken; the null element between them adds
    // nothing to the count.
    EXPECT_EQ(Live().strings, before.strings - 2);
    // Released slots are set back to null. A stale pointer left there would be released again by
    // the next store or destroy.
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
    // Without this, TearDown would destroy the freed array a second time.
    Forget();
    EXPECT_EQ(Live().strings, before.strings - 2);
    EXPECT_EQ(Live().arrays, before.arrays - 1);
}

TEST_P(CallerOwnedData, RedimIsRefusedAndChangesNothing) {
    const std::string before = DescribeArray(Array());
    // Growing from three elements to five would need more memory than the caller's buffer has, and
    // that buffer is not the array's to replace.
    const SAFEARRAYBOUND bound{5, 1};
    EXPECT_EQ(SafeArrayRedim(Array(), &bound), E_INVALIDARG);
    EXPECT_EQ(DescribeArray(Array()), before);
}

TEST_P(CallerOwnedData, ACopyOwnsItsData) {
    SAFEARRAY* psaOut = nullptr;
    ASSERT_EQ(SafeArrayCopy(Array(), &psaOut), S_OK);
    SafeArrayPtr psaCopy(psaOut);
    // The caller's ownership flag is not carried over to the copy, which keeps just the type and
    // string flags.
    EXPECT_EQ(psaCopy->fFeatures, FADF_HAVEVARTYPE | FADF_BSTR);
    EXPECT_NE(psaCopy->pvData, static_cast<void*>(Buffer()));
    EXPECT_EQ(testsupport::DescribeElements(psaCopy.get()), "{\"one\", null, \"three\"}");
    const SAFEARRAYBOUND bound{4, 1};
    // Resizing works on the copy, although the original refuses it, because the copy has data of
    // its own.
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

// Strings are eight bytes and variants twenty-four, so each kind is tried once with elements too
// small and once with elements too large.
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
    // Exactly three elements' bytes and none to spare, 3 * 4 = 12 in the first case. The nonzero
    // fill makes any write visible, and if taken for a string pointer it would not be null and so
    // would not be skipped.
    const std::vector<std::byte> pattern(std::size_t{kElements} * GetParam().cbElements, std::byte{0xA5});
    std::vector<std::byte> buffer = pattern;
    psa->rgsabound[0] = {kElements, 0};
    psa->cbElements = GetParam().cbElements;
    psa->fFeatures = static_cast<USHORT>(GetParam().fFeature | FADF_STATIC);
    psa->pvData = buffer.data();
    const auto before = Live();

    VARIANT var;
    VariantInit(&var);
    // The last element is where reading at the true size would overrun: with four-byte elements it
    // starts at byte 8, and an eight-byte read would end at 16 in a buffer of 12.
    const LONG rgIndex[1] = {kElements - 1};
    EXPECT_EQ(SafeArrayPutElement(psa, rgIndex, &var), DISP_E_BADVARTYPE);
    // Roomy enough for the largest element in the table, 32 bytes, and aligned for a variant.
    alignas(VARIANT) std::byte rgbOut[64] = {};
    EXPECT_EQ(SafeArrayGetElement(psa, rgIndex, rgbOut), DISP_E_BADVARTYPE);
    SAFEARRAY* psaCopy = nullptr;
    EXPECT_EQ(SafeArrayCopy(psa, &psaCopy), DISP_E_BADVARTYPE);
    EXPECT_EQ(psaCopy, nullptr);
    // Compared after the store, the fetch and the copy, so none of the three refused calls may
    // have touched the elements.
    EXPECT_EQ(buffer, pattern) << "the caller's elements are left as they were";
    // Destroying zeroes data the caller owns, as for any array, without
    // reading its elements as strings or variants first.
    EXPECT_EQ(SafeArrayDestroy(descriptor.release()), S_OK);
    // The buffer belongs to the test and can still be read after the array is gone.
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
    // An unlock at zero is refused and the count stays there. If it wrapped to the largest value
    // instead, the array would look locked from then on.
    EXPECT_EQ(SafeArrayUnlock(psa.get()), E_UNEXPECTED);
    EXPECT_EQ(psa->cLocks, 0U);
    EXPECT_EQ(SafeArrayLock(nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayUnlock(nullptr), E_INVALIDARG);
}

TEST(SafeArrayLock, RefusesALockTheCountCannotHold) {
    SafeArrayPtr psa = MakeArray(VT_I4, {{2, 0}});
    // Set by hand to the largest count; one more lock would wrap it to zero and make a locked
    // array look free.
    psa->cLocks = 0xFFFFFFFFU;
    EXPECT_EQ(SafeArrayLock(psa.get()), E_UNEXPECTED);
    EXPECT_EQ(psa->cLocks, 0xFFFFFFFFU);
    // Any non-null address serves as a marker here: a refused call must leave it alone.
    void* pvData = &psa;
    EXPECT_EQ(SafeArrayAccessData(psa.get(), &pvData), E_UNEXPECTED);
    EXPECT_EQ(pvData, static_cast<void*>(&psa));
    // These locks were never taken, so the count is cleared by hand. Left in place, it would have
    // the array refused as locked when the smart pointer destroys it.
    psa->cLocks = 0;
}

TEST(SafeArrayAccessData, LocksAndGivesTheDataUntilUnaccessed) {
    SafeArrayPtr psa = MakeArray(VT_I4, {{2, 0}});
    void* pvData = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa.get(), &pvData), S_OK);
    EXPECT_EQ(pvData, psa->pvData);
    EXPECT_EQ(psa->cLocks, 1U);
    // Written straight to the second element through the pointer; SafeArrayGetElement must later
    // find 77 there, which shows that the pointer leads to the array's own data and not to a copy.
    static_cast<LONG*>(pvData)[1] = 77;
    EXPECT_EQ(SafeArrayUnaccessData(psa.get()), S_OK);
    EXPECT_EQ(psa->cLocks, 0U);
    // The lock was already given back, so a second call fails just as SafeArrayUnlock does on an
    // unlocked array.
    EXPECT_EQ(SafeArrayUnaccessData(psa.get()), E_UNEXPECTED);
    LONG value = 0;
    EXPECT_EQ(SafeArrayGetElement(psa.get(), std::vector<LONG>{1}.data(), &value), S_OK);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(SafeArrayAccessData(nullptr, &pvData), E_INVALIDARG);
    EXPECT_EQ(SafeArrayAccessData(psa.get(), nullptr), E_INVALIDARG);
    // The call refused for its null out-parameter must not leave a lock behind.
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
// Where the lock sits: on the outer array, or on an array held in a variant that a shrink would
// keep or drop.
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

// Runs one operation on the outer array of three variants: growing asks for five elements,
// shrinking for one, both from the same lower bound of 0.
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
    // Reached only by a value outside the enumeration. E_FAIL is not the result the test expects,
    // so such a case would fail.
    return E_FAIL;
}

// Five operations times three places for the lock give fifteen tests.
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
    // The variants hold their own copies, so the originals can go. From here on the outer array
    // owns everything the test looks at.
    psaStrings.reset();
    psaVariants.reset();

    SAFEARRAY* psaLocked = psa.get();
    const LockPlace place = std::get<1>(GetParam()).place;
    if (place != LockPlace::kTheArray) {
        // The lock must go on the copy inside the element, as that is what the operation on the
        // outer array would free or move.
        psaLocked = ArrayInElement(psa.get(), {place == LockPlace::kAKeptElementsArray ? 0 : 2});
        ASSERT_NE(psaLocked, nullptr);
    }
    ASSERT_EQ(SafeArrayLock(psaLocked), S_OK);
    // Both snapshots are taken after locking, so the lock itself cannot show up as a change.
    const std::string before = DescribeArray(psa.get());
    const auto liveBefore = Live();
    // The answer is the same wherever the lock sits, even for a grow, which drops no element, and
    // for a shrink that would keep the locked array in element 0.
    EXPECT_EQ(RunOperation(std::get<0>(GetParam()).operation, psa.get()), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(DescribeArray(psa.get()), before);
    EXPECT_EQ(Live(), liveBefore);
    // Unlocked before the scope ends, since the smart pointer could not destroy the array while it
    // is locked. The fetches below then show that every value is still there.
    ASSERT_EQ(SafeArrayUnlock(psaLocked), S_OK);
    EXPECT_EQ(FetchBstr(ArrayInElement(psa.get(), {0}), {1}), "\"kept\"");
    EXPECT_EQ(GetString(psa.get(), {1}), u"Name");
    EXPECT_EQ(GetString(ArrayInElement(psa.get(), {2}), {0}), u"dropped");
}

INSTANTIATE_TEST_SUITE_P(Table, LockedArray,
                         ::testing::Combine(::testing::ValuesIn(kLockedOperations), ::testing::ValuesIn(kLockPlaces)),
                         [](const ::testing::TestParamInfo<LockedArray::ParamType>& info) {
                             // Gives names such as "RedimShrinkWhenAnArrayInElement2IsLocked".
                             return std::string(std::get<0>(info.param).name) + "When" + std::get<1>(info.param).name +
                                    "IsLocked";
                         });

// ---------------------------------------------------------------------------
// Empty dimensions and element types of descriptors made by hand
// ---------------------------------------------------------------------------

TEST(EmptyDimension, AtTheLowestLongIsAllowedWithAnUpperBoundThatOverflows) {
    // The second dimension has no elements and starts at INT_MIN, so its upper bound would be
    // -2147483648 + 0 - 1, one below the lowest LONG.
    SafeArrayPtr psa = MakeArray(VT_BSTR, {{3, 0}, {0, INT_MIN}});
    ASSERT_NE(psa, nullptr);
    LONG lBound = 42;
    EXPECT_EQ(SafeArrayGetLBound(psa.get(), 2, &lBound), S_OK);
    EXPECT_EQ(lBound, INT_MIN);
    // Reset to a value that is no bound of this array, so the check after the refused call can
    // tell whether it was written.
    lBound = 42;
    EXPECT_EQ(SafeArrayGetUBound(psa.get(), 2, &lBound), DISP_E_OVERFLOW);
    EXPECT_EQ(lBound, 42);
    EXPECT_EQ(SafeArrayGetUBound(psa.get(), 1, &lBound), S_OK);
    EXPECT_EQ(lBound, 2);
    // The index equals the lower bound, yet an empty dimension has no valid index at all, not even
    // its first.
    EXPECT_EQ(PutBstr(psa.get(), {0, INT_MIN}, u"nowhere"), DISP_E_BADINDEX);
    EXPECT_EQ(testsupport::DescribeElements(psa.get()), "{}");

    // An empty vector must follow the same rules, and its bound must also survive a copy.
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
    // 99 is a marker that the refused call must leave in place.
    VARTYPE vt = 99;
    EXPECT_EQ(SafeArrayGetVartype(psa.get(), &vt), E_INVALIDARG) << "no flags: the array does not say";
    EXPECT_EQ(vt, 99);
    // FADF_HAVEVARTYPE is not set, so the type can come only from the string or variant flag.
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
    // cbElements was never filled in, so zero is the true answer here. A null array gives zero
    // too, and a caller cannot tell the two apart by the result.
    EXPECT_EQ(SafeArrayGetElemsize(psa.get()), 0U);
    EXPECT_EQ(SafeArrayGetElemsize(nullptr), 0U);
}

}  // namespace
