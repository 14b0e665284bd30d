// The conversion engine's one policy, for every path and both directions:
// the short-text step first; if it declines, the measuring pass; then the
// converting pass, only for a valid text whose whole result fits in the
// room given. A failure writes nothing.
#pragma once

#include <cstddef>

#include "conversion/utf_kernels.h"

namespace automation::detail {

// cOut is the room at pOut; 0 asks for the length alone. The verdict is
// kDone (the count is the result's length, written if it fits) or
// kMalformed.
template <typename In, typename Out>
Counted Drive(const Primitives<In, Out>& path, const In* pIn, std::size_t cIn, Out* pOut, std::size_t cOut) noexcept {
    const Counted shortText = path.shortText(pIn, cIn, pOut, cOut);
    if (shortText.verdict != Verdict::kDeclined) {
        return shortText;
    }
    const Counted measured = path.measure(pIn, cIn);
    if (measured.verdict == Verdict::kDone && cOut != 0 && measured.count <= cOut) {
        path.convert(pIn, cIn, pOut, measured.count);
    }
    return measured;
}

// The same on the path in use (Kernels()).
Counted Utf8ToUtf16(const char* pch, std::size_t cb, char16_t* pwchOut, std::size_t cchOut) noexcept;
Counted Utf16ToUtf8(const char16_t* pwch, std::size_t cch, char* pchOut, std::size_t cbOut) noexcept;

}  // namespace automation::detail
