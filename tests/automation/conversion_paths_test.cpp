// SPDX-License-Identifier: MIT
// Every conversion path the processor has must give exactly what the
// portable path gives: the same verdict, the same length, the same text, the
// same error, and the output buffer untouched on failure. The inputs are
// chosen to cross the SIMD paths' blocks and windows at every offset: valid
// text of every length up to several vectors, each kind of malformed
// sequence at every position, and random mixtures of the bytes (or units)
// that matter.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "conversion_path_suites.h"
#include "table_cases.h"

namespace {

// Every test here depends on the conversion path: rerun on each.
[[maybe_unused]] const bool kOnEachConversionPath = testsupport::RerunOnEachConversionPath(__FILE__);

using ConversionPath = AUTOMATION_CONVERSION_PATH;
using testsupport::CaseName;
using testsupport::PrintTo;

// Every path against the portable one: the build with the portable path
// alone has nothing to compare them with (its own test is at the end).
#ifndef AUTOMATION_TESTS_PORTABLE_BUILD
constexpr char16_t kWideSentinel = u'#';
constexpr char kSentinel = '#';
#endif

constexpr ConversionPath kEveryPath[] = {AUTOMATION_CONVERSION_PORTABLE, AUTOMATION_CONVERSION_SSE2,
                                         AUTOMATION_CONVERSION_AVX2, AUTOMATION_CONVERSION_AVX512};

const char* NameOf(ConversionPath path) {
    switch (path) {
        case AUTOMATION_CONVERSION_PORTABLE:
            return "portable";
        case AUTOMATION_CONVERSION_SSE2:
            return "SSE2";
        case AUTOMATION_CONVERSION_AVX2:
            return "AVX2";
        case AUTOMATION_CONVERSION_AVX512:
            return "AVX-512";
    }
    return "?";
}

// Makes the conversions take a path for the life of the object, then
// restores the one in use before.
class PathInUse {
public:
    explicit PathInUse(ConversionPath path) : m_before(AutomationConversionPath()) {
        EXPECT_EQ(AutomationUseConversionPath(path), S_OK) << NameOf(path);
    }
    PathInUse(const PathInUse&) = delete;
    PathInUse& operator=(const PathInUse&) = delete;
    PathInUse(PathInUse&&) = delete;
    PathInUse& operator=(PathInUse&&) = delete;
    ~PathInUse() { EXPECT_EQ(AutomationUseConversionPath(m_before), S_OK); }

private:
    ConversionPath m_before;
};

std::vector<ConversionPath> PathsOfThisProcessor() {
    std::vector<ConversionPath> paths;
    for (const ConversionPath path : kEveryPath) {
        if (AutomationHasConversionPath(path) != FALSE) {
            paths.push_back(path);
        }
    }
    return paths;
}

#ifndef AUTOMATION_TESTS_PORTABLE_BUILD
std::vector<ConversionPath> FasterPaths() {
    std::vector<ConversionPath> paths = PathsOfThisProcessor();
    paths.erase(paths.begin());  // the portable path, always there
    return paths;
}

// What one call did: its result, its error, and the whole output buffer.
template <typename Out>
struct Outcome {
    int result;
    DWORD dwError;
    std::basic_string<Out> buffer;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The output sizes that matter: the size query, one short of the result,
// exactly the result, and the worst case with room to spare.
std::vector<int> OutputSizes(int cNeeded, int cWorst) {
    std::vector<int> sizes{0, cWorst + 5};
    if (cNeeded > 0) {
        sizes.push_back(cNeeded);
        sizes.push_back(cNeeded - 1);
    }
    return sizes;
}

Outcome<char16_t> ToWide(const std::string& bytes, int cchOut) {
    std::u16string buffer(static_cast<std::size_t>(cchOut), kWideSentinel);
    SetLastError(ERROR_SUCCESS);
    const int result = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                           cchOut == 0 ? nullptr : buffer.data(), cchOut);
    return {result, GetLastError(), buffer};
}

Outcome<char> ToNarrow(const std::u16string& units, int cbOut) {
    std::string buffer(static_cast<std::size_t>(cbOut), kSentinel);
    SetLastError(ERROR_SUCCESS);
    const int result = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(), static_cast<int>(units.size()),
                                           cbOut == 0 ? nullptr : buffer.data(), cbOut, nullptr, nullptr);
    return {result, GetLastError(), buffer};
}

int PortableLength(const std::string& bytes) {
    const PathInUse portable(AUTOMATION_CONVERSION_PORTABLE);
    return ToWide(bytes, 0).result;
}

int PortableLength(const std::u16string& units) {
    const PathInUse portable(AUTOMATION_CONVERSION_PORTABLE);
    return ToNarrow(units, 0).result;
}

// Converts with every path at every output size and compares with the
// portable path. An empty input is the flat calls' error, not a text: skip it.
::testing::AssertionResult EveryPathAgrees(const std::string& bytes) {
    if (bytes.empty()) {
        return ::testing::AssertionSuccess();
    }
    const int cchNeeded = PortableLength(bytes);
    for (const int cchOut : OutputSizes(cchNeeded, static_cast<int>(bytes.size()))) {
        std::optional<Outcome<char16_t>> expected;
        {
            const PathInUse portable(AUTOMATION_CONVERSION_PORTABLE);
            expected = ToWide(bytes, cchOut);
        }
        for (const ConversionPath path : FasterPaths()) {
            const PathInUse inUse(path);
            if (ToWide(bytes, cchOut) != *expected) {
                return ::testing::AssertionFailure()
                       << NameOf(path) << " differs from the portable path with " << cchOut << " units of room, on "
                       << ::testing::PrintToString(bytes);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult EveryPathAgrees(const std::u16string& units) {
    if (units.empty()) {
        return ::testing::AssertionSuccess();
    }
    const int cbNeeded = PortableLength(units);
    for (const int cbOut : OutputSizes(cbNeeded, 3 * static_cast<int>(units.size()))) {
        std::optional<Outcome<char>> expected;
        {
            const PathInUse portable(AUTOMATION_CONVERSION_PORTABLE);
            expected = ToNarrow(units, cbOut);
        }
        for (const ConversionPath path : FasterPaths()) {
            const PathInUse inUse(path);
            if (ToNarrow(units, cbOut) != *expected) {
                std::string hex;
                for (const char16_t unit : units) {
                    hex += std::to_string(static_cast<unsigned>(unit)) + " ";
                }
                return ::testing::AssertionFailure() << NameOf(path) << " differs from the portable path with " << cbOut
                                                     << " bytes of room, on units " << hex;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

void AppendUtf8(std::string& text, char32_t cp) {
    if (cp < 0x80) {
        text += static_cast<char>(cp);
    } else if (cp < 0x800) {
        text += static_cast<char>(0xC0 | (cp >> 6));
        text += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        text += static_cast<char>(0xE0 | (cp >> 12));
        text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (cp >> 18));
        text += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Characters of a given mix of lengths, from the edges of each range and
// from random places inside them.
struct TextKind {
    const char* name;
    unsigned weights[4];  // of 1-, 2-, 3- and 4-byte characters
};

std::string RandomText(const TextKind& kind, std::size_t cbAtLeast, std::uint32_t seed) {
    static constexpr char32_t kRanges[4][2] = {{0x00, 0x7F}, {0x80, 0x7FF}, {0x800, 0xFFFF}, {0x10000, 0x10FFFF}};
    std::mt19937 random(seed);
    std::discrete_distribution<int> length({static_cast<double>(kind.weights[0]), static_cast<double>(kind.weights[1]),
                                            static_cast<double>(kind.weights[2]),
                                            static_cast<double>(kind.weights[3])});
    std::string text;
    while (text.size() < cbAtLeast) {
        const int n = length(random);
        const char32_t lo = kRanges[n][0];
        const char32_t hi = kRanges[n][1];
        char32_t cp = 0;
        switch (random() % 4) {
            case 0:
                cp = lo;
                break;
            case 1:
                cp = hi;
                break;
            default:
                cp = lo + static_cast<char32_t>(random() % (hi - lo + 1));
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(text, cp);
    }
    return text;
}

std::u16string Utf16Of(const std::string& text) {
    std::u16string units(text.size(), u'\0');
    units.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                              units.data(), static_cast<int>(units.size()))));
    return units;
}

class ValidTextKind : public ::testing::TestWithParam<TextKind> {};

TEST_P(ValidTextKind, EveryPathConvertsEveryLengthAlike) {
    if (FasterPaths().empty()) {
        GTEST_SKIP() << "this processor has the portable path only";
    }
    // Every prefix: most end between characters, the others inside one.
    const std::string text = RandomText(GetParam(), 400, 7);
    const std::u16string units = Utf16Of(text);
    for (std::size_t n = 1; n <= 330; ++n) {
        ASSERT_TRUE(EveryPathAgrees(text.substr(0, n)));
        ASSERT_TRUE(EveryPathAgrees(units.substr(0, n)));
    }
    // Long texts, past every path's loop and its end, and either side of
    // the AVX-512 path's limits for text through a stack buffer: any text
    // up to 1,024 units, ASCII up to 2,048.
    for (const std::size_t cb : {2048U, 2049U, 4095U, 4096U, 4097U, 70001U}) {
        const std::string longText = RandomText(GetParam(), cb, static_cast<std::uint32_t>(cb));
        ASSERT_TRUE(EveryPathAgrees(longText));
        ASSERT_TRUE(EveryPathAgrees(Utf16Of(longText)));
    }
    const std::u16string longUnits = Utf16Of(RandomText(GetParam(), std::size_t{4} * 1025, 17));
    for (const std::size_t cch : {1023U, 1024U, 1025U}) {
        ASSERT_TRUE(EveryPathAgrees(longUnits.substr(0, cch))) << cch << " units";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ValidTextKind,
                         ::testing::Values(TextKind{"Ascii", {1, 0, 0, 0}}, TextKind{"European", {24, 1, 0, 0}},
                                           TextKind{"TwoByte", {0, 1, 0, 0}}, TextKind{"ThreeByte", {1, 0, 4, 0}},
                                           TextKind{"FourByte", {0, 0, 0, 1}}, TextKind{"Mixed", {4, 3, 3, 1}},
                                           TextKind{"AsciiAndFourByte", {6, 0, 0, 1}}),
                         CaseName{});

struct Malformed {
    const char* name;
    std::string bytes;
};

class MalformedAnywhere : public ::testing::TestWithParam<Malformed> {};

// In ASCII and in mixed text, at every offset across several vectors, and
// as the very end of the text.
TEST_P(MalformedAnywhere, EveryPathRefusesItAlike) {
    if (FasterPaths().empty()) {
        GTEST_SKIP() << "this processor has the portable path only";
    }
    const std::string& bad = GetParam().bytes;
    for (const std::string& background : {std::string(200, 'a'), RandomText(TextKind{"Mixed", {4, 3, 3, 1}}, 200, 3)}) {
        for (std::size_t offset = 0; offset <= 140; ++offset) {
            // Backed off to a character boundary, so that only `bad` is malformed.
            std::size_t at = offset;
            while (at > 0 && (static_cast<unsigned char>(background[at]) & 0xC0U) == 0x80U) {
                --at;
            }
            const std::string text = background.substr(0, at) + bad + background.substr(at);
            ASSERT_TRUE(EveryPathAgrees(text)) << "at offset " << at;
            ASSERT_TRUE(EveryPathAgrees(background.substr(0, at) + bad)) << "at the end, after " << at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedAnywhere,
    ::testing::Values(Malformed{"StrayContinuation", "\x80"}, Malformed{"StrayLastContinuation", "\xBF"},
                      Malformed{"ContinuationAfterTwoByte", "\xC3\xA9\x80"},
                      Malformed{"ContinuationAfterThreeByte", "\xE2\x82\xAC\x80"},
                      Malformed{"ContinuationAfterFourByte", "\xF0\x9F\x98\x80\x80"},
                      Malformed{"TruncatedTwoByte", "\xC3"}, Malformed{"TruncatedThreeByte", "\xE2\x82"},
                      Malformed{"TruncatedFourByte", "\xF0\x9F\x98"}, Malformed{"LeadBeforeLead", "\xE2\xC3\xA9"},
                      Malformed{"OverlongNul", "\xC0\x80"}, Malformed{"OverlongTwoByte", "\xC1\xBF"},
                      Malformed{"OverlongThreeByte", "\xE0\x9F\xBF"}, Malformed{"OverlongFourByte", "\xF0\x8F\xBF\xBF"},
                      Malformed{"EncodedHighSurrogate", "\xED\xA0\x80"},
                      Malformed{"EncodedLowSurrogate", "\xED\xBF\xBF"}, Malformed{"AboveMaximum", "\xF4\x90\x80\x80"},
                      Malformed{"LeadF5", "\xF5\x80\x80\x80"}, Malformed{"LeadF8", "\xF8\x88\x80\x80\x80"},
                      Malformed{"ByteFE", "\xFE"}, Malformed{"ByteFF", "\xFF"}),
    CaseName{});

struct MalformedUnits {
    const char* name;
    std::u16string units;
};

class UnpairedAnywhere : public ::testing::TestWithParam<MalformedUnits> {};

TEST_P(UnpairedAnywhere, EveryPathRefusesItAlike) {
    if (FasterPaths().empty()) {
        GTEST_SKIP() << "this processor has the portable path only";
    }
    const std::u16string& bad = GetParam().units;
    for (const std::u16string& background :
         {std::u16string(100, u'a'), Utf16Of(RandomText(TextKind{"Mixed", {4, 3, 3, 1}}, 240, 5))}) {
        for (std::size_t offset = 0; offset <= 80; ++offset) {
            std::size_t at = offset;
            if (at > 0 && (background[at] & 0xFC00U) == 0xDC00U) {
                --at;  // not between the halves of a pair
            }
            ASSERT_TRUE(EveryPathAgrees(background.substr(0, at) + bad + background.substr(at))) << "at " << at;
            ASSERT_TRUE(EveryPathAgrees(background.substr(0, at) + bad)) << "at the end, after " << at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, UnpairedAnywhere,
                         ::testing::Values(MalformedUnits{"LoneHigh", {char16_t(0xD800)}},
                                           MalformedUnits{"LoneLow", {char16_t(0xDFFF)}},
                                           MalformedUnits{"LowThenHigh", {char16_t(0xDC00), char16_t(0xDBFF)}},
                                           MalformedUnits{"HighThenHigh", {char16_t(0xD83D), char16_t(0xD83D)}},
                                           MalformedUnits{"HighThenAscii", {char16_t(0xDBFF), u'x'}},
                                           MalformedUnits{"HighThenFourVectorsOfAsciiThenLow",
                                                          u"\xD800" + std::u16string(64, u'a') + u"\xDC00"}),
                         CaseName{});

// Short texts, which some paths first try as ASCII read in pieces that
// overlap: one other character, valid or not, at every position of every
// length up to past two AVX2 vectors, in ASCII whose units all differ from
// their neighbours', so a piece stored at the wrong offset shows.
TEST(ConversionPaths, FindOneOtherCharacterAnywhereInShortText) {
    if (FasterPaths().empty()) {
        GTEST_SKIP() << "this processor has the portable path only";
    }
    const auto asciiAt = [](std::size_t i) { return static_cast<char>((i * 37 + 5) % 128); };
    for (std::size_t n = 1; n <= 72; ++n) {
        std::string bytes;
        std::u16string units;
        for (std::size_t i = 0; i < n; ++i) {
            bytes += asciiAt(i);
            units += static_cast<char16_t>(asciiAt(i));
        }
        ASSERT_TRUE(EveryPathAgrees(bytes));
        ASSERT_TRUE(EveryPathAgrees(units));
        for (std::size_t at = 0; at < n; ++at) {
            for (const std::string other : {"\xC3\xA9", "\x80", "\xF0\x9F\x98\x80"}) {
                ASSERT_TRUE(EveryPathAgrees(std::string(bytes).replace(at, 1, other))) << "at " << at << " of " << n;
            }
            for (const char16_t other : {u'\u0080', u'\u00E9', u'\u4E2D', char16_t(0xD800), char16_t(0xFF7F)}) {
                std::u16string text = units;
                text[at] = other;
                ASSERT_TRUE(EveryPathAgrees(text)) << "at " << at << " of " << n;
            }
        }
    }
}

// Long texts, past the blocks of four vectors and the last vectors the
// converting passes check: each kind of unit, a pair and an unpaired
// surrogate at every position of several blocks, so that each lands in
// every lane of a vector, at the last unit of every vector and block (a
// pair split across them), and in each of the loops, and the halves of a
// pair a block apart; valid text at every output size, invalid text with
// the buffer left as it was.
TEST(ConversionPaths, EveryKindOfUnitAtEveryPositionOfALongText) {
    if (FasterPaths().empty()) {
        GTEST_SKIP() << "this processor has the portable path only";
    }
    constexpr std::size_t kLength = 4 * 128 + 70;
    std::u16string european(kLength, u'e');
    std::u16string bmp(kLength, u'\u4E2D');
    for (std::size_t i = 0; i < kLength; i += 3) {
        european[i] = u'\u00E9';
        bmp[i] = i % 2 == 0 ? u'\u03B1' : u'a';
    }
    const std::u16string kInserts[] = {u"\u0080",
                                       u"\u07FF",
                                       u"\u0800",
                                       u"\uD7FF",
                                       u"\uE000",
                                       u"\uFFFF",
                                       u"\U0001F600",
                                       u"\U00010000",
                                       u"\U0010FFFF",
                                       {char16_t(0xD800)},
                                       {char16_t(0xDFFF)},
                                       {char16_t(0xDC00), char16_t(0xD800)},
                                       u"\xD800" + std::u16string(128, u'a') + u"\xDC00"};
    for (const std::u16string& background : {std::u16string(kLength, u'a'), european, bmp}) {
        for (std::size_t at = 0; at + 2 <= kLength; ++at) {
            for (const std::u16string& insert : kInserts) {
                std::u16string text = background;
                text.replace(at, insert.size(), insert);
                ASSERT_TRUE(EveryPathAgrees(text)) << "at " << at;
            }
        }
    }
}

// Random mixtures of the bytes that decide validity: ASCII, continuation
// bytes, every kind of lead and the bytes that are never valid.
TEST(ConversionPaths, AgreeOnRandomBytes) {
    if (FasterPaths().empty()) {
        GTEST_SKIP() << "this processor has the portable path only";
    }
    static constexpr unsigned char kBytes[] = {'a',  0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                               0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    std::mt19937 random(11);
    for (int i = 0; i < 3000; ++i) {
        std::string bytes(1 + random() % 150, 'a');
        for (char& byte : bytes) {
            // Mostly ASCII, so that some of them are valid and long runs occur.
            if (random() % 4 == 0) {
                byte = static_cast<char>(kBytes[random() % sizeof kBytes]);
            }
        }
        ASSERT_TRUE(EveryPathAgrees(bytes));
    }
}

TEST(ConversionPaths, AgreeOnRandomUnits) {
    if (FasterPaths().empty()) {
        GTEST_SKIP() << "this processor has the portable path only";
    }
    static constexpr char16_t kUnits[] = {u'a',   0x0000, 0x007F, 0x0080, 0x07FF, 0x0800, 0xD7FF, 0xD800,
                                          0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF, 0x00E9, 0x4E2D};
    std::mt19937 random(13);
    for (int i = 0; i < 3000; ++i) {
        std::u16string units(1 + random() % 100, u'a');
        for (char16_t& unit : units) {
            if (random() % 3 == 0) {
                unit = kUnits[random() % std::size(kUnits)];
            }
        }
        // Random pairs too, so that valid supplementary characters occur.
        if (units.size() > 2 && random() % 2 == 0) {
            const std::size_t at = random() % (units.size() - 1);
            units[at] = static_cast<char16_t>(0xD800 + random() % 0x400);
            units[at + 1] = static_cast<char16_t>(0xDC00 + random() % 0x400);
        }
        ASSERT_TRUE(EveryPathAgrees(units));
    }
}
#endif  // AUTOMATION_TESTS_PORTABLE_BUILD

// The paths the layer reports: the portable one always; on x86-64, SSE2
// too unless the build has the portable path alone; the best is the last
// the processor has.
TEST(ConversionPaths, TheBestPathIsTheFastestThisProcessorHas) {
    const std::vector<ConversionPath> paths = PathsOfThisProcessor();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), AUTOMATION_CONVERSION_PORTABLE);
    EXPECT_EQ(AutomationBestConversionPath(), paths.back());
#ifdef AUTOMATION_TESTS_PORTABLE_BUILD
    EXPECT_EQ(paths.size(), 1U);
#elif defined(__x86_64__)
    EXPECT_EQ(paths.at(1), AUTOMATION_CONVERSION_SSE2);
#endif
}

TEST(ConversionPaths, ThePathChosenIsThePathInUse) {
    for (const ConversionPath path : PathsOfThisProcessor()) {
        const PathInUse inUse(path);
        EXPECT_EQ(AutomationConversionPath(), path) << NameOf(path);
    }
}

// A value that is no path, and a path this processor or this build lacks,
// are refused and leave the path in use as it was, whichever it is.
TEST(ConversionPaths, ARefusedChoiceLeavesThePathInUse) {
    for (const ConversionPath before : PathsOfThisProcessor()) {
        const PathInUse inUse(before);
        for (const int value : {-1, 4, 0x7FFFFFFF}) {
            const auto notAPath = static_cast<ConversionPath>(value);
            EXPECT_EQ(AutomationHasConversionPath(notAPath), FALSE) << value;
            EXPECT_EQ(AutomationUseConversionPath(notAPath), E_INVALIDARG) << value;
            EXPECT_EQ(AutomationConversionPath(), before) << value;
        }
        for (const ConversionPath path : kEveryPath) {
            if (AutomationHasConversionPath(path) == FALSE) {
                EXPECT_EQ(AutomationUseConversionPath(path), E_NOTIMPL) << NameOf(path);
                EXPECT_EQ(AutomationConversionPath(), before) << NameOf(path);
            }
        }
    }
}

}  // namespace
