// SPDX-License-Identifier: MIT
// The AVX2 path: 32-byte vectors for validation, windows of eight
// characters or units for conversion, and the characters after the last
// whole window one at a time. Every function here carries the target
// attribute; PathFor offers the path only where the processor has AVX2.
#include "text/conversion_path.h"

#ifdef AUTOMATION_X86_PATHS

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "text/utf_scalar.h"
#include "text/utf_short_ascii.h"

#define AUTOMATION_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
// Always inlined: the small steps belong to the loops that run them.
#define AUTOMATION_AVX2_INLINE AUTOMATION_AVX2 __attribute__((always_inline)) inline
// The shared pieces, compiled for this file's target.
#define AUTOMATION_PATH_TARGET AUTOMATION_AVX2
#include "text/driven_path.h"
#include "text/utf8_lookup.h"

namespace automation::detail {
namespace {

using scalar::Byte;

constexpr std::size_t kVectorBytes = 32;
constexpr std::size_t kVectorUnits = 16;
constexpr std::size_t kWindow = 8;
static_assert(2 * kVectorBytes - 1 <= short_ascii::kMostBytes && 2 * kVectorUnits - 1 <= short_ascii::kMostUnits,
              "every text shorter than two vectors can try the short ASCII path");

AUTOMATION_AVX2_INLINE std::size_t PopCount(std::uint32_t bits) noexcept {
    return static_cast<std::size_t>(_mm_popcnt_u32(bits));
}

AUTOMATION_AVX2_INLINE std::uint32_t MaskOf(__m256i bytes) noexcept {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
}

AUTOMATION_AVX2_INLINE __m256i Load(const void* pv) noexcept {
    return _mm256_loadu_si256(static_cast<const __m256i*>(pv));
}

// ---------------------------------------------------------------------------
// UTF-8: validation and measure, by the shared check (utf8_lookup.h) over
// 32-byte vectors.
// ---------------------------------------------------------------------------
struct Avx2Vector {
    using Reg = __m256i;
    using Mask = std::uint32_t;
    using BitwiseLanes = __v4du;

    AUTOMATION_AVX2_INLINE static Reg Bytes(int byte) noexcept { return _mm256_set1_epi8(static_cast<char>(byte)); }
    AUTOMATION_AVX2_INLINE static Reg Load(const void* pv) noexcept { return automation::detail::Load(pv); }
    AUTOMATION_AVX2_INLINE static Reg SubtractSaturated(Reg a, Reg b) noexcept { return _mm256_subs_epu8(a, b); }
    template <int n>
    AUTOMATION_AVX2_INLINE static Reg ShiftWordsRight(Reg words) noexcept {
        return _mm256_srli_epi16(words, n);
    }
    AUTOMATION_AVX2_INLINE static Reg Lookup(const utf8_lookup::Table& table, Reg nibbles) noexcept {
        return _mm256_shuffle_epi8(
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data()))), nibbles);
    }
    // The 16 bytes before the upper half are the lower half's.
    template <int n>
    AUTOMATION_AVX2_INLINE static Reg Before(Reg previous, Reg current) noexcept {
        return _mm256_alignr_epi8(current, _mm256_permute2x128_si256(previous, current, 0x21), 16 - n);
    }
    AUTOMATION_AVX2_INLINE static bool IsZero(Reg a) noexcept { return _mm256_testz_si256(a, a) != 0; }
    AUTOMATION_AVX2_INLINE static Mask SignBits(Reg bytes) noexcept { return MaskOf(bytes); }
    AUTOMATION_AVX2_INLINE static Mask SignedGreater(Reg a, Reg b) noexcept { return MaskOf(_mm256_cmpgt_epi8(a, b)); }
    // AVX2 compares bytes signed only: a >= b exactly where max(a, b) is a.
    AUTOMATION_AVX2_INLINE static Mask UnsignedAtLeast(Reg a, Reg b) noexcept {
        return MaskOf(_mm256_cmpeq_epi8(_mm256_max_epu8(a, b), a));
    }
};

constexpr std::uint32_t kEveryByte = ~std::uint32_t{0};

AUTOMATION_AVX2 Counted MeasureUtf8(const char* pch, std::size_t cb) noexcept {
    const auto* pb = reinterpret_cast<const Byte*>(pch);
    utf8_lookup::Check<Avx2Vector> check = utf8_lookup::StartCheck<Avx2Vector>();
    std::size_t cch = 0;
    std::size_t i = 0;
    for (; i + kVectorBytes <= cb; i += kVectorBytes) {
        cch += utf8_lookup::CheckVector(check, Load(pb + i), kEveryByte, true);
    }
    // The last bytes, followed by zeros (ASCII, counted and taken off):
    // a character cut short meets a zero where a continuation should be.
    std::array<Byte, kVectorBytes> last{};
    std::memcpy(last.data(), pb + i, cb - i);
    cch += utf8_lookup::CheckVector(check, Load(last.data()), kEveryByte, true) - (kVectorBytes - (cb - i));
    return utf8_lookup::Passed(check) ? Done(cch) : kMalformed;
}

// ---------------------------------------------------------------------------
// UTF-8 to UTF-16, of valid text, as in the AVX-512 path: each lane decodes
// the character that would start at its position, lanes of continuation
// bytes are dropped (all but the one after a 4-byte lead, which takes the
// low surrogate), and the kept lanes are gathered to the front by a
// permutation from a table.
// ---------------------------------------------------------------------------

// For each set of kept lanes (a bit each), their numbers in order, four bits each.
constexpr std::array<std::uint32_t, 256> kKeptLanes = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t keep = 0; keep < table.size(); ++keep) {
        std::uint32_t packed = 0;
        unsigned cKept = 0;
        for (std::uint32_t lane = 0; lane < kWindow; ++lane) {
            if ((keep >> lane & 1U) != 0) {
                packed |= lane << (4 * cKept++);
            }
        }
        table[keep] = packed;
    }
    return table;
}();

struct Utf8Window {
    std::size_t cch;             // units written
    unsigned afterFourByteLead;  // whether the window's last byte is a 4-byte lead
};

// Lane k all ones where bit k is set.
AUTOMATION_AVX2_INLINE __m256i LaneMask(std::uint32_t bits) noexcept {
    const __m256i laneBits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(bits)), laneBits), laneBits);
}

// Decodes the characters that start at the eight bytes at pb (reading up to
// pb + 16) and writes eight units at pwch, of which the first cch count.
AUTOMATION_AVX2_INLINE Utf8Window DecodeWindow(const Byte* pb, unsigned afterFourByteLead, char16_t* pwch) noexcept {
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb));
    const auto starts = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(sixteen, _mm_set1_epi8(-65))));
    const auto fours = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(sixteen, _mm_set1_epi8(static_cast<char>(0xF0))), sixteen)));
    const std::uint32_t lows = ((fours << 1U) | afterFourByteLead) & 0xFFU;
    const std::uint32_t keep = (starts | lows) & 0xFFU;

    // Lane k holds bytes k .. k + 3.
    const __m256i quads = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(sixteen),
                                              _mm256_setr_epi8(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6, 4, 5, 6,
                                                               7, 5, 6, 7, 8, 6, 7, 8, 9, 7, 8, 9, 10));
    const __m256i continuations = _mm256_madd_epi16(
        _mm256_maddubs_epi16(_mm256_and_si256(quads, _mm256_set1_epi8(0x3F)), _mm256_set1_epi32(0x01400100)),
        _mm256_set1_epi32(0x00011000));
    // The lead's high nibble, in the low byte of its lane (the others
    // select zero), picks its payload mask and the shift.
    const __m256i nibbleIndex = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(quads, 4), _mm256_set1_epi32(0x0F)),
                                                _mm256_set1_epi32(static_cast<int>(0x80808000U)));
    const __m256i leadPayload = _mm256_shuffle_epi8(
        _mm256_setr_epi8(0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0, 0, 0, 0, 0x1F, 0x1F, 0x0F, 0x07, 0x7F, 0x7F,
                         0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0, 0, 0, 0, 0x1F, 0x1F, 0x0F, 0x07),
        nibbleIndex);
    const __m256i leadShift =
        _mm256_shuffle_epi8(_mm256_setr_epi8(18, 18, 18, 18, 18, 18, 18, 18, 0, 0, 0, 0, 12, 12, 6, 0, 18, 18, 18, 18,
                                             18, 18, 18, 18, 0, 0, 0, 0, 12, 12, 6, 0),
                            nibbleIndex);
    const __m256i whole = _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(quads, leadPayload), 18), continuations);
    const __m256i scalar = _mm256_srlv_epi32(whole, leadShift);
    const __m256i highSurrogate = _mm256_add_epi32(_mm256_srli_epi32(scalar, 10), _mm256_set1_epi32(0xD7C0));
    const __m256i lowSurrogate = _mm256_or_si256(
        _mm256_and_si256(_mm256_srli_epi32(continuations, 6), _mm256_set1_epi32(0x3FF)), _mm256_set1_epi32(0xDC00));
    __m256i units = _mm256_blendv_epi8(scalar, highSurrogate, LaneMask(fours & 0xFFU));
    units = _mm256_blendv_epi8(units, lowSurrogate, LaneMask(lows));

    const __m256i order = _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(static_cast<int>(kKeptLanes[keep])),
                                                             _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28)),
                                           _mm256_set1_epi32(7));
    const __m256i packed = _mm256_permutevar8x32_epi32(units, order);
    // Values below 0x10000: the unsigned saturation of packus keeps them.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(packed, packed), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pwch), _mm256_castsi256_si128(words));
    return {PopCount(keep), (fours >> 7U) & 1U};
}

AUTOMATION_AVX2 std::size_t ConvertUtf8(const char* pch, std::size_t cb, char16_t* pwchOut,
                                        std::size_t cchResult) noexcept {
    const auto* pb = reinterpret_cast<const Byte*>(pch);
    const Byte* const pbEnd = pb + cb;
    char16_t* pwch = pwchOut;
    const char16_t* const pwchEnd = pwch + cchResult;
    unsigned afterFourByteLead = 0;
    // A window reads sixteen bytes and writes eight units.
    while (pbEnd - pb >= 16 && pwchEnd - pwch >= 2 * static_cast<std::ptrdiff_t>(kVectorUnits)) {
        if (pbEnd - pb >= static_cast<std::ptrdiff_t>(kVectorBytes)) {
            const __m256i bytes = Load(pb);
            if (MaskOf(bytes) == 0) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(pwch),
                                    _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes)));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(pwch + kVectorUnits),
                                    _mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1)));
                pb += kVectorBytes;
                pwch += kVectorBytes;
                afterFourByteLead = 0;
                continue;
            }
        }
        const Utf8Window window = DecodeWindow(pb, afterFourByteLead, pwch);
        pwch += window.cch;
        afterFourByteLead = window.afterFourByteLead;
        pb += kWindow;
    }
    // The rest one character at a time, from where the windows stopped: the
    // low surrogate of a 4-byte character whose lead was the last byte,
    // then past the continuation bytes of the last character begun.
    if (afterFourByteLead != 0 && pwch < pwchEnd) {
        const scalar::Sequence sequence = scalar::DecodeSequence(pb - 1, pbEnd);
        std::array<char16_t, 2> pair{};
        scalar::PutUtf16(sequence.cp, pair.data());
        *pwch++ = pair[1];
        pb += 3;
    }
    while (pb < pbEnd && scalar::IsContinuation(*pb)) {
        ++pb;
    }
    return static_cast<std::size_t>(scalar::WriteUtf16(pb, pbEnd, pwch, pwchEnd) - pwchOut);
}

// Less than two vectors: ASCII in overlapping pieces, anything else by the
// portable path, whose word-at-a-time loop is quicker for it than a copy of
// the text into a padded vector.
AUTOMATION_AVX2 Counted ShortUtf8ToUtf16(const char* pch, std::size_t cb, char16_t* pwchOut,
                                         std::size_t cchOut) noexcept {
    if (cb >= 2 * kVectorBytes) {
        return kDeclined;
    }
    const Counted ascii = short_ascii::WidenAscii(reinterpret_cast<const Byte*>(pch), cb, pwchOut, cchOut);
    return ascii.verdict != Verdict::kDeclined ? ascii : kPortablePath.utf8ToUtf16(pch, cb, pwchOut, cchOut);
}

// ---------------------------------------------------------------------------
// UTF-16: validation and measure. movemask gives two bits a unit.
// ---------------------------------------------------------------------------
struct Utf16Check {
    std::uint32_t afterHigh;  // the two bits of a high surrogate that ends the vector before
    bool fPaired;
};

AUTOMATION_AVX2_INLINE std::size_t CheckUtf16(Utf16Check& check, __m256i units) noexcept {
    const __m256i zero = _mm256_setzero_si256();
    const std::uint32_t nonAscii =
        ~MaskOf(_mm256_cmpeq_epi16(_mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xFF80))), zero));
    if (nonAscii == 0 && check.afterHigh == 0) {
        return kVectorUnits;
    }
    const __m256i top6 = _mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xFC00)));
    const std::uint32_t highs = MaskOf(_mm256_cmpeq_epi16(top6, _mm256_set1_epi16(static_cast<short>(0xD800))));
    const std::uint32_t lows = MaskOf(_mm256_cmpeq_epi16(top6, _mm256_set1_epi16(static_cast<short>(0xDC00))));
    check.fPaired = check.fPaired && lows == ((highs << 2U) | check.afterHigh);
    check.afterHigh = highs >> 30U;
    const std::uint32_t threeBytes =
        ~MaskOf(_mm256_cmpeq_epi16(_mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xF800))), zero));
    return kVectorUnits + (PopCount(nonAscii) + PopCount(threeBytes) - PopCount(highs | lows)) / 2;
}

AUTOMATION_AVX2_INLINE bool AllAscii(__m256i units) noexcept {
    return _mm256_testz_si256(units, _mm256_set1_epi16(static_cast<short>(0xFF80))) != 0;
}

AUTOMATION_AVX2 Counted MeasureUtf16(const char16_t* pwch, std::size_t cch) noexcept {
    Utf16Check check{0, true};
    std::size_t cb = 0;
    std::size_t i = 0;
    // ASCII four vectors at a time: one test for all of them, where a check
    // of each would end in a branch of its own.
    for (; i + 4 * kVectorUnits <= cch; i += 4 * kVectorUnits) {
        const __m256i units0 = Load(pwch + i);
        const __m256i units1 = Load(pwch + i + kVectorUnits);
        const __m256i units2 = Load(pwch + i + 2 * kVectorUnits);
        const __m256i units3 = Load(pwch + i + 3 * kVectorUnits);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(units0, units1), _mm256_or_si256(units2, units3));
        if (check.afterHigh == 0 && AllAscii(any)) {
            cb += 4 * kVectorUnits;
            continue;
        }
        cb += CheckUtf16(check, units0);
        cb += CheckUtf16(check, units1);
        cb += CheckUtf16(check, units2);
        cb += CheckUtf16(check, units3);
    }
    for (; i + kVectorUnits <= cch; i += kVectorUnits) {
        cb += CheckUtf16(check, Load(pwch + i));
    }
    // The last units followed by zeros: a high surrogate at the end meets a
    // zero where its low one should be.
    std::array<char16_t, kVectorUnits> last{};
    std::memcpy(last.data(), pwch + i, (cch - i) * sizeof(char16_t));
    cb += CheckUtf16(check, Load(last.data())) - (kVectorUnits - (cch - i));
    return check.fPaired ? Done(cb) : kMalformed;
}

// ---------------------------------------------------------------------------
// UTF-16 to UTF-8, of valid text, as in the AVX-512 path: each lane encodes
// its unit in up to three bytes (a surrogate pair's four split between its
// two lanes). A window never splits a pair, so each low surrogate finds its
// high one in the lane before. Each 128-bit half is packed by a shuffle from
// a table, chosen by which of its four lanes take two bytes and which three.
// ---------------------------------------------------------------------------
struct Packing {
    std::array<Byte, 16> shuffle;
    Byte cb;
};

constexpr std::array<Packing, 256> kPackings = [] {
    std::array<Packing, 256> table{};
    for (unsigned index = 0; index < table.size(); ++index) {
        Packing& packing = table[index];
        packing.shuffle.fill(0x80);
        unsigned cb = 0;
        for (unsigned lane = 0; lane < 4; ++lane) {
            const unsigned length = 1 + (index >> lane & 1U) + (index >> (lane + 4) & 1U);
            for (unsigned j = 0; j < length && cb < 16; ++j) {
                packing.shuffle[cb++] = static_cast<Byte>(4 * lane + j);
            }
        }
        packing.cb = static_cast<Byte>(cb);
    }
    return table;
}();

AUTOMATION_AVX2_INLINE std::size_t StoreHalf(__m128i encoded, unsigned index, char* pch) noexcept {
    const Packing& packing = kPackings[index];
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(pch),
        _mm_shuffle_epi8(encoded, _mm_loadu_si128(reinterpret_cast<const __m128i*>(packing.shuffle.data()))));
    return packing.cb;
}

AUTOMATION_AVX2_INLINE __m256i Select(__m256i mask, __m256i ifSet, __m256i otherwise) noexcept {
    return _mm256_blendv_epi8(otherwise, ifSet, mask);
}

// Encodes the eight units at pwch (seven if the eighth is a high surrogate)
// and writes up to 32 bytes at pch; returns the units taken and the bytes that count.
struct Utf16Window {
    std::size_t cch;
    std::size_t cb;
};

AUTOMATION_AVX2_INLINE Utf16Window EncodeWindow(const char16_t* pwch, char* pch) noexcept {
    const __m256i units = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pwch)));
    const __m256i previous = _mm256_permutevar8x32_epi32(units, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
    const __m256i ascii = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x80), units);
    const __m256i twoBytes = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x800), units);
    const __m256i top6 = _mm256_and_si256(units, _mm256_set1_epi32(0xFC00));
    const __m256i highs = _mm256_cmpeq_epi32(top6, _mm256_set1_epi32(0xD800));
    const __m256i lows = _mm256_cmpeq_epi32(top6, _mm256_set1_epi32(0xDC00));
    const __m256i threeBytes =
        _mm256_andnot_si256(_mm256_or_si256(twoBytes, _mm256_or_si256(highs, lows)), _mm256_set1_epi32(-1));

    __m256i value = Select(highs, _mm256_sub_epi32(_mm256_srli_epi32(units, 2), _mm256_set1_epi32(0x35F0)), units);
    value = Select(lows,
                   _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(previous, _mm256_set1_epi32(3)), 10),
                                   _mm256_and_si256(units, _mm256_set1_epi32(0x3FF))),
                   value);
    __m256i marker = Select(highs, _mm256_set1_epi32(0xF0), _mm256_set1_epi32(0xC0));
    marker = Select(lows, _mm256_set1_epi32(0x80), marker);
    const __m256i sixBits = _mm256_set1_epi32(0x3F);
    const __m256i continuation = _mm256_set1_epi32(0x80);
    const __m256i two =
        _mm256_or_si256(_mm256_or_si256(marker, _mm256_srli_epi32(value, 6)),
                        _mm256_slli_epi32(_mm256_or_si256(continuation, _mm256_and_si256(value, sixBits)), 8));
    const __m256i three = _mm256_or_si256(
        _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32(0xE0), _mm256_srli_epi32(units, 12)),
                        _mm256_slli_epi32(
                            _mm256_or_si256(continuation, _mm256_and_si256(_mm256_srli_epi32(units, 6), sixBits)), 8)),
        _mm256_slli_epi32(_mm256_or_si256(continuation, _mm256_and_si256(units, sixBits)), 16));
    const __m256i encoded = Select(ascii, units, Select(threeBytes, three, two));

    const auto atLeastTwo = static_cast<unsigned>(~_mm256_movemask_ps(_mm256_castsi256_ps(ascii))) & 0xFFU;
    const auto isThree = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(threeBytes)));
    const std::size_t cbLow =
        StoreHalf(_mm256_castsi256_si128(encoded), (atLeastTwo & 0xFU) | (isThree & 0xFU) << 4U, pch);
    std::size_t cb = cbLow + StoreHalf(_mm256_extracti128_si256(encoded, 1), (atLeastTwo >> 4U) | (isThree >> 4U) << 4U,
                                       pch + cbLow);
    // A high surrogate last waits for the next window, with its low one.
    if ((_mm256_movemask_ps(_mm256_castsi256_ps(highs)) & 0x80) != 0) {
        return {kWindow - 1, cb - 2};
    }
    return {kWindow, cb};
}

AUTOMATION_AVX2 std::size_t ConvertUtf16(const char16_t* pwch, std::size_t cch, char* pchOut,
                                         std::size_t cbResult) noexcept {
    const char16_t* const pwchEnd = pwch + cch;
    char* pch = pchOut;
    const char* const pchEnd = pch + cbResult;
    while (pwchEnd - pwch >= static_cast<std::ptrdiff_t>(kVectorUnits) &&
           pchEnd - pch >= static_cast<std::ptrdiff_t>(kVectorBytes)) {
        const __m256i units = Load(pwch);
        if (AllAscii(units)) {
            const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(units), _mm256_extracti128_si256(units, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pch), bytes);
            pwch += kVectorUnits;
            pch += kVectorUnits;
            // A run of ASCII goes on two vectors at a time, packed into one.
            // Each unit takes a byte, so one bound serves the text and the room.
            const auto cchRun = static_cast<std::size_t>(std::min(pwchEnd - pwch, pchEnd - pch));
            const char16_t* const pwchRunEnd = pwch + cchRun;
            while (pwchRunEnd - pwch >= static_cast<std::ptrdiff_t>(2 * kVectorUnits)) {
                const __m256i first = Load(pwch);
                const __m256i second = Load(pwch + kVectorUnits);
                if (!AllAscii(_mm256_or_si256(first, second))) {
                    break;
                }
                // packus works within 128-bit lanes: put the lanes back in order.
                const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(pch), packed);
                pwch += 2 * kVectorUnits;
                pch += 2 * kVectorUnits;
            }
            continue;
        }
        const Utf16Window window = EncodeWindow(pwch, pch);
        pwch += window.cch;
        pch += window.cb;
    }
    // The rest, windows ending between characters: ASCII in overlapping
    // pieces when it all fits, otherwise one character at a time.
    const auto cchLeft = static_cast<std::size_t>(pwchEnd - pwch);
    const Counted ascii = short_ascii::NarrowAscii(pwch, cchLeft, pch, static_cast<std::size_t>(pchEnd - pch));
    const char* const pchLast =
        ascii.verdict == Verdict::kDeclined ? scalar::WriteUtf8(pwch, pwchEnd, pch, pchEnd) : pch + ascii.count;
    return static_cast<std::size_t>(pchLast - pchOut);
}

AUTOMATION_AVX2 Counted ShortUtf16ToUtf8(const char16_t* pwch, std::size_t cch, char* pchOut,
                                         std::size_t cbOut) noexcept {
    if (cch >= 2 * kVectorUnits) {
        return kDeclined;
    }
    const Counted ascii = short_ascii::NarrowAscii(pwch, cch, pchOut, cbOut);
    return ascii.verdict != Verdict::kDeclined ? ascii : kPortablePath.utf16ToUtf8(pwch, cch, pchOut, cbOut);
}

// No validating steps: the converting passes' last windows store whole
// vectors, which the measured length keeps within the result.
constexpr ToUtf16 kToUtf16{ShortUtf8ToUtf16, MeasureUtf8, nullptr, ConvertUtf8};
constexpr ToUtf8 kToUtf8{ShortUtf16ToUtf8, MeasureUtf16, nullptr, ConvertUtf16};

}  // namespace

constinit const ConversionPath kAvx2Path = DrivenPath<kToUtf16, kToUtf8>();

}  // namespace automation::detail

#endif  // AUTOMATION_X86_PATHS
