// SPDX-License-Identifier: MIT
// Arrays nested in variants as deep as a program nests them. Checking their
// locks, copying and destroying them take time in proportion to the arrays
// and the same stack at any depth: the deep cases run on a thread with a
// small stack, which a walk taking stack for each level would overflow long
// before the bottom.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "array_fixtures.h"
#include "automation/automation.h"
#include "automation/testing.h"
#include "layer_fixtures.h"
#include "table_cases.h"

namespace {

using automation::testing::Live;

constexpr std::size_t kDeep = 100'000;
constexpr std::size_t kSmallStack = std::size_t{256} << 10;

// Runs body on a thread of its own with a stack of kSmallStack bytes.
void OnASmallStack(std::function<void()> body) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, kSmallStack), 0);
    pthread_t thread{};
    const auto run = [](void* pvBody) -> void* {
        (*static_cast<std::function<void()>*>(pvBody))();
        return nullptr;
    };
    const int error = pthread_create(&thread, &attributes, run, &body);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// The array the only element of psa owns, or null.
SAFEARRAY* Inner(SAFEARRAY* psa) {
    void* pvElement = nullptr;
    if (FAILED(SafeArrayPtrOfIndex(psa, std::vector<LONG>{0}.data(), &pvElement))) {
        return nullptr;
    }
    const auto& var = *static_cast<const VARIANT*>(pvElement);
    return var.vt == (VT_ARRAY | VT_VARIANT) ? var.parray : nullptr;
}

// The array cLevels down from psa (0: psa itself), or null.
SAFEARRAY* Down(SAFEARRAY* psa, std::size_t cLevels) {
    for (std::size_t i = 0; i < cLevels && psa != nullptr; ++i) {
        psa = Inner(psa);
    }
    return psa;
}

// A chain of cDepth arrays of one variant, each owning the next, and the
// last holding the string "bottom". Each array is given to the element that
// owns it, as ported code does, so that building costs no copies.
SAFEARRAY* MakeChain(std::size_t cDepth) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    if (psa == nullptr || FAILED(testsupport::PutString(psa, {0}, u"bottom"))) {
        SafeArrayDestroy(psa);
        return nullptr;
    }
    for (std::size_t i = 1; i < cDepth; ++i) {
        SAFEARRAY* psaOuter = SafeArrayCreateVector(VT_VARIANT, 0, 1);
        void* pvElement = nullptr;
        if (psaOuter == nullptr || FAILED(SafeArrayPtrOfIndex(psaOuter, std::vector<LONG>{0}.data(), &pvElement))) {
            SafeArrayDestroy(psaOuter);
            SafeArrayDestroy(psa);
            return nullptr;
        }
        auto& var = *static_cast<VARIANT*>(pvElement);
        var.vt = VT_ARRAY | VT_VARIANT;
        var.parray = psa;
        psa = psaOuter;
    }
    return psa;
}

TEST(NestedArrays, ADeepChainIsCheckedCopiedAndDestroyedOnASmallStack) {
    OnASmallStack([] {
        const auto before = Live();
        SAFEARRAY* psa = MakeChain(kDeep);
        ASSERT_NE(psa, nullptr);
        SAFEARRAY* psaBottom = Down(psa, kDeep - 1);
        ASSERT_NE(psaBottom, nullptr);
        ASSERT_EQ(SafeArrayLock(psaBottom), S_OK);
        const auto built = Live();
        EXPECT_EQ(built.arrays, before.arrays + static_cast<std::int64_t>(kDeep));
        EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
        EXPECT_EQ(SafeArrayDestroyData(psa), DISP_E_ARRAYISLOCKED);
        VARIANT owner{};
        owner.vt = VT_ARRAY | VT_VARIANT;
        owner.parray = psa;
        EXPECT_EQ(VariantClear(&owner), DISP_E_ARRAYISLOCKED);
        EXPECT_EQ(Live(), built) << "a refused call frees nothing";

        VARIANT copy{};
        ASSERT_EQ(VariantCopy(&copy, &owner), S_OK);
        EXPECT_EQ(Live().arrays, built.arrays + static_cast<std::int64_t>(kDeep));
        SAFEARRAY* psaCopiedBottom = Down(copy.parray, kDeep - 1);
        ASSERT_NE(psaCopiedBottom, nullptr);
        EXPECT_EQ(psaCopiedBottom->cLocks, 0U) << "a copy is unlocked";
        EXPECT_EQ(testsupport::GetString(psaCopiedBottom, {0}), u"bottom");
        EXPECT_EQ(VariantClear(&copy), S_OK);

        EXPECT_EQ(SafeArrayUnlock(psaBottom), S_OK);
        EXPECT_EQ(VariantClear(&owner), S_OK);
        EXPECT_EQ(Live(), before);
    });
}

// Destroying checks every nested array's lock once, so it takes about as
// long as building the chain did (an array made, an array freed), at any
// depth and whatever the caches hold; checking again at every level made
// it take thousands of times as long at this depth.
TEST(NestedArrays, DestroyingTakesAboutAsLongAsBuilding) {
    using Clock = std::chrono::steady_clock;
    auto bestBuild = Clock::duration::max();
    auto bestDestroy = Clock::duration::max();
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        SAFEARRAY* psa = MakeChain(kDeep);
        const auto built = Clock::now();
        ASSERT_NE(psa, nullptr);
        EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
        bestBuild = std::min(bestBuild, built - start);
        bestDestroy = std::min(bestDestroy, Clock::now() - built);
    }
    const double tBuild = std::chrono::duration<double>(bestBuild).count();
    const double tDestroy = std::chrono::duration<double>(bestDestroy).count();
    EXPECT_LT(tDestroy, 10 * tBuild) << kDeep << " levels: built in " << tBuild << " s, destroyed in " << tDestroy
                                     << " s";
}

// A tree of three levels, two arrays to a level, with strings at each; a
// failed copy leaves nothing half made and nothing behind.
TEST(NestedArrays, ACopyThatRunsOutOfMemoryAnywhereLeavesNothing) {
    const auto before = Live();
    testsupport::SafeArrayPtr psaLeaf = testsupport::MakeVariantArray({{2, 0}});
    ASSERT_EQ(testsupport::PutString(psaLeaf.get(), {0}, u"leaf"), S_OK);
    VARIANT var{};
    var.vt = VT_ARRAY | VT_VARIANT;
    var.parray = psaLeaf.get();
    testsupport::SafeArrayPtr psaMiddle = testsupport::MakeVariantArray({{3, 0}});
    ASSERT_EQ(testsupport::PutVariant(psaMiddle.get(), {0}, var), S_OK);
    ASSERT_EQ(testsupport::PutString(psaMiddle.get(), {1}, u"middle"), S_OK);
    ASSERT_EQ(testsupport::PutVariant(psaMiddle.get(), {2}, var), S_OK);
    var.parray = psaMiddle.get();
    testsupport::SafeArrayPtr psaTop = testsupport::MakeVariantArray({{2, 0}});
    ASSERT_EQ(testsupport::PutVariant(psaTop.get(), {0}, var), S_OK);
    ASSERT_EQ(testsupport::PutVariant(psaTop.get(), {1}, var), S_OK);
    const std::string expected = testsupport::DescribeArray(psaTop.get());
    const auto built = Live();

    const std::uint64_t start = automation::testing::AllocationsSoFar();
    SAFEARRAY* psaCopy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psaTop.get(), &psaCopy), S_OK);
    const std::uint64_t cAllocations = automation::testing::AllocationsSoFar() - start;
    EXPECT_EQ(testsupport::DescribeArray(psaCopy), expected);
    EXPECT_EQ(SafeArrayDestroy(psaCopy), S_OK);
    ASSERT_EQ(cAllocations, 13U) << "7 arrays, a string in each of the 2 middle ones and of the 4 leaves";
    for (std::uint64_t k = 1; k <= cAllocations; ++k) {
        SCOPED_TRACE(testsupport::StepName("allocation", k, cAllocations));
        automation::testing::FailAllocation(k);
        SAFEARRAY* psaOut = psaTop.get();
        EXPECT_EQ(SafeArrayCopy(psaTop.get(), &psaOut), E_OUTOFMEMORY);
        EXPECT_EQ(psaOut, psaTop.get()) << "the out-parameter is left as it was";
        EXPECT_EQ(Live(), built);
        EXPECT_EQ(testsupport::DescribeArray(psaTop.get()), expected);
    }
    psaTop.reset();
    psaMiddle.reset();
    psaLeaf.reset();
    EXPECT_EQ(Live(), before);
}

}  // namespace
