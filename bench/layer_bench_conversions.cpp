// SPDX-License-Identifier: MIT
// Text conversions against iconv, ICU and plain copy loops, side by side.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "automation/bstr_holder.h"
#include "conversion_texts.h"

namespace {

// ---------------------------------------------------------------------------
// Conversion: narrow text to an Automation string and back.
// ---------------------------------------------------------------------------
enum TextKind : std::int64_t { kAsciiShort, kMixedShort, kAsciiLong, kMixedLong };

// Repeats a whole piece while it still fits, then pads with 'x' to exactly 20 bytes or 64 KiB. The
// 19-byte ASCII piece fits once in 20 bytes and takes one 'x'; the 10-byte mixed piece fits twice
// and takes none. At 65,536 bytes, 6,553 mixed pieces leave 6 bytes of padding. Padding with ASCII
// means that no multi-byte character is cut in two.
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

// Times the round trip through one holder that lives across the iterations, so each assignment
// replaces the string of the one before. Bytes are counted once per round trip, by the length of
// the UTF-8 text, as in BM_Convert_Iconv.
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
    // Both descriptors are opened before the loop, so their setup is not timed. Naming the byte
    // order keeps iconv from writing a byte order mark ahead of the text.
    iconv_t toWide = iconv_open("UTF-16LE", "UTF-8");
    iconv_t toNarrow = iconv_open("UTF-8", "UTF-16LE");
    // A UTF-8 byte gives at most one UTF-16 unit, hence two bytes of output for each byte of
    // input. The way back gives the original length again, so narrow needs no such factor.
    std::vector<char> wide(text.size() * 2 + 8);
    std::vector<char> narrow(text.size() + 8);
    std::string input = text;
    for (auto _ : state) {
        // iconv advances the pointers and lowers the counts it is given, so they are set afresh in
        // each iteration; otherwise the second one would find no input left.
        char* pIn = input.data();
        std::size_t cbIn = input.size();
        char* pOut = wide.data();
        std::size_t cbOut = wide.size();
        iconv(toWide, &pIn, &cbIn, &pOut, &cbOut);
        // cbOut now holds the room left over, so the difference is what was written: 20 ASCII
        // bytes leave 8 of the 48 bytes free, and 40 go into the second conversion.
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

// DenseRange steps by one from the first kind to the last, so it relies on the enumerators being
// consecutive: arguments 0 to 3 reach MakeText as the four kinds.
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
    // The length of the longest text in UTF-16 units, from which the BM_ToNarrow benchmarks size
    // one buffer that serves the whole pool.
    std::size_t cchLongest = 0;
};

// Reads the two benchmark arguments in the order that ArgsProduct lists them below: the kind
// first, the size in bytes second.
std::vector<std::string> NarrowTexts(const benchmark::State& state) {
    return bench::MakeTexts(static_cast<bench::TextKind>(state.range(0)), static_cast<std::size_t>(state.range(1)));
}

WideTexts MakeWideTexts(const benchmark::State& state) {
    WideTexts wide;
    for (const std::string& narrow : NarrowTexts(state)) {
        // One unit per UTF-8 byte is the most that the conversion can need: a 4-byte character
        // becomes two units, a 3-byte one becomes one.
        std::u16string units(narrow.size(), u'\0');
        const int cch =
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, narrow.data(), static_cast<int>(narrow.size()),
                                units.data(), static_cast<int>(units.size()));
        // Cuts the string to the units written. This has to come before cchLongest is taken, which
        // would otherwise measure the UTF-8 length.
        units.resize(static_cast<std::size_t>(cch));
        wide.cchLongest = std::max(wide.cchLongest, units.size());
        wide.texts.push_back(std::move(units));
    }
    return wide;
}

// Counts the UTF-8 size in both directions, also where the input is UTF-16, so that the rates of
// the ToWide and ToNarrow benchmarks can be compared directly.
void CountBytes(benchmark::State& state) { state.SetBytesProcessed(state.iterations() * state.range(1)); }

void BM_ToWide_Layer(benchmark::State& state) {
    const std::vector<std::string> texts = NarrowTexts(state);
    std::vector<char16_t> out(static_cast<std::size_t>(state.range(1)));
    std::size_t i = 0;
    for (auto _ : state) {
        // The index runs on across iterations and wraps at the end of the pool, so successive
        // calls convert different texts.
        const std::string& text = texts[i++ % texts.size()];
        const int cch = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                            out.data(), static_cast<int>(out.size()));
        // Zero is the failure result, as the texts are not empty. SkipWithError does not leave the
        // loop by itself, so the break has to follow it.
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
        // Reset for each call, because ICU functions return at once when handed a status that
        // already holds a failure.
        UErrorCode status = U_ZERO_ERROR;
        int32_t cch = 0;
        u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &cch, text.data(),
                      static_cast<int32_t>(text.size()), &status);
        // U_FAILURE passes over warnings. That matters for ASCII, where a text of range(1) bytes
        // fills the buffer exactly and ICU warns that there was no room for a terminator.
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
        // Through unsigned char, so that a byte of 0x80 or more would not be sign-extended where
        // char is signed: 0xE9 gives 0x00E9, not 0xFFE9.
        pwch[i] = static_cast<unsigned char>(pch[i]);
    }
}

// Keeps the low byte of each unit, which is a correct conversion only for units up to 0x7F;
// BM_ToNarrow_Copy is therefore registered with ASCII texts alone.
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
    // Three bytes per unit cover the worst case: a single unit takes at most three bytes in UTF-8,
    // and a surrogate pair takes four for its two units.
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
    // No factor of three here: NarrowingCopy writes exactly one byte per unit.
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

// Registers each pairing of three kinds and four sizes, 12 runs. The first list becomes range(0)
// and the second range(1), the order that NarrowTexts and CountBytes read them in.
void EveryKindAndSize(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgsProduct(
        {{static_cast<std::int64_t>(bench::TextKind::kAscii), static_cast<std::int64_t>(bench::TextKind::kEuropean),
          static_cast<std::int64_t>(bench::TextKind::kMixed)},
         {20, 1024, kSixtyFourKiB, kSixteenMiB}});
}

// The same four sizes with ASCII only, for the copy loops, which do not decode multi-byte
// characters.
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

}  // namespace
