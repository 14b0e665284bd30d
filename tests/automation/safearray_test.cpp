// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "automation/testing.h"
#include "layer_fixtures.h"
#include "table_cases.h"

namespace {

using automation::testing::FailAllocation;
using automation::testing::Live;
using testsupport::CaseName;
using testsupport::GetString;
using testsupport::MakeBstr;
using testsupport::MakeI4;
using testsupport::MakeVariantArray;
using testsupport::PrintTo;
using testsupport::PutString;
using testsupport::SafeArrayPtr;
using testsupport::StepName;

// Checks the array and variant calls on their status codes, on what they leave in out-parameters
// and cells, and on the allocations still alive afterwards. SafeArrayPtr and BstrPtr own what a
// test creates, while Live() counts arrays and strings across the whole process. Some tests
// compare two snapshots of it; others expect an absolute count and so depend on earlier tests
// having freed everything. FailAllocation(1) makes the next allocation fail and is therefore
// called directly before the call under test. GetString shows a cell that holds no string as its
// type number, such as "<vt 0>" for an empty one.
TEST(SafeArrayCreate, MakesAnArrayOfEmptyCellsWithTheGivenBounds) {
    SafeArrayPtr psa = MakeVariantArray({{4, 0}, {2, 0}});
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(psa.get()), 2U);
    // 99 is neither bound of this array, so a call that reports S_OK without writing its result is
    // caught.
    LONG lLower = 99;
    LONG lUpper = 99;
    EXPECT_EQ(SafeArrayGetLBound(psa.get(), 1, &lLower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa.get(), 1, &lUpper), S_OK);
    EXPECT_EQ(lLower, 0);
    EXPECT_EQ(lUpper, 3);
    EXPECT_EQ(SafeArrayGetLBound(psa.get(), 2, &lLower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa.get(), 2, &lUpper), S_OK);
    EXPECT_EQ(lLower, 0);
    EXPECT_EQ(lUpper, 1);
    for (LONG r = 0; r < 4; ++r) {
        for (LONG c = 0; c < 2; ++c) {
            EXPECT_EQ(GetString(psa.get(), {r, c}), u"<vt 0>");
        }
    }
    // An absolute count: it holds only if no earlier test left an array behind.
    EXPECT_EQ(Live().arrays, 1);
}

TEST(SafeArrayCreate, NegativeAndExtremeLowerBoundsAreKept) {
    // A bound is the element count followed by the lowest index, and the upper bound is lowest +
    // count - 1. The first dimension gives -7 + 3 - 1 = -5, the third INT_MIN + 4294967295 - 1 =
    // INT_MAX - 1, and the empty last one 5 + 0 - 1 = 4, one below its lower bound.
    SafeArrayPtr psa = MakeVariantArray({{3, -7}, {2, INT_MAX - 1}, {0xFFFFFFFFU, INT_MIN}, {0, 5}});
    ASSERT_NE(psa, nullptr) << "a zero-element dimension makes this array empty";
    const std::vector<std::pair<LONG, LONG>> expected{{-7, -5}, {INT_MAX - 1, INT_MAX}, {INT_MIN, INT_MAX - 1}, {5, 4}};
    for (UINT d = 1; d <= 4; ++d) {
        SCOPED_TRACE(StepName("dimension", d, 4));
        LONG lLower = 0;
        LONG lUpper = 0;
        EXPECT_EQ(SafeArrayGetLBound(psa.get(), d, &lLower), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(psa.get(), d, &lUpper), S_OK);
        EXPECT_EQ(std::make_pair(lLower, lUpper), expected[d - 1]);
    }
    // The first three indices are in range. The last equals its lower bound, but a dimension
    // without elements has no valid index, so the whole position is refused.
    const LONG rgIndices[4] = {-7, INT_MAX, 0, 5};
    VARIANT var = MakeI4(1);
    EXPECT_EQ(SafeArrayPutElement(psa.get(), rgIndices, &var), DISP_E_BADINDEX);
}

// One row of the table of shapes that SafeArrayCreate must turn down. CaseName builds the test's
// name from the name field, so it has to be unique and made of letters and digits.
struct RefusedShape {
    const char* name;
    VARTYPE vt;
    std::vector<SAFEARRAYBOUND> bounds;
};

class RefusedCreate : public ::testing::TestWithParam<RefusedShape> {};

TEST_P(RefusedCreate, GivesNullAndLeaksNothing) {
    const auto before = Live();
    const RefusedShape& shape = GetParam();
    EXPECT_EQ(SafeArrayCreate(shape.vt, static_cast<UINT>(shape.bounds.size()), shape.bounds.data()), nullptr);
    EXPECT_EQ(Live(), before);
}

// The refusals come at different stages. An index range is checked even when another dimension is
// empty: 4294967295 elements from 0 would end at 4294967294, above the largest LONG. Three full
// extents overflow a 64-bit cell count. Two of them, about 2^64 - 2^33 cells, still fit, but not
// once multiplied by the size of a VARIANT. The last shape has about 2^52 cells, whose byte size
// fits in 64 bits, so there it is the allocation that fails.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedCreate,
    ::testing::Values(RefusedShape{"ZeroDimensions", VT_VARIANT, {}},
                      RefusedShape{"InterfaceElements", VT_UNKNOWN, {{4, 0}}},
                      RefusedShape{"EmptyElements", VT_EMPTY, {{4, 0}}},
                      RefusedShape{"LastIndexAboveLongMax", VT_VARIANT, {{2, INT_MAX}}},
                      RefusedShape{"AllUnsignedCountFromZero", VT_VARIANT, {{0xFFFFFFFFU, 0}, {0, 0}}},
                      RefusedShape{"MoreThan65535Dimensions", VT_VARIANT, std::vector<SAFEARRAYBOUND>(65536, {1, 0})},
                      RefusedShape{"CellCountOverflows",
                                   VT_VARIANT,
                                   {{0xFFFFFFFFU, INT_MIN}, {0xFFFFFFFFU, INT_MIN}, {0xFFFFFFFFU, INT_MIN}}},
                      RefusedShape{"ByteSizeOverflows", VT_VARIANT, {{0xFFFFFFFFU, INT_MIN}, {0xFFFFFFFFU, INT_MIN}}},
                      RefusedShape{"CannotBeAllocated", VT_VARIANT, {{0xFFFFFFFFU, INT_MIN}, {0x100000U, 0}}}),
    CaseName{});

// Every index of a dimension with no elements is representable, whatever its
// lower bound: there is none. Only its upper bound, one below, may not be.
TEST(SafeArrayCreate, AnEmptyDimensionMayStartAtTheLowestLong) {
    SafeArrayPtr psa = MakeVariantArray({{4, 0}, {0, INT_MIN}});
    ASSERT_NE(psa, nullptr);
    LONG lLower = 0;
    EXPECT_EQ(SafeArrayGetLBound(psa.get(), 2, &lLower), S_OK);
    EXPECT_EQ(lLower, INT_MIN);
    LONG lUpper = 99;
    // INT_MIN + 0 - 1 is -2147483649, which no LONG can hold, so the call reports an overflow
    // instead of wrapping round to INT_MAX.
    EXPECT_EQ(SafeArrayGetUBound(psa.get(), 2, &lUpper), DISP_E_OVERFLOW);
    EXPECT_EQ(lUpper, 99) << "the out-parameter is left as it was";
    const LONG rgIndices[2] = {0, INT_MIN};
    VARIANT var = MakeI4(1);
    EXPECT_EQ(SafeArrayPutElement(psa.get(), rgIndices, &var), DISP_E_BADINDEX);
}

TEST(SafeArrayCreate, AnEmptyDimensionMakesAnEmptyArrayHoweverLargeTheOthers) {
    // The other extents multiply past 64 bits before the empty one is reached.
    SafeArrayPtr psa =
        MakeVariantArray({{0xFFFFFFFFU, INT_MIN}, {0xFFFFFFFFU, INT_MIN}, {0xFFFFFFFFU, INT_MIN}, {0, 0}});
    // The same three extents without the empty dimension are refused in the table above. An
    // overflow in the running product must therefore not end the creation while a later extent may
    // still be zero.
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(psa.get()), 4U);
    const LONG rgIndices[4] = {0, 0, 0, 0};
    VARIANT var{};
    VariantInit(&var);
    // Index 0 is within the first three dimensions, so it is the empty fourth one that makes the
    // position invalid.
    EXPECT_EQ(SafeArrayGetElement(psa.get(), rgIndices, &var), DISP_E_BADINDEX);
}

TEST(SafeArrayCreate, RefusesNullBoundsAndTooManyDimensions) {
    EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 2, nullptr), nullptr);
    const std::vector<SAFEARRAYBOUND> manyBounds(65536, SAFEARRAYBOUND{1, 0});
    EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 65536, manyBounds.data()), nullptr);
    // The descriptor keeps its dimension count in 16 bits, so 65535 is the most it can hold and
    // 65536 would wrap to 0. With one element in each dimension the array has a single cell, which
    // keeps this limit cheap to test.
    SafeArrayPtr psa(SafeArrayCreate(VT_VARIANT, 65535, manyBounds.data()));
    EXPECT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(psa.get()), 65535U);
}

TEST(SafeArrayCreate, AnAllocationFailureGivesNullAndLeaksNothing) {
    const auto before = Live();
    // Set after the snapshot and right before the creation, so that the failure falls on the
    // array's own memory.
    FailAllocation(1);
    SafeArrayPtr psa = MakeVariantArray({{4, 0}, {2, 0}});
    EXPECT_EQ(psa, nullptr);
    EXPECT_EQ(Live(), before);
}

TEST(SafeArrayElements, EveryCellOfAThreeDimensionalArrayIsItsOwn) {
    // Uneven extents and lower bounds catch any slip in the index arithmetic.
    SafeArrayPtr psa = MakeVariantArray({{3, -1}, {4, 10}, {5, -20}});
    ASSERT_NE(psa, nullptr);
    // Gives each of the 3 * 4 * 5 = 60 cells a different number: k spans less than 100 and j * 100
    // less than 10000. The first cell gets -10000 + 1000 - 20 = -9020.
    auto code = [](LONG i, LONG j, LONG k) { return i * 10000 + j * 100 + k; };
    for (LONG i = -1; i <= 1; ++i) {
        for (LONG j = 10; j <= 13; ++j) {
            for (LONG k = -20; k <= -16; ++k) {
                const LONG rgIndices[3] = {i, j, k};
                VARIANT var = MakeI4(code(i, j, k));
                ASSERT_EQ(SafeArrayPutElement(psa.get(), rgIndices, &var), S_OK);
            }
        }
    }
    // Reading starts only after all cells are written. Two positions sharing a cell would
    // otherwise go unnoticed, as each value would be read back before the other overwrote it.
    for (LONG i = -1; i <= 1; ++i) {
        for (LONG j = 10; j <= 13; ++j) {
            for (LONG k = -20; k <= -16; ++k) {
                const LONG rgIndices[3] = {i, j, k};
                VARIANT var{};
                VariantInit(&var);
                ASSERT_EQ(SafeArrayGetElement(psa.get(), rgIndices, &var), S_OK);
                EXPECT_EQ(var.vt, VT_I4);
                EXPECT_EQ(var.lVal, code(i, j, k));
            }
        }
    }
}

TEST(SafeArrayElements, PutStoresACopyAndTheCallersStringStaysTheCallers) {
    SafeArrayPtr psa = MakeVariantArray({{4, 0}, {2, 0}});
    testsupport::BstrPtr bstr = MakeBstr(u"Occupational Therapist");
    VARIANT var{};
    VariantInit(&var);
    var.vt = VT_BSTR;
    // The variant only borrows the string. BstrPtr still owns it, so var must not be cleared here
    // or the string would be freed twice.
    var.bstrVal = bstr.get();
    const LONG rgIndices[2] = {2, 1};
    ASSERT_EQ(SafeArrayPutElement(psa.get(), rgIndices, &var), S_OK);
    EXPECT_EQ(var.vt, VT_BSTR);
    EXPECT_EQ(var.bstrVal, bstr.get());
    // One string is the caller's and the other is the copy in the cell.
    EXPECT_EQ(Live().strings, 2);
    // With the caller's string gone, the text read next can only come from the array's copy.
    bstr.reset();
    EXPECT_EQ(GetString(psa.get(), {2, 1}), u"Occupational Therapist");
}

TEST(SafeArrayElements, GetGivesTheCallerANewCopyAndLeavesTheCellAsItWas) {
    SafeArrayPtr psa = MakeVariantArray({{1, 0}});
    // The length is given because a string built from the literal alone would end at the embedded
    // NUL, after "a".
    ASSERT_EQ(PutString(psa.get(), {0}, std::u16string(u"a\0b", 3)), S_OK);
    const LONG rgIndices[1] = {0};
    VARIANT first{};
    VARIANT second{};
    VariantInit(&first);
    VariantInit(&second);
    ASSERT_EQ(SafeArrayGetElement(psa.get(), rgIndices, &first), S_OK);
    ASSERT_EQ(SafeArrayGetElement(psa.get(), rgIndices, &second), S_OK);
    EXPECT_NE(first.bstrVal, second.bstrVal);
    EXPECT_EQ(SysStringLen(first.bstrVal), 3U) << "embedded NULs survive the copy";
    // Clearing the first copy before the second is read shows that the two share no memory, and
    // neither does the cell read last.
    EXPECT_EQ(VariantClear(&first), S_OK);
    EXPECT_EQ(first.vt, VT_EMPTY);
    EXPECT_EQ(std::u16string(second.bstrVal, SysStringLen(second.bstrVal)), std::u16string(u"a\0b", 3));
    EXPECT_EQ(VariantClear(&second), S_OK);
    EXPECT_EQ(GetString(psa.get(), {0}), std::u16string(u"a\0b", 3));
}

TEST(SafeArrayElements, StoringOverAStringFreesTheOldOne) {
    SafeArrayPtr psa = MakeVariantArray({{1, 0}});
    ASSERT_EQ(PutString(psa.get(), {0}, u"Name"), S_OK);
    ASSERT_EQ(PutString(psa.get(), {0}, u"Age"), S_OK);
    // Two strings were stored in turn, so a count of 1 means that the second store freed the
    // first.
    EXPECT_EQ(Live().strings, 1);
    VARIANT var = MakeI4(22);
    const LONG rgIndices[1] = {0};
    ASSERT_EQ(SafeArrayPutElement(psa.get(), rgIndices, &var), S_OK);
    // A number needs no string, yet the one it replaces must still be freed. The cell then shows
    // as type 3, which is VT_I4.
    EXPECT_EQ(Live().strings, 0);
    EXPECT_EQ(GetString(psa.get(), {0}), u"<vt 3>");
}

TEST(SafeArrayElements, NullStringsAndEmptyVariantsAreStoredAsTheyAre) {
    SafeArrayPtr psa = MakeVariantArray({{2, 0}});
    const LONG rgFirst[1] = {0};
    ASSERT_EQ(testsupport::PutVariant(psa.get(), {0}, testsupport::MakeNullString()), S_OK);
    // Starts as a number, so both the type and the null pointer must come from the fetch. A null
    // string stays a VT_BSTR and does not turn into an empty variant.
    VARIANT fetched = MakeI4(5);
    ASSERT_EQ(SafeArrayGetElement(psa.get(), rgFirst, &fetched), S_OK);
    EXPECT_EQ(fetched.vt, VT_BSTR);
    EXPECT_EQ(fetched.bstrVal, nullptr);
    VARIANT var{};
    VariantInit(&var);
    ASSERT_EQ(SafeArrayPutElement(psa.get(), rgFirst, &var), S_OK);
    EXPECT_EQ(GetString(psa.get(), {0}), u"<vt 0>");
}

TEST(SafeArrayElements, NullArgumentsGiveInvalidArg) {
    // Plain elements and variants take paths of their own.
    for (const VARTYPE vt : {VT_VARIANT, VT_R8}) {
        SCOPED_TRACE(testing::Message() << "vt " << vt);
        const SAFEARRAYBOUND bounds[2] = {{4, 0}, {2, 0}};
        SafeArrayPtr psa(SafeArrayCreate(vt, 2, bounds));
        const LONG rgIndices[2] = {0, 0};
        // Serves both element types, although a VT_R8 array would expect a double: each call has
        // one null argument and must fail before it touches an element.
        VARIANT var = MakeI4(1);
        EXPECT_EQ(SafeArrayPutElement(nullptr, rgIndices, &var), E_INVALIDARG);
        EXPECT_EQ(SafeArrayPutElement(psa.get(), nullptr, &var), E_INVALIDARG);
        EXPECT_EQ(SafeArrayPutElement(psa.get(), rgIndices, nullptr), E_INVALIDARG);
        EXPECT_EQ(SafeArrayGetElement(nullptr, rgIndices, &var), E_INVALIDARG);
        EXPECT_EQ(SafeArrayGetElement(psa.get(), nullptr, &var), E_INVALIDARG);
        EXPECT_EQ(SafeArrayGetElement(psa.get(), rgIndices, nullptr), E_INVALIDARG);
        EXPECT_EQ(var.vt, VT_I4);
        EXPECT_EQ(var.lVal, 1);
        // Points at a known address, so the check after the three failed calls can tell that none
        // of them wrote to it.
        void* pvElement = &var;
        EXPECT_EQ(SafeArrayPtrOfIndex(nullptr, rgIndices, &pvElement), E_INVALIDARG);
        EXPECT_EQ(SafeArrayPtrOfIndex(psa.get(), nullptr, &pvElement), E_INVALIDARG);
        EXPECT_EQ(SafeArrayPtrOfIndex(psa.get(), rgIndices, nullptr), E_INVALIDARG);
        EXPECT_EQ(pvElement, &var);
    }
}

// Each case puts one index out of range and keeps the other valid, so the row check and the column
// check are tested separately.
struct IndexCase {
    const char* name;
    LONG row;
    LONG column;
};

class OutOfBoundsIndex : public ::testing::TestWithParam<IndexCase> {};

TEST_P(OutOfBoundsIndex, GivesBadIndexAndTouchesNothing) {
    SafeArrayPtr psa = MakeVariantArray({{4, -1}, {2, 5}});
    const LONG rgIndices[2] = {GetParam().row, GetParam().column};
    VARIANT var = MakeI4(7);
    EXPECT_EQ(SafeArrayPutElement(psa.get(), rgIndices, &var), DISP_E_BADINDEX);
    // The fetch gets the same variant that the store was given. It must still hold 7 afterwards,
    // as a refused position leaves the destination alone.
    EXPECT_EQ(SafeArrayGetElement(psa.get(), rgIndices, &var), DISP_E_BADINDEX);
    EXPECT_EQ(var.vt, VT_I4);
    EXPECT_EQ(var.lVal, 7);
}

// The array's rows run from -1 to 2 and its columns from 5 to 6.
INSTANTIATE_TEST_SUITE_P(Table, OutOfBoundsIndex,
                         ::testing::Values(IndexCase{"RowBelowTheFirst", -2, 5}, IndexCase{"RowAfterTheLast", 3, 5},
                                           IndexCase{"ColumnBelowTheFirst", 0, 4},
                                           IndexCase{"ColumnAfterTheLast", 0, 7}, IndexCase{"RowLongMin", INT_MIN, 5},
                                           IndexCase{"ColumnLongMax", 0, INT_MAX}),
                         CaseName{});

TEST(SafeArrayElements, AnUnknownVariantTypeIsRefusedAndTheCellKept) {
    SafeArrayPtr psa = MakeVariantArray({{1, 0}});
    ASSERT_EQ(PutString(psa.get(), {0}, u"Hometown"), S_OK);
    VARIANT var{};
    VariantInit(&var);
    // VT_VARIANT on its own describes an array's elements and is no valid content for a VARIANT.
    // The store has to find this out before it frees the old string, or "Hometown" would be lost.
    var.vt = VT_VARIANT;
    const LONG rgIndices[1] = {0};
    EXPECT_EQ(SafeArrayPutElement(psa.get(), rgIndices, &var), DISP_E_BADVARTYPE);
    EXPECT_EQ(GetString(psa.get(), {0}), u"Hometown");
}

TEST(SafeArrayElements, OutOfMemoryLeavesTheCellAndTheDestinationAsTheyWere) {
    SafeArrayPtr psa = MakeVariantArray({{1, 0}});
    ASSERT_EQ(PutString(psa.get(), {0}, u"Name"), S_OK);
    testsupport::BstrPtr bstr = MakeBstr(u"Age");
    VARIANT var{};
    VariantInit(&var);
    var.vt = VT_BSTR;
    var.bstrVal = bstr.get();
    const LONG rgIndices[1] = {0};
    // Set only after both strings exist, so it hits the copy made inside the store. The old text
    // survives because that copy is made before the cell's string is freed.
    FailAllocation(1);
    EXPECT_EQ(SafeArrayPutElement(psa.get(), rgIndices, &var), E_OUTOFMEMORY);
    EXPECT_EQ(GetString(psa.get(), {0}), u"Name");

    VARIANT dest = MakeI4(3);
    // The first failure is used up by the store, so the fetch needs one of its own. Its
    // destination may change only once the copy has succeeded.
    FailAllocation(1);
    EXPECT_EQ(SafeArrayGetElement(psa.get(), rgIndices, &dest), E_OUTOFMEMORY);
    EXPECT_EQ(dest.vt, VT_I4);
    EXPECT_EQ(dest.lVal, 3);
}

TEST(SafeArrayBounds, BadArgumentsGiveAStatusAndLeaveTheOutParameter) {
    SafeArrayPtr psa = MakeVariantArray({{4, 0}, {2, 0}});
    LONG lBound = 42;
    EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &lBound), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetUBound(nullptr, 1, &lBound), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetLBound(psa.get(), 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetUBound(psa.get(), 1, nullptr), E_INVALIDARG);
    // Dimensions are numbered from 1, so for this array 0 and 3 lie just outside the valid range
    // of 1 to 2. The largest UINT catches a comparison made with signed numbers.
    for (UINT nDim : {0U, 3U, 0xFFFFFFFFU}) {
        SCOPED_TRACE(StepName("dimension", nDim));
        EXPECT_EQ(SafeArrayGetLBound(psa.get(), nDim, &lBound), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayGetUBound(psa.get(), nDim, &lBound), DISP_E_BADINDEX);
    }
    // One check at the end is enough: a write by any of the failed calls above would have replaced
    // the 42.
    EXPECT_EQ(lBound, 42);
    EXPECT_EQ(SafeArrayGetDim(nullptr), 0U);
}

TEST(SafeArrayDestroy, FreesTheArrayAndEveryStringInIt) {
    const auto before = Live();
    // The owner gives the array up, because the test destroys it itself and a second destroy would
    // follow when the owner goes out of scope.
    SAFEARRAY* psa = MakeVariantArray({{4, 0}, {2, 0}}).release();
    for (LONG r = 0; r < 4; ++r) {
        ASSERT_EQ(PutString(psa, {r, 0}, u"key"), S_OK);
        ASSERT_EQ(PutString(psa, {r, 1}, u"value"), S_OK);
    }
    // Four rows with a key and a value each make 8 strings, all of them the array's own copies.
    EXPECT_EQ(Live().strings, before.strings + 8);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    EXPECT_EQ(Live(), before);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(Variant, ClearFreesTheStringAndLeavesTheVariantEmpty) {
    VARIANT var{};
    VariantInit(&var);
    EXPECT_EQ(var.vt, VT_EMPTY);
    var.vt = VT_BSTR;
    // The string now belongs to the variant. VariantClear frees it, so there is no SysFreeString
    // here.
    var.bstrVal = SysAllocString(u"Toronto");
    EXPECT_EQ(VariantClear(&var), S_OK);
    EXPECT_EQ(var.vt, VT_EMPTY);
    EXPECT_EQ(VariantClear(&var), S_OK) << "clearing an empty variant is harmless";
}

TEST(Variant, ClearRefusesNullAndUnknownTypes) {
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
    VARIANT var{};
    VariantInit(&var);
    var.vt = VT_UNKNOWN;  // an interface pointer: there is no object model to release it with
    // Not a real address, so following it as an interface pointer would most likely crash. A
    // refused clear keeps both the type and this value, which leaves the caller able to deal with
    // them.
    var.llVal = 1234;
    EXPECT_EQ(VariantClear(&var), DISP_E_BADVARTYPE);
    EXPECT_EQ(var.vt, VT_UNKNOWN);
    EXPECT_EQ(var.llVal, 1234);
    // There is no status to check: the test passes if the call returns without writing through the
    // null pointer.
    VariantInit(nullptr);
}

}  // namespace
