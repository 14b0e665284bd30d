// SPDX-License-Identifier: MIT
// The cache of freed short strings, seen from outside: what it hands out is
// a string like any other, it holds no more than its bound, it is given back
// when its thread exits, and strings may be freed on any thread. Each test
// also holds, with the cache off or stepped aside (under memcheck), that
// nothing is cached then.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ctime>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "automation/automation.h"
#include "automation/testing.h"
#include "layer_fixtures.h"
#include "table_cases.h"

namespace {

struct StringCacheCounts {
    std::int64_t blocks;
    std::int64_t bytes;
};

StringCacheCounts CachedStringsOfThisThread() {
    StringCacheCounts counts{-1, -1};
    AutomationStringCacheHoldings(&counts.blocks, &counts.bytes);
    return counts;
}

bool StringCacheInUse() { return AutomationStringCacheInUse() != 0; }

// Strings alive to the allocator, less those this thread's cache holds:
// with every other thread's cache given back, the strings alive.
std::int64_t LiveStrings() { return automation::testing::Live().strings; }

// Units of text that fill a string of the given length, different for each seed.
std::u16string Text(std::size_t cch, std::size_t seed) {
    std::u16string text(cch, u'\0');
    for (std::size_t i = 0; i < cch; ++i) {
        text[i] = static_cast<char16_t>(u'A' + (seed * 7 + i) % 26);
    }
    return text;
}

// Runs work on a thread of its own, whose cache starts empty, and waits for it.
template <typename Work>
void OnFreshThread(Work work) {
    std::thread thread(std::move(work));
    thread.join();
}

// Leaves the calling thread's cache with a block of every class, full of a
// pattern with no zero byte, so that what is made next reuses blocks that
// held text.
void CacheDirtyBlocks() {
    for (std::size_t cch = 0; cch <= 140; ++cch) {
        const std::u16string dirt(cch, u'\xA5A5');  // no zero byte anywhere
        BSTR bstr = SysAllocStringLen(dirt.data(), static_cast<UINT>(cch));
        ASSERT_NE(bstr, nullptr);
        SysFreeString(bstr);
    }
}

TEST(StringCache, ReusedBlocksGiveStringsOfTheRightLengthEndedByNul) {
    OnFreshThread([] {
        for (std::size_t cch = 0; cch <= 140; ++cch) {
            CacheDirtyBlocks();
            SCOPED_TRACE("length " + std::to_string(cch));
            const testsupport::BstrPtr bstr(SysAllocStringLen(nullptr, static_cast<UINT>(cch)));
            ASSERT_NE(bstr, nullptr);
            EXPECT_EQ(SysStringLen(bstr.get()), cch);
            EXPECT_EQ(std::u16string(bstr.get(), cch + 1), std::u16string(cch + 1, u'\0'))
                << "a string made without text is zero, NUL included";
        }
    });
}

TEST(StringCache, ReusedBlocksGiveOddByteLengthsAZeroPaddingByteAndANulUnit) {
    OnFreshThread([] {
        const std::string bytes(255, '\x5A');
        for (UINT cb = 1; cb <= 251; cb += 2) {
            CacheDirtyBlocks();
            SCOPED_TRACE("bytes " + std::to_string(cb));
            const testsupport::BstrPtr bstr(SysAllocStringByteLen(bytes.data(), cb));
            ASSERT_NE(bstr, nullptr);
            EXPECT_EQ(SysStringByteLen(bstr.get()), cb);
            const auto* pb = reinterpret_cast<const unsigned char*>(bstr.get());
            EXPECT_EQ(pb[cb - 1], 0x5A);
            EXPECT_EQ(pb[cb], 0) << "the padding byte";
            EXPECT_EQ(bstr.get()[(cb + 1) / 2], u'\0') << "the NUL unit";
        }
    });
}

// Every length a cached block holds and past it, each copied from a source
// that goes on, into a block that held other text: the copies run in pieces
// of fixed sizes chosen by length, so a piece one byte off shows at its
// length only.
TEST(StringCache, ReusedBlocksGiveExactlyTheTextAtEveryLength) {
    OnFreshThread([] {
        for (std::size_t cch = 0; cch <= 140; ++cch) {
            CacheDirtyBlocks();
            SCOPED_TRACE("length " + std::to_string(cch));
            const std::u16string source = Text(cch + 8, cch);
            const testsupport::BstrPtr bstr(SysAllocStringLen(source.data(), static_cast<UINT>(cch)));
            ASSERT_NE(bstr, nullptr);
            EXPECT_EQ(std::u16string(bstr.get(), cch + 1), source.substr(0, cch) + u'\0');
        }
    });
}

TEST(StringCache, ALiveStringNeverSharesMemoryWithAnother) {
    OnFreshThread([] {
        std::vector<std::pair<BSTR, std::u16string>> live;
        for (std::size_t round = 0; round < 8; ++round) {
            // Free every other string, then make as many again of mixed
            // lengths: they come from the blocks just freed.
            for (std::size_t i = 0; i < live.size(); i += 2) {
                SysFreeString(std::exchange(live[i].first, nullptr));
            }
            std::erase_if(live, [](const auto& entry) { return entry.first == nullptr; });
            for (std::size_t i = 0; i < 64; ++i) {
                std::u16string text = Text(i % 41, round * 64 + i);
                live.emplace_back(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())), std::move(text));
                ASSERT_NE(live.back().first, nullptr);
            }
        }
        // Blocks as address ranges (prefix to NUL): no two overlap, and each
        // string still holds its own text.
        std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
        for (const auto& [bstr, text] : live) {
            EXPECT_EQ(std::u16string(bstr, SysStringLen(bstr)), text);
            const auto start = reinterpret_cast<std::uintptr_t>(bstr) - sizeof(std::uint32_t);
            ranges.emplace_back(start, reinterpret_cast<std::uintptr_t>(bstr + text.size() + 1));
        }
        std::sort(ranges.begin(), ranges.end());
        for (std::size_t i = 1; i < ranges.size(); ++i) {
            EXPECT_LE(ranges[i - 1].second, ranges[i].first) << "strings " << i - 1 << " and " << i << " overlap";
        }
        for (const auto& entry : live) {
            SysFreeString(entry.first);
        }
    });
}

TEST(StringCache, AFreedStringIsHeldByItsThreadAndHandedOutNextForItsSize) {
    OnFreshThread([] {
        BSTR bstrFirst = SysAllocString(u"twenty units of text");
        ASSERT_NE(bstrFirst, nullptr);
        SysFreeString(bstrFirst);
        const StringCacheCounts afterFree = CachedStringsOfThisThread();
        BSTR bstrSecond = SysAllocString(u"eighteen-unit text");  // the same 48-byte class
        ASSERT_NE(bstrSecond, nullptr);
        const StringCacheCounts afterReuse = CachedStringsOfThisThread();
        if (StringCacheInUse()) {
            EXPECT_EQ(afterFree.blocks, 1);
            EXPECT_EQ(afterFree.bytes, 48);
            EXPECT_EQ(bstrSecond, bstrFirst) << "the freed block is reused";
            EXPECT_EQ(afterReuse.blocks, 0);
        } else {
            EXPECT_EQ(afterFree.blocks, 0);
            EXPECT_EQ(afterFree.bytes, 0);
        }
        EXPECT_EQ(std::u16string(bstrSecond), u"eighteen-unit text");
        SysFreeString(bstrSecond);
    });
}

// A batch of strings of one class, freed in some order (and, for some, in
// part made again on the way) and then made again: the order the cache
// keeps its blocks in, and when it sorts them, must never hand out a block
// twice or lose one, and a batch comes back in address order.
struct FreeOrder {
    const char* name;
    // The order, as positions in making order, for a batch of cStrings.
    std::vector<std::size_t> (*order)(std::size_t cStrings);
    // Strings made and freed again halfway through the frees.
    std::size_t cMadeHalfway;
};
using testsupport::PrintTo;

std::vector<std::size_t> InMakingOrder(std::size_t cStrings) {
    std::vector<std::size_t> order(cStrings);
    for (std::size_t i = 0; i < cStrings; ++i) {
        order[i] = i;
    }
    return order;
}

std::vector<std::size_t> Reversed(std::size_t cStrings) {
    std::vector<std::size_t> order = InMakingOrder(cStrings);
    std::reverse(order.begin(), order.end());
    return order;
}

// Made row by row, two cells a row, freed column by column, as an array's.
std::vector<std::size_t> ColumnByColumn(std::size_t cStrings) {
    std::vector<std::size_t> order;
    for (std::size_t column = 0; column < 2; ++column) {
        for (std::size_t i = column; i < cStrings; i += 2) {
            order.push_back(i);
        }
    }
    return order;
}

// Made row by row, three cells a row, freed column by column, the middle
// column from its last row up: several stretches, running both ways.
std::vector<std::size_t> ColumnsBothWays(std::size_t cStrings) {
    std::vector<std::size_t> order;
    const std::size_t cRows = cStrings / 3;
    for (std::size_t column = 0; column < 3; ++column) {
        for (std::size_t row = 0; row < cRows; ++row) {
            order.push_back(3 * (column == 1 ? cRows - 1 - row : row) + column);
        }
    }
    for (std::size_t i = 3 * cRows; i < cStrings; ++i) {
        order.push_back(i);
    }
    return order;
}

std::vector<std::size_t> Shuffled(std::size_t cStrings) {
    std::vector<std::size_t> order = InMakingOrder(cStrings);
    std::shuffle(order.begin(), order.end(), std::mt19937(20261220));
    return order;
}

class BatchFreed : public ::testing::TestWithParam<FreeOrder> {};

TEST_P(BatchFreed, IsHandedOutAgainEveryBlockOnce) {
    const FreeOrder& param = GetParam();
    OnFreshThread([&param] {
        constexpr std::size_t kStrings = 20000;   // past the size from which the cache sorts
        const std::u16string text = Text(20, 3);  // 4 + 40 + 2 bytes: the 48-byte class
        const auto make = [&text] { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); };
        std::vector<BSTR> strings(kStrings);
        for (BSTR& bstr : strings) {
            bstr = make();
            ASSERT_NE(bstr, nullptr);
        }
        const std::set<BSTR> made(strings.begin(), strings.end());
        const std::vector<std::size_t> order = param.order(kStrings);
        for (std::size_t k = 0; k < order.size(); ++k) {
            SysFreeString(strings[order[k]]);
            if (k == order.size() / 2) {
                for (std::size_t i = 0; i < param.cMadeHalfway; ++i) {
                    strings[order[k]] = make();  // from the blocks freed so far
                    SysFreeString(strings[order[k]]);
                }
            }
        }
        const bool fCached = StringCacheInUse();
        EXPECT_EQ(CachedStringsOfThisThread().blocks, fCached ? static_cast<std::int64_t>(kStrings) : 0);
        std::vector<BSTR> again(kStrings);
        for (BSTR& bstr : again) {
            bstr = make();
            ASSERT_NE(bstr, nullptr);
            EXPECT_EQ(std::u16string(bstr, SysStringLen(bstr)), text);
        }
        EXPECT_EQ(std::set<BSTR>(again.begin(), again.end()).size(), kStrings) << "a block handed out twice";
        if (fCached) {
            EXPECT_EQ(CachedStringsOfThisThread().blocks, 0);
            EXPECT_TRUE(std::all_of(again.begin(), again.end(), [&made](BSTR bstr) { return made.count(bstr) == 1; }))
                << "every string is made in a block of the batch";
            EXPECT_TRUE(std::is_sorted(again.begin(), again.end()) || std::is_sorted(again.rbegin(), again.rend()))
                << "handed out in address order";
        }
        for (BSTR bstr : again) {
            SysFreeString(bstr);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Table, BatchFreed,
    ::testing::Values(FreeOrder{"InMakingOrder", InMakingOrder, 0}, FreeOrder{"Reversed", Reversed, 0},
                      FreeOrder{"ColumnByColumn", ColumnByColumn, 0}, FreeOrder{"ColumnsBothWays", ColumnsBothWays, 0},
                      FreeOrder{"Shuffled", Shuffled, 0}, FreeOrder{"ShuffledWithStringsMadeHalfway", Shuffled, 6000}),
    testsupport::CaseName{});

// The thread's processor time, which other work on a busy machine does not add to.
std::int64_t ThreadNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// The slowest single call among freeing a batch of strings of one class in
// shuffled order and making them all again, each call taken at the least
// it took over three rounds: the same calls do the same work every round,
// while whatever else the thread meets comes at random and only adds time.
std::int64_t SlowestCallNanoseconds(std::size_t cStrings) {
    const std::u16string text = Text(20, 5);
    const auto make = [&text] { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); };
    std::vector<BSTR> strings(cStrings);
    for (BSTR& bstr : strings) {
        bstr = make();
    }
    const std::vector<std::size_t> order = Shuffled(cStrings);
    std::vector<std::int64_t> least(2 * cStrings, INT64_MAX);
    for (int round = 0; round < 3; ++round) {
        std::size_t iCall = 0;
        const auto timed = [&least, &iCall](auto call) {
            const std::int64_t start = ThreadNanoseconds();
            call();
            least[iCall] = std::min(least[iCall], ThreadNanoseconds() - start);
            ++iCall;
        };
        for (const std::size_t i : order) {
            timed([&] { SysFreeString(strings[i]); });
        }
        for (BSTR& bstr : strings) {
            timed([&] { bstr = make(); });
        }
    }
    for (BSTR bstr : strings) {
        SysFreeString(bstr);
    }
    return *std::max_element(least.begin(), least.end());
}

// No call puts the whole cache in order: a batch 16 times as large makes
// the slowest call no slower than a few times over.
TEST(StringCache, TheSlowestCallDoesNotGrowWithWhatTheCacheHolds) {
    if (!StringCacheInUse()) {
        GTEST_SKIP() << "every string goes to the allocator";
    }
    OnFreshThread([] {
        const std::int64_t small = SlowestCallNanoseconds(8192);
        AutomationFlushStringCache();
        const std::int64_t large = SlowestCallNanoseconds(std::size_t{16} * 8192);
        EXPECT_LT(large, 4 * small + 200'000)
            << "slowest call, ns: " << small << " at 8,192 strings, " << large << " at 131,072";
    });
}

TEST(StringCache, LongStringsAreNeverCached) {
    OnFreshThread([] {
        // 126 units take 4 + 252 + 2 = 258 bytes, past the largest class.
        SysFreeString(SysAllocStringLen(Text(126, 1).c_str(), 126));
        EXPECT_EQ(CachedStringsOfThisThread().blocks, 0);
        SysFreeString(SysAllocStringLen(Text(125, 1).c_str(), 125));
        EXPECT_EQ(CachedStringsOfThisThread().blocks, StringCacheInUse() ? 1 : 0);
    });
}

TEST(StringCache, HoldsNoMoreThanItsBoundAndFreesTheRest) {
    constexpr std::int64_t kBound = std::int64_t{64} * 1024;
    ASSERT_EQ(AutomationSetStringCacheLimit(kBound), S_OK);
    EXPECT_EQ(AutomationStringCacheLimit(), StringCacheInUse() ? kBound : 0);
    AutomationFlushStringCache();
    const std::int64_t liveBefore = LiveStrings();
    OnFreshThread([&] {
        std::vector<BSTR> strings;
        for (std::size_t i = 0; i < 4000; ++i) {
            // Three classes: 48, 80 and 256 bytes.
            const std::size_t cch = i % 3 == 0 ? 20 : i % 3 == 1 ? 36 : 125;
            strings.push_back(SysAllocStringLen(Text(cch, i).c_str(), static_cast<UINT>(cch)));
            ASSERT_NE(strings.back(), nullptr);
        }
        for (BSTR bstr : strings) {
            SysFreeString(bstr);
        }
        const StringCacheCounts held = CachedStringsOfThisThread();
        EXPECT_EQ(LiveStrings(), liveBefore) << "the strings alive to the allocator are those the cache holds";
        if (StringCacheInUse()) {
            EXPECT_LE(held.bytes, kBound);
            EXPECT_GT(held.bytes, kBound - 256) << "the cache fills up to its bound";
        } else {
            EXPECT_EQ(held.bytes, 0);
        }
    });
    ASSERT_EQ(AutomationSetStringCacheLimit(0), S_OK);
    EXPECT_EQ(AutomationSetStringCacheLimit(-1), E_INVALIDARG);
    EXPECT_EQ(LiveStrings(), liveBefore) << "the thread's cache was given back when it exited";
}

TEST(StringCache, IsGivenBackWhenItsThreadExits) {
    AutomationFlushStringCache();
    const std::int64_t liveBefore = LiveStrings();
    std::int64_t heldByThread = -1;
    OnFreshThread([&] {
        for (std::size_t i = 0; i < 1000; ++i) {
            SysFreeString(SysAllocStringLen(Text(i % 100, i).c_str(), static_cast<UINT>(i % 100)));
        }
        // Strings freed while the thread's own thread-local objects are
        // destroyed go straight back to the C allocator.
        heldByThread = CachedStringsOfThisThread().blocks;
    });
    // Lengths 0 to 99 take blocks of 6 to 204 bytes: 13 classes, each with
    // the one block its strings passed around.
    EXPECT_EQ(heldByThread, StringCacheInUse() ? 13 : 0);
    EXPECT_EQ(LiveStrings(), liveBefore);
}

TEST(StringCache, StringsMadeOnOneThreadMayBeFreedOnAnother) {
    constexpr std::size_t kRounds = 200;
    constexpr std::size_t kPerRound = 50;
    const automation::testing::LiveCounts before = automation::testing::Live();
    std::size_t cWrong = 0;
    for (std::size_t round = 0; round < kRounds; ++round) {
        std::vector<BSTR> made(kPerRound, nullptr);
        OnFreshThread([&] {
            for (std::size_t i = 0; i < kPerRound; ++i) {
                const std::u16string text = Text(i % 60, round + i);
                made[i] = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            }
        });
        // Freed here, into this thread's cache, then reused by it for
        // strings whose text must come out whole.
        for (std::size_t i = 0; i < kPerRound; ++i) {
            cWrong += std::u16string(made[i], SysStringLen(made[i])) == Text(i % 60, round + i) ? 0 : 1;
            SysFreeString(made[i]);
        }
        for (std::size_t i = 0; i < kPerRound; ++i) {
            const std::u16string text = Text(i % 60, round * 3 + i);
            testsupport::BstrPtr bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
            cWrong += std::u16string(bstr.get(), SysStringLen(bstr.get())) == text ? 0 : 1;
        }
    }
    EXPECT_EQ(cWrong, 0U);
    EXPECT_EQ(automation::testing::Live(), before);
}

}  // namespace
