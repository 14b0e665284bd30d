// SPDX-License-Identifier: MIT
// Short ASCII texts in one pass, for the x86-64 paths whose vectors are too
// wide for them (SSE2's loop and AVX2's take them a unit at a time past the
// last whole block, and validate before they convert). Most texts the layer
// sees are short, and most of those are ASCII.
//
// The text is read in 8- or 16-byte pieces that overlap where its length is
// not a multiple of theirs, so no load reads outside the text; the pieces
// are stored at the same offsets, so no store writes outside the result.
// SSE2 only, which every x86-64 processor has; a path compiled for a wider
// target inlines these with its own encoding.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/conversion_path.h"

// Always inlined: the path's own file compiles the pieces for its target.
#define AUTOMATION_SHORT_ASCII_INLINE [[gnu::always_inline]] inline

namespace automation::detail::short_ascii {

// The lengths handled: below the least, a piece would be longer than the
// text; above the most, the pieces below would not cover it.
inline constexpr std::size_t kLeastBytes = 8;
inline constexpr std::size_t kMostBytes = 64;
inline constexpr std::size_t kLeastUnits = 4;
inline constexpr std::size_t kMostUnits = 32;

AUTOMATION_SHORT_ASCII_INLINE __m128i Load8(const void* pv) noexcept {
    return _mm_loadl_epi64(static_cast<const __m128i*>(pv));
}

AUTOMATION_SHORT_ASCII_INLINE __m128i Load16(const void* pv) noexcept {
    return _mm_loadu_si128(static_cast<const __m128i*>(pv));
}

// The offsets of four pieces of `piece` elements covering n of them,
// piece <= n <= 4 * piece: the first two and the last two, which repeat
// each other when n < 2 * piece.
struct Pieces {
    std::size_t offsets[4];
};

AUTOMATION_SHORT_ASCII_INLINE Pieces PiecesOf(std::size_t n, std::size_t piece) noexcept {
    const std::size_t second = n >= 2 * piece ? piece : n - piece;
    const std::size_t third = n >= 2 * piece ? n - 2 * piece : 0;
    return {{0, second, third, n - piece}};
}

// A short-text step: pb[0, cb) converted when it is all ASCII and
// kLeastBytes <= cb <= kMostBytes, its cb units written to pwchOut when
// cchOut >= cb; any other text declined. Reads and writes nothing outside
// those ranges; declining, or with the output too short, writes nothing.
AUTOMATION_SHORT_ASCII_INLINE Counted WidenAscii(const unsigned char* pb, std::size_t cb, char16_t* pwchOut,
                                                 std::size_t cchOut) noexcept {
    if (cb < kLeastBytes || cb > kMostBytes) {
        return kDeclined;
    }
    const __m128i zero = _mm_setzero_si128();
    if (cb < 16) {
        const __m128i head = Load8(pb);
        const __m128i tail = Load8(pb + cb - 8);
        if (_mm_movemask_epi8(_mm_or_si128(head, tail)) != 0) {
            return kDeclined;
        }
        if (cchOut >= cb) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pwchOut), _mm_unpacklo_epi8(head, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pwchOut + cb - 8), _mm_unpacklo_epi8(tail, zero));
        }
        return Done(cb);
    }
    const Pieces pieces = PiecesOf(cb, 16);
    __m128i bytes[4];
    for (int i = 0; i < 4; ++i) {
        bytes[i] = Load16(pb + pieces.offsets[i]);
    }
    const __m128i any = _mm_or_si128(_mm_or_si128(bytes[0], bytes[1]), _mm_or_si128(bytes[2], bytes[3]));
    if (_mm_movemask_epi8(any) != 0) {
        return kDeclined;
    }
    if (cchOut >= cb) {
        for (int i = 0; i < 4; ++i) {
            auto* pwch = reinterpret_cast<__m128i*>(pwchOut + pieces.offsets[i]);
            _mm_storeu_si128(pwch, _mm_unpacklo_epi8(bytes[i], zero));
            _mm_storeu_si128(pwch + 1, _mm_unpackhi_epi8(bytes[i], zero));
        }
    }
    return Done(cb);
}

// Whether the units are all below 0x80: no bit of 0xFF80 set in any.
AUTOMATION_SHORT_ASCII_INLINE bool AllAscii(__m128i units) noexcept {
    const __m128i other = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(other, _mm_setzero_si128())) == 0xFFFF;
}

// The same for pwch[0, cch), kLeastUnits <= cch <= kMostUnits, narrowed to
// cch bytes at pchOut when cbOut >= cch.
AUTOMATION_SHORT_ASCII_INLINE Counted NarrowAscii(const char16_t* pwch, std::size_t cch, char* pchOut,
                                                  std::size_t cbOut) noexcept {
    if (cch < kLeastUnits || cch > kMostUnits) {
        return kDeclined;
    }
    if (cch < 8) {
        // Four units a piece; the loads leave the upper half zero, which passes.
        const __m128i head = Load8(pwch);
        const __m128i tail = Load8(pwch + cch - 4);
        if (!AllAscii(_mm_or_si128(head, tail))) {
            return kDeclined;
        }
        if (cbOut >= cch) {
            const auto headBytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(head, head)));
            const auto tailBytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(tail, tail)));
            std::memcpy(pchOut, &headBytes, 4);
            std::memcpy(pchOut + cch - 4, &tailBytes, 4);
        }
        return Done(cch);
    }
    const Pieces pieces = PiecesOf(cch, 8);
    __m128i units[4];
    for (int i = 0; i < 4; ++i) {
        units[i] = Load16(pwch + pieces.offsets[i]);
    }
    if (!AllAscii(_mm_or_si128(_mm_or_si128(units[0], units[1]), _mm_or_si128(units[2], units[3])))) {
        return kDeclined;
    }
    if (cbOut >= cch) {
        for (int i = 0; i < 4; ++i) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(pchOut + pieces.offsets[i]),
                             _mm_packus_epi16(units[i], units[i]));
        }
    }
    return Done(cch);
}

}  // namespace automation::detail::short_ascii
