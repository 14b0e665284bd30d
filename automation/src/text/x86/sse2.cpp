// SPDX-License-Identifier: MIT
// The SSE2 path, x86-64's baseline: ASCII sixteen bytes (eight units) at a
// time, other characters one at a time. SSE2 has no byte shuffle, so the
// vectorised validation of the AVX2 and AVX-512 paths is not open to it.
#include "text/conversion_path.h"

#ifdef AUTOMATION_X86_PATHS

#include <emmintrin.h>

#include <bit>

#include "text/driven_path.h"
#include "text/utf_scalar.h"
#include "text/utf_short_ascii.h"

namespace automation::detail {
namespace {

using scalar::Byte;

constexpr std::size_t kBlockBytes = 16;
constexpr std::size_t kBlockUnits = 8;

__m128i Load(const void* pv) noexcept { return _mm_loadu_si128(static_cast<const __m128i*>(pv)); }

// One loop counts (pwch null) or converts, validating as it goes: the
// counting pass decides, the converting pass repeats its decisions.
Counted DecodeUtf8(const Byte* pb, const Byte* pbEnd, char16_t* pwch) noexcept {
    std::size_t cch = 0;
    while (pb != pbEnd) {
        if (static_cast<std::size_t>(pbEnd - pb) >= kBlockBytes) {
            const __m128i bytes = Load(pb);
            const int mask = _mm_movemask_epi8(bytes);
            if (mask == 0) {
                if (pwch != nullptr) {
                    const __m128i zero = _mm_setzero_si128();
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(pwch + cch), _mm_unpacklo_epi8(bytes, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(pwch + cch + kBlockUnits),
                                     _mm_unpackhi_epi8(bytes, zero));
                }
                cch += kBlockBytes;
                pb += kBlockBytes;
                continue;
            }
            // The ASCII before the first other byte, then that character.
            const auto cbAscii = static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
            for (std::size_t i = 0; i < cbAscii; ++i) {
                if (pwch != nullptr) {
                    pwch[cch + i] = pb[i];
                }
            }
            cch += cbAscii;
            pb += cbAscii;
        }
        const scalar::Sequence sequence = scalar::DecodeUtf8(pb, pbEnd);
        if (sequence.cb == 0) {
            return kMalformed;
        }
        cch += pwch != nullptr ? scalar::PutUtf16(sequence.cp, pwch + cch) : scalar::Utf16Length(sequence.cp);
        pb += sequence.cb;
    }
    return Done(cch);
}

Counted EncodeUtf8(const char16_t* pwch, const char16_t* pwchEnd, char* pch) noexcept {
    std::size_t cb = 0;
    const __m128i nonAsciiBits = _mm_set1_epi16(static_cast<short>(0xFF80));
    while (pwch != pwchEnd) {
        if (static_cast<std::size_t>(pwchEnd - pwch) >= kBlockUnits) {
            const __m128i units = Load(pwch);
            const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, nonAsciiBits), _mm_setzero_si128());
            if (_mm_movemask_epi8(ascii) == 0xFFFF) {
                if (pch != nullptr) {
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(pch + cb), _mm_packus_epi16(units, units));
                }
                cb += kBlockUnits;
                pwch += kBlockUnits;
                continue;
            }
            // As above; the mask has two bits a unit.
            const std::size_t cchAscii =
                static_cast<std::size_t>(std::countr_one(static_cast<unsigned>(_mm_movemask_epi8(ascii)))) / 2;
            for (std::size_t i = 0; i < cchAscii; ++i) {
                if (pch != nullptr) {
                    pch[cb + i] = static_cast<char>(pwch[i]);
                }
            }
            cb += cchAscii;
            pwch += cchAscii;
        }
        const scalar::Character character = scalar::DecodeUtf16(pwch, pwchEnd);
        if (character.cch == 0) {
            return kMalformed;
        }
        cb += pch != nullptr ? scalar::PutUtf8(character.cp, pch + cb) : scalar::Utf8Length(character.cp);
        pwch += character.cch;
    }
    return Done(cb);
}

const Byte* BytesOf(const char* pch) noexcept { return reinterpret_cast<const Byte*>(pch); }

Counted ShortUtf8ToUtf16(const char* pch, std::size_t cb, char16_t* pwchOut, std::size_t cchOut) noexcept {
    return short_ascii::WidenAscii(BytesOf(pch), cb, pwchOut, cchOut);
}

Counted MeasureUtf8(const char* pch, std::size_t cb) noexcept {
    return DecodeUtf8(BytesOf(pch), BytesOf(pch) + cb, nullptr);
}

std::size_t ConvertUtf8(const char* pch, std::size_t cb, char16_t* pwchOut, std::size_t /*cchRoom*/) noexcept {
    return DecodeUtf8(BytesOf(pch), BytesOf(pch) + cb, pwchOut).count;
}

Counted ShortUtf16ToUtf8(const char16_t* pwch, std::size_t cch, char* pchOut, std::size_t cbOut) noexcept {
    return short_ascii::NarrowAscii(pwch, cch, pchOut, cbOut);
}

Counted MeasureUtf16(const char16_t* pwch, std::size_t cch) noexcept { return EncodeUtf8(pwch, pwch + cch, nullptr); }

std::size_t ConvertUtf16(const char16_t* pwch, std::size_t cch, char* pchOut, std::size_t /*cbRoom*/) noexcept {
    return EncodeUtf8(pwch, pwch + cch, pchOut).count;
}

// No validating steps: the measuring passes are the converting ones
// without their stores.
constexpr ToUtf16 kToUtf16{ShortUtf8ToUtf16, MeasureUtf8, nullptr, ConvertUtf8};
constexpr ToUtf8 kToUtf8{ShortUtf16ToUtf8, MeasureUtf16, nullptr, ConvertUtf16};

}  // namespace

constinit const ConversionPath kSse2Path = DrivenPath<kToUtf16, kToUtf8>();

}  // namespace automation::detail

#endif  // AUTOMATION_X86_PATHS
