// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/profile_array.h"
#include "automation/bstr_holder.h"
#include "automation/testing.h"
#include "com_error_check.h"
#include "layer_fixtures.h"
#include "table_cases.h"

namespace {

using automation::testing::AllocationsSoFar;
using automation::testing::FailAllocation;
using automation::testing::Live;
using testsupport::GetString;
using testsupport::RaisesComError;
using testsupport::SafeArrayPtr;
using testsupport::StepName;

// Indexed as [row][column]: column 0 holds the key and column 1 its value, so [2][1] is
// "Occupational Therapist".
const std::array<std::array<std::u16string, 2>, 4> kExpectedCells{{
    {u"Name", u"Ondra Pelkis"},
    {u"Age", u"22"},
    {u"Profession", u"Occupational Therapist"},
    {u"Hometown", u"Toronto, Canada"},
}};

TEST(BuildProfileArray, MakesAFourByTwoArrayFromZero) {
    SafeArrayPtr psa(BuildProfileArray());
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(psa.get()), 2U);
    const std::array<std::pair<LONG, LONG>, 2> expectedBounds{{{0, 3}, {0, 1}}};
    for (UINT d = 1; d <= 2; ++d) {
        SCOPED_TRACE(StepName("dimension", d, 2));
        // Both start at -1, which is in neither expected pair, so a bound that is never written
        // cannot pass for a real one.
        LONG lLower = -1;
        LONG lUpper = -1;
        EXPECT_EQ(SafeArrayGetLBound(psa.get(), d, &lLower), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(psa.get(), d, &lUpper), S_OK);
        // Dimensions count from 1 and the table from 0: dimension 1 is compared with {0, 3}, the
        // inclusive bounds of four rows.
        EXPECT_EQ(std::make_pair(lLower, lUpper), expectedBounds[d - 1]);
    }
}

TEST(BuildProfileArray, EveryCellHoldsItsOwnStringAfterTheBuildersHoldersAreGone) {
    const auto before = Live();
    SafeArrayPtr psa(BuildProfileArray());
    ASSERT_NE(psa, nullptr);
    const auto after = Live();
    // Four rows of two cells give 8. A higher figure would mean that a string used during the
    // build outlived it.
    EXPECT_EQ(after.strings - before.strings, 8) << "only the eight cell strings are alive";
    EXPECT_EQ(after.arrays - before.arrays, 1);
    EXPECT_EQ(after.buffers, before.buffers);
    for (LONG r = 0; r < 4; ++r) {
        SCOPED_TRACE(StepName("row", r, 4));
        for (LONG c = 0; c < 2; ++c) {
            SCOPED_TRACE(StepName("column", c, 2));
            const LONG rgIndices[2] = {r, c};
            VARIANT var{};
            VariantInit(&var);
            ASSERT_EQ(SafeArrayGetElement(psa.get(), rgIndices, &var), S_OK);
            EXPECT_EQ(var.vt, VT_BSTR);
            // The fetched variant owns its copy of the string, so it is cleared on each turn.
            VariantClear(&var);
            EXPECT_EQ(GetString(psa.get(), {r, c}), kExpectedCells[r][c]);
        }
    }
}

// Every allocation of the build, failed in turn: the first is the array's
// own and gives null; any later one raises E_OUTOFMEMORY with the partial
// array destroyed. Nothing is left alive either way.
TEST(BuildProfileArray, EachAllocationFailureIsReportedAndLeaksNothing) {
    // A build without failure, destroyed at once, measures how far the loop below has to go: 1 for
    // the array plus 4 x 2 cells x 2 copies, 17 in all.
    const auto startCount = AllocationsSoFar();
    SafeArrayPtr(BuildProfileArray()).reset();
    const auto cAllocations = AllocationsSoFar() - startCount;
    EXPECT_EQ(cAllocations, 17U) << "the array and two copies per cell: the holder's and the array's";

    const auto before = Live();
    for (std::uint64_t k = 1; k <= cAllocations; ++k) {
        SCOPED_TRACE(StepName("allocation", k, cAllocations));
        SAFEARRAY* psa = nullptr;
        // k counts from this call, so each round starts again at the array's own allocation.
        FailAllocation(k);
        if (k == 1) {
            EXPECT_NO_THROW(psa = BuildProfileArray());
        } else {
            EXPECT_TRUE(RaisesComError([&] { psa = BuildProfileArray(); }, E_OUTOFMEMORY));
        }
        // A failure still pending would mean that the build made fewer than k allocations and the
        // round tested nothing.
        EXPECT_FALSE(automation::testing::FailurePending());
        EXPECT_EQ(psa, nullptr);
        EXPECT_EQ(Live(), before);
        // psa is null when the checks above hold. Were an array returned after all, freeing it
        // here keeps it out of the next round's comparison with before.
        SafeArrayDestroy(psa);
    }
}

}  // namespace
