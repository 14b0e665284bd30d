// SPDX-License-Identifier: MIT
// The seven lines profile-demo writes for its profile array, kept here once
// for every test that expects them, or the part of them a run got through.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace testsupport {

inline constexpr std::array<std::string_view, 7> kProfileLines{
    "SafeArray psa has 2 dimensions.",
    "Dimension 1 of SafeArray psa has 4 elements.",
    "Dimension 2 of SafeArray psa has 2 elements.",
    "0.) Name: Ondra Pelkis",
    "1.) Age: 22",
    "2.) Profession: Occupational Therapist",
    "3.) Hometown: Toronto, Canada",
};

// The header lines come first, then one line per row.
inline constexpr std::size_t kProfileHeaderLines = 3;

// Lines [first, end) of the report, each ended by "\n".
inline std::string ProfileLines(std::size_t first, std::size_t end) {
    std::string text;
    for (std::size_t i = first; i < end && i < kProfileLines.size(); ++i) {
        text.append(kProfileLines[i]).append("\n");
    }
    return text;
}

// The first cLines lines: what a run that stops after them has written.
inline std::string FirstProfileLines(std::size_t cLines) { return ProfileLines(0, cLines); }

inline std::string ProfileHeader() { return FirstProfileLines(kProfileHeaderLines); }

inline std::string ProfileReport() { return FirstProfileLines(kProfileLines.size()); }

}  // namespace testsupport
