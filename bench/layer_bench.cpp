// SPDX-License-Identifier: MIT
// Side-by-side benchmarks: each of the layer's and the report's costs next
// to a plain alternative doing the same work in the same process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <iconv.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#ifdef LAYER_BENCH_ON_MIMALLOC
#include <mimalloc.h>
#endif

#include "automation/automation.h"
#include "automation/bstr_holder.h"
#include "conversion_texts.h"
#include "report/array_report.h"

namespace {

constexpr std::size_t kPoolSize = 64;

// Texts of about 20 characters, distinct so that no copy can be shared.
std::vector<std::string> CellTexts() {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < kPoolSize; ++i) {
        texts.push_back("Occupational Ther " + std::to_string(100 + i));
    }
    return texts;
}

std::u16string Widen(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// ---------------------------------------------------------------------------
// Cells: an N x 2 array of strings, stored, fetched back and released.
// ---------------------------------------------------------------------------
void BM_Cells_Layer(benchmark::State& state) {
    const auto cRows = static_cast<LONG>(state.range(0));
    std::vector<BstrHolder> pool(kPoolSize);
    const std::vector<std::string> texts = CellTexts();
    for (std::size_t i = 0; i < kPoolSize; ++i) {
        pool[i] = texts[i].c_str();
    }
    for (auto _ : state) {
        const SAFEARRAYBOUND rgsabound[2] = {{static_cast<ULONG>(cRows), 0}, {2, 0}};
        SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, 2, rgsabound);
        VARIANT var;
        VariantInit(&var);
        var.vt = VT_BSTR;
        for (LONG r = 0; r < cRows; ++r) {
            for (LONG c = 0; c < 2; ++c) {
                const LONG rgIndices[2] = {r, c};
                var.bstrVal = pool[static_cast<std::size_t>(2 * r + c) % kPoolSize].GetBSTR();
                SafeArrayPutElement(psa, rgIndices, &var);
            }
        }
        for (LONG r = 0; r < cRows; ++r) {
            for (LONG c = 0; c < 2; ++c) {
                const LONG rgIndices[2] = {r, c};
                VARIANT fetched;
                VariantInit(&fetched);
                SafeArrayGetElement(psa, rgIndices, &fetched);
                benchmark::DoNotOptimize(fetched.bstrVal);
                VariantClear(&fetched);
            }
        }
        SafeArrayDestroy(psa);
    }
    state.SetItemsProcessed(state.iterations() * cRows * 2);
}

void BM_Cells_Vector(benchmark::State& state) {
    const auto cRows = static_cast<std::size_t>(state.range(0));
    std::vector<std::u16string> pool;
    for (const std::string& text : CellTexts()) {
        pool.push_back(Widen(text));
    }
    for (auto _ : state) {
        std::vector<std::array<std::u16string, 2>> cells(cRows);
        for (std::size_t r = 0; r < cRows; ++r) {
            for (std::size_t c = 0; c < 2; ++c) {
                cells[r][c] = pool[(2 * r + c) % kPoolSize];
            }
        }
        for (std::size_t r = 0; r < cRows; ++r) {
            for (std::size_t c = 0; c < 2; ++c) {
                std::u16string fetched(cells[r][c]);
                benchmark::DoNotOptimize(fetched.data());
            }
        }
        benchmark::DoNotOptimize(cells.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cRows) * 2);
}

BENCHMARK(BM_Cells_Layer)->Arg(16)->Arg(1024)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cells_Vector)->Arg(16)->Arg(1024)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_StringBulk_Layer)->Arg(1000000)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringBulk_Malloc)->Arg(1000000)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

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

// ---------------------------------------------------------------------------
// Conversion: narrow text to an Automation string and back.
// ---------------------------------------------------------------------------
enum TextKind : std::int64_t { kAsciiShort, kMixedShort, kAsciiLong, kMixedLong };

std::string MakeText(std::int64_t kind) {
    const bool fMixed = kind == kMixedShort || kind == kMixedLong;
    const std::size_t cbTarget = kind == kAsciiShort || kind == kMixedShort ? 20 : 64 * 1024;
    // 2-, 3- and 4-byte characters among ASCII ones.
    const std::string piece = fMixed ? "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" : "Toronto, Canada 22 ";
    std::string text;
    while (text.size() + piece.size() <= cbTarget) {
        text += piece;
    }
    while (text.size() < cbTarget) {
        text += 'x';
    }
    return text;
}

void BM_Convert_Layer(benchmark::State& state) {
    const std::string text = MakeText(state.range(0));
    BstrHolder holder;
    for (auto _ : state) {
        holder = text.c_str();
        benchmark::DoNotOptimize(holder.GetNarrow());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_Convert_Iconv(benchmark::State& state) {
    const std::string text = MakeText(state.range(0));
    iconv_t toWide = iconv_open("UTF-16LE", "UTF-8");
    iconv_t toNarrow = iconv_open("UTF-8", "UTF-16LE");
    std::vector<char> wide(text.size() * 2 + 8);
    std::vector<char> narrow(text.size() + 8);
    std::string input = text;
    for (auto _ : state) {
        char* pIn = input.data();
        std::size_t cbIn = input.size();
        char* pOut = wide.data();
        std::size_t cbOut = wide.size();
        iconv(toWide, &pIn, &cbIn, &pOut, &cbOut);
        const std::size_t cbWide = wide.size() - cbOut;
        char* pWide = wide.data();
        std::size_t cbWideIn = cbWide;
        char* pNarrow = narrow.data();
        std::size_t cbNarrowOut = narrow.size();
        iconv(toNarrow, &pWide, &cbWideIn, &pNarrow, &cbNarrowOut);
        benchmark::DoNotOptimize(narrow.data());
    }
    iconv_close(toWide);
    iconv_close(toNarrow);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(BM_Convert_Layer)->DenseRange(kAsciiShort, kMixedLong);
BENCHMARK(BM_Convert_Iconv)->DenseRange(kAsciiShort, kMixedLong);

// ---------------------------------------------------------------------------
// Flat conversions into the caller's buffer, both directions, against ICU's
// strict conversions and, for ASCII, a plain widening or narrowing copy.
// Arguments: the text kind and the size of its UTF-8 form in bytes; the
// UTF-16 side converts the same texts. Each call takes the next text of the
// pool (see MakeTexts), and every buffer holds the worst case, as a caller
// with a generous buffer has it (UTF-16: a unit per byte; UTF-8: three bytes
// per unit).
// ---------------------------------------------------------------------------
struct WideTexts {
    std::vector<std::u16string> texts;
    std::size_t cchLongest = 0;
};

std::vector<std::string> NarrowTexts(const benchmark::State& state) {
    return bench::MakeTexts(static_cast<bench::TextKind>(state.range(0)), static_cast<std::size_t>(state.range(1)));
}

WideTexts MakeWideTexts(const benchmark::State& state) {
    WideTexts wide;
    for (const std::string& narrow : NarrowTexts(state)) {
        std::u16string units(narrow.size(), u'\0');
        const int cch =
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, narrow.data(), static_cast<int>(narrow.size()),
                                units.data(), static_cast<int>(units.size()));
        units.resize(static_cast<std::size_t>(cch));
        wide.cchLongest = std::max(wide.cchLongest, units.size());
        wide.texts.push_back(std::move(units));
    }
    return wide;
}

void CountBytes(benchmark::State& state) { state.SetBytesProcessed(state.iterations() * state.range(1)); }

void BM_ToWide_Layer(benchmark::State& state) {
    const std::vector<std::string> texts = NarrowTexts(state);
    std::vector<char16_t> out(static_cast<std::size_t>(state.range(1)));
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& text = texts[i++ % texts.size()];
        const int cch = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                            out.data(), static_cast<int>(out.size()));
        if (cch == 0) {
            state.SkipWithError("MultiByteToWideChar failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    CountBytes(state);
}

void BM_ToWide_Icu(benchmark::State& state) {
    const std::vector<std::string> texts = NarrowTexts(state);
    std::vector<UChar> out(static_cast<std::size_t>(state.range(1)));
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& text = texts[i++ % texts.size()];
        UErrorCode status = U_ZERO_ERROR;
        int32_t cch = 0;
        u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &cch, text.data(),
                      static_cast<int32_t>(text.size()), &status);
        if (U_FAILURE(status) != 0) {
            state.SkipWithError("u_strFromUTF8 failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    CountBytes(state);
}

// The floor for ASCII: a plain loop, compiled with the same flags (the
// compiler vectorises it as it can), behind a call as the others are.
__attribute__((noinline)) void WideningCopy(const char* pch, std::size_t cb, char16_t* pwch) {
    for (std::size_t i = 0; i < cb; ++i) {
        pwch[i] = static_cast<unsigned char>(pch[i]);
    }
}

__attribute__((noinline)) void NarrowingCopy(const char16_t* pwch, std::size_t cch, char* pch) {
    for (std::size_t i = 0; i < cch; ++i) {
        pch[i] = static_cast<char>(pwch[i]);
    }
}

void BM_ToWide_Copy(benchmark::State& state) {
    const std::vector<std::string> texts = NarrowTexts(state);
    std::vector<char16_t> out(static_cast<std::size_t>(state.range(1)));
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& text = texts[i++ % texts.size()];
        WideningCopy(text.data(), text.size(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    CountBytes(state);
}

void BM_ToNarrow_Layer(benchmark::State& state) {
    const WideTexts wide = MakeWideTexts(state);
    std::vector<char> out(3 * wide.cchLongest);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::u16string& text = wide.texts[i++ % wide.texts.size()];
        const int cb = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                           out.data(), static_cast<int>(out.size()), nullptr, nullptr);
        if (cb == 0) {
            state.SkipWithError("WideCharToMultiByte failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    CountBytes(state);
}

void BM_ToNarrow_Icu(benchmark::State& state) {
    const WideTexts wide = MakeWideTexts(state);
    std::vector<char> out(3 * wide.cchLongest);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::u16string& text = wide.texts[i++ % wide.texts.size()];
        UErrorCode status = U_ZERO_ERROR;
        int32_t cb = 0;
        u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &cb, text.data(), static_cast<int32_t>(text.size()),
                    &status);
        if (U_FAILURE(status) != 0) {
            state.SkipWithError("u_strToUTF8 failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    CountBytes(state);
}

void BM_ToNarrow_Copy(benchmark::State& state) {
    const WideTexts wide = MakeWideTexts(state);
    std::vector<char> out(wide.cchLongest);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::u16string& text = wide.texts[i++ % wide.texts.size()];
        NarrowingCopy(text.data(), text.size(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    CountBytes(state);
}

constexpr std::int64_t kSixtyFourKiB = std::int64_t{64} << 10;
constexpr std::int64_t kSixteenMiB = std::int64_t{16} << 20;

void EveryKindAndSize(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgsProduct(
        {{static_cast<std::int64_t>(bench::TextKind::kAscii), static_cast<std::int64_t>(bench::TextKind::kEuropean),
          static_cast<std::int64_t>(bench::TextKind::kMixed)},
         {20, 1024, kSixtyFourKiB, kSixteenMiB}});
}

void AsciiEverySize(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgsProduct(
        {{static_cast<std::int64_t>(bench::TextKind::kAscii)}, {20, 1024, kSixtyFourKiB, kSixteenMiB}});
}

BENCHMARK(BM_ToWide_Layer)->Apply(EveryKindAndSize);
BENCHMARK(BM_ToWide_Icu)->Apply(EveryKindAndSize);
BENCHMARK(BM_ToWide_Copy)->Apply(AsciiEverySize);
BENCHMARK(BM_ToNarrow_Layer)->Apply(EveryKindAndSize);
BENCHMARK(BM_ToNarrow_Icu)->Apply(EveryKindAndSize);
BENCHMARK(BM_ToNarrow_Copy)->Apply(AsciiEverySize);

// ---------------------------------------------------------------------------
// Report: PrintSafeArray on an N-row array, into /dev/null.
// ---------------------------------------------------------------------------
const std::array<std::array<const char*, 2>, 4> kProfile{{{"Name", "Ondra Pelkis"},
                                                          {"Age", "22"},
                                                          {"Profession", "Occupational Therapist"},
                                                          {"Hometown", "Toronto, Canada"}}};

SAFEARRAY* BuildRows(LONG cRows) {
    const SAFEARRAYBOUND rgsabound[2] = {{static_cast<ULONG>(cRows), 0}, {2, 0}};
    SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, 2, rgsabound);
    BstrHolder holder;
    VARIANT var;
    VariantInit(&var);
    var.vt = VT_BSTR;
    for (LONG r = 0; r < cRows; ++r) {
        for (LONG c = 0; c < 2; ++c) {
            holder = kProfile[static_cast<std::size_t>(r % 4)][static_cast<std::size_t>(c)];
            var.bstrVal = holder.GetBSTR();
            const LONG rgIndices[2] = {r, c};
            SafeArrayPutElement(psa, rgIndices, &var);
        }
    }
    return psa;
}

void BM_Report_Layer(benchmark::State& state) {
    const auto cRows = static_cast<LONG>(state.range(0));
    SAFEARRAY* psa = BuildRows(cRows);
    std::ofstream devNull("/dev/null");
    for (auto _ : state) {
        PrintSafeArray(psa, devNull);
    }
    SafeArrayDestroy(psa);
    state.SetItemsProcessed(state.iterations() * cRows);
}

// The report's lines for BuildRows(cRows), finished, without their line ends.
std::vector<std::string> FinishedLines(LONG cRows) {
    std::vector<std::string> lines{"SafeArray psa has 2 dimensions.",
                                   "Dimension 1 of SafeArray psa has " + std::to_string(cRows) + " elements.",
                                   "Dimension 2 of SafeArray psa has 2 elements."};
    for (LONG r = 0; r < cRows; ++r) {
        const auto& row = kProfile[static_cast<std::size_t>(r % 4)];
        lines.push_back(std::to_string(r) + ".) " + row[0] + ": " + row[1]);
    }
    return lines;
}

// The finished lines, only written and flushed through a stream.
void BM_Report_Baseline(benchmark::State& state) {
    const auto cRows = static_cast<LONG>(state.range(0));
    const std::vector<std::string> lines = FinishedLines(cRows);
    std::ofstream devNull("/dev/null");
    for (auto _ : state) {
        for (const std::string& line : lines) {
            devNull.write(line.data(), static_cast<std::streamsize>(line.size()));
            devNull.put('\n');
            devNull.flush();
        }
    }
    state.SetItemsProcessed(state.iterations() * cRows);
}

// The plain alternative: the same lines, formatted the ordinary way from
// narrow texts already at hand, each ended by std::endl.
void BM_Report_Iostream(benchmark::State& state) {
    const auto cRows = static_cast<LONG>(state.range(0));
    std::vector<std::array<std::string, 2>> rows;
    for (LONG r = 0; r < cRows; ++r) {
        const auto& row = kProfile[static_cast<std::size_t>(r % 4)];
        rows.push_back({row[0], row[1]});
    }
    std::ofstream devNull("/dev/null");
    for (auto _ : state) {
        devNull << "SafeArray psa has " << 2 << " dimensions." << std::endl;
        devNull << "Dimension " << 1 << " of SafeArray psa has " << cRows << " elements." << std::endl;
        devNull << "Dimension " << 2 << " of SafeArray psa has " << 2 << " elements." << std::endl;
        for (LONG r = 0; r < cRows; ++r) {
            const auto& row = rows[static_cast<std::size_t>(r)];
            devNull << r << ".) " << row[0] << ": " << row[1] << std::endl;
        }
    }
    state.SetItemsProcessed(state.iterations() * cRows);
}

// The floor of any report that flushes every line: the same bytes, each line
// with its line end, handed to the system with one write(2) apiece, with no
// stream, formatting or allocation on the way.
void BM_Report_WriteFloor(benchmark::State& state) {
    const auto cRows = static_cast<LONG>(state.range(0));
    std::vector<std::string> lines = FinishedLines(cRows);
    for (std::string& line : lines) {
        line += '\n';
    }
    const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    for (auto _ : state) {
        for (const std::string& line : lines) {
            benchmark::DoNotOptimize(write(fd, line.data(), line.size()));
        }
    }
    close(fd);
    state.SetItemsProcessed(state.iterations() * cRows);
}

BENCHMARK(BM_Report_Layer)->Arg(4)->Arg(1024)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Report_Iostream)->Arg(4)->Arg(1024)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Report_Baseline)->Arg(4)->Arg(1024)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Report_WriteFloor)->Arg(4)->Arg(1024)->Arg(65536)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// Decimal arithmetic: VarDecAdd and VarDecMul over 1,024 pairs of operands
// such as money takes (up to 12 digits, 0 to 6 places, either sign), against
// the same sums and products on an unsigned __int128 with a scale and a
// sign, which checks the 96-bit range but rounds nothing.
// ---------------------------------------------------------------------------
// NOLINTBEGIN(modernize-use-using): __extension__ takes a typedef alone
__extension__ typedef unsigned __int128 U128;
// NOLINTEND(modernize-use-using)

constexpr std::size_t kDecimalPairs = 1024;

struct ScaledInt128 {
    U128 mantissa;
    int scale;
    bool negative;
};

std::vector<ScaledInt128> DecimalOperands() {
    std::vector<ScaledInt128> operands;
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (std::size_t i = 0; i < 2 * kDecimalPairs; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        operands.push_back({x % 1000000000000ULL, static_cast<int>((x >> 40) % 7), ((x >> 50) & 1U) != 0});
    }
    return operands;
}

std::vector<DECIMAL> AsDecimals(const std::vector<ScaledInt128>& operands) {
    std::vector<DECIMAL> decimals;
    for (const ScaledInt128& operand : operands) {
        DECIMAL d{};
        d.Lo64 = static_cast<ULONGLONG>(operand.mantissa);
        d.scale = static_cast<BYTE>(operand.scale);
        d.sign = operand.negative ? DECIMAL_NEG : BYTE{0};
        decimals.push_back(d);
    }
    return decimals;
}

constexpr std::array<std::uint64_t, 10> kPowersOfTen = {1,      10,      100,      1000,      10000,
                                                        100000, 1000000, 10000000, 100000000, 1000000000};
constexpr U128 kDecimalLimit = U128{1} << 96;

bool AddInt128(const ScaledInt128& a, const ScaledInt128& b, ScaledInt128* pResult) {
    const int scale = std::max(a.scale, b.scale);
    const U128 x = a.mantissa * kPowersOfTen[static_cast<std::size_t>(scale - a.scale)];
    const U128 y = b.mantissa * kPowersOfTen[static_cast<std::size_t>(scale - b.scale)];
    ScaledInt128 r{0, scale, a.negative};
    if (a.negative == b.negative) {
        r.mantissa = x + y;
    } else if (x >= y) {
        r.mantissa = x - y;
    } else {
        r.mantissa = y - x;
        r.negative = b.negative;
    }
    if (r.mantissa >= kDecimalLimit) {
        return false;
    }
    *pResult = r;
    return true;
}

bool MulInt128(const ScaledInt128& a, const ScaledInt128& b, ScaledInt128* pResult) {
    const ScaledInt128 r{a.mantissa * b.mantissa, a.scale + b.scale, a.negative != b.negative};
    if (r.mantissa >= kDecimalLimit || r.scale > 28) {
        return false;
    }
    *pResult = r;
    return true;
}

void DecimalLayer(benchmark::State& state, HRESULT (*call)(LPDECIMAL, LPDECIMAL, LPDECIMAL)) {
    std::vector<DECIMAL> operands = AsDecimals(DecimalOperands());
    for (auto _ : state) {
        for (std::size_t i = 0; i < kDecimalPairs; ++i) {
            DECIMAL result{};
            benchmark::DoNotOptimize(call(&operands[2 * i], &operands[(2 * i) + 1], &result));
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kDecimalPairs));
}

void DecimalInt128(benchmark::State& state, bool (*op)(const ScaledInt128&, const ScaledInt128&, ScaledInt128*)) {
    std::vector<ScaledInt128> operands = DecimalOperands();
    for (auto _ : state) {
        for (std::size_t i = 0; i < kDecimalPairs; ++i) {
            ScaledInt128 result{};
            benchmark::DoNotOptimize(op(operands[2 * i], operands[(2 * i) + 1], &result));
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kDecimalPairs));
}

void BM_DecAdd_Layer(benchmark::State& state) { DecimalLayer(state, VarDecAdd); }
void BM_DecAdd_Int128(benchmark::State& state) { DecimalInt128(state, AddInt128); }
void BM_DecMul_Layer(benchmark::State& state) { DecimalLayer(state, VarDecMul); }
void BM_DecMul_Int128(benchmark::State& state) { DecimalInt128(state, MulInt128); }

BENCHMARK(BM_DecAdd_Layer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecAdd_Int128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecMul_Layer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecMul_Int128)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// ---------------------------------------------------------------------------
// Numbers from text and to text: the typed conversions against the C++
// library's own, over the same texts (short numbers, long ones, exponents);
// to text includes the string's allocation on both sides.
// ---------------------------------------------------------------------------
namespace {

constexpr std::array<std::string_view, 8> kRealTexts = {"3.5", "-0.125",  "123456.789012345", "1.5e-300",
                                                        "42",  "6.02e23", "-987654321.5",     "0.001"};
constexpr std::array<std::string_view, 8> kIntegerTexts = {"7",       "-42",   "123456",  "-2147483648",
                                                           "2147483", "99999", "-100000", "1000000000"};

template <std::size_t n>
std::vector<std::u16string> Widened(const std::array<std::string_view, n>& texts) {
    std::vector<std::u16string> wide;
    wide.reserve(texts.size());
    for (const std::string_view text : texts) {
        wide.emplace_back(text.begin(), text.end());
    }
    return wide;
}

void BM_ParseR8_Layer(benchmark::State& state) {
    const std::vector<std::u16string> texts = Widened(kRealTexts);
    for (auto _ : state) {
        for (const std::u16string& text : texts) {
            DOUBLE d = 0;
            benchmark::DoNotOptimize(VarR8FromStr(text.c_str(), LOCALE_INVARIANT, 0, &d));
            benchmark::DoNotOptimize(d);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}

void BM_ParseR8_FromChars(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string_view text : kRealTexts) {
            double d = 0;
            benchmark::DoNotOptimize(std::from_chars(text.data(), text.data() + text.size(), d));
            benchmark::DoNotOptimize(d);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRealTexts.size()));
}

void BM_ParseI4_Layer(benchmark::State& state) {
    const std::vector<std::u16string> texts = Widened(kIntegerTexts);
    for (auto _ : state) {
        for (const std::u16string& text : texts) {
            LONG l = 0;
            benchmark::DoNotOptimize(VarI4FromStr(text.c_str(), LOCALE_INVARIANT, 0, &l));
            benchmark::DoNotOptimize(l);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}

void BM_ParseI4_FromChars(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string_view text : kIntegerTexts) {
            std::int32_t l = 0;
            benchmark::DoNotOptimize(std::from_chars(text.data(), text.data() + text.size(), l));
            benchmark::DoNotOptimize(l);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kIntegerTexts.size()));
}

template <typename T>
std::vector<T> ValuesOf(const auto& texts) {
    std::vector<T> values;
    values.reserve(texts.size());
    for (const std::string_view text : texts) {
        T value{};
        std::from_chars(text.data(), text.data() + text.size(), value);
        values.push_back(value);
    }
    return values;
}

void BM_FormatR8_Layer(benchmark::State& state) {
    const std::vector<double> values = ValuesOf<double>(kRealTexts);
    for (auto _ : state) {
        for (const double d : values) {
            BSTR bstr = nullptr;
            benchmark::DoNotOptimize(VarBstrFromR8(d, LOCALE_INVARIANT, 0, &bstr));
            SysFreeString(bstr);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

// The text in a block of its own, as a string would have it.
template <typename T, typename... Format>
void ToCharsAndAllocate(T value, Format... format) {
    char text[48];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value, format...);
    const auto cch = static_cast<std::size_t>(result.ptr - text);
    auto* pwch = static_cast<char16_t*>(std::malloc((cch + 3) * sizeof(char16_t)));  // NOLINT(*-no-malloc)
    for (std::size_t i = 0; i < cch; ++i) {
        pwch[i + 2] = static_cast<char16_t>(text[i]);
    }
    benchmark::DoNotOptimize(pwch);
    std::free(pwch);  // NOLINT(*-no-malloc)
}

void BM_FormatR8_ToChars(benchmark::State& state) {
    const std::vector<double> values = ValuesOf<double>(kRealTexts);
    for (auto _ : state) {
        for (const double d : values) {
            ToCharsAndAllocate(d, std::chars_format::general, 15);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

void BM_FormatI4_Layer(benchmark::State& state) {
    const std::vector<std::int32_t> values = ValuesOf<std::int32_t>(kIntegerTexts);
    for (auto _ : state) {
        for (const std::int32_t l : values) {
            BSTR bstr = nullptr;
            benchmark::DoNotOptimize(VarBstrFromI4(l, LOCALE_INVARIANT, 0, &bstr));
            SysFreeString(bstr);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

void BM_FormatI4_ToChars(benchmark::State& state) {
    const std::vector<std::int32_t> values = ValuesOf<std::int32_t>(kIntegerTexts);
    for (auto _ : state) {
        for (const std::int32_t l : values) {
            ToCharsAndAllocate(l);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

// VariantChangeType between two numeric types: a call's time, against a
// static_cast of the same values.
void BM_ChangeType_Layer(benchmark::State& state) {
    std::vector<VARIANT> sources(1024);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        sources[i].vt = VT_I4;
        sources[i].lVal = static_cast<LONG>(i * 7919);
    }
    for (auto _ : state) {
        for (const VARIANT& source : sources) {
            VARIANT result{};
            benchmark::DoNotOptimize(VariantChangeType(&result, &source, 0, VT_R8));
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sources.size()));
}

void BM_ChangeType_Cast(benchmark::State& state) {
    std::vector<LONG> sources(1024);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        sources[i] = static_cast<LONG>(i * 7919);
    }
    for (auto _ : state) {
        for (const LONG l : sources) {
            auto d = static_cast<double>(l);
            benchmark::DoNotOptimize(d);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sources.size()));
}

}  // namespace

BENCHMARK(BM_ParseR8_Layer);
BENCHMARK(BM_ParseR8_FromChars);
BENCHMARK(BM_ParseI4_Layer);
BENCHMARK(BM_ParseI4_FromChars);
BENCHMARK(BM_FormatR8_Layer);
BENCHMARK(BM_FormatR8_ToChars);
BENCHMARK(BM_FormatI4_Layer);
BENCHMARK(BM_FormatI4_ToChars);
BENCHMARK(BM_ChangeType_Layer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangeType_Cast)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// Element calls: SafeArrayGetElement, SafeArrayPutElement and
// SafeArrayPtrOfIndex over every element of a vector of doubles, against
// the same loop over a std::vector<double> by at(), which checks each
// index as the calls do; each element read or written is made observable,
// so that neither loop is folded or vectorised away. The count is read at
// run time on both sides.
// ---------------------------------------------------------------------------
namespace {

struct LayerVector {
    // The array's zeros come from fresh pages the system has not mapped
    // yet, where the vector's constructor writes its own: written here, so
    // that neither loop takes page faults while it is timed.
    explicit LayerVector(LONG count) : psa(SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(count))) {
        void* pvData = nullptr;
        SafeArrayAccessData(psa, &pvData);
        std::memset(pvData, 0, static_cast<std::size_t>(count) * sizeof(DOUBLE));
        SafeArrayUnaccessData(psa);
    }
    ~LayerVector() { SafeArrayDestroy(psa); }
    LayerVector(const LayerVector&) = delete;
    LayerVector& operator=(const LayerVector&) = delete;
    LayerVector(LayerVector&&) = delete;
    LayerVector& operator=(LayerVector&&) = delete;
    SAFEARRAY* psa;
};

// Passes a double through an empty asm that may read and change it in a
// register, behind DoNotOptimize's memory barrier: a value fetched is
// observed, a value to store is unknown to the compiler. DoNotOptimize
// itself is not used for these: its first choice under g++ is a memory
// operand, for which g++ may name other memory than the variable's own
// (the element's, so that the vector's Get loop read no element; a slot of
// its own, so that the layer's Put stored a double never written). Passed
// as its bits, so that either side may hold it in an integer register.
[[gnu::always_inline]] inline double ThroughRegister(double d) {
    auto bits = std::bit_cast<std::uint64_t>(d);
    asm volatile("" : "+r"(bits) : : "memory");
    return std::bit_cast<double>(bits);
}

// Whether every element holds its own index, as both Put loops store.
bool HoldsItsIndices(std::span<const double> elements) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (elements[i] != static_cast<double>(i)) {
            return false;
        }
    }
    return true;
}

void SetElementCount(benchmark::State& state, std::int64_t count) {
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_ElementGet_Layer(benchmark::State& state) {
    const auto count = static_cast<LONG>(state.range(0));
    const LayerVector array(count);
    for (auto _ : state) {
        for (LONG i = 0; i < count; ++i) {
            DOUBLE d = 0;
            const LONG index = i;  // the loop's count stays in a register
            SafeArrayGetElement(array.psa, &index, &d);
            ThroughRegister(d);
        }
    }
    SetElementCount(state, count);
}

void BM_ElementGet_Vector(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<double> vector(count);
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i) {
            ThroughRegister(vector.at(i));
        }
    }
    SetElementCount(state, state.range(0));
}

void BM_ElementPut_Layer(benchmark::State& state) {
    const auto count = static_cast<LONG>(state.range(0));
    const LayerVector array(count);
    for (auto _ : state) {
        for (LONG i = 0; i < count; ++i) {
            const DOUBLE d = ThroughRegister(i);
            const LONG index = i;  // the loop's count stays in a register
            SafeArrayPutElement(array.psa, &index, &d);
        }
        benchmark::ClobberMemory();
    }
    void* pvData = nullptr;
    SafeArrayAccessData(array.psa, &pvData);
    if (!HoldsItsIndices({static_cast<const double*>(pvData), static_cast<std::size_t>(count)})) {
        state.SkipWithError("the array should hold the indices stored");
    }
    SafeArrayUnaccessData(array.psa);
    SetElementCount(state, count);
}

void BM_ElementPut_Vector(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<double> vector(count);
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i) {
            vector.at(i) = ThroughRegister(static_cast<double>(i));
        }
        benchmark::ClobberMemory();
    }
    if (!HoldsItsIndices(vector)) {
        state.SkipWithError("the vector should hold the indices stored");
    }
    SetElementCount(state, state.range(0));
}

void BM_ElementPtr_Layer(benchmark::State& state) {
    const auto count = static_cast<LONG>(state.range(0));
    const LayerVector array(count);
    for (auto _ : state) {
        for (LONG i = 0; i < count; ++i) {
            void* pv = nullptr;
            const LONG index = i;  // the loop's count stays in a register
            SafeArrayPtrOfIndex(array.psa, &index, &pv);
            benchmark::DoNotOptimize(pv);
        }
    }
    SetElementCount(state, count);
}

void BM_ElementPtr_Vector(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<double> vector(count);
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i) {
            double* pd = &vector.at(i);
            benchmark::DoNotOptimize(pd);
        }
    }
    SetElementCount(state, state.range(0));
}

void ElementCounts(benchmark::internal::Benchmark* bench) {
    bench->Arg(1024)->Arg(65536)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_ElementGet_Layer)->Apply(ElementCounts);
BENCHMARK(BM_ElementGet_Vector)->Apply(ElementCounts);
BENCHMARK(BM_ElementPut_Layer)->Apply(ElementCounts);
BENCHMARK(BM_ElementPut_Vector)->Apply(ElementCounts);
BENCHMARK(BM_ElementPtr_Layer)->Apply(ElementCounts);
BENCHMARK(BM_ElementPtr_Vector)->Apply(ElementCounts);
