// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <vector>

#include "automation/automation.h"
#include "conversion_path_suites.h"
#include "table_cases.h"

namespace {

// Every test here depends on the conversion path: rerun on each.
[[maybe_unused]] const bool kOnEachConversionPath = testsupport::RerunOnEachConversionPath(__FILE__);

using testsupport::CaseName;
using testsupport::PrintTo;

// The sentinel appears in none of the inputs or expected conversions, so any '#' left in a buffer
// marks a place the call did not write.
constexpr char kSentinel = '#';
constexpr char16_t kWideSentinel = u'#';

// Uses the two-call pattern: the first call passes a null output of size 0 and gets the length,
// the second fills a buffer of just that size. The input must not be empty, since a length of 0 is
// refused as an invalid parameter. If the conversion fails, both calls return 0, the count check
// still passes and an empty string comes back, so it is the caller's comparison that catches the
// failure.
std::u16string ToWide(const std::string& narrow) {
    const int cch =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(), static_cast<int>(narrow.size()), nullptr, 0);
    std::u16string wide(static_cast<std::size_t>(cch), kWideSentinel);
    const int cchWritten = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(),
                                               static_cast<int>(narrow.size()), wide.data(), cch);
    // Both calls must agree on the length; a lower second count would leave sentinels at the end
    // of the string.
    EXPECT_EQ(cchWritten, cch);
    return wide;
}

std::string ToNarrow(const std::u16string& wide) {
    const int cb = WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(cb), kSentinel);
    const int cbWritten = WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                              narrow.data(), cb, nullptr, nullptr);
    EXPECT_EQ(cbWritten, cb);
    return narrow;
}

// Both texts are string objects rather than pointers, so that a row can carry a NUL in the middle
// with its length intact.
struct ValidPair {
    const char* name;
    std::string narrow;
    std::u16string wide;
};

class ValidText : public ::testing::TestWithParam<ValidPair> {};

// Each direction starts from the table's own text and not from the other direction's output, so
// two errors that cancel out would still be seen.
TEST_P(ValidText, ConvertsBothWays) {
    const ValidPair& pair = GetParam();
    EXPECT_EQ(ToWide(pair.narrow), pair.wide);
    EXPECT_EQ(ToNarrow(pair.wide), pair.narrow);
}

// Holds sequences of one, two, three and four bytes in one text. It must stay the same text as
// kMixedWide, character for character, because the two are paired as one row below.
const std::string kMixed = "Ondra \xC3\xA9t\xC3\xA9 \xE2\x82\xAC 22 \xF0\x9F\x98\x80 Toronto";
const std::u16string kMixedWide = u"Ondra \u00E9t\u00E9 \u20AC 22 \U0001F600 Toronto";

// The rows sit on both sides of each change of length: U+007F and U+0080, U+07FF and U+0800,
// U+FFFF and U+10000, and on both sides of the surrogate gap. The pair for U+1F600 is written out
// as units: less 0x10000 it is 0xF600, whose upper ten bits 0x3D give 0xD83D and lower ten bits
// 0x200 give 0xDE00. EmbeddedNul passes a length of 3 because building from the bare literal would
// stop at the NUL. The last row puts 26 ASCII characters before the first longer sequence.
INSTANTIATE_TEST_SUITE_P(
    Table, ValidText,
    ::testing::Values(
        ValidPair{"Ascii", "Occupational Therapist", u"Occupational Therapist"},
        ValidPair{"OneByteLimit", "\x7F", u"\u007F"}, ValidPair{"TwoByteFirst", "\xC2\x80", u"\u0080"},
        ValidPair{"TwoByteLast", "\xDF\xBF", u"\u07FF"}, ValidPair{"ThreeByteFirst", "\xE0\xA0\x80", u"\u0800"},
        ValidPair{"BelowSurrogates", "\xED\x9F\xBF", u"\uD7FF"},
        ValidPair{"AboveSurrogates", "\xEE\x80\x80", u"\uE000"}, ValidPair{"ThreeByteLast", "\xEF\xBF\xBF", u"\uFFFF"},
        ValidPair{"FourByteFirst", "\xF0\x90\x80\x80", u"\U00010000"},
        ValidPair{"FourByteLast", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        ValidPair{"SurrogatePair", "\xF0\x9F\x98\x80", std::u16string{char16_t(0xD83D), char16_t(0xDE00)}},
        ValidPair{"EmbeddedNul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        ValidPair{"Mixed", kMixed, kMixedWide},
        ValidPair{"MixedAfterLongAsciiRun", "0123456789abcdefghij" + kMixed, u"0123456789abcdefghij" + kMixedWide}),
    CaseName{});

struct MalformedNarrow {
    const char* name;
    std::string bytes;
};

class MalformedUtf8 : public ::testing::TestWithParam<MalformedNarrow> {};

// Malformed input must fail in both modes: with flags 0 on a size query, and with
// MB_ERR_INVALID_CHARS on a real write. Neither may put a replacement character in place of the
// bad bytes.
TEST_P(MalformedUtf8, FailsWithoutWritingOrReplacing) {
    const std::string& bytes = GetParam().bytes;
    // Cleared first, so that an error left by an earlier call cannot pass for the one expected
    // here.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);

    // 64 units are more than the longest row needs, so a failure cannot come from a lack of room.
    std::u16string out(64, kWideSentinel);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                  out.data(), static_cast<int>(out.size())),
              0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    // The whole buffer is compared, which also forbids writing the valid part before the fault,
    // such as "Toronto, " in the last row.
    EXPECT_EQ(out, std::u16string(64, kWideSentinel));
}

// The overlong rows hold values that fit a shorter form: E0 9F BF would be 0x7FF, which takes two
// bytes, and F0 8F BF BF would be 0xFFFF, which takes three. ED A0 80 and ED BF BF would be the
// surrogates 0xD800 and 0xDFFF, and F4 90 80 80 would be 0x110000, one past the last code point.
// The literals ending in "A" are split in two because A is a hexadecimal digit and would otherwise
// be read as part of the escape before it.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedUtf8,
    ::testing::Values(MalformedNarrow{"StrayContinuation", "\x80"}, MalformedNarrow{"StrayLastContinuation", "ab\xBF"},
                      MalformedNarrow{"TruncatedTwoByte", "\xC3"}, MalformedNarrow{"TruncatedThreeByte", "\xE2\x82"},
                      MalformedNarrow{"TruncatedFourByte", "\xF0\x9F\x98"},
                      MalformedNarrow{"LeadFollowedByAscii",
                                      "\xC3"
                                      "A"},
                      MalformedNarrow{"ThreeByteMissingLast",
                                      "\xE2\x82"
                                      "A"},
                      MalformedNarrow{"OverlongNul", "\xC0\x80"}, MalformedNarrow{"OverlongTwoByte", "\xC1\xBF"},
                      MalformedNarrow{"OverlongThreeByte", "\xE0\x9F\xBF"},
                      MalformedNarrow{"OverlongFourByte", "\xF0\x8F\xBF\xBF"},
                      MalformedNarrow{"EncodedHighSurrogate", "\xED\xA0\x80"},
                      MalformedNarrow{"EncodedLowSurrogate", "\xED\xBF\xBF"},
                      MalformedNarrow{"AboveMaximum", "\xF4\x90\x80\x80"},
                      MalformedNarrow{"LeadF5", "\xF5\x80\x80\x80"}, MalformedNarrow{"ByteFE", "\xFE"},
                      MalformedNarrow{"ByteFF", "\xFF"}, MalformedNarrow{"InsideAnAsciiRun", "abcdefgh\x80ijklmnop"},
                      MalformedNarrow{"AfterValidText", "Toronto, \xC3\xA9\xC3"}),
    CaseName{});

struct MalformedWide {
    const char* name;
    std::u16string units;
};

class MalformedUtf16 : public ::testing::TestWithParam<MalformedWide> {};

// Offers "?" as a replacement and passes flags 0, the most lenient call there is, and still
// expects a failure with nothing written.
TEST_P(MalformedUtf16, FailsWithoutWritingOrReplacing) {
    const std::u16string& units = GetParam().units;
    std::string out(64, kSentinel);
    // 7 is neither TRUE nor FALSE, so a write of either value on the failing path would show.
    BOOL fUsedDefault = 7;
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, units.data(), static_cast<int>(units.size()), out.data(),
                                  static_cast<int>(out.size()), "?", &fUsedDefault),
              0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(out, std::string(64, kSentinel));
    EXPECT_EQ(fUsedDefault, 7);
}

// In HighThenHigh the last two units form a valid pair, so the fault is the first unit alone; a
// converter that skips ahead to the pair would miss it. 0xDBFF and 0xDFFF are the last high and
// the last low surrogate, placed after or inside ASCII so that the fault is met in the middle of a
// run.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedUtf16,
    ::testing::Values(MalformedWide{"LoneHigh", {char16_t(0xD800)}}, MalformedWide{"LoneLow", {char16_t(0xDC00)}},
                      MalformedWide{"HighThenAscii", {char16_t(0xD83D), u'A'}},
                      MalformedWide{"HighThenHigh", {char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}},
                      MalformedWide{"LowThenHigh", {char16_t(0xDE00), char16_t(0xD83D)}},
                      MalformedWide{"HighAtEndOfAsciiRun", std::u16string(u"abcdefgh") + char16_t(0xDBFF)},
                      MalformedWide{"LowInsideAsciiRun", std::u16string(u"abcd") + char16_t(0xDFFF) + u"efgh"}),
    CaseName{});

// A length of -1 means the input ends at its NUL, and the NUL is converted and counted: "Age"
// gives 4 units, and the euro sign gives three bytes and one more.
TEST(TextConversion, MinusOneLengthIncludesTheNul) {
    std::u16string wide(8, kWideSentinel);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "Age", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "Age", -1, wide.data(), 8), 4);
    // The explicit length of 8 keeps the NUL and the four sentinels after it in the expected text,
    // which shows that the write stopped at the terminator.
    EXPECT_EQ(wide, std::u16string(u"Age\0####", 8));

    std::string narrow(8, kSentinel);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20AC", -1, nullptr, 0, nullptr, nullptr), 4);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20AC", -1, narrow.data(), 8, nullptr, nullptr), 4);
    EXPECT_EQ(narrow, std::string("\xE2\x82\xAC\0####", 8));
}

// A buffer one short must fail without a partial result. U+1F600 is two units in and four bytes
// out, so 3 bytes are too few and 4 are enough; with an explicit input length no terminator is
// added, so no fifth byte is needed.
TEST(TextConversion, ASmallBufferFailsUntouchedAndAnExactOneFits) {
    std::u16string wide(2, kWideSentinel);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, wide.data(), 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(wide, u"##");

    std::string narrow(3, kSentinel);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\U0001F600", 2, narrow.data(), 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(narrow, "###");

    std::string exact(4, kSentinel);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\U0001F600", 2, exact.data(), 4, nullptr, nullptr), 4);
    EXPECT_EQ(exact, "\xF0\x9F\x98\x80");
}

// The flag starts at 1, so the test passes only if a successful call writes 0 to it.
TEST(TextConversion, UsedDefaultCharIsClearedOnSuccess) {
    std::string narrow(2, kSentinel);
    BOOL fUsedDefault = 1;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"22", 2, narrow.data(), 2, "?", &fUsedDefault), 2);
    EXPECT_EQ(fUsedDefault, 0);
}

// The other valid conversions here name CP_ACP; this one shows that CP_UTF8 is accepted as well
// and reads the same encoding. One unit of room is exactly enough for U+00E9.
TEST(TextConversion, Utf8CodePageIsTheAnsiCodePage) {
    char16_t wch = 0;
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9", 2, &wch, 1), 1);
    EXPECT_EQ(wch, u'\u00E9');
}

// One row describes a call in both directions: the null and length fields apply to the input and
// output of either function, and both must give the same error.
struct BadCall {
    const char* name;
    UINT codePage;
    DWORD dwFlags;
    bool fNullInput;
    int cInput;
    bool fNullOutput;
    int cOutput;
    DWORD dwExpectedError;
};

class BadConversionCall : public ::testing::TestWithParam<BadCall> {};

TEST_P(BadConversionCall, FailsWithTheNamedError) {
    const BadCall& call = GetParam();
    // The buffers hold 4 units, as many as the rows with a positive cOutput claim, and "abc" needs
    // 3. Size is therefore never the reason for a failure.
    char16_t wide[4] = {};
    char narrow[4] = {};
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MultiByteToWideChar(call.codePage, call.dwFlags, call.fNullInput ? nullptr : "abc", call.cInput,
                                  call.fNullOutput ? nullptr : wide, call.cOutput),
              0);
    EXPECT_EQ(GetLastError(), call.dwExpectedError);
    // The strict flag has a different value in each direction and is translated; other flags pass
    // through unchanged, so the row with 0x1 tests both functions.
    const DWORD dwWideFlags = call.dwFlags == MB_ERR_INVALID_CHARS ? WC_ERR_INVALID_CHARS : call.dwFlags;
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WideCharToMultiByte(call.codePage, dwWideFlags, call.fNullInput ? nullptr : u"abc", call.cInput,
                                  call.fNullOutput ? nullptr : narrow, call.cOutput, nullptr, nullptr),
              0);
    EXPECT_EQ(GetLastError(), call.dwExpectedError);
}

// Each row breaks one rule and keeps the others, so the error can be traced to that rule. -2 is
// refused although -1 is valid, and a null output is refused when it comes with a size, while null
// with size 0 is the length query used above.
INSTANTIATE_TEST_SUITE_P(
    Table, BadConversionCall,
    ::testing::Values(BadCall{"OtherCodePage", 1252, 0, false, 3, false, 4, ERROR_INVALID_PARAMETER},
                      BadCall{"UnknownFlag", CP_ACP, 0x1, false, 3, false, 4, ERROR_INVALID_FLAGS},
                      BadCall{"NullInput", CP_ACP, 0, true, 3, false, 4, ERROR_INVALID_PARAMETER},
                      BadCall{"ZeroLengthInput", CP_ACP, 0, false, 0, false, 4, ERROR_INVALID_PARAMETER},
                      BadCall{"LengthBelowMinusOne", CP_ACP, 0, false, -2, false, 4, ERROR_INVALID_PARAMETER},
                      BadCall{"NegativeOutputSize", CP_ACP, 0, false, 3, false, -1, ERROR_INVALID_PARAMETER},
                      BadCall{"NullOutputWithSize", CP_ACP, 0, false, 3, true, 4, ERROR_INVALID_PARAMETER}),
    CaseName{});

// iconv's documented failure value.
const iconv_t kIconvFailed = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)

// The C library's iconv is the independent reference: every scalar value, encoded
// by it, must convert to exactly what it produces, and back.
class IconvReference {
public:
    // iconv_open takes the target encoding first. Naming the byte order in UTF-16LE keeps a byte
    // order mark out of the output, which would otherwise stand before the expected text.
    IconvReference() : m_cd(iconv_open("UTF-16LE", "UTF-8")) {}
    // The object owns its descriptor; a copy would close it a second time.
    IconvReference(const IconvReference&) = delete;
    IconvReference(IconvReference&&) = delete;
    IconvReference& operator=(const IconvReference&) = delete;
    IconvReference& operator=(IconvReference&&) = delete;
    ~IconvReference() {
        if (m_cd != kIconvFailed) {
            iconv_close(m_cd);
        }
    }
    bool Usable() const { return m_cd != kIconvFailed; }

    // Call it only when Usable() is true. The text is taken by value because iconv wants a pointer
    // to non-const input.
    std::u16string ToUtf16(std::string narrow) {
        // Two output bytes for each input byte are enough: sequences of one to three bytes give
        // one unit, and four bytes give two units.
        std::vector<char> out(narrow.size() * 2 + 4);
        char* pIn = narrow.data();
        std::size_t cbIn = narrow.size();
        char* pOut = out.data();
        std::size_t cbOut = out.size();
        // A call with null pointers puts the descriptor back in its initial state, so nothing
        // carries over from the text before.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(iconv(m_cd, &pIn, &cbIn, &pOut, &cbOut), static_cast<std::size_t>(-1));
        std::u16string wide;
        // iconv has moved pOut to the end of what it wrote, so the loop reads whole pairs up to
        // there.
        for (const char* p = out.data(); p + 1 < pOut; p += 2) {
            // Low byte first: AC 20 becomes 0x20AC. The casts to unsigned char keep bytes of 0x80
            // and above from being sign-extended.
            wide.push_back(
                static_cast<char16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8)));
        }
        return wide;
    }

private:
    iconv_t m_cd;
};

// Encodes by hand so that the input owes nothing to the layer under test. It does not check its
// argument: the caller must leave out surrogates and values past 0x10FFFF. U+20AC takes the third
// branch: 0x20AC >> 12 is 2 and gives E2, the middle six bits 0x02 give 82, and the low six bits
// 0x2C give AC.
std::string EncodeUtf8(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

TEST(TextConversion, EveryScalarValueAgreesWithIconvBothWays) {
    IconvReference reference;
    ASSERT_TRUE(reference.Usable());
    // Batches keep the check fast while still crossing the ASCII fast path.
    constexpr char32_t kBatch = 4096;
    for (char32_t first = 0; first <= 0x10FFFF; first += kBatch) {
        std::string narrow;
        for (char32_t cp = first; cp < first + kBatch && cp <= 0x10FFFF; ++cp) {
            // Surrogates are not scalar values and have no valid UTF-8 form. The batch from U+D000
            // therefore keeps just U+D000 to U+D7FF.
            if (cp < 0xD800 || cp > 0xDFFF) {
                narrow += EncodeUtf8(cp);
            }
        }
        if (narrow.empty()) {
            continue;
        }
        const std::u16string expected = reference.ToUtf16(narrow);
        ASSERT_EQ(ToWide(narrow), expected) << "batch from U+" << std::hex << static_cast<unsigned>(first);
        // Starts from iconv's text rather than from ToWide's result, so each direction is judged
        // on its own.
        ASSERT_EQ(ToNarrow(expected), narrow) << "batch from U+" << std::hex << static_cast<unsigned>(first);
    }
}

// Compares acceptance alone, over 128 first bytes times 256 second bytes. First bytes below 0x80
// are left out, as they are complete characters by themselves.
TEST(TextConversion, EveryTwoByteSequenceIsJudgedAsIconvJudgesIt) {
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    ASSERT_NE(cd, kIconvFailed);
    for (unsigned b0 = 0x80; b0 <= 0xFF; ++b0) {
        for (unsigned b1 = 0; b1 <= 0xFF; ++b1) {
            std::string bytes{static_cast<char>(b0), static_cast<char>(b1)};
            // Two input bytes give at most two units, so 8 bytes always suffice and a refusal by
            // iconv is a judgement of the input.
            char out[8];
            char* pIn = bytes.data();
            std::size_t cbIn = 2;
            char* pOut = out;
            std::size_t cbOut = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // iconv also returns -1 for a sequence that is cut off, so E2 82 counts as refused, as
            // the layer must refuse it too.
            const bool fIconvAccepts = iconv(cd, &pIn, &cbIn, &pOut, &cbOut) != static_cast<std::size_t>(-1);
            const bool fLayerAccepts = MultiByteToWideChar(CP_ACP, 0, bytes.data(), 2, nullptr, 0) != 0;
            ASSERT_EQ(fLayerAccepts, fIconvAccepts) << std::hex << b0 << " " << b1;
        }
    }
    iconv_close(cd);
}

}  // namespace
