// SPDX-License-Identifier: MIT
// Texts of a chosen length, for the cases that sit on either side of a
// conversion's limits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace testsupport {

// piece, count times over.
inline std::u16string Repeated(std::u16string_view piece, std::size_t count) {
    std::u16string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

}  // namespace testsupport
