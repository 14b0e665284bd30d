// SPDX-License-Identifier: MIT
// Strings made and freed, and compared, against the C allocator and
// u16string_view, side by side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#ifdef LAYER_BENCH_ON_MIMALLOC
#include <mimalloc.h>
#endif

#include "automation/automation.h"
#include "layer_bench.h"

namespace {

// ---------------------------------------------------------------------------
// Strings: an Automation string of 1 to 64 units made and freed, against
// the C allocator making and freeing the block it takes (the length prefix,
// the units and the NUL) and filling it the same way, a plain memcpy of the
// text; one at a time (steady) and a million made, then all freed (bulk,
// split between the threads), on 1 and 8 threads. The lengths come from a
// table filled at run time, so that neither side has one folded in. In
// layer_bench_mimalloc, the same program linked with mimalloc, the C
// allocator is mimalloc's, under both sides.
// ---------------------------------------------------------------------------
#ifdef LAYER_BENCH_ON_MIMALLOC
// This program's C allocator must be mimalloc's, or its pairs would show
// the C library's under mimalloc's name.
const bool g_fOnMimalloc = [] {
    void* pv = std::malloc(64);  // NOLINT(*-no-malloc): the allocator under test
    const bool fMimalloc = mi_is_in_heap_region(pv);
    std::free(pv);  // NOLINT(*-no-malloc)
    if (!fMimalloc) {
        std::fputs("layer_bench_mimalloc: malloc is not mimalloc's\n", stderr);
        std::abort();
    }
    return fMimalloc;
}();
#endif

constexpr std::size_t kLengthCount = 1024;  // a power of two
constexpr UINT kLongestUnits = 64;

// Every length from 1 to 64 units as often, in an order no branch predictor
// learns.
const std::vector<UINT>& Lengths() {
    static const std::vector<UINT> lengths = [] {
        std::vector<UINT> table(kLengthCount);
        for (std::size_t i = 0; i < kLengthCount; ++i) {
            table[i] = static_cast<UINT>(1 + i % kLongestUnits);
        }
        std::shuffle(table.begin(), table.end(), std::mt19937(20261220));
        return table;
    }();
    return lengths;
}

const OLECHAR* StringText() {
    static const std::u16string text =
        Widen(std::string(kLongestUnits, 'x').replace(0, 24, "Occupational Therapist, "));
    return text.c_str();
}

// What SysAllocStringLen does, on the C allocator: the block, its prefix,
// the text copied by memcpy and the NUL.
OLECHAR* MallocString(const OLECHAR* pch, UINT cch) {
    const std::uint32_t cb = cch * sizeof(OLECHAR);
    auto* pb = static_cast<std::byte*>(
        std::malloc(sizeof cb + cb + sizeof(OLECHAR)));  // NOLINT(*-no-malloc): the peer is malloc itself
    if (pb == nullptr) {
        return nullptr;
    }
    std::memcpy(pb, &cb, sizeof cb);
    auto* pchText = reinterpret_cast<OLECHAR*>(pb + sizeof cb);
    std::memcpy(pchText, pch, cb);
    pchText[cch] = u'\0';
    return pchText;
}

void FreeMallocString(OLECHAR* pch) {
    std::free(reinterpret_cast<std::byte*>(pch) - sizeof(std::uint32_t));  // NOLINT(*-no-malloc)
}

struct LayerStrings {
    static BSTR Make(const OLECHAR* pch, UINT cch) { return SysAllocStringLen(pch, cch); }
    static void Free(BSTR bstr) { SysFreeString(bstr); }
};

struct MallocStrings {
    static OLECHAR* Make(const OLECHAR* pch, UINT cch) { return MallocString(pch, cch); }
    static void Free(OLECHAR* pch) { FreeMallocString(pch); }
};

template <typename Side>
void StringSteady(benchmark::State& state) {
    const std::vector<UINT>& lengths = Lengths();
    const OLECHAR* pchText = StringText();
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 97;
    for (auto _ : state) {
        OLECHAR* pch = Side::Make(pchText, lengths[i++ % kLengthCount]);
        benchmark::DoNotOptimize(pch);
        Side::Free(pch);
    }
    state.SetItemsProcessed(state.iterations());
}

template <typename Side>
void StringBulk(benchmark::State& state) {
    const std::vector<UINT>& lengths = Lengths();
    const OLECHAR* pchText = StringText();
    std::vector<OLECHAR*> strings(static_cast<std::size_t>(state.range(0) / state.threads()));
    for (auto _ : state) {
        for (std::size_t i = 0; i < strings.size(); ++i) {
            strings[i] = Side::Make(pchText, lengths[i % kLengthCount]);
        }
        benchmark::DoNotOptimize(strings.data());
        for (OLECHAR* pch : strings) {
            Side::Free(pch);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(strings.size()));
}

void BM_StringSteady_Layer(benchmark::State& state) { StringSteady<LayerStrings>(state); }
void BM_StringSteady_Malloc(benchmark::State& state) { StringSteady<MallocStrings>(state); }
void BM_StringBulk_Layer(benchmark::State& state) { StringBulk<LayerStrings>(state); }
void BM_StringBulk_Malloc(benchmark::State& state) { StringBulk<MallocStrings>(state); }

BENCHMARK(BM_StringSteady_Layer)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_StringSteady_Malloc)->Threads(1)->Threads(8)->UseRealTime();

// ---------------------------------------------------------------------------
// The slowest call: a batch of N strings of 20 units (one size class) freed,
// in the order they were made or shuffled, and made again, each call timed
// on its own, against malloc and free of the same blocks. The figure is the
// slowest call, each call taken at the least it took over the iterations:
// the same calls do the same work every time, while the host's noise (a
// preemption, another process's memory traffic) comes at random and only
// adds time. Each starts with the thread's string cache given back, so that
// none runs on what another left there, and from blocks fresh from malloc.
// ---------------------------------------------------------------------------
constexpr int kSlowestIterations = 4;

template <typename Side>
void StringSlowest(benchmark::State& state) {
    const auto cStrings = static_cast<std::size_t>(state.range(0));
    const OLECHAR* pchText = StringText();
    AutomationFlushStringCache();
    std::vector<OLECHAR*> strings(cStrings);
    for (OLECHAR*& pch : strings) {
        pch = Side::Make(pchText, 20);
    }
    std::vector<std::size_t> order(cStrings);
    for (std::size_t i = 0; i < cStrings; ++i) {
        order[i] = i;
    }
    if (state.range(1) != 0) {
        std::shuffle(order.begin(), order.end(), std::mt19937(20261220));
    }
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::duration> least(2 * cStrings, Clock::duration::max());
    for (auto _ : state) {
        auto* pLeast = least.data();
        const auto timed = [&pLeast](auto call) {
            const Clock::time_point start = Clock::now();
            call();
            *pLeast = std::min(*pLeast, Clock::now() - start);
            ++pLeast;
        };
        for (const std::size_t i : order) {
            timed([&] { Side::Free(strings[i]); });
        }
        for (OLECHAR*& pch : strings) {
            timed([&] { pch = Side::Make(pchText, 20); });
        }
        benchmark::DoNotOptimize(strings.data());
    }
    for (OLECHAR* pch : strings) {
        Side::Free(pch);
    }
    const Clock::duration slowest = *std::max_element(least.begin(), least.end());
    state.counters["slowest"] = std::chrono::duration<double>(slowest).count();
}

void BM_StringSlowest_Layer(benchmark::State& state) { StringSlowest<LayerStrings>(state); }
void BM_StringSlowest_Malloc(benchmark::State& state) { StringSlowest<MallocStrings>(state); }

// N, and whether the frees are shuffled.
void SlowestCases(benchmark::internal::Benchmark* bench) {
    bench->Args({1048576, 0})->Args({65536, 1})->Args({1048576, 1})->Args({2621440, 1});
    bench->Iterations(kSlowestIterations)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_StringSlowest_Layer)->Apply(SlowestCases);
BENCHMARK(BM_StringSlowest_Malloc)->Apply(SlowestCases);

BENCHMARK(BM_StringBulk_Layer)->Arg(1000000)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringBulk_Malloc)->Arg(1000000)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Comparison: VarBstrCmp of two equal texts of N units (each read to its
// end) in strings of their own, against std::u16string_view::compare (a
// loop of std::char_traits<char16_t>::compare) of the same texts; with
// NORM_IGNORECASE (the second argument 1) the right text is in capitals.
// ---------------------------------------------------------------------------
std::u16string CompareText(std::size_t cch, bool fCapitals) {
    const std::u16string piece =
        fCapitals ? u"OCCUPATIONAL THERAPIST, TORONTO 22 " : u"Occupational therapist, Toronto 22 ";
    std::u16string text;
    while (text.size() < cch) {
        text += piece;
    }
    text.resize(cch);
    return text;
}

void BM_StrCmp_Layer(benchmark::State& state) {
    const auto cch = static_cast<std::size_t>(state.range(0));
    const ULONG dwFlags = state.range(1) != 0 ? NORM_IGNORECASE : 0;
    const std::u16string left = CompareText(cch, false);
    const std::u16string right = CompareText(cch, dwFlags != 0);
    BSTR bstrLeft = SysAllocStringLen(left.data(), static_cast<UINT>(cch));
    BSTR bstrRight = SysAllocStringLen(right.data(), static_cast<UINT>(cch));
    for (auto _ : state) {
        benchmark::DoNotOptimize(bstrLeft);
        benchmark::DoNotOptimize(bstrRight);
        benchmark::DoNotOptimize(VarBstrCmp(bstrLeft, bstrRight, LOCALE_USER_DEFAULT, dwFlags));
    }
    if (VarBstrCmp(bstrLeft, bstrRight, LOCALE_USER_DEFAULT, dwFlags) != VARCMP_EQ) {
        state.SkipWithError("the texts should compare equal");
    }
    SysFreeString(bstrLeft);
    SysFreeString(bstrRight);
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void BM_StrCmp_View(benchmark::State& state) {
    const auto cch = static_cast<std::size_t>(state.range(0));
    const std::u16string left = CompareText(cch, false);
    const std::u16string right = CompareText(cch, false);
    std::u16string_view viewLeft = left;
    std::u16string_view viewRight = right;
    for (auto _ : state) {
        benchmark::DoNotOptimize(viewLeft);
        benchmark::DoNotOptimize(viewRight);
        benchmark::DoNotOptimize(viewLeft.compare(viewRight));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

// 20 units and 1 KiB (512 units).
BENCHMARK(BM_StrCmp_Layer)->Args({20, 0})->Args({20, 1})->Args({512, 0})->Args({512, 1});
BENCHMARK(BM_StrCmp_View)->Arg(20)->Arg(512);

}  // namespace
