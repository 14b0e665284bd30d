// SPDX-License-Identifier: MIT
// Pinned arrays (SafeArrayAddRef): a destroy releases the elements at once
// but the memory of a pinned descriptor or pinned data stays, zeroed, until
// its last release, and not a moment longer.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>

#include "automation/automation.h"
#include "automation/testing.h"

namespace {

using automation::testing::Live;

// Compares the memory as raw bytes, so one helper serves BSTR and LONG data alike. It reads pv
// directly, so after a destroy it may be called only while a pin keeps that memory alive. A cb of
// 0 gives true.
bool IsZero(const void* pv, std::size_t cb) {
    const auto* pb = static_cast<const unsigned char*>(pv);
    for (std::size_t i = 0; i < cb; ++i) {
        if (pb[i] != 0) {
            return false;
        }
    }
    return true;
}

// The vector's descriptor and data share one block, so two pins hold one allocation. The block
// must survive the destroy and the first release, and go at the second.
TEST(PinnedArrays, AWholeArrayOutlivesItsDestroyUntilBothPinsAreReleased) {
    const auto before = Live();
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 3);
    ASSERT_NE(psa, nullptr);
    for (LONG i = 0; i < 3; ++i) {
        BSTR bstr = SysAllocString(u"pinned");
        ASSERT_EQ(SafeArrayPutElement(psa, &i, bstr), S_OK);
        // SafeArrayPutElement stored a copy, so the original is freed here. Otherwise it would
        // still be counted in Live() at the end.
        SysFreeString(bstr);
    }
    PVOID pvData = nullptr;
    // Takes two pins at once, one on the descriptor and one on the data, and each needs its own
    // release below.
    ASSERT_EQ(SafeArrayAddRef(psa, &pvData), S_OK);
    EXPECT_EQ(pvData, psa->pvData);
    ASSERT_EQ(SafeArrayDestroy(psa), S_OK);
    EXPECT_EQ(Live().strings, before.strings) << "the elements are released at the destroy";
    EXPECT_EQ(Live().arrays, before.arrays + 1) << "the block is kept";
    // Reading pvData after the destroy is valid only because the data is still pinned. The length
    // covers the three string pointers stored above.
    EXPECT_TRUE(IsZero(pvData, 3 * sizeof(BSTR))) << "no freed string is left to read";
    SafeArrayReleaseData(pvData);
    EXPECT_EQ(Live().arrays, before.arrays + 1) << "the descriptor's pin still holds the block";
    SafeArrayReleaseDescriptor(psa);
    EXPECT_EQ(Live(), before);
}

// Allocating the descriptor and the data in two steps gives two allocations, which Live() counts
// separately as arrays and arrayData. Each has its own pin, so each can outlive the other.
TEST(PinnedArrays, DataApartIsHeldApartFromItsDescriptor) {
    const auto before = Live();
    SAFEARRAY* psa = nullptr;
    ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_R8, 1, &psa), S_OK);
    // The bound, four elements from index 0, has to be set first because SafeArrayAllocData
    // computes the size from it.
    psa->rgsabound[0] = {4, 0};
    ASSERT_EQ(SafeArrayAllocData(psa), S_OK);
    PVOID pvData = nullptr;
    ASSERT_EQ(SafeArrayAddRef(psa, &pvData), S_OK);
    ASSERT_EQ(SafeArrayDestroy(psa), S_OK);
    EXPECT_EQ(Live().arrays, before.arrays + 1);
    EXPECT_EQ(Live().arrayData, before.arrayData + 1);
    // The descriptor goes first here, so psa must not be used after this line. The data can still
    // be released because pvData kept its address.
    SafeArrayReleaseDescriptor(psa);
    EXPECT_EQ(Live().arrays, before.arrays) << "the descriptor goes at its own last release";
    EXPECT_EQ(Live().arrayData, before.arrayData + 1);
    SafeArrayReleaseData(pvData);
    EXPECT_EQ(Live(), before);
}

// Pins are counted, not just flagged. Two pins less one early release leave one of each at the
// destroy, so the block stays. In the second half the count is back to zero before the destroy,
// which then frees the block itself.
TEST(PinnedArrays, EveryPinNeedsItsReleaseAndAReleaseBeforeTheDestroyLetsItFree) {
    const auto before = Live();
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 2);
    ASSERT_NE(psa, nullptr);
    PVOID pvFirst = nullptr;
    PVOID pvSecond = nullptr;
    ASSERT_EQ(SafeArrayAddRef(psa, &pvFirst), S_OK);
    ASSERT_EQ(SafeArrayAddRef(psa, &pvSecond), S_OK);
    // A release before the destroy only lowers the count. The array still belongs to the caller,
    // so psa remains usable.
    SafeArrayReleaseData(pvFirst);
    SafeArrayReleaseDescriptor(psa);
    ASSERT_EQ(SafeArrayDestroy(psa), S_OK);
    EXPECT_EQ(Live().arrays, before.arrays + 1) << "one pin of each is still held";
    SafeArrayReleaseData(pvSecond);
    SafeArrayReleaseDescriptor(psa);
    EXPECT_EQ(Live(), before);

    SAFEARRAY* psaReleased = SafeArrayCreateVector(VT_I4, 0, 2);
    ASSERT_NE(psaReleased, nullptr);
    PVOID pvData = nullptr;
    ASSERT_EQ(SafeArrayAddRef(psaReleased, &pvData), S_OK);
    SafeArrayReleaseData(pvData);
    SafeArrayReleaseDescriptor(psaReleased);
    ASSERT_EQ(SafeArrayDestroy(psaReleased), S_OK);
    EXPECT_EQ(Live(), before) << "released before the destroy, freed by it";
}

TEST(PinnedArrays, TheCallersDataIsNotPinned) {
    std::array<LONG, 4> data{};
    SAFEARRAY* psa = nullptr;
    ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_I4, 1, &psa), S_OK);
    psa->rgsabound[0] = {4, 0};
    psa->pvData = data.data();
    // FADF_STATIC marks the data as not allocated by the array, so the destroy must not try to
    // free the local std::array.
    psa->fFeatures |= FADF_STATIC;
    // Starts as a non-null pointer, so the null found afterwards must have been written by the
    // call.
    PVOID pvData = &data;
    ASSERT_EQ(SafeArrayAddRef(psa, &pvData), S_OK);
    EXPECT_EQ(pvData, nullptr);
    // The descriptor was pinned even though its data was not, so there is one release to make and
    // no SafeArrayReleaseData to match it.
    SafeArrayReleaseDescriptor(psa);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

// A resize cannot free or reuse a pinned buffer, so it has to move the array to new data and leave
// the old to its pin.
TEST(PinnedArrays, ResizingPinnedDataKeepsTheOldDataUntilItsRelease) {
    const auto before = Live();
    SAFEARRAY* psa = nullptr;
    ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_I4, 1, &psa), S_OK);
    psa->rgsabound[0] = {2, 0};
    ASSERT_EQ(SafeArrayAllocData(psa), S_OK);
    PVOID pvOld = nullptr;
    ASSERT_EQ(SafeArrayAddRef(psa, &pvOld), S_OK);
    const SAFEARRAYBOUND bigger{8, 0};
    ASSERT_EQ(SafeArrayRedim(psa, &bigger), S_OK);
    EXPECT_NE(psa->pvData, pvOld);
    EXPECT_EQ(Live().arrayData, before.arrayData + 2) << "the old data and the new";
    // The release takes the old pointer. psa->pvData now names the new data, on which no pin was
    // taken.
    SafeArrayReleaseData(pvOld);
    EXPECT_EQ(Live().arrayData, before.arrayData + 1);
    // The descriptor was not replaced by the resize, so its pin from before still counts and must
    // go before the destroy can free it.
    SafeArrayReleaseDescriptor(psa);
    ASSERT_EQ(SafeArrayDestroy(psa), S_OK);
    EXPECT_EQ(Live(), before);
}

// Data inside the descriptor's block, replaced by a resize, stays with the
// block: zeroed, as data apart is, since its strings are the new data's and
// the destroy frees them.
TEST(PinnedArrays, ResizingAWholeArrayLeavesItsPinnedDataZeroed) {
    const auto before = Live();
    constexpr ULONG kElements = 4;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, kElements);
    ASSERT_NE(psa, nullptr);
    for (LONG i = 0; i < static_cast<LONG>(kElements); ++i) {
        BSTR bstr = SysAllocString(u"moved");
        ASSERT_EQ(SafeArrayPutElement(psa, &i, bstr), S_OK);
        SysFreeString(bstr);
    }
    PVOID pvOld = nullptr;
    ASSERT_EQ(SafeArrayAddRef(psa, &pvOld), S_OK);
    // Confirms that the pinned address is the array's current data, so the inequality after the
    // resize really shows a move.
    ASSERT_EQ(pvOld, psa->pvData);
    const SAFEARRAYBOUND bigger{2 * kElements, 0};
    ASSERT_EQ(SafeArrayRedim(psa, &bigger), S_OK);
    EXPECT_NE(psa->pvData, pvOld);
    // Checked before the destroy as well as after it, so the zeroing is shown to come from the
    // resize. Pointers left here would be second references to strings that the new data owns.
    EXPECT_TRUE(IsZero(pvOld, kElements * sizeof(BSTR))) << "the strings are the new data's alone";
    ASSERT_EQ(SafeArrayDestroy(psa), S_OK);
    EXPECT_EQ(Live().strings, before.strings) << "the elements are released at the destroy";
    // The new data is gone with the destroy. What remains is the one original block, held by both
    // pins.
    EXPECT_EQ(Live().arrays, before.arrays + 1) << "the block, with the old data, is kept";
    EXPECT_TRUE(IsZero(pvOld, kElements * sizeof(BSTR))) << "no freed string is left to read";
    SafeArrayReleaseData(pvOld);
    SafeArrayReleaseDescriptor(psa);
    EXPECT_EQ(Live(), before);
}

// Whatever the caller did to the flags, data made inside the block is
// pinned as the block: released in either order, the block stays until
// both pins are gone.
TEST(PinnedArrays, AWholeArrayWithoutItsVartypeFlagPinsItsDataAsTheBlock) {
    const auto before = Live();
    constexpr ULONG kElements = 2;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, kElements);
    ASSERT_NE(psa, nullptr);
    // The & is computed as an int, so the result is cast back to the width of fFeatures.
    psa->fFeatures = static_cast<USHORT>(psa->fFeatures & ~FADF_HAVEVARTYPE);
    PVOID pvData = nullptr;
    ASSERT_EQ(SafeArrayAddRef(psa, &pvData), S_OK);
    ASSERT_EQ(SafeArrayDestroy(psa), S_OK);
    // Releases the descriptor first, the reverse of the order in the first test. From here pvData
    // is the only pointer that may be used.
    SafeArrayReleaseDescriptor(psa);
    EXPECT_EQ(Live().arrays, before.arrays + 1) << "the data's pin still holds the block";
    EXPECT_TRUE(IsZero(pvData, kElements * sizeof(LONG)));
    SafeArrayReleaseData(pvData);
    EXPECT_EQ(Live(), before);
}

TEST(PinnedArrays, NullPointersAreRefusedAndUnpinnedReleasesIgnored) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 1);
    ASSERT_NE(psa, nullptr);
    PVOID pvData = nullptr;
    EXPECT_EQ(SafeArrayAddRef(nullptr, &pvData), E_INVALIDARG);
    EXPECT_EQ(SafeArrayAddRef(psa, nullptr), E_INVALIDARG);
    SafeArrayReleaseData(nullptr);
    // This data is live but has no pin. The release must neither free it nor take the count below
    // zero.
    SafeArrayReleaseData(psa->pvData);
    SafeArrayReleaseDescriptor(nullptr);
    SafeArrayReleaseDescriptor(psa);
    // Taken after the array was created and the stray releases were made, unlike in the other
    // tests, so a full destroy shows as one array fewer.
    const auto before = Live();
    ASSERT_EQ(SafeArrayDestroy(psa), S_OK);
    EXPECT_EQ(Live().arrays, before.arrays - 1) << "nothing was pinned: the destroy frees it";
}

}  // namespace
