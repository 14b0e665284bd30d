// SPDX-License-Identifier: MIT
// The AVX-512 path (BW, VL, VBMI, VBMI2): 64 bytes or 32 units a vector,
// masked loads and stores at the ends of a text, so no character is ever
// handled one at a time. Every function here carries the target attribute;
// PathFor offers the path only where the processor has the instructions.
#include "text/conversion_path.h"

#ifdef AUTOMATION_X86_PATHS

// g++ 12's AVX-512 header makes its "undefined" vectors by initialising a
// variable with itself, and then warns about it where the intrinsics inline
// (fixed in later releases).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#define AUTOMATION_AVX512 \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2,popcnt")))
// Always inlined, even unoptimised: the small steps belong to their loops.
#define AUTOMATION_AVX512_INLINE AUTOMATION_AVX512 __attribute__((always_inline)) inline
// The shared pieces, compiled for this file's target.
#define AUTOMATION_PATH_TARGET AUTOMATION_AVX512
#include "text/driven_path.h"
#include "text/utf8_lookup.h"
// Never inlined: a long text's loops stay out of the short texts' entry points.
#define AUTOMATION_AVX512_LOOP AUTOMATION_AVX512 __attribute__((noinline))

namespace automation::detail {
namespace {

using Byte = unsigned char;

constexpr std::size_t kVectorBytes = 64;
constexpr std::size_t kVectorUnits = 32;
// A window: the characters that start at 16 successive positions, decoded
// in the 16 lanes of one vector of 32-bit values.
constexpr std::size_t kWindow = 16;
// A window whose result would not fit returns kNoRoom: never, for a text
// that was measured, but the converting passes do not write past the end
// whatever the text holds. The check is needed only near the end of the
// buffer: while the room left holds a step's worst case, the loops take
// the windows that skip it (Room::kAmple).
enum class Room { kChecked, kAmple };

AUTOMATION_AVX512_INLINE std::uint64_t LowBits64(std::size_t n) noexcept {
    return n >= 64 ? ~std::uint64_t{0} : _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(n));
}

AUTOMATION_AVX512_INLINE std::uint32_t LowBits32(std::size_t n) noexcept {
    return n >= 32 ? ~std::uint32_t{0} : _bzhi_u32(~std::uint32_t{0}, static_cast<unsigned>(n));
}

AUTOMATION_AVX512_INLINE std::size_t PopCount(std::uint64_t bits) noexcept {
    return static_cast<std::size_t>(_mm_popcnt_u64(bits));
}

// Stores the first n units of a vector. Where the buffer has room for the
// whole vector, it is stored whole, the rest to be overwritten by what
// follows, which is quicker than a masked store.
AUTOMATION_AVX512_INLINE void StoreUnits(char16_t* pwch, std::size_t cch, std::size_t cchRoom, __m512i units) noexcept {
    if (cchRoom >= kVectorUnits) {
        _mm512_storeu_si512(pwch, units);
    } else {
        _mm512_mask_storeu_epi16(pwch, LowBits32(cch), units);
    }
}

// The low byte of each of 32 units, by a byte permutation: a narrowing
// store is slow on some processors.
AUTOMATION_AVX512_INLINE __m256i LowBytes(__m512i units) noexcept {
    static constexpr std::array<Byte, 64> kEven = [] {
        std::array<Byte, 64> index{};
        for (std::size_t i = 0; i < index.size(); ++i) {
            index[i] = static_cast<Byte>(2 * i % 64);
        }
        return index;
    }();
    return _mm512_castsi512_si256(_mm512_permutexvar_epi8(_mm512_loadu_si512(kEven.data()), units));
}

// Four vectors at once, their bitwise or: a long run of ASCII takes one
// test a 256 bytes. Where the test fails, the loops load the four again,
// one at a time.
AUTOMATION_AVX512_INLINE __m512i EitherOfFour(const void* pv) noexcept {
    const auto* pz = static_cast<const __m512i*>(pv);
    return _mm512_or_si512(_mm512_or_si512(_mm512_loadu_si512(pz), _mm512_loadu_si512(pz + 1)),
                           _mm512_or_si512(_mm512_loadu_si512(pz + 2), _mm512_loadu_si512(pz + 3)));
}

constexpr std::size_t kRunBytes = 4 * kVectorBytes;
constexpr std::size_t kRunUnits = 4 * kVectorUnits;

// ---------------------------------------------------------------------------
// UTF-8: validation and measure, by the shared check (utf8_lookup.h) over
// 64-byte vectors. A short text lets a vector of ASCII skip the lookups; a
// long one tests whole blocks of ASCII instead (see ConvertUtf8 for why not
// single vectors).
// ---------------------------------------------------------------------------
struct Avx512Vector {
    using Reg = __m512i;
    using Mask = std::uint64_t;
    using BitwiseLanes = __v16su;

    AUTOMATION_AVX512_INLINE static Reg Bytes(int byte) noexcept { return _mm512_set1_epi8(static_cast<char>(byte)); }
    AUTOMATION_AVX512_INLINE static Reg Load(const void* pv) noexcept { return _mm512_loadu_si512(pv); }
    AUTOMATION_AVX512_INLINE static Reg SubtractSaturated(Reg a, Reg b) noexcept { return _mm512_subs_epu8(a, b); }
    template <int n>
    AUTOMATION_AVX512_INLINE static Reg ShiftWordsRight(Reg words) noexcept {
        return _mm512_srli_epi16(words, n);
    }
    AUTOMATION_AVX512_INLINE static Reg Lookup(const utf8_lookup::Table& table, Reg nibbles) noexcept {
        return _mm512_shuffle_epi8(
            _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data()))), nibbles);
    }
    // A two-source permutation: the vector before supplies the first n.
    template <int n>
    AUTOMATION_AVX512_INLINE static Reg Before(Reg previous, Reg current) noexcept {
        static constexpr std::array<Byte, 64> kIndex = [] {
            std::array<Byte, 64> index{};
            for (std::size_t i = 0; i < index.size(); ++i) {
                index[i] = static_cast<Byte>(64 - n + i);
            }
            return index;
        }();
        return _mm512_permutex2var_epi8(previous, _mm512_loadu_si512(kIndex.data()), current);
    }
    AUTOMATION_AVX512_INLINE static bool IsZero(Reg a) noexcept { return _mm512_test_epi8_mask(a, a) == 0; }
    AUTOMATION_AVX512_INLINE static Mask SignBits(Reg bytes) noexcept { return _mm512_movepi8_mask(bytes); }
    AUTOMATION_AVX512_INLINE static Mask SignedGreater(Reg a, Reg b) noexcept { return _mm512_cmpgt_epi8_mask(a, b); }
    AUTOMATION_AVX512_INLINE static Mask UnsignedAtLeast(Reg a, Reg b) noexcept { return _mm512_cmpge_epu8_mask(a, b); }
};

using Utf8Check = utf8_lookup::Check<Avx512Vector>;

AUTOMATION_AVX512_LOOP Counted MeasureUtf8(const char* pch, std::size_t cb) noexcept {
    const auto* pb = reinterpret_cast<const Byte*>(pch);
    Utf8Check check = utf8_lookup::StartCheck<Avx512Vector>();
    std::size_t cch = 0;
    std::size_t i = 0;
    for (; i + kRunBytes <= cb; i += kRunBytes) {
        if (_mm512_movepi8_mask(EitherOfFour(pb + i)) == 0) {
            utf8_lookup::EndCharacters(check);
            check.previous = _mm512_loadu_si512(pb + i + 3 * kVectorBytes);
            cch += kRunBytes;
            continue;
        }
        for (std::size_t k = 0; k < kRunBytes; k += kVectorBytes) {
            cch += utf8_lookup::CheckVector(check, _mm512_loadu_si512(pb + i + k), ~std::uint64_t{0}, false);
        }
    }
    for (; i + kVectorBytes <= cb; i += kVectorBytes) {
        cch += utf8_lookup::CheckVector(check, _mm512_loadu_si512(pb + i), ~std::uint64_t{0}, false);
    }
    if (i < cb) {
        const std::uint64_t lanes = LowBits64(cb - i);
        cch += utf8_lookup::CheckVector(check, _mm512_maskz_loadu_epi8(lanes, pb + i), lanes, false);
    } else {
        utf8_lookup::EndCharacters(check);
    }
    return utf8_lookup::Passed(check) ? Done(cch) : kMalformed;
}

// ---------------------------------------------------------------------------
// UTF-8 to UTF-16, of valid text. Each lane of a window decodes the
// character that would start at its position from that byte and the three
// after it: the lead's high nibble gives the mask of its payload and how far
// to shift the whole. Lanes of continuation bytes are dropped, except the
// one after a 4-byte lead, which takes the pair's low surrogate (the lead's
// lane takes the high one); the kept lanes are compressed and stored.
// ---------------------------------------------------------------------------
struct Utf8Decoder {
    std::uint64_t starts;         // bytes that start a character
    std::uint64_t fourByteLeads;  // bytes that start a 4-byte character
    unsigned afterFourByteLead;   // whether the byte before the window is a 4-byte lead
};

template <Room room = Room::kChecked>
AUTOMATION_AVX512_INLINE Counted DecodeWindow(__m512i bytes, unsigned first, __mmask16 positions, Utf8Decoder& decoder,
                                              char16_t* pwch, std::size_t cchRoom) noexcept {
    static constexpr std::array<Byte, 64> kFourFrom = [] {
        std::array<Byte, 64> index{};
        for (std::size_t i = 0; i < index.size(); ++i) {
            index[i] = static_cast<Byte>(i / 4 + i % 4);
        }
        return index;
    }();
    // By high nibble: the payload bits of a lead, and the shift right that
    // drops the bytes after a shorter character (continuations: unused).
    const __m512i leadPayload =
        _mm512_setr_epi32(0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0, 0, 0, 0, 0x1F, 0x1F, 0x0F, 0x07);
    const __m512i leadShift = _mm512_setr_epi32(18, 18, 18, 18, 18, 18, 18, 18, 0, 0, 0, 0, 12, 12, 6, 0);

    const auto fours = static_cast<__mmask16>(decoder.fourByteLeads >> first);
    const auto lows = static_cast<__mmask16>((static_cast<unsigned>(fours) << 1U) | decoder.afterFourByteLead);
    decoder.afterFourByteLead = static_cast<unsigned>(decoder.fourByteLeads >> (first + kWindow - 1)) & 1U;
    const auto keep = static_cast<__mmask16>((static_cast<__mmask16>(decoder.starts >> first) | lows) & positions);
    const std::size_t cch = PopCount(keep);
    if (room == Room::kChecked && cch > cchRoom) {
        return kNoRoom;
    }

    const __m512i quads = _mm512_permutexvar_epi8(
        _mm512_add_epi8(_mm512_loadu_si512(kFourFrom.data()), _mm512_set1_epi8(static_cast<char>(first))), bytes);
    // c1 << 12 | c2 << 6 | c3, the payloads of the three bytes after each.
    const __m512i continuations = _mm512_madd_epi16(
        _mm512_maddubs_epi16(_mm512_and_si512(quads, _mm512_set1_epi8(0x3F)), _mm512_set1_epi32(0x01400100)),
        _mm512_set1_epi32(0x00011000));
    const __m512i highNibble = _mm512_srli_epi32(quads, 4);
    const __m512i lead = _mm512_and_si512(quads, _mm512_permutexvar_epi32(highNibble, leadPayload));
    const __m512i whole = _mm512_or_si512(_mm512_slli_epi32(lead, 18), continuations);
    const __m512i scalar = _mm512_srlv_epi32(whole, _mm512_permutexvar_epi32(highNibble, leadShift));
    const __m512i highSurrogate = _mm512_add_epi32(_mm512_srli_epi32(scalar, 10), _mm512_set1_epi32(0xD7C0));
    const __m512i lowSurrogate = _mm512_or_si512(
        _mm512_and_si512(_mm512_srli_epi32(continuations, 6), _mm512_set1_epi32(0x3FF)), _mm512_set1_epi32(0xDC00));
    __m512i units = _mm512_mask_mov_epi32(scalar, fours, highSurrogate);
    units = _mm512_mask_mov_epi32(units, lows, lowSurrogate);

    // The kept lanes' low halves, gathered by a word compress (each lane's
    // bit becomes the bit of its low word) rather than a narrowing store,
    // which is slow on some processors.
    const auto keptWords = static_cast<__mmask32>(_pdep_u32(keep, 0x55555555U));
    StoreUnits(pwch, cch, cchRoom, _mm512_maskz_compress_epi16(keptWords, units));
    return Done(cch);
}

// Text with no 4-byte character (no byte from F0 among the 32 at `first`)
// decodes 32 positions at a time in 16-bit lanes, each from its byte and the
// two after it: a UTF-16 unit each, no surrogates. Returns the units
// written, or kNoRoom.
template <Room room = Room::kChecked>
AUTOMATION_AVX512_INLINE Counted DecodeBmpWindow(__m512i bytes, unsigned first, __mmask32 positions,
                                                 std::uint64_t starts, char16_t* pwch, std::size_t cchRoom) noexcept {
    // Word k: bytes k and k + 1; and byte k + 2 alone.
    static constexpr std::array<Byte, 64> kPairFrom = [] {
        std::array<Byte, 64> index{};
        for (std::size_t i = 0; i < index.size(); ++i) {
            index[i] = static_cast<Byte>(i / 2 + i % 2);
        }
        return index;
    }();
    static constexpr std::array<Byte, 64> kThirdFrom = [] {
        std::array<Byte, 64> index{};
        for (std::size_t i = 0; i < index.size(); ++i) {
            index[i] = static_cast<Byte>(i / 2 + 2);
        }
        return index;
    }();
    const auto keep = static_cast<__mmask32>((starts >> first) & positions);
    const std::size_t cch = PopCount(keep);
    if (room == Room::kChecked && cch > cchRoom) {
        return kNoRoom;
    }
    const __m512i offset = _mm512_set1_epi8(static_cast<char>(first));
    const __m512i pairs = _mm512_permutexvar_epi8(_mm512_add_epi8(_mm512_loadu_si512(kPairFrom.data()), offset), bytes);
    const __m512i thirds = _mm512_maskz_permutexvar_epi8(
        0x5555555555555555ULL, _mm512_add_epi8(_mm512_loadu_si512(kThirdFrom.data()), offset), bytes);
    const __m512i sixBits = _mm512_set1_epi16(0x3F);
    const __m512i second = _mm512_and_si512(_mm512_srli_epi16(pairs, 8), sixBits);
    // 110xxxxx 10yyyyyy and 1110xxxx 10yyyyyy 10zzzzzz; the shift by 12
    // keeps just the low four bits of a 3-byte lead.
    const __m512i two = _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(pairs, _mm512_set1_epi16(0x1F)), 6), second);
    const __m512i three = _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(pairs, 12), _mm512_slli_epi16(second, 6)),
                                          _mm512_and_si512(thirds, sixBits));
    const auto ascii = static_cast<__mmask32>(~(_mm512_movepi8_mask(bytes) >> first));
    const auto threeByteLeads =
        static_cast<__mmask32>(_mm512_cmpge_epu8_mask(bytes, _mm512_set1_epi8(static_cast<char>(0xE0))) >> first);
    __m512i units = _mm512_mask_mov_epi16(two, threeByteLeads, three);
    units = _mm512_mask_mov_epi16(units, ascii, _mm512_and_si512(pairs, _mm512_set1_epi16(0xFF)));
    StoreUnits(pwch, cch, cchRoom, _mm512_maskz_compress_epi16(keep, units));
    return Done(cch);
}

// Whether the 32 bytes at `first` hold no lead of a 4-byte character.
AUTOMATION_AVX512_INLINE bool NoFourByteLeads(__m512i bytes, unsigned first) noexcept {
    return static_cast<std::uint32_t>(_mm512_cmpge_epu8_mask(bytes, _mm512_set1_epi8(static_cast<char>(0xF0))) >>
                                      first) == 0;
}

AUTOMATION_AVX512_INLINE Utf8Decoder DecoderFor(__m512i bytes, unsigned afterFourByteLead) noexcept {
    return {_mm512_cmpgt_epi8_mask(bytes, _mm512_set1_epi8(-65)),
            _mm512_cmpge_epu8_mask(bytes, _mm512_set1_epi8(static_cast<char>(0xF0))), afterFourByteLead};
}

// Where a conversion of valid UTF-8 stands between its loops.
struct Utf8Conversion {
    const Byte* pb;
    std::size_t cb;
    std::size_t i;
    char16_t* pwch;
    const char16_t* pwchEnd;
    unsigned afterFourByteLead;
    std::size_t iNextRun;
};

// Converts vectors from where the conversion stands: with Room::kAmple
// while the room left holds a vector's worst case (a unit a byte), else to
// the end, each window checked; false once a window's result would not
// fit. A block of ASCII is tried at most once every kRunBytes, and a single
// vector is never asked whether it is ASCII: in text with a few per cent of
// other letters that answer would be a coin toss.
template <Room room>
AUTOMATION_AVX512_INLINE bool ConvertUtf8Vectors(Utf8Conversion& at) noexcept {
    while (at.i < at.cb &&
           (room == Room::kChecked || at.pwchEnd - at.pwch >= static_cast<std::ptrdiff_t>(kVectorBytes))) {
        const std::size_t cbLeft = at.cb - at.i;
        const Byte* const pb = at.pb + at.i;
        if (at.i >= at.iNextRun && cbLeft >= kRunBytes &&
            at.pwchEnd - at.pwch >= static_cast<std::ptrdiff_t>(kRunBytes)) {
            if (_mm512_movepi8_mask(EitherOfFour(pb)) == 0) {
                for (std::size_t k = 0; k < kRunBytes; k += kVectorBytes) {
                    const __m512i bytes = _mm512_loadu_si512(pb + k);
                    _mm512_storeu_si512(at.pwch, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(bytes)));
                    _mm512_storeu_si512(at.pwch + kVectorUnits,
                                        _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(bytes, 1)));
                    at.pwch += kVectorBytes;
                }
                at.i += kRunBytes;
                at.afterFourByteLead = 0;
                continue;
            }
            at.iNextRun = at.i + kRunBytes;
        }
        const bool fWhole = cbLeft >= kVectorBytes;
        // The last bytes are loaded with zeros beyond the text: the
        // characters of a valid text end inside it, so nothing beyond is
        // ever part of one.
        const __m512i bytes = fWhole ? _mm512_loadu_si512(pb) : _mm512_maskz_loadu_epi8(LowBits64(cbLeft), pb);
        if (at.afterFourByteLead == 0 && NoFourByteLeads(bytes, 0)) {
            const std::size_t cbStep = fWhole ? kVectorUnits : std::min(cbLeft, kVectorUnits);
            const Counted window =
                DecodeBmpWindow<room>(bytes, 0, LowBits32(cbStep), _mm512_cmpgt_epi8_mask(bytes, _mm512_set1_epi8(-65)),
                                      at.pwch, static_cast<std::size_t>(at.pwchEnd - at.pwch));
            if (window.verdict == Verdict::kNoRoom) {
                return false;
            }
            at.pwch += window.count;
            at.i += cbStep;
            continue;
        }
        // A whole vector gives three windows, whose last character may
        // reach byte 47 + 3; the last vector gives what is left.
        const std::size_t cbStep = fWhole ? 3 * kWindow : cbLeft;
        Utf8Decoder decoder = DecoderFor(bytes, at.afterFourByteLead);
        for (unsigned first = 0; first < cbStep; first += kWindow) {
            const Counted window = DecodeWindow<room>(bytes, first, static_cast<__mmask16>(LowBits32(cbStep - first)),
                                                      decoder, at.pwch, static_cast<std::size_t>(at.pwchEnd - at.pwch));
            if (window.verdict == Verdict::kNoRoom) {
                return false;
            }
            at.pwch += window.count;
        }
        at.afterFourByteLead = decoder.afterFourByteLead;
        at.i += cbStep;
    }
    return true;
}

// Converts valid UTF-8; never writes past pwch + cchResult (the text
// measured fits exactly).
AUTOMATION_AVX512_LOOP std::size_t ConvertUtf8(const char* pch, std::size_t cb, char16_t* pwch,
                                               std::size_t cchResult) noexcept {
    Utf8Conversion at{reinterpret_cast<const Byte*>(pch), cb, 0, pwch, pwch + cchResult, 0, 0};
    if (ConvertUtf8Vectors<Room::kAmple>(at)) {
        ConvertUtf8Vectors<Room::kChecked>(at);
    }
    return static_cast<std::size_t>(at.pwch - pwch);
}

// A text of one vector at most: loaded once, validated, counted and
// converted, and stored once.
AUTOMATION_AVX512 Counted ShortUtf8ToUtf16(const char* pch, std::size_t cb, char16_t* pwchOut,
                                           std::size_t cchOut) noexcept {
    if (cb > kVectorBytes) {
        return kDeclined;
    }
    const auto* pb = reinterpret_cast<const Byte*>(pch);
    const std::uint64_t lanes = LowBits64(cb);
    const __m512i bytes = _mm512_maskz_loadu_epi8(lanes, pb);
    Utf8Check check = utf8_lookup::StartCheck<Avx512Vector>();
    const std::size_t cch = utf8_lookup::CheckVector(check, bytes, lanes, true);
    if (cb == kVectorBytes) {
        utf8_lookup::EndCharacters(check);
    }
    if (!utf8_lookup::Passed(check)) {
        return kMalformed;
    }
    if (cchOut == 0 || cch > cchOut) {
        return Done(cch);
    }
    if (_mm512_movepi8_mask(bytes) == 0) {
        _mm512_mask_storeu_epi16(pwchOut, LowBits32(cb), _mm512_cvtepu8_epi16(_mm512_castsi512_si256(bytes)));
        if (cb > kVectorUnits) {
            _mm512_mask_storeu_epi16(pwchOut + kVectorUnits, LowBits32(cb - kVectorUnits),
                                     _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(bytes, 1)));
        }
        return Done(cch);
    }
    char16_t* pwch = pwchOut;
    if (_mm512_cmpge_epu8_mask(bytes, _mm512_set1_epi8(static_cast<char>(0xF0))) == 0) {
        const std::uint64_t starts = _mm512_cmpgt_epi8_mask(bytes, _mm512_set1_epi8(-65)) & lanes;
        pwch += DecodeBmpWindow(bytes, 0, ~__mmask32{0}, starts, pwch, cch).count;
        if (cb > kVectorUnits) {
            DecodeBmpWindow(bytes, kVectorUnits, ~__mmask32{0}, starts, pwch,
                            cch - static_cast<std::size_t>(pwch - pwchOut));
        }
        return Done(cch);
    }
    Utf8Decoder decoder = DecoderFor(bytes, 0);
    for (unsigned first = 0; first < cb; first += kWindow) {
        pwch += DecodeWindow(bytes, first, static_cast<__mmask16>(LowBits32(cb - first)), decoder, pwch,
                             cch - static_cast<std::size_t>(pwch - pwchOut))
                    .count;
    }
    return Done(cch);
}

// ---------------------------------------------------------------------------
// UTF-16: validation and measure. Every low surrogate must follow a high one
// and every high one precede a low one.
// ---------------------------------------------------------------------------
struct Utf16Check {
    std::uint32_t afterHigh;  // whether the vector before ends with a high surrogate
    bool fPaired;
};

AUTOMATION_AVX512_INLINE std::size_t CheckUtf16(Utf16Check& check, __m512i units, std::uint32_t lanes) noexcept {
    const std::uint32_t nonAscii = _mm512_cmpge_epu16_mask(units, _mm512_set1_epi16(0x80));
    if (nonAscii == 0 && check.afterHigh == 0) {
        return PopCount(lanes);
    }
    const __m512i top6 = _mm512_and_si512(units, _mm512_set1_epi16(static_cast<short>(0xFC00)));
    const std::uint32_t highs = _mm512_cmpeq_epi16_mask(top6, _mm512_set1_epi16(static_cast<short>(0xD800)));
    const std::uint32_t lows = _mm512_cmpeq_epi16_mask(top6, _mm512_set1_epi16(static_cast<short>(0xDC00)));
    check.fPaired = check.fPaired && lows == ((highs << 1U) | check.afterHigh);
    check.afterHigh = highs >> 31U;
    // One byte each, one more from U+0080, one more from U+0800; a
    // surrogate counts two, so a pair makes four.
    const std::uint32_t threeBytes = _mm512_cmpge_epu16_mask(units, _mm512_set1_epi16(0x800));
    return PopCount(lanes) + PopCount(nonAscii & lanes) + PopCount(threeBytes & lanes) -
           PopCount((highs | lows) & lanes);
}

// The loop's form of CheckUtf16: the bytes beyond one a unit are added up
// in the 16-bit lanes of `extra` rather than counted from masks one vector
// at a time (a zero unit adds nothing, so the last vector needs no mask).
struct Utf16Count {
    __m512i extra;
    std::uint32_t unpaired;   // nonzero: some surrogate is unpaired
    std::uint32_t afterHigh;  // whether the vector before ends with a high surrogate
    unsigned cVectors;        // added up in extra since it was last emptied
};

AUTOMATION_AVX512_INLINE std::size_t SumOf(__m512i extra) noexcept {
    return static_cast<std::size_t>(_mm512_reduce_add_epi32(_mm512_madd_epi16(extra, _mm512_set1_epi16(1))));
}

AUTOMATION_AVX512_INLINE void CountUtf16(Utf16Count& count, __m512i units, std::size_t& cb) noexcept {
    // No shortcut for a vector of ASCII: see ConvertUtf16.
    const __mmask32 nonAscii = _mm512_cmpge_epu16_mask(units, _mm512_set1_epi16(0x80));
    const __m512i top6 = _mm512_and_si512(units, _mm512_set1_epi16(static_cast<short>(0xFC00)));
    const __mmask32 highs = _mm512_cmpeq_epi16_mask(top6, _mm512_set1_epi16(static_cast<short>(0xD800)));
    const __mmask32 lows = _mm512_cmpeq_epi16_mask(top6, _mm512_set1_epi16(static_cast<short>(0xDC00)));
    count.unpaired |= lows ^ ((highs << 1U) | count.afterHigh);
    count.afterHigh = highs >> 31U;
    const __mmask32 threeBytes = _mm512_cmpge_epu16_mask(units, _mm512_set1_epi16(0x800));
    const __m512i one = _mm512_set1_epi16(1);
    count.extra = _mm512_mask_add_epi16(count.extra, nonAscii, count.extra, one);
    count.extra = _mm512_mask_add_epi16(count.extra, threeBytes, count.extra, one);
    count.extra = _mm512_mask_sub_epi16(count.extra, highs | lows, count.extra, one);
    // At most two a lane each time: empty the lanes before they overflow.
    if (++count.cVectors == 8192) {
        cb += SumOf(count.extra);
        count.extra = _mm512_setzero_si512();
        count.cVectors = 0;
    }
}

AUTOMATION_AVX512_LOOP Counted MeasureUtf16(const char16_t* pwch, std::size_t cch) noexcept {
    Utf16Count count{_mm512_setzero_si512(), 0, 0, 0};
    std::size_t cb = cch;  // a byte for each unit, and the extra ones
    std::size_t i = 0;
    for (; i + kRunUnits <= cch; i += kRunUnits) {
        if (_mm512_cmpge_epu16_mask(EitherOfFour(pwch + i), _mm512_set1_epi16(0x80)) == 0 && count.afterHigh == 0) {
            continue;
        }
        for (std::size_t k = 0; k < kRunUnits; k += kVectorUnits) {
            CountUtf16(count, _mm512_loadu_si512(pwch + i + k), cb);
        }
    }
    for (; i + kVectorUnits <= cch; i += kVectorUnits) {
        CountUtf16(count, _mm512_loadu_si512(pwch + i), cb);
    }
    // The last units, zero beyond the text: a high surrogate at the end
    // meets a zero where its low one should be.
    CountUtf16(count, _mm512_maskz_loadu_epi16(LowBits32(cch - i), pwch + i), cb);
    cb += SumOf(count.extra);
    return count.unpaired == 0 && count.afterHigh == 0 ? Done(cb) : kMalformed;
}

// The driver's validating step: the pairs alone. A block with no surrogate
// at all costs one test, by the least of its units' distances above D800
// (below 0x800 for a surrogate); the others are checked vector by vector.
struct Utf16Pairing {
    std::uint32_t unpaired;   // nonzero: some surrogate is unpaired
    std::uint32_t afterHigh;  // whether the vector before ends with a high surrogate
};

AUTOMATION_AVX512_INLINE void CheckPairs(Utf16Pairing& pairing, __m512i units) noexcept {
    const __m512i top6 = _mm512_and_si512(units, _mm512_set1_epi16(static_cast<short>(0xFC00)));
    const __mmask32 highs = _mm512_cmpeq_epi16_mask(top6, _mm512_set1_epi16(static_cast<short>(0xD800)));
    const __mmask32 lows = _mm512_cmpeq_epi16_mask(top6, _mm512_set1_epi16(static_cast<short>(0xDC00)));
    pairing.unpaired |= lows ^ ((highs << 1U) | pairing.afterHigh);
    pairing.afterHigh = highs >> 31U;
}

AUTOMATION_AVX512_INLINE __m512i AboveD800(const char16_t* pwch) noexcept {
    return _mm512_sub_epi16(_mm512_loadu_si512(pwch), _mm512_set1_epi16(static_cast<short>(0xD800)));
}

AUTOMATION_AVX512_LOOP bool ValidateUtf16(const char16_t* pwch, std::size_t cch) noexcept {
    Utf16Pairing pairing{0, 0};
    std::size_t i = 0;
    for (; i + kRunUnits <= cch; i += kRunUnits) {
        const __m512i least = _mm512_min_epu16(
            _mm512_min_epu16(AboveD800(pwch + i), AboveD800(pwch + i + kVectorUnits)),
            _mm512_min_epu16(AboveD800(pwch + i + 2 * kVectorUnits), AboveD800(pwch + i + 3 * kVectorUnits)));
        if (_mm512_cmplt_epu16_mask(least, _mm512_set1_epi16(0x800)) == 0 && pairing.afterHigh == 0) {
            continue;
        }
        for (std::size_t k = 0; k < kRunUnits; k += kVectorUnits) {
            CheckPairs(pairing, _mm512_loadu_si512(pwch + i + k));
        }
    }
    for (; i + kVectorUnits <= cch; i += kVectorUnits) {
        CheckPairs(pairing, _mm512_loadu_si512(pwch + i));
    }
    // As in MeasureUtf16: a high surrogate at the end meets a zero.
    CheckPairs(pairing, _mm512_maskz_loadu_epi16(LowBits32(cch - i), pwch + i));
    return pairing.unpaired == 0 && pairing.afterHigh == 0;
}

// ---------------------------------------------------------------------------
// UTF-16 to UTF-8, of valid text, 32 units a vector in 16-bit lanes. Each
// lane encodes its unit in up to three bytes: a surrogate pair's four are
// split between its two lanes, the high one writing the first two and the
// low one the last two (which need the high one's last two bits: the lane
// before supplies them), so that every lane takes one byte, two or three
// and no pair needs the vector after it. The bytes kept are compressed and
// stored.
//
// How a step stores: Room::kAmple while the room left holds the step's
// worst case (three bytes a unit) and a whole vector more, and the text goes
// on for at least kVectorBytes units after it: the compressed vectors are
// stored whole, the bytes past the step's own overwritten by those of the
// units after it (a byte each at least), and nothing is counted against the
// room. Room::kChecked near either end: the step checks that its bytes fit,
// and stores those alone.
// ---------------------------------------------------------------------------
template <Room room>
AUTOMATION_AVX512_INLINE void StoreBytes(char* pch, std::size_t cb, __m512i bytes) noexcept {
    if (room == Room::kAmple) {
        _mm512_storeu_si512(pch, bytes);
    } else {
        _mm512_mask_storeu_epi8(pch, LowBits64(cb), bytes);
    }
}

// The worst case of a step of cch units, with the whole vector it may store
// past its own bytes.
constexpr std::size_t AmpleRoomFor(std::size_t cch) noexcept { return 3 * cch + kVectorBytes; }

// The constants of the encoding steps, broadcasts and permutations: built
// once per call, and kept by a loop (PinnedEncodeConstants).
struct EncodeConstants {
    __m512i asciiEnd;       // 0x80 a lane: the first unit past ASCII
    __m512i twoByteEnd;     // 0x800: the first of three bytes
    __m512i surrogateBits;  // 0xFC00: the bits that tell a surrogate
    __m512i highSurrogate;  // 0xD800
    __m512i lowSurrogate;   // 0xDC00
    __m512i highToScalar;   // 0x35F0: (high >> 2) - this = scalar >> 12
    __m512i lowTenBits;     // 0x3FF
    __m512i lowByte;        // 0xFF
    __m512i payloads;       // 0x3F3F: six bits a byte
    __m512i continuations;  // 0x8080: 10xxxxxx a byte
    __m512i twoByteLead;    // 0x40: 10xxxxxx to 110xxxxx
    __m512i fourByteLead;   // 0x70: 10xxxxxx to 11110xxx
    __m512i threeByteLead;  // 0xE0: 1110wwww
    __m512i twoByteMarks;   // 0x80C0: 110xxxxx 10yyyyyy
    __m512i slots;          // EncodeUnits's permutation, units 0..15
    __m512i slotsHigh;      // and units 16..31
    __m512i previous;       // lane i takes unit i - 1
};

AUTOMATION_AVX512_INLINE EncodeConstants MakeEncodeConstants() noexcept {
    // Slots 0 and 1 of unit k are bytes 2k and 2k + 1 of the first source,
    // slot 2 byte 2k of the second.
    static constexpr std::array<Byte, 64> kSlots = [] {
        std::array<Byte, 64> index{};
        for (std::size_t slot = 0; slot < 48; ++slot) {
            const std::size_t unit = slot / 3;
            index[slot] = static_cast<Byte>(slot % 3 < 2 ? 2 * unit + slot % 3 : 64 + 2 * unit);
        }
        return index;
    }();
    // The last unit of the vector before for lane 0.
    static constexpr std::array<std::uint16_t, 32> kPrevious = [] {
        std::array<std::uint16_t, 32> index{};
        for (std::size_t i = 0; i < index.size(); ++i) {
            index[i] = static_cast<std::uint16_t>(i == 0 ? 31 : 32 + i - 1);
        }
        return index;
    }();
    const __m512i slots = _mm512_loadu_si512(kSlots.data());
    return {
        .asciiEnd = _mm512_set1_epi16(0x80),
        .twoByteEnd = _mm512_set1_epi16(0x800),
        .surrogateBits = _mm512_set1_epi16(static_cast<short>(0xFC00)),
        .highSurrogate = _mm512_set1_epi16(static_cast<short>(0xD800)),
        .lowSurrogate = _mm512_set1_epi16(static_cast<short>(0xDC00)),
        .highToScalar = _mm512_set1_epi16(0x35F0),
        .lowTenBits = _mm512_set1_epi16(0x3FF),
        .lowByte = _mm512_set1_epi16(0xFF),
        .payloads = _mm512_set1_epi16(0x3F3F),
        .continuations = _mm512_set1_epi16(static_cast<short>(0x8080)),
        .twoByteLead = _mm512_set1_epi16(0x40),
        .fourByteLead = _mm512_set1_epi16(0x70),
        .threeByteLead = _mm512_set1_epi16(0xE0),
        .twoByteMarks = _mm512_set1_epi16(static_cast<short>(0x80C0)),
        .slots = slots,
        // Units 16..31: 32 bytes on in both sources.
        .slotsHigh = _mm512_add_epi8(slots, _mm512_set1_epi8(32)),
        .previous = _mm512_loadu_si512(kPrevious.data()),
    };
}

// An empty asm that may change the vector hides its value: a loop keeps the
// constant made before it instead of making it again at each use.
AUTOMATION_AVX512_INLINE void PinInRegister(__m512i& vector) noexcept { asm("" : "+v"(vector)); }

template <typename... Vectors>
AUTOMATION_AVX512_INLINE void PinInRegisters(Vectors&... vectors) noexcept {
    (PinInRegister(vectors), ...);
}

AUTOMATION_AVX512_INLINE EncodeConstants PinnedEncodeConstants() noexcept {
    EncodeConstants c = MakeEncodeConstants();
    PinInRegisters(c.asciiEnd, c.twoByteEnd, c.surrogateBits, c.highSurrogate, c.lowSurrogate, c.highToScalar,
                   c.lowTenBits, c.lowByte, c.payloads, c.continuations, c.twoByteLead, c.fourByteLead, c.threeByteLead,
                   c.twoByteMarks, c.slots, c.slotsHigh, c.previous);
    return c;
}

// Units below U+0800 only: 32 at a time in 16-bit lanes, each one byte or
// two. Returns the bytes written, or kNoRoom.
template <Room room = Room::kChecked>
AUTOMATION_AVX512_INLINE Counted EncodeTwoByteUnits(const EncodeConstants& c, __m512i units, std::size_t cch, char* pch,
                                                    std::size_t cbRoom) noexcept {
    const std::uint64_t nonAscii = _mm512_cmpge_epu16_mask(units, c.asciiEnd);
    // Byte 0 of every lane, byte 1 of the lanes of 2-byte characters.
    const std::uint64_t kept =
        (0x5555555555555555ULL | _pdep_u64(nonAscii, 0xAAAAAAAAAAAAAAAAULL)) & LowBits64(2 * cch);
    const std::size_t cb = PopCount(kept);
    if (room == Room::kChecked && cb > cbRoom) {
        return kNoRoom;
    }
    // The low six bits to the second byte (the high byte's shift out).
    const __m512i two = _mm512_or_si512(_mm512_or_si512(c.twoByteMarks, _mm512_srli_epi16(units, 6)),
                                        _mm512_slli_epi16(_mm512_and_si512(units, c.payloads), 8));
    const __m512i encoded = _mm512_mask_mov_epi16(two, static_cast<__mmask32>(~nonAscii), units);
    StoreBytes<room>(pch, cb, _mm512_maskz_compress_epi8(kept, encoded));
    return Done(cb);
}

// Any 32 valid units (cch of them, zeros beyond). Each unit's bytes are laid
// out as its slots 0 and 1 in `firsts` and slot 2 in `lasts`; a two-source
// byte permutation interleaves the slots of 16 units (48 bytes), and the
// slots in use are compressed and stored. `before` is the vector before
// (zeros at the start), for a low surrogate in lane 0. Returns the bytes
// written, or kNoRoom.
template <Room room = Room::kChecked>
AUTOMATION_AVX512_INLINE Counted EncodeUnits(const EncodeConstants& c, __m512i units, std::size_t cch, __m512i& before,
                                             char* pch, std::size_t cbRoom) noexcept {
    const __m512i previous = _mm512_permutex2var_epi16(before, c.previous, units);
    before = units;
    const std::uint32_t lanes = LowBits32(cch);
    const __m512i top6 = _mm512_and_si512(units, c.surrogateBits);
    const __mmask32 highs = _mm512_cmpeq_epi16_mask(top6, c.highSurrogate);
    const __mmask32 lows = _mm512_cmpeq_epi16_mask(top6, c.lowSurrogate);
    const __mmask32 ascii = _mm512_cmplt_epu16_mask(units, c.asciiEnd) | ~lanes;
    const __mmask32 threeBytes = _mm512_cmpge_epu16_mask(units, c.twoByteEnd) & ~(highs | lows) & lanes;

    // The value each lane encodes in two bytes: the unit itself, but a high
    // surrogate's scalar value >> 12 (the first two bytes of the pair's
    // four) and a low one's last 12 bits (the last two); bits from 12 on are
    // dropped below.
    __m512i value = _mm512_mask_mov_epi16(units, highs, _mm512_sub_epi16(_mm512_srli_epi16(units, 2), c.highToScalar));
    value = _mm512_mask_mov_epi16(value, lows,
                                  _mm512_ternarylogic_epi32(_mm512_slli_epi16(previous, 10), units, c.lowTenBits,
                                                            0xD8));  // c ? b : a
    // 10xxxxxx 10yyyyyy, the value's bits 6..11 and 0..5: the last two bytes
    // of a 3-byte form, or with a marker in the first, a 2-byte one (C0 for
    // U+0080..07FF, F0 for a high surrogate, none for a low one).
    const __m512i tail = _mm512_ternarylogic_epi32(
        _mm512_ternarylogic_epi32(_mm512_srli_epi16(value, 6), _mm512_slli_epi16(value, 8), c.lowByte, 0xE4),
        c.payloads, c.continuations, 0xEA);
    // Slots 0 and 1: the unit (ASCII), 110xxxxx 10yyyyyy, 11110www 10xxxxxx,
    // 10xxxxxx 10yyyyyy or 1110wwww 10xxxxxx; slot 2: the last byte of a
    // 3-byte form.
    __m512i firsts =
        _mm512_mask_mov_epi16(_mm512_or_si512(tail, c.twoByteLead), highs, _mm512_or_si512(tail, c.fourByteLead));
    firsts = _mm512_mask_mov_epi16(firsts, lows, tail);
    firsts = _mm512_mask_mov_epi16(
        firsts, threeBytes,
        _mm512_ternarylogic_epi32(_mm512_slli_epi16(tail, 8), _mm512_srli_epi16(units, 12), c.threeByteLead, 0xFE));
    firsts = _mm512_mask_mov_epi16(firsts, ascii, units);
    const __m512i lasts = _mm512_srli_epi16(tail, 8);
    // Slot 0 of every unit, slot 1 of those past ASCII, slot 2 of 3-byte ones.
    const std::uint64_t kept = _pdep_u64(lanes, 0x249249249249ULL) | _pdep_u64(~ascii, 0x492492492492ULL) |
                               _pdep_u64(threeBytes, 0x924924924924ULL);
    const std::uint64_t keptHigh = _pdep_u64(lanes >> 16U, 0x249249249249ULL) |
                                   _pdep_u64(~ascii >> 16U, 0x492492492492ULL) |
                                   _pdep_u64(threeBytes >> 16U, 0x924924924924ULL);
    const std::size_t cbLow = PopCount(kept);
    const std::size_t cb = cbLow + PopCount(keptHigh);
    if (room == Room::kChecked && cb > cbRoom) {
        return kNoRoom;
    }
    StoreBytes<room>(pch, cbLow, _mm512_maskz_compress_epi8(kept, _mm512_permutex2var_epi8(firsts, c.slots, lasts)));
    if (keptHigh != 0) {
        StoreBytes<room>(pch + cbLow, cb - cbLow,
                         _mm512_maskz_compress_epi8(keptHigh, _mm512_permutex2var_epi8(firsts, c.slotsHigh, lasts)));
    }
    return Done(cb);
}

// One vector: the shorter form where every unit is below U+0800 (no
// surrogates either), which European text almost always is.
template <Room room = Room::kChecked>
AUTOMATION_AVX512_INLINE Counted EncodeVector(const EncodeConstants& c, __m512i units, std::size_t cch, __m512i& before,
                                              char* pch, std::size_t cbRoom) noexcept {
    if (_mm512_cmpge_epu16_mask(units, c.twoByteEnd) == 0) {
        before = units;
        return EncodeTwoByteUnits<room>(c, units, cch, pch, cbRoom);
    }
    return EncodeUnits<room>(c, units, cch, before, pch, cbRoom);
}

// Converts valid UTF-16 and returns the bytes written: never more than
// cbRoom, and nothing past the text's own result. Blocks of four vectors:
// one test for a block of ASCII, else each vector on its own, with no
// branch on whether a single vector is ASCII (text with a few per cent of
// other letters would make it a coin toss). Then single vectors, and the
// last ones checked (see Room above).
AUTOMATION_AVX512_LOOP std::size_t ConvertUtf16(const char16_t* pwch, std::size_t cch, char* pchOut,
                                                std::size_t cbRoom) noexcept {
    const EncodeConstants c = PinnedEncodeConstants();
    char* pch = pchOut;
    const char* const pchEnd = pchOut + cbRoom;
    const auto roomFor = [&pch, pchEnd](std::size_t cb) { return pchEnd - pch >= static_cast<std::ptrdiff_t>(cb); };
    __m512i before = _mm512_setzero_si512();
    std::size_t i = 0;
    for (; i + kRunUnits + kVectorBytes <= cch && roomFor(AmpleRoomFor(kRunUnits)); i += kRunUnits) {
        if (_mm512_cmpge_epu16_mask(EitherOfFour(pwch + i), c.asciiEnd) == 0) {
            for (std::size_t k = 0; k < kRunUnits; k += kVectorUnits) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(pch), LowBytes(_mm512_loadu_si512(pwch + i + k)));
                pch += kVectorUnits;
            }
            before = _mm512_setzero_si512();
            continue;
        }
        for (std::size_t k = 0; k < kRunUnits; k += kVectorUnits) {
            pch += EncodeVector<Room::kAmple>(c, _mm512_loadu_si512(pwch + i + k), kVectorUnits, before, pch, 0).count;
        }
    }
    for (; i + kVectorUnits + kVectorBytes <= cch && roomFor(AmpleRoomFor(kVectorUnits)); i += kVectorUnits) {
        pch += EncodeVector<Room::kAmple>(c, _mm512_loadu_si512(pwch + i), kVectorUnits, before, pch, 0).count;
    }
    for (; i < cch; i += kVectorUnits) {
        const std::size_t cchVector = std::min(cch - i, kVectorUnits);
        const Counted vector = EncodeVector(c, _mm512_maskz_loadu_epi16(LowBits32(cchVector), pwch + i), cchVector,
                                            before, pch, static_cast<std::size_t>(pchEnd - pch));
        if (vector.verdict == Verdict::kNoRoom) {
            break;
        }
        pch += vector.count;
    }
    return static_cast<std::size_t>(pch - pchOut);
}

// A text of one vector at most, loaded once and stored once.
AUTOMATION_AVX512_INLINE Counted OneVectorUtf16ToUtf8(const char16_t* pwch, std::size_t cch, char* pchOut,
                                                      std::size_t cbOut) noexcept {
    const std::uint32_t lanes = LowBits32(cch);
    const __m512i units = _mm512_maskz_loadu_epi16(lanes, pwch);
    Utf16Check check{0, true};
    const std::size_t cb = CheckUtf16(check, units, lanes);
    if (!check.fPaired || check.afterHigh != 0) {
        return kMalformed;
    }
    if (cbOut == 0 || cb > cbOut) {
        return Done(cb);
    }
    if (_mm512_cmpge_epu16_mask(units, _mm512_set1_epi16(0x80)) == 0) {
        _mm256_mask_storeu_epi8(pchOut, lanes, LowBytes(units));
        return Done(cb);
    }
    __m512i before = _mm512_setzero_si512();
    EncodeVector(MakeEncodeConstants(), units, cch, before, pchOut, cb);
    return Done(cb);
}

// A short text is converted in one pass into a stack buffer as it is
// checked, then copied into the caller's buffer: reading it once instead of
// twice (the validating step, then the converting pass) saves the first
// pass. Nothing is written to the caller's buffer unless the whole text is
// valid. Texts of more than kFewestUnitsThroughStack and up to
// kMostUnitsThroughStack units, whatever they hold, go this way (below it,
// the copy out of the stack costs more than the pass saves); others up to
// kAsciiUnitsThroughStack only while they are ASCII, declined at the first
// other unit, after nothing but stack writes (the driver then takes the
// two passes).
constexpr std::size_t kFewestUnitsThroughStack = 4 * kVectorUnits;
constexpr std::size_t kMostUnitsThroughStack = 1024;
constexpr std::size_t kAsciiUnitsThroughStack = 2048;

constexpr bool AnyTextThroughStack(std::size_t cch) noexcept {
    return cch > kFewestUnitsThroughStack && cch <= kMostUnitsThroughStack;
}

constexpr std::size_t kStackBytes = std::max(kAsciiUnitsThroughStack, AmpleRoomFor(kMostUnitsThroughStack));

using StackBuffer = std::array<char, kStackBytes>;

// One vector of units (cch of them, zeros beyond) encoded as its pairs are
// checked: a vector below U+0800 has no surrogate, so only a high one at the
// end of the vector before is left unpaired; in any other, the same masks
// as the encoding's tell the pairs.
AUTOMATION_AVX512_INLINE std::size_t EncodeChecking(const EncodeConstants& c, Utf16Pairing& pairing, __m512i units,
                                                    std::size_t cch, __m512i& before, char* pch) noexcept {
    if (_mm512_cmpge_epu16_mask(units, c.twoByteEnd) == 0) {
        pairing.unpaired |= pairing.afterHigh;
        pairing.afterHigh = 0;
        before = units;
        return EncodeTwoByteUnits<Room::kAmple>(c, units, cch, pch, 0).count;
    }
    const __m512i top6 = _mm512_and_si512(units, c.surrogateBits);
    const __mmask32 highs = _mm512_cmpeq_epi16_mask(top6, c.highSurrogate);
    const __mmask32 lows = _mm512_cmpeq_epi16_mask(top6, c.lowSurrogate);
    pairing.unpaired |= lows ^ ((highs << 1U) | pairing.afterHigh);
    pairing.afterHigh = highs >> 31U;
    return EncodeUnits<Room::kAmple>(c, units, cch, before, pch, 0).count;
}

// Units [i, cch) of a text of at most kMostUnitsThroughStack units, the ones
// before i ASCII and already in the stack, encoded after them as they are
// checked; then the whole result copied out where it fits. Each step may
// store a whole vector past its bytes: the buffer holds AmpleRoomFor(cch).
AUTOMATION_AVX512_INLINE Counted EncodeThroughStack(const char16_t* pwch, std::size_t cch, std::size_t i,
                                                    StackBuffer& stack, char* pchOut, std::size_t cbOut) noexcept {
    const EncodeConstants c = PinnedEncodeConstants();
    Utf16Pairing pairing{0, 0};
    __m512i before = _mm512_setzero_si512();  // the units before were ASCII
    char* pch = stack.data() + i;
    for (; i + kVectorUnits <= cch; i += kVectorUnits) {
        pch += EncodeChecking(c, pairing, _mm512_loadu_si512(pwch + i), kVectorUnits, before, pch);
    }
    // The last units, zeros past the text: a high surrogate at its end
    // meets no low one.
    if (i < cch) {
        const __m512i units = _mm512_maskz_loadu_epi16(LowBits32(cch - i), pwch + i);
        pch += EncodeChecking(c, pairing, units, cch - i, before, pch);
    }
    if (pairing.unpaired != 0 || pairing.afterHigh != 0) {
        return kMalformed;
    }
    const auto cb = static_cast<std::size_t>(pch - stack.data());
    if (cb <= cbOut) {
        std::memcpy(pchOut, stack.data(), cb);
    }
    return Done(cb);
}

// The text's units into the stack, one byte each, a vector at a time for
// as long as they are ASCII: how many went (cch when all of them did; a
// whole number of vectors otherwise).
AUTOMATION_AVX512_INLINE std::size_t AsciiIntoStack(const char16_t* pwch, std::size_t cch,
                                                    StackBuffer& stack) noexcept {
    const __m512i asciiEnd = _mm512_set1_epi16(0x80);
    std::size_t i = 0;
    for (; i + kVectorUnits <= cch; i += kVectorUnits) {
        const __m512i units = _mm512_loadu_si512(pwch + i);
        if (_mm512_cmpge_epu16_mask(units, asciiEnd) != 0) {
            return i;
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(stack.data() + i), LowBytes(units));
    }
    const std::uint32_t lanes = LowBits32(cch - i);
    const __m512i units = _mm512_maskz_loadu_epi16(lanes, pwch + i);
    if (_mm512_cmpge_epu16_mask(units, asciiEnd) != 0) {
        return i;
    }
    _mm256_mask_storeu_epi8(stack.data() + i, lanes, LowBytes(units));
    return cch;
}

AUTOMATION_AVX512_LOOP Counted ThroughStack(const char16_t* pwch, std::size_t cch, char* pchOut,
                                            std::size_t cbOut) noexcept {
    alignas(kVectorBytes) StackBuffer stack;  // NOLINT(*-member-init): written before it is read
    const std::size_t cchAscii = AsciiIntoStack(pwch, cch, stack);
    if (cchAscii == cch) {
        if (cch <= cbOut) {
            std::memcpy(pchOut, stack.data(), cch);
        }
        return Done(cch);
    }
    if (!AnyTextThroughStack(cch)) {
        return kDeclined;
    }
    return EncodeThroughStack(pwch, cch, cchAscii, stack, pchOut, cbOut);
}

// One vector at once; past it, when there is a buffer to copy to, a short
// text through the stack, or another that starts and ends with ASCII.
AUTOMATION_AVX512 Counted ShortUtf16ToUtf8(const char16_t* pwch, std::size_t cch, char* pchOut,
                                           std::size_t cbOut) noexcept {
    if (cch <= kVectorUnits) {
        return OneVectorUtf16ToUtf8(pwch, cch, pchOut, cbOut);
    }
    if (cbOut != 0 &&
        (AnyTextThroughStack(cch) || (cch <= kAsciiUnitsThroughStack && (pwch[0] | pwch[cch - 1]) < 0x80))) {
        return ThroughStack(pwch, cch, pchOut, cbOut);
    }
    return kDeclined;
}

// UTF-8 has no validating step: the measuring pass is the validation, with
// the count beside it.
constexpr ToUtf16 kToUtf16{ShortUtf8ToUtf16, MeasureUtf8, nullptr, ConvertUtf8};
constexpr ToUtf8 kToUtf8{ShortUtf16ToUtf8, MeasureUtf16, ValidateUtf16, ConvertUtf16};

}  // namespace

constinit const ConversionPath kAvx512Path = DrivenPath<kToUtf16, kToUtf8>();

}  // namespace automation::detail

#endif  // AUTOMATION_X86_PATHS
