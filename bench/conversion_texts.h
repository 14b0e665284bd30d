// SPDX-License-Identifier: MIT
// Texts for the conversion benchmarks, made by a fixed pseudo-random
// generator from many different pieces: words of random length, drawn
// letter by letter from whole alphabets, with random punctuation between
// them. A short pattern repeated would let the branch predictor learn it and
// flatter every side of a pair; these texts never repeat.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

enum class TextKind : std::int64_t {
    kAscii,     // English-like prose, ASCII only
    kEuropean,  // the same with a few per cent accented letters (2-byte characters)
    kMixed,     // words in Latin, Greek/Cyrillic/Hebrew, CJK/Kana and emoji/CJK extension B:
                // 1-, 2-, 3- and 4-byte characters
};

// splitmix64: small, fast, and the same sequence everywhere.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31U);
    }
    // A value in [0, n).
    std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }

private:
    std::uint64_t m_state;
};

inline void AppendUtf8(std::string& text, char32_t cp) {
    const auto byte = [&text](char32_t value) { text += static_cast<char>(static_cast<unsigned char>(value)); };
    if (cp < 0x80) {
        byte(cp);
    } else if (cp < 0x800) {
        byte(0xC0U | (cp >> 6U));
        byte(0x80U | (cp & 0x3FU));
    } else if (cp < 0x10000) {
        byte(0xE0U | (cp >> 12U));
        byte(0x80U | ((cp >> 6U) & 0x3FU));
        byte(0x80U | (cp & 0x3FU));
    } else {
        byte(0xF0U | (cp >> 18U));
        byte(0x80U | ((cp >> 12U) & 0x3FU));
        byte(0x80U | ((cp >> 6U) & 0x3FU));
        byte(0x80U | (cp & 0x3FU));
    }
}

// A contiguous block of assigned letters: [first, first + count).
struct Alphabet {
    char32_t first;
    std::uint32_t count;
};

constexpr std::array<Alphabet, 4> kTwoByteAlphabets{{{0x03B1, 25}, {0x0430, 32}, {0x05D0, 27}, {0x0627, 20}}};
constexpr std::array<Alphabet, 3> kThreeByteAlphabets{{{0x4E00, 20902}, {0x3041, 86}, {0x0905, 53}}};
constexpr std::array<Alphabet, 3> kFourByteAlphabets{{{0x1F600, 80}, {0x1F300, 768}, {0x20000, 42711}}};
constexpr std::array<char32_t, 24> kAccented{0xE9, 0xE8, 0xEA, 0xE0, 0xE2, 0xE7, 0xFC, 0xF6, 0xE4, 0xDF, 0xF1, 0xF8,
                                             0xE5, 0xED, 0xF3, 0xFA, 0xE1, 0xF4, 0xEE, 0xEB, 0xEF, 0xC9, 0xD6, 0x153};
constexpr std::array<const char*, 8> kSeparators{" ", " ", " ", ", ", ". ", "; ", " - ", "\n"};

template <std::size_t N>
char32_t LetterFrom(Random& random, const std::array<Alphabet, N>& alphabets, std::uint32_t which) {
    const Alphabet& alphabet = alphabets[which % N];
    return alphabet.first + random.Below(alphabet.count);
}

inline void AppendWord(std::string& text, Random& random, TextKind kind) {
    const std::uint32_t cLetters = 1 + random.Below(11);
    // A mixed text picks each word's script: about 35% Latin, 25% 2-byte,
    // 30% 3-byte and 10% 4-byte scripts.
    const std::uint32_t script = kind == TextKind::kMixed ? random.Below(20) : 0;
    const std::uint32_t alphabet = random.Below(64);
    for (std::uint32_t i = 0; i < cLetters; ++i) {
        if (script < 7) {
            const bool fCapital = i == 0 && random.Below(8) == 0;
            char32_t letter = (fCapital ? U'A' : U'a') + random.Below(26);
            if (kind == TextKind::kEuropean && random.Below(100) < 4) {
                letter = kAccented[random.Below(kAccented.size())];
            }
            AppendUtf8(text, letter);
        } else if (script < 12) {
            AppendUtf8(text, LetterFrom(random, kTwoByteAlphabets, alphabet));
        } else if (script < 18) {
            AppendUtf8(text, LetterFrom(random, kThreeByteAlphabets, alphabet));
        } else {
            AppendUtf8(text, LetterFrom(random, kFourByteAlphabets, alphabet));
        }
    }
}

// Exactly cb bytes of valid UTF-8 of the kind asked for, ending with ASCII
// where a character would not fit.
inline std::string MakeText(TextKind kind, std::size_t cb, std::uint64_t seed) {
    Random random(seed);
    std::string text;
    text.reserve(cb + 64);
    while (text.size() < cb) {
        const std::size_t cbBefore = text.size();
        AppendWord(text, random, kind);
        if (text.size() > cb) {
            text.resize(cbBefore);
            break;
        }
        text += kSeparators[random.Below(kSeparators.size())];
    }
    text.resize(std::min(text.size(), cb));
    while (text.size() < cb) {
        text += static_cast<char>('a' + random.Below(26));
    }
    return text;
}

// Several different texts of one size, so that short ones are not the same
// few bytes converted over and over: about 256 KiB in all, at most 256 texts.
inline std::vector<std::string> MakeTexts(TextKind kind, std::size_t cb) {
    constexpr std::size_t kPoolBytes = std::size_t{256} << 10;
    constexpr std::size_t kMaxTexts = 256;
    const std::size_t cTexts = std::max<std::size_t>(1, std::min(kMaxTexts, kPoolBytes / cb));
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < cTexts; ++i) {
        texts.push_back(MakeText(kind, cb, 0x5EED0000 + (static_cast<std::uint64_t>(kind) << 16U) + i));
    }
    return texts;
}

}  // namespace bench
