// SPDX-License-Identifier: MIT
// What a conversion path is made of and how the conversions find one: the
// verdict and count every step returns, the primitives a path supplies for
// each direction, the path itself (the driver over its primitives), and the
// paths this build has (AUTOMATION_CONVERSION_PATH in the flat interface):
//
//   PORTABLE  plain C++ (portable.cpp), for any processor; the only path of a
//             build with AUTOMATION_PORTABLE_CONVERSION defined, and of a
//             build for a processor other than x86-64
//   SSE2      x86-64's baseline: ASCII sixteen bytes at a time, other
//             characters one at a time; short ASCII texts in overlapping
//             pieces (utf_short_ascii.h)
//   AVX2      validation by nibble lookups in 32-byte vectors
//             (utf8_lookup.h), conversion in windows of eight characters,
//             the last few characters one at a time; texts shorter than
//             two vectors in overlapping pieces when ASCII, otherwise by
//             the portable path
//   AVX512    AVX-512 (BW, VL, VBMI, VBMI2): the same in 64-byte vectors,
//             with masked loads and stores for the ends of a text
//
// Every path gives the same results for every input: the tests and the
// conversion fuzzer compare them with each other and with iconv. The
// driver (driver.h) calls a path's primitives in one order, so that a
// failed conversion leaves the caller's buffer as it was; each path's file
// compiles the driver for its own instructions (driven_path.h).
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

// One result for every step: the count and the verdict together, two
// words and trivially copyable, so that a step returns it by value.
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
