// SPDX-License-Identifier: MIT
// The conversion engine's paths (AUTOMATION_CONVERSION_PATH in the flat
// interface): one set of primitives per kind of processor, the fastest the
// processor has unless a program chooses another (conversion_path.cpp).
//
//   PORTABLE  plain C++ (portable.cpp), for any processor; the only path of a
//             build with AUTOMATION_PORTABLE_CONVERSION defined, and of a
//             build for a processor other than x86-64
//   SSE2      x86-64's baseline: ASCII sixteen bytes at a time, other
//             characters one at a time; short ASCII texts in overlapping
//             pieces (utf_short_ascii.h)
//   AVX2      AVX2: validation by nibble lookups in 32-byte vectors
//             (utf8_lookup.h), conversion in windows of eight characters,
//             the last few characters one at a time; texts shorter than
//             two vectors in overlapping pieces when ASCII, otherwise by
//             the portable path, which is quicker for them
//   AVX512    AVX-512 (BW, VL, VBMI, VBMI2): the same in 64-byte vectors,
//             with masked loads and stores for the ends of a text
//
// Every path gives the same results for every input: the tests and the
// conversion fuzzer compare them with each other and with iconv.
//
// A path supplies three primitives a direction, and may add a fourth, and
// the driver (driver.h) calls them in one order: the short-text step, which
// may decline; then, if it did, the measuring pass, which validates the
// whole text and counts its result; then, only for a valid text whose whole
// result fits, the converting pass, which cannot fail and writes straight
// into the caller's buffer. Where the caller's room holds the longest
// result a text of that length can have, a path's validating step, if it
// has one, takes the measuring pass's place: it only checks, and the
// converting pass counts. So a failed conversion leaves that buffer as it
// was, and the measuring pass, a fraction of the cost of converting (no
// output, no decoding, only range checks), answers the size query and the
// buffer-size check as well. A short text is done in one pass instead: in
// registers (AVX-512: up to 64 bytes or 32 units), in overlapping ASCII
// pieces, or into a stack buffer copied out once the whole text has proved
// valid.
// A path is the driver over its primitives, compiled in the path's own
// file for its own instructions (driven_path.h), so that a short text costs
// one call through the path, with the primitives inlined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "automation/automation.h"

#if defined(__x86_64__) && !defined(AUTOMATION_PORTABLE_CONVERSION)
#define AUTOMATION_X86_PATHS 1
#endif

namespace automation::detail {

// What a step of the engine found.
enum class Verdict : std::uint32_t {
    kDone,       // valid text; the count is its result's length
    kMalformed,  // not valid text; nothing written
    kDeclined,   // a short-text step left the text to the measuring pass; nothing written
    kNoRoom,     // a block's result would not fit where it was to go; nothing written
};

// One result for every step: the count and the verdict together, returned
// in two registers (a result in memory costs a stalled load on every short
// call).
struct Counted {
    std::size_t count;
    Verdict verdict;
};
static_assert(std::is_trivially_copyable_v<Counted> && sizeof(Counted) == 2 * sizeof(std::size_t));

constexpr Counted Done(std::size_t count) noexcept { return {count, Verdict::kDone}; }
inline constexpr Counted kMalformed{0, Verdict::kMalformed};
inline constexpr Counted kDeclined{0, Verdict::kDeclined};
inline constexpr Counted kNoRoom{0, Verdict::kNoRoom};

// One direction's primitives. cOut is the room at pOut, in output units.
template <typename In, typename Out>
struct Primitives {
    // A short text in one pass: validated, counted and, when its result
    // fits in cOut (which may be 0), written. Declines any other text.
    Counted (*shortText)(const In* pIn, std::size_t cIn, Out* pOut, std::size_t cOut) noexcept;
    // Validates the text and counts its result: kDone or kMalformed.
    Counted (*measure)(const In* pIn, std::size_t cIn) noexcept;
    // Validates the text without counting its result, for a call whose
    // room holds the longest result any text of its length can have
    // (kMostOutPerIn); null where the path's converting pass needs the
    // measured length as its room.
    bool (*validate)(const In* pIn, std::size_t cIn) noexcept;
    // Writes the result of a text proved valid at pOut, never past cRoom
    // units nor past the result itself, and returns its length: cRoom is the
    // measured length, or after the validating step the caller's room.
    std::size_t (*convert)(const In* pIn, std::size_t cIn, Out* pOut, std::size_t cRoom) noexcept;
};

// The most output units a unit of input can give: three bytes for a UTF-16
// unit, a UTF-16 unit for a byte.
template <typename In>
inline constexpr std::size_t kMostOutPerIn = sizeof(In) == sizeof(char16_t) ? 3 : 1;

using ToUtf16 = Primitives<char, char16_t>;
using ToUtf8 = Primitives<char16_t, char>;

// A path: the driver over its primitives, each direction. cOut is
// the room at pOut, 0 asking for the length alone; the verdict is kDone
// (the count is the result's length, written if it fits) or kMalformed.
struct ConversionPath {
    Counted (*utf8ToUtf16)(const char* pch, std::size_t cb, char16_t* pwchOut, std::size_t cchOut) noexcept;
    Counted (*utf16ToUtf8)(const char16_t* pwch, std::size_t cch, char* pchOut, std::size_t cbOut) noexcept;
};

// The path of that name; null where this processor or this build lacks
// it, or for a value that is no path.
const ConversionPath* PathFor(AUTOMATION_CONVERSION_PATH path) noexcept;

// The fastest path this processor has.
AUTOMATION_CONVERSION_PATH BestConversionPath() noexcept;

// The path the conversions take now: BestConversionPath until a
// program chooses another path.
const ConversionPath& PathInUse() noexcept;

extern const ConversionPath kPortablePath;
#ifdef AUTOMATION_X86_PATHS
extern const ConversionPath kSse2Path;
extern const ConversionPath kAvx2Path;
extern const ConversionPath kAvx512Path;
#endif

}  // namespace automation::detail
