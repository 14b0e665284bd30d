// SPDX-License-Identifier: MIT
// The conversion engine's one policy, for every path and both directions:
// the short-text step first; if it declines, the measuring pass; then the
// converting pass, only for a valid text whose whole result fits in the
// room given. Where the room holds the longest result the text's length
// allows and the path has a validating step, that step replaces the
// measuring pass: the result fits whatever it is, so only validity is
// asked, and the converting pass counts. A failure writes nothing, and the
// measuring pass, which writes nothing either, answers a size query and
// the check of the room at once.
#pragma once

#include <cstddef>

#include "text/conversion_path.h"

namespace automation::detail {

// The driver over one direction's primitives (a constant of the path's
// file): the body of every path's entries (driven_path.h). cOut is the room
// at pOut; 0 asks for the length alone.
// Always inlined into each path's entries, so that the primitives inline too.
template <typename In, typename Out>
[[gnu::always_inline]] inline Counted Drive(const Primitives<In, Out>& primitives, const In* pIn, std::size_t cIn,
                                            Out* pOut, std::size_t cOut) noexcept {
    const Counted shortText = primitives.shortText(pIn, cIn, pOut, cOut);
    if (shortText.verdict != Verdict::kDeclined) {
        return shortText;
    }
    if (primitives.validate != nullptr && cOut / kMostOutPerIn<In> >= cIn) {
        return primitives.validate(pIn, cIn) ? Done(primitives.convert(pIn, cIn, pOut, cOut)) : kMalformed;
    }
    const Counted measured = primitives.measure(pIn, cIn);
    if (measured.verdict == Verdict::kDone && cOut != 0 && measured.count <= cOut) {
        primitives.convert(pIn, cIn, pOut, measured.count);
    }
    return measured;
}

// The conversions on the path in use (PathInUse()).
inline Counted Utf8ToUtf16(const char* pch, std::size_t cb, char16_t* pwchOut, std::size_t cchOut) noexcept {
    return PathInUse().utf8ToUtf16(pch, cb, pwchOut, cchOut);
}

inline Counted Utf16ToUtf8(const char16_t* pwch, std::size_t cch, char* pchOut, std::size_t cbOut) noexcept {
    return PathInUse().utf16ToUtf8(pwch, cch, pchOut, cbOut);
}

}  // namespace automation::detail
