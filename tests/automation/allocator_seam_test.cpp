// SPDX-License-Identifier: MIT
// The layer's allocator seam, as a program uses it for an arena of its own:
// every block comes from the installed allocator and goes back to it, with
// its kind and the program's context; the allocator can be changed only
// while none of its blocks is out, cached strings of any thread included;
// and the C allocator can be left only before its first block.
//
// Each story runs in a process of its own (a death test's child, started
// afresh), since what the layer allows depends on what it has done before.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "automation/automation.h"
#include "automation/bstr_holder.h"

namespace {

// An allocator that counts its blocks by kind and can refuse them all.
struct Arena {
    // The kind itself is the index, so a kind's value must lie between 0 and 3. The counts are
    // atomic because one story frees a string on a second thread, and signed so that a block freed
    // under the wrong kind shows as -1 instead of wrapping.
    std::array<std::atomic<long>, 4> live{};
    // Only rises, so it can show that the arena was not asked at all, which a live count cannot
    // show once the block has gone back.
    std::atomic<long> made{0};
    bool fRefuse = false;
};

Arena& ArenaOf(void* pvContext) { return *static_cast<Arena*>(pvContext); }

// Counts a block only when there is one: a null from the C library passes through and leaves both
// counts as they were.
void* Take(Arena& arena, void* pv, AUTOMATION_BLOCK_KIND kind) {
    if (pv != nullptr) {
        ++arena.live[kind];
        ++arena.made;
    }
    return pv;
}

void* ArenaAllocate(void* pvContext, size_t cb, AUTOMATION_BLOCK_KIND kind) {
    Arena& arena = ArenaOf(pvContext);
    // The refusal is tested before the C library is called, so a refused request takes no memory
    // and changes no count.
    return arena.fRefuse ? nullptr : Take(arena, std::malloc(cb), kind);  // NOLINT(*-no-malloc)
}

void* ArenaAllocateZeroed(void* pvContext, size_t cb, AUTOMATION_BLOCK_KIND kind) {
    Arena& arena = ArenaOf(pvContext);
    return arena.fRefuse ? nullptr : Take(arena, std::calloc(cb, 1), kind);  // NOLINT(*-no-malloc)
}

// The kind must be the one the block was allocated with. Otherwise one count stays up and another
// falls below zero, and the stories' checks on the counts fail.
void ArenaFree(void* pvContext, void* pv, AUTOMATION_BLOCK_KIND kind) {
    --ArenaOf(pvContext).live[kind];
    std::free(pv);  // NOLINT(*-no-malloc)
}

// The arena's address becomes the context passed to each of the three functions, so the arena must
// live as long as its allocator is installed. The stories keep theirs static for that reason:
// blocks may still go back while the process exits.
AUTOMATION_ALLOCATOR AllocatorOf(Arena& arena, DWORD dwFlags = 0) {
    return {ArenaAllocate, ArenaAllocateZeroed, ArenaFree, &arena, dwFlags};
}

// A story's check: on failure, says what failed and ends the child.
void Check(bool fHolds, const char* pszWhat) {
    // A story cannot rely on EXPECT macros: a failure they record in the child would not change
    // the status 0 that the child ends with. Status 1 is what makes the parent's test fail.
    if (!fHolds) {
        std::fprintf(stderr, "does not hold: %s\n", pszWhat);
        std::exit(1);
    }
}

long LiveIn(const Arena& arena, AUTOMATION_BLOCK_KIND kind) { return arena.live[kind].load(); }

// Runs story in a fresh process, which must end it with status 0.
template <typename Story>
void InAProcessOfItsOwn(Story story) {
    // In this style the child runs the test program again instead of continuing from a fork, so it
    // inherits no allocator, block or cached string from the parent's earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            story();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(AllocatorSeam, EveryBlockComesFromTheInstalledAllocatorWithItsKind) {
    InAProcessOfItsOwn([] {
        static Arena arena;
        const AUTOMATION_ALLOCATOR allocator = AllocatorOf(arena);
        Check(AutomationSetAllocator(&allocator) == S_OK, "installed before the first block");

        BSTR bstr = SysAllocString(u"a string of the arena");
        // Four elements with a lower bound of 0. Both arrays of this story use it.
        SAFEARRAYBOUND bound{4, 0};
        SAFEARRAY* psaWhole = SafeArrayCreate(VT_BSTR, 1, &bound);
        SAFEARRAY* psaApart = nullptr;
        Check(SafeArrayAllocDescriptorEx(VT_R8, 1, &psaApart) == S_OK, "a descriptor");
        // The descriptor comes without its bounds, and the size of the data follows from them, so
        // they must be set before SafeArrayAllocData: 4 elements of 8 bytes make 32 bytes.
        psaApart->rgsabound[0] = bound;
        Check(SafeArrayAllocData(psaApart) == S_OK, "its data, apart");
        // 200 bytes are too many for the buffer inside a holder, so GetNarrow has to ask the
        // allocator for a block.
        const std::string longText(200, 'x');
        BstrHolder holder;
        holder = longText.c_str();
        Check(holder.GetNarrow() != nullptr, "a holder with a narrow copy");
        Check(LiveIn(arena, AUTOMATION_BLOCK_STRING) == 2, "two strings: the one made and the holder's");
        Check(LiveIn(arena, AUTOMATION_BLOCK_ARRAY) == 2, "two descriptors");
        // Only psaApart counts here. The data of psaWhole shares a block with its descriptor, so
        // that array adds one to the descriptors and nothing to the data.
        Check(LiveIn(arena, AUTOMATION_BLOCK_ARRAY_DATA) == 1, "the data apart");
        Check(LiveIn(arena, AUTOMATION_BLOCK_BUFFER) == 1, "the holder's narrow copy");

        Check(AutomationSetAllocator(nullptr) == E_ILLEGAL_METHOD_CALL, "no change while blocks are out");
        SysFreeString(bstr);
        Check(SafeArrayDestroy(psaWhole) == S_OK && SafeArrayDestroy(psaApart) == S_OK, "destroyed");
        // Strings are left out of this check: the holder still has its own, and the freed one may
        // sit in this thread's cache, where it still counts as live.
        Check(LiveIn(arena, AUTOMATION_BLOCK_ARRAY) == 0 && LiveIn(arena, AUTOMATION_BLOCK_ARRAY_DATA) == 0,
              "arrays go back at once");
    });
}

TEST(AllocatorSeam, TheAllocatorChangesOnceNothingOfItsIsOutCachedStringsIncluded) {
    InAProcessOfItsOwn([] {
        static Arena arena;
        const AUTOMATION_ALLOCATOR allocator = AllocatorOf(arena);
        Check(AutomationSetAllocator(&allocator) == S_OK, "installed before the first block");
        // Another thread frees a short string into its cache and waits.
        std::mutex mutex;
        std::condition_variable changed;
        // Both flags are read and written under the mutex. fFreed tells this thread that the
        // string was freed, and fMayExit lets the other thread end.
        bool fFreed = false;
        bool fMayExit = false;
        std::thread thread([&] {
            SysFreeString(SysAllocString(u"cached by its thread"));
            std::unique_lock lock(mutex);
            fFreed = true;
            changed.notify_all();
            // Waiting here keeps the thread alive, and with it the cache that holds its string.
            // The wait releases the mutex, so the main thread can go on.
            changed.wait(lock, [&] { return fMayExit; });
        });
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return fFreed; });
        }
        // The cache may be off, in which case the freed string has already gone back and the
        // change must succeed. The story accepts either result, but only the one that fits.
        const bool fCached = AutomationStringCacheInUse() != 0;
        Check(AutomationSetAllocator(nullptr) == (fCached ? E_ILLEGAL_METHOD_CALL : S_OK),
              "a string another thread's cache holds keeps the allocator");
        {
            const std::lock_guard lock(mutex);
            fMayExit = true;
            changed.notify_all();
        }
        // The count may be read only after the join, since the thread's cache is given back while
        // the thread exits.
        thread.join();
        Check(LiveIn(arena, AUTOMATION_BLOCK_STRING) == 0, "the thread's cache went back when it exited");
        // This thread's cached strings go back with the call itself.
        SysFreeString(SysAllocString(u"cached by this thread"));
        Check(AutomationSetAllocator(nullptr) == S_OK, "back to the C allocator once nothing is out");
        Check(LiveIn(arena, AUTOMATION_BLOCK_STRING) == 0, "the calling thread's cache went back");

        // From here the story compares the number of blocks made: it must stand still while the C
        // allocator serves the next string.
        const long made = arena.made.load();
        BSTR bstr = SysAllocString(u"from the C allocator");
        Check(bstr != nullptr && arena.made.load() == made, "the arena is no longer asked");
        SysFreeString(bstr);
        Check(AutomationSetAllocator(&allocator) == E_ILLEGAL_METHOD_CALL,
              "the C allocator's blocks are not counted, so it cannot be left once used");
    });
}

TEST(AllocatorSeam, AnAllocatorThatSeesEveryStringSeesEveryString) {
    InAProcessOfItsOwn([] {
        static Arena arena;
        const AUTOMATION_ALLOCATOR allocator = AllocatorOf(arena, AUTOMATION_ALLOCATOR_EVERY_STRING);
        Check(AutomationSetAllocator(&allocator) == S_OK, "installed before the first block");
        Check(AutomationStringCacheInUse() == 0, "the cache steps aside");
        for (int i = 0; i < 10; ++i) {
            SysFreeString(SysAllocString(u"made and freed"));
        }
        // The count must be exactly 10. With a cache, a later round could reuse the block freed by
        // an earlier one, and fewer requests would arrive.
        Check(arena.made.load() == 10, "every string reaches the allocator");
        Check(LiveIn(arena, AUTOMATION_BLOCK_STRING) == 0, "and goes back to it at once");
    });
}

TEST(AllocatorSeam, SeeingEveryStringIsRefusedOnceTheCacheHasBegun) {
    InAProcessOfItsOwn([] {
        static Arena arena;
        const AUTOMATION_ALLOCATOR behind = AllocatorOf(arena);
        Check(AutomationSetAllocator(&behind) == S_OK, "installed before the first block");
        SysFreeString(SysAllocString(u"the first string"));
        const AUTOMATION_ALLOCATOR everyString = AllocatorOf(arena, AUTOMATION_ALLOCATOR_EVERY_STRING);
        const bool fCached = AutomationStringCacheInUse() != 0;
        // The two allocators differ only in the flag. An ordinary change gives back the calling
        // thread's cached strings by itself, but a change to seeing every string is refused even
        // when the only cached string is this thread's own.
        Check(AutomationSetAllocator(&everyString) == (fCached ? E_ILLEGAL_METHOD_CALL : S_OK),
              "strings already cached would come back unseen");
    });
}

TEST(AllocatorSeam, AnAllocatorOutOfMemoryFailsTheCallsAsMemoryRunningOutDoes) {
    InAProcessOfItsOwn([] {
        static Arena arena;
        // Set before the arena is installed, so the very first request is already refused.
        arena.fRefuse = true;
        const AUTOMATION_ALLOCATOR allocator = AllocatorOf(arena);
        Check(AutomationSetAllocator(&allocator) == S_OK, "installed before the first block");
        Check(SysAllocString(u"no room") == nullptr, "a null string");
        SAFEARRAY* psa = nullptr;
        Check(SafeArrayAllocDescriptor(1, &psa) == E_OUTOFMEMORY && psa == nullptr, "E_OUTOFMEMORY");
        SAFEARRAYBOUND bound{4, 0};
        Check(SafeArrayCreate(VT_I4, 1, &bound) == nullptr, "a null array");
    });
}

// Needs no process of its own: each call is refused, so nothing is installed and no later test is
// affected.
TEST(AllocatorSeam, AnAllocatorMissingAMethodOrWithAnUnknownFlagIsRefused) {
    static Arena arena;
    struct Case {
        const char* name;
        AUTOMATION_ALLOCATOR allocator;
    };
    // Each case has one fault and is otherwise complete, so a refusal can only come from the fault
    // it names.
    const Case cases[] = {
        {"no pfnAllocate", {nullptr, ArenaAllocateZeroed, ArenaFree, &arena, 0}},
        {"no pfnAllocateZeroed", {ArenaAllocate, nullptr, ArenaFree, &arena, 0}},
        {"no pfnFree", {ArenaAllocate, ArenaAllocateZeroed, nullptr, &arena, 0}},
        {"an unknown flag", {ArenaAllocate, ArenaAllocateZeroed, ArenaFree, &arena, 0x2}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(AutomationSetAllocator(&test.allocator), E_INVALIDARG);
    }
    EXPECT_EQ(arena.made.load(), 0);
}

}  // namespace
