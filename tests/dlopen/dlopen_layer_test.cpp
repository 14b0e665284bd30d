// SPDX-License-Identifier: MIT
// The layer as a shared library loaded with dlopen, as a plug-in loads it:
// its strings work on two threads at once, each with a cache of its own
// (the cache's thread-local front is in the initial-exec model, which a
// library loaded late must find room for), and a string made on one thread
// may be freed on the other.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "automation/automation.h"

namespace {

// The calls the test uses, found in the loaded library by their C names.
struct LayerCalls {
    decltype(&SysAllocStringLen) allocLen;
    decltype(&SysFreeString) free;
    decltype(&SysStringLen) len;
    decltype(&AutomationStringCacheInUse) cacheInUse;
    decltype(&AutomationStringCacheHoldings) holdings;
};

template <typename Call>
void Find(void* pvLibrary, const char* pszName, Call& call) {
    call = reinterpret_cast<Call>(dlsym(pvLibrary, pszName));
    ASSERT_NE(call, nullptr) << pszName << ": " << dlerror();
}

std::u16string Text(std::size_t cch, std::size_t seed) {
    std::u16string text(cch, u'\0');
    for (std::size_t i = 0; i < cch; ++i) {
        text[i] = static_cast<char16_t>(u'a' + (seed + i) % 26);
    }
    return text;
}

// Makes strings of 0 to 99 units, checks and frees them, twice over; what
// the thread's cache holds then, and how many strings came out wrong.
struct ThreadRun {
    std::int64_t cachedBlocks = -1;
    std::size_t cWrong = 0;
};

ThreadRun MakeAndFree(const LayerCalls& calls, std::size_t seed) {
    ThreadRun run;
    for (std::size_t round = 0; round < 2; ++round) {
        std::vector<BSTR> strings;
        for (std::size_t cch = 0; cch < 100; ++cch) {
            const std::u16string text = Text(cch, seed + cch);
            strings.push_back(calls.allocLen(text.data(), static_cast<UINT>(cch)));
        }
        for (std::size_t cch = 0; cch < 100; ++cch) {
            const bool fRight = strings[cch] != nullptr && calls.len(strings[cch]) == cch &&
                                std::u16string(strings[cch], cch + 1) == Text(cch, seed + cch) + u'\0';
            run.cWrong += fRight ? 0 : 1;
            calls.free(strings[cch]);
        }
    }
    calls.holdings(&run.cachedBlocks, nullptr);
    return run;
}

TEST(DlopenedLayer, MakesAndFreesStringsOnTwoThreadsEachWithItsOwnCache) {
    void* pvLibrary = dlopen(AUTOMATION_SHARED_LAYER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(pvLibrary, nullptr) << dlerror();
    LayerCalls calls{};
    Find(pvLibrary, "SysAllocStringLen", calls.allocLen);
    Find(pvLibrary, "SysFreeString", calls.free);
    Find(pvLibrary, "SysStringLen", calls.len);
    Find(pvLibrary, "AutomationStringCacheInUse", calls.cacheInUse);
    Find(pvLibrary, "AutomationStringCacheHoldings", calls.holdings);

    ThreadRun first;
    ThreadRun second;
    std::thread one([&] { first = MakeAndFree(calls, 1); });
    std::thread two([&] { second = MakeAndFree(calls, 2); });
    one.join();
    two.join();
    EXPECT_EQ(first.cWrong, 0U);
    EXPECT_EQ(second.cWrong, 0U);
    // Each thread's cache holds the 100 blocks of its own strings, none of
    // the other's.
    const std::int64_t expected = calls.cacheInUse() != 0 ? 100 : 0;
    EXPECT_EQ(first.cachedBlocks, expected);
    EXPECT_EQ(second.cachedBlocks, expected);

    // Made on one thread, freed on another: the block joins the freeing
    // thread's cache.
    BSTR bstr = nullptr;
    std::thread([&] { bstr = calls.allocLen(u"made on one thread", 18); }).join();
    std::int64_t cBefore = -1;
    std::int64_t cAfter = -1;
    std::thread([&] {
        calls.holdings(&cBefore, nullptr);
        calls.free(bstr);
        calls.holdings(&cAfter, nullptr);
    }).join();
    EXPECT_EQ(cAfter - cBefore, calls.cacheInUse() != 0 ? 1 : 0);
    EXPECT_EQ(dlclose(pvLibrary), 0);
}

}  // namespace
