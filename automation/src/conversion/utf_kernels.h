// The conversion engine's paths: one set of kernels per kind of processor,
// chosen once at run time.
//
//   kPortable  plain C++ (portable.cpp), for any processor; the only path of a
//              build with AUTOMATION_PORTABLE_CONVERSION defined, and of a
//              build for a processor other than x86-64
//   kSse2      x86-64's baseline: ASCII sixteen bytes at a time, other
//              characters one at a time; short ASCII texts in overlapping
//              pieces (utf_short_ascii.h)
//   kAvx2      AVX2: validation by nibble lookups in 32-byte vectors,
//              conversion in windows of eight characters, the last few
//              characters one at a time; texts shorter than two vectors
//              in overlapping pieces when ASCII, otherwise by the portable
//              loop, which is quicker for them
//   kAvx512    AVX-512 (BW, VL, VBMI, VBMI2): the same in 64-byte vectors,
//              with masked loads and stores for the ends of a text
//
// Every path gives the same results for every input: the tests and the
// conversion fuzzer compare them with each other and with iconv.
//
// Why a kernel validates the whole text before it writes anything: a failed
// conversion must leave the caller's buffer as it was, and only a text known
// to be valid can be written straight into it. The validating pass also
// counts the result, so it answers the size query and the buffer-size check
// as well; it is a fraction of the cost of converting (no output, no
// decoding, only range checks). Then the converting pass, which cannot fail,
// decodes once and writes once, into the caller's buffer. A text short
// enough for one vector (AVX-512: 64 bytes or 32 units) is validated and
// converted in registers and stored once, in one pass; the portable path
// converts a text of up to 64 bytes or units in one pass into a stack
// buffer, copied out once the whole text has proved valid.
#pragma once

#include <atomic>
#include <cstddef>

#if defined(__x86_64__) && !defined(AUTOMATION_PORTABLE_CONVERSION)
#define AUTOMATION_X86_KERNELS 1
#endif

namespace automation::detail {

enum class ConversionPath { kPortable, kSse2, kAvx2, kAvx512 };

// What a kernel returns for malformed input. (A plain value: an optional
// returned through memory costs a stalled load on every short call.)
inline constexpr std::size_t kMalformed = ~std::size_t{0};

// Both directions: validate the input and return the length of its result,
// or kMalformed. When it is valid and the result fits in cOut (> 0) units,
// also write the result to pOut; otherwise write nothing.
struct ConversionKernels {
    std::size_t (*utf8ToUtf16)(const char* pch, std::size_t cb, char16_t* pwchOut, std::size_t cchOut) noexcept;
    std::size_t (*utf16ToUtf8)(const char16_t* pwch, std::size_t cch, char* pchOut, std::size_t cbOut) noexcept;
};

// The kernels of one path; null where this processor or this build lacks it.
const ConversionKernels* KernelsFor(ConversionPath path) noexcept;

// The fastest path this processor has.
ConversionPath BestConversionPath() noexcept;

// The kernels the layer's conversions use: those of BestConversionPath, or
// those a test chose.
const ConversionKernels& Kernels() noexcept;

// The kernels a test chose; null for the best.
extern std::atomic<const ConversionKernels*> g_chosenKernels;

extern const ConversionKernels kPortableKernels;
#ifdef AUTOMATION_X86_KERNELS
extern const ConversionKernels kSse2Kernels;
extern const ConversionKernels kAvx2Kernels;
extern const ConversionKernels kAvx512Kernels;
#endif

}  // namespace automation::detail
