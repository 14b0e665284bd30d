// SPDX-License-Identifier: MIT
// VarBstrCmp, VarBstrCat, BstrFromVector and VectorFromBstr: tables of
// cases, the flags refused, strings of odd byte lengths, lengths too long
// for a string, and the case folding checked against Unicode's data file.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "automation/testing.h"
#include "layer_fixtures.h"
#include "table_cases.h"

namespace {

using automation::testing::FailAllocation;
using automation::testing::FailurePending;
using automation::testing::Live;
using testsupport::BstrPtr;
using testsupport::CaseName;
using testsupport::PrintTo;
using testsupport::SafeArrayPtr;

// May be absent: ReadFolding then gives nullopt, the random test checks only the exact order, and
// the test of the data file is skipped.
constexpr const char* kCaseFoldingData = "/usr/share/unicode/CaseFolding.txt";

// A string of the text, or a null string.
BstrPtr MakeOptional(const std::optional<std::u16string>& text) {
    // Null and empty stay apart here: nullopt gives a null BSTR, while u"" goes through MakeBstr
    // and must give a real string of no units.
    return text ? testsupport::MakeBstr(*text) : BstrPtr();
}

// The length is counted in bytes and passed explicitly, so a NUL byte is kept and an odd length is
// possible: "abc" becomes a string of 3 bytes, one unit and a half.
BstrPtr MakeBytes(const std::string& bytes) {
    return BstrPtr(SysAllocStringByteLen(bytes.data(), static_cast<UINT>(bytes.size())));
}

// Goes by the length prefix, not by a terminator, so embedded NULs and an odd last byte are
// included. A null BSTR has length 0 and gives an empty string, which lets the concatenation test
// add up null sides.
std::string BytesOf(BSTR bstr) { return {reinterpret_cast<const char*>(bstr), SysStringByteLen(bstr)}; }

// What the same comparison must give once its sides are swapped. VARCMP_EQ and error statuses do
// not depend on the order, so they pass through unchanged.
HRESULT Reversed(HRESULT hr) {
    if (hr == VARCMP_LT) {
        return VARCMP_GT;
    }
    return hr == VARCMP_GT ? VARCMP_LT : hr;
}

// Lets a failed expectation print a name instead of a number. Every other status shares one text,
// so results compared through it must be expected to be one of the three orders; tests of error
// codes compare the HRESULT itself.
const char* NameOf(HRESULT hr) {
    switch (hr) {
        case VARCMP_LT:
            return "VARCMP_LT";
        case VARCMP_EQ:
            return "VARCMP_EQ";
        case VARCMP_GT:
            return "VARCMP_GT";
        default:
            return "a status";
    }
}

// The LCIDs a ported program passes; the layer has one locale for them all.
constexpr std::array<LCID, 6> kLocales = {
    0, LOCALE_INVARIANT, LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT, 0x0409 /* en-US */, 0x041F /* tr-TR */};

// Compares both ways round in every locale, and gives the one result.
HRESULT CompareEveryWay(BSTR bstrLeft, BSTR bstrRight, ULONG dwFlags) {
    const HRESULT hr = VarBstrCmp(bstrLeft, bstrRight, LOCALE_INVARIANT, dwFlags);
    for (const LCID lcid : kLocales) {
        EXPECT_EQ(VarBstrCmp(bstrLeft, bstrRight, lcid, dwFlags), hr) << "LCID " << lcid;
        // Swapping the sides must turn VARCMP_LT into VARCMP_GT and leave equality alone. This
        // catches a comparison that treats its left and right strings differently, for instance in
        // their lengths.
        EXPECT_EQ(VarBstrCmp(bstrRight, bstrLeft, lcid, dwFlags), Reversed(hr)) << "reversed, LCID " << lcid;
    }
    return hr;
}

// ---------------------------------------------------------------------------
// VarBstrCmp over a table
// ---------------------------------------------------------------------------

struct Comparison {
    const char* name;
    std::optional<std::u16string> left;  // nullopt: a null string
    std::optional<std::u16string> right;
    // The order of left against right by code point, not by UTF-16 unit; the two differ when a
    // surrogate pair meets a unit from U+E000 to U+FFFF.
    HRESULT exact;     // without flags
    // The order after both sides are folded, which may be the reverse of the exact one and not
    // merely equal to it.
    HRESULT ignoring;  // with NORM_IGNORECASE
};

class Comparisons : public ::testing::TestWithParam<Comparison> {};

TEST_P(Comparisons, OrderByCodePointAndBySimpleFolding) {
    const Comparison& c = GetParam();
    const BstrPtr left = MakeOptional(c.left);
    const BstrPtr right = MakeOptional(c.right);
    // VarBstrCmp is expected to treat null and empty alike, so its result could not reveal a
    // helper that mixed them up. These two checks make sure that each side really is the kind the
    // row names.
    ASSERT_EQ(left == nullptr, !c.left.has_value());
    ASSERT_EQ(right == nullptr, !c.right.has_value());
    EXPECT_STREQ(NameOf(CompareEveryWay(left.get(), right.get(), 0)), NameOf(c.exact));
    EXPECT_STREQ(NameOf(CompareEveryWay(left.get(), right.get(), NORM_IGNORECASE)), NameOf(c.ignoring));
}

// In UTF-16 this is D801 DC00 and its small letter is D801 DC28. Only the low halves differ, and a
// surrogate has no folding of its own, so the pair must be decoded before it is folded.
const std::u16string kDeseretLongI = u"\U00010400";  // DESERET CAPITAL LETTER LONG I
const std::u16string kDeseretSmallI = u"\U00010428";

// Some rows fix the direction of folding. "_" (5F) is above "A" (41), but "A" folds to 61 and the
// order turns round; "Z" (5A) is below "a" (61), but folds to 7A and ends above it. Folding to
// capitals would fail the first of these. For pairs, the unit D800 is less than FFFF while the
// code point 10000 is greater, so the row past sixteen units fails if units are compared as they
// stand.
INSTANTIATE_TEST_SUITE_P(
    Table, Comparisons,
    ::testing::Values(
        Comparison{"Equal", u"Toronto", u"Toronto", VARCMP_EQ, VARCMP_EQ},
        Comparison{"Less", u"Toronta", u"Toronto", VARCMP_LT, VARCMP_LT},
        Comparison{"Greater", u"Toronto", u"Toronta", VARCMP_GT, VARCMP_GT},
        Comparison{"FirstUnit", u"b", u"abc", VARCMP_GT, VARCMP_GT},
        Comparison{"Prefix", u"Toronto", u"Toronto, Canada", VARCMP_LT, VARCMP_LT},
        Comparison{"LongEqual", u"Occupational therapist from Toronto, Canada, aged 22",
                   u"Occupational therapist from Toronto, Canada, aged 22", VARCMP_EQ, VARCMP_EQ},
        Comparison{"LongDifferingLate", u"Occupational therapist from Toronto, Canada, aged 22",
                   u"Occupational therapist from Toronto, Canada, aged 23", VARCMP_LT, VARCMP_LT},
        Comparison{"EmbeddedNul", std::u16string(u"a\0b", 3), std::u16string(u"a\0c", 3), VARCMP_LT, VARCMP_LT},
        Comparison{"EmbeddedNulIsText", std::u16string(u"a\0", 2), u"a", VARCMP_GT, VARCMP_GT},
        Comparison{"NulAfterSameText", std::u16string(u"a\0b", 3), u"a", VARCMP_GT, VARCMP_GT},
        Comparison{"NulUnitAgainstEmpty", std::u16string(u"\0", 1), u"", VARCMP_GT, VARCMP_GT},
        Comparison{"NullAndEmpty", std::nullopt, u"", VARCMP_EQ, VARCMP_EQ},
        Comparison{"NullAndNull", std::nullopt, std::nullopt, VARCMP_EQ, VARCMP_EQ},
        Comparison{"NullAndText", std::nullopt, u"a", VARCMP_LT, VARCMP_LT},
        Comparison{"EmptyAndEmpty", u"", u"", VARCMP_EQ, VARCMP_EQ},
        // U+FFFF is one unit above every surrogate, U+10000 a pair of them.
        Comparison{"LastOfTheBmpBeforeTheFirstPair", u"\uFFFF", u"\U00010000", VARCMP_LT, VARCMP_LT},
        Comparison{"PrivateUseBeforeAPair", u"x\uE000", u"x\U00010000", VARCMP_LT, VARCMP_LT},
        Comparison{"PairsInOrder", u"\U00010000", u"\U0010FFFF", VARCMP_LT, VARCMP_LT},
        Comparison{"LowHalvesDiffer", u"\U0001F600", u"\U0001F601", VARCMP_LT, VARCMP_LT},
        Comparison{"PairAfterSameHighSurrogateAlone", u"x\xD83Dy", u"x\U0001F600", VARCMP_LT, VARCMP_LT},
        Comparison{"LoneSurrogateByItsValue", u"\xD800", u"\uE000", VARCMP_LT, VARCMP_LT},
        Comparison{"LoneLowSurrogateBelowFFFF", u"\xDC00", u"\uFFFF", VARCMP_LT, VARCMP_LT},
        Comparison{"LoneHighBeforeItsPair", u"\xD800", u"\U00010000", VARCMP_LT, VARCMP_LT},
        Comparison{"PairsPastSixteenUnits", u"0123456789abcdef\U00010000", u"0123456789abcdef\uFFFF", VARCMP_GT,
                   VARCMP_GT},
        // Folding, ASCII: the order is of the folded code points.
        Comparison{"AsciiCase", u"TORONTO", u"toronto", VARCMP_LT, VARCMP_EQ},
        Comparison{"AsciiCaseLong", u"OCCUPATIONAL THERAPIST FROM TORONTO", u"occupational therapist from toronto",
                   VARCMP_LT, VARCMP_EQ},
        Comparison{"UnderscoreAndCapital", u"_", u"A", VARCMP_GT, VARCMP_LT},
        Comparison{"BracketAndSmall", u"[", u"a", VARCMP_LT, VARCMP_LT},
        Comparison{"AtAndBacktick", u"@", u"`", VARCMP_LT, VARCMP_LT},
        Comparison{"CapitalZAndSmallA", u"Z", u"a", VARCMP_LT, VARCMP_GT},
        // Latin-1.
        Comparison{"Latin1Letters", u"\u00C0\u00C9\u00CE\u00D5\u00DC\u00DE", u"\u00E0\u00E9\u00EE\u00F5\u00FC\u00FE",
                   VARCMP_LT, VARCMP_EQ},
        Comparison{"TimesAndDivideDoNotFold", u"\u00D7", u"\u00F7", VARCMP_LT, VARCMP_LT},
        Comparison{"MicroSignAndMu", u"\u00B5", u"\u03BC", VARCMP_LT, VARCMP_EQ},
        Comparison{"YDiaeresis", u"\u0178", u"\u00FF", VARCMP_GT, VARCMP_EQ},
        Comparison{"SharpSIsNotSs", u"\u00DF", u"ss", VARCMP_GT, VARCMP_GT},
        Comparison{"CapitalSharpS", u"\u1E9E", u"\u00DF", VARCMP_GT, VARCMP_EQ},
        Comparison{"MixedLongText", u"R\u00C9SUM\u00C9 OF AN OCCUPATIONAL THERAPIST, \u0394\u0395\u039B\u03A4\u0391",
                   u"r\u00E9sum\u00E9 of an occupational therapist, \u03B4\u03B5\u03BB\u03C4\u03B1", VARCMP_LT,
                   VARCMP_EQ},
        // Greek: simple folding takes the final sigma to sigma.
        Comparison{"FinalSigma", u"\u03C2", u"\u03C3", VARCMP_LT, VARCMP_EQ},
        Comparison{"CapitalSigma", u"\u03A3", u"\u03C2", VARCMP_LT, VARCMP_EQ},
        Comparison{"GreekWord", u"\u039F\u0394\u039F\u03A3", u"\u03BF\u03B4\u03BF\u03C2", VARCMP_LT, VARCMP_EQ},
        // Cherokee: the small letters fold to the capitals.
        Comparison{"CherokeeA", u"\u13A0", u"\uAB70", VARCMP_LT, VARCMP_EQ},
        Comparison{"CherokeeYe", u"\u13F8", u"\u13F0", VARCMP_GT, VARCMP_EQ},
        Comparison{"CherokeeAfterAscii", u"Z\uAB70", u"z\u13A0", VARCMP_LT, VARCMP_EQ},
        // Deseret, past the BMP.
        Comparison{"Deseret", kDeseretLongI, kDeseretSmallI, VARCMP_LT, VARCMP_EQ},
        Comparison{"DeseretAfterText", u"Long I: " + kDeseretLongI, u"long i: " + kDeseretSmallI, VARCMP_LT, VARCMP_EQ},
        Comparison{"DeseretAndNext", kDeseretSmallI, u"\U00010429", VARCMP_LT, VARCMP_LT},
        // Signs that fold to letters.
        Comparison{"KelvinSignAndSmallK", u"\u212A", u"k", VARCMP_GT, VARCMP_EQ},
        Comparison{"KelvinSignAndCapitalK", u"\u212A", u"K", VARCMP_GT, VARCMP_EQ},
        Comparison{"OhmSignAndOmega", u"\u2126", u"\u03C9", VARCMP_GT, VARCMP_EQ},
        Comparison{"AngstromSign", u"\u212B", u"\u00E5", VARCMP_GT, VARCMP_EQ},
        // U+0130 has foldings of status F and T only, so it folds to itself.
        Comparison{"CapitalIWithDotIsNotI", u"\u0130", u"i", VARCMP_GT, VARCMP_GT},
        Comparison{"CapitalIWithDotIsNotCapitalI", u"\u0130", u"I", VARCMP_GT, VARCMP_GT},
        Comparison{"CapitalIWithDotItself", u"\u0130", u"\u0130", VARCMP_EQ, VARCMP_EQ},
        Comparison{"DotlessIIsNotI", u"\u0131", u"I", VARCMP_GT, VARCMP_GT}),
    CaseName{});

// ---------------------------------------------------------------------------
// Flags
// ---------------------------------------------------------------------------

constexpr ULONG kWithoutEffect[] = {NORM_IGNORENONSPACE, NORM_IGNORESYMBOLS, NORM_IGNOREKANATYPE,
                                    NORM_IGNOREWIDTH,    NORM_IGNOREKASHIDA, SORT_STRINGSORT};

// Tries each of the 32 bits alone, so a bit outside the known set cannot slip through unnoticed.
TEST(VarBstrCmp, RefusesEveryFlagItDoesNotKnow) {
    ULONG known = NORM_IGNORECASE;
    for (const ULONG flag : kWithoutEffect) {
        known |= flag;
    }
    const BstrPtr left = testsupport::MakeBstr(u"a");
    const BstrPtr right = testsupport::MakeBstr(u"A");
    for (int bit = 0; bit < 32; ++bit) {
        const ULONG flag = 1U << static_cast<unsigned>(bit);
        SCOPED_TRACE(testsupport::StepName("bit", static_cast<std::uint64_t>(bit)));
        const HRESULT hr = VarBstrCmp(left.get(), right.get(), LOCALE_INVARIANT, flag);
        if ((known & flag) != 0) {
            // Either order is accepted because only the acceptance of the flag matters here: "a"
            // (61) against "A" (41) is greater without folding and equal with NORM_IGNORECASE.
            // That the other flags change nothing is left to the next test.
            EXPECT_TRUE(hr == VARCMP_GT || hr == VARCMP_EQ) << hr;
        } else {
            EXPECT_EQ(hr, E_INVALIDARG);
            // A known flag beside the unknown one must not rescue the call.
            EXPECT_EQ(VarBstrCmp(left.get(), right.get(), LOCALE_INVARIANT, flag | NORM_IGNORECASE), E_INVALIDARG);
            // Two null strings would otherwise be equal, so this status shows that the flags are
            // checked before the shortcut for null or empty sides.
            EXPECT_EQ(VarBstrCmp(nullptr, nullptr, LOCALE_INVARIANT, flag), E_INVALIDARG) << "before any text";
        }
    }
    // All the known flags together are accepted, and NORM_IGNORECASE still works among them: "a"
    // and "A" come out equal.
    EXPECT_EQ(VarBstrCmp(left.get(), right.get(), 0, known), VARCMP_EQ);
    EXPECT_EQ(VarBstrCmp(left.get(), right.get(), 0, ~0U), E_INVALIDARG);
}

// Each result is compared with that of the same call without the flag, not with a fixed order, so
// the test states only that the flag makes no difference.
TEST(VarBstrCmp, FlagsWithoutEffectChangeNoResult) {
    // What each would ignore elsewhere: a nonspacing mark, a symbol, kana
    // type, width, a kashida, a hyphen.
    const std::vector<std::pair<std::u16string, std::u16string>> pairs = {
        {u"e\u0301", u"e"},           {u"a-b", u"ab"},     {u"\u30A2", u"\u3042"},  {u"\uFF21", u"A"},
        {u"\u0628\u0640", u"\u0628"}, {u"co-op", u"coop"}, {u"Toronto", u"toronto"}};
    for (const auto& [textLeft, textRight] : pairs) {
        const BstrPtr left = testsupport::MakeBstr(textLeft);
        const BstrPtr right = testsupport::MakeBstr(textRight);
        for (const ULONG flag : kWithoutEffect) {
            EXPECT_EQ(VarBstrCmp(left.get(), right.get(), 0, flag), VarBstrCmp(left.get(), right.get(), 0, 0));
            // Repeated with folding on, since a flag could be harmless alone and still disturb the
            // folding path. The pair "Toronto" and "toronto" is the one here that folding makes
            // equal.
            EXPECT_EQ(VarBstrCmp(left.get(), right.get(), 0, flag | NORM_IGNORECASE),
                      VarBstrCmp(left.get(), right.get(), 0, NORM_IGNORECASE));
        }
    }
}

// ---------------------------------------------------------------------------
// Odd byte lengths: compared as bytes
// ---------------------------------------------------------------------------

struct ByteComparison {
    const char* name;
    // Functions rather than strings: a row in the table owns no allocation, and each test run
    // makes its own strings and frees them. Lambdas without captures convert to this pointer type.
    BstrPtr (*left)();
    BstrPtr (*right)();
    // One result serves both flags because bytes are not text and have no case to fold.
    HRESULT expected;  // with and without NORM_IGNORECASE
};

class ByteComparisons : public ::testing::TestWithParam<ByteComparison> {};

// One side of odd length is enough to have both compared as bytes. Every row has at least one such
// side, some with an even or null string opposite.
TEST_P(ByteComparisons, AreByteByByteInMemoryOrder) {
    const ByteComparison& c = GetParam();
    const BstrPtr left = c.left();
    const BstrPtr right = c.right();
    EXPECT_STREQ(NameOf(CompareEveryWay(left.get(), right.get(), 0)), NameOf(c.expected));
    EXPECT_STREQ(NameOf(CompareEveryWay(left.get(), right.get(), NORM_IGNORECASE)), NameOf(c.expected));
}

// Bytes are unsigned: FF is 255 and above 01, where a signed char would make it -1 and below. When
// one side is a prefix of the other the longer is greater, even if the extra byte is NUL: 61 62 00
// is above 61 62.
INSTANTIATE_TEST_SUITE_P(
    Table, ByteComparisons,
    ::testing::Values(
        ByteComparison{"Equal", [] { return MakeBytes("abc"); }, [] { return MakeBytes("abc"); }, VARCMP_EQ},
        ByteComparison{"Less", [] { return MakeBytes("abc"); }, [] { return MakeBytes("abd"); }, VARCMP_LT},
        ByteComparison{"OddAfterItsEvenPrefix", [] { return MakeBytes("abc"); }, [] { return MakeBytes("ab"); },
                       VARCMP_GT},
        ByteComparison{"TrailingNulByte", [] { return MakeBytes(std::string("ab\0", 3)); },
                       [] { return MakeBytes("ab"); }, VARCMP_GT},
        ByteComparison{"CaseIsNotIgnored", [] { return MakeBytes("A"); }, [] { return MakeBytes("a"); }, VARCMP_LT},
        ByteComparison{"HighBytesAreUnsigned", [] { return MakeBytes("\xFF"); }, [] { return MakeBytes("\x01"); },
                       VARCMP_GT},
        // The text U+0100 is the bytes 00 01 here: less than the byte 01,
        // though as text it is greater than U+0001.
        ByteComparison{"TextAgainstBytesInMemoryOrder", [] { return testsupport::MakeBstr(u"\u0100"); },
                       [] { return MakeBytes("\x01"); }, VARCMP_LT},
        ByteComparison{"NullAgainstOneByte", [] { return BstrPtr(); }, [] { return MakeBytes("x"); }, VARCMP_LT},
        ByteComparison{"NulByteAgainstEmpty", [] { return MakeBytes(std::string(1, '\0')); },
                       [] { return MakeBytes(""); }, VARCMP_GT}),
    CaseName{});

// ---------------------------------------------------------------------------
// Against a plain model: random texts of code points that fold and do not
// ---------------------------------------------------------------------------

using Folding = std::map<char32_t, char32_t>;

// The statuses C and S of the data file; nullopt when it is absent.
std::optional<Folding> ReadFolding(std::map<char32_t, std::vector<char32_t>>* pOther = nullptr) {
    // Without pOther the other statuses are dropped; with it, their whole target lists are
    // gathered there. The absent file gives nullopt and not an empty map, so a caller can tell "no
    // data" from "nothing folds".
    std::ifstream data(kCaseFoldingData);
    if (!data) {
        return std::nullopt;
    }
    Folding folding;
    std::string line;
    while (std::getline(data, line)) {
        // Drops the trailing comment. On a line without '#', find gives npos and substr keeps the
        // whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string code;
        std::string status;
        std::string mapping;
        // Skips blank lines and those that were only a comment, which have no three fields left. A
        // data line such as "0041; C; 0061; # ..." splits into "0041", " C" and " 0061".
        if (!std::getline(fields, code, ';') || !std::getline(fields, status, ';') ||
            !std::getline(fields, mapping, ';')) {
            continue;
        }
        const auto cp = static_cast<char32_t>(std::stoul(code, nullptr, 16));
        std::istringstream targets(mapping);
        std::vector<char32_t> to;
        // A mapping may hold several code points separated by spaces: the full folding of U+00DF
        // is "0073 0073", which gives two entries. The stream skips the leading blank.
        for (std::string target; targets >> target;) {
            to.push_back(static_cast<char32_t>(std::stoul(target, nullptr, 16)));
        }
        // The field still begins with the space after the semicolon; left in place, " C" would
        // match neither status below and every mapping would count as another kind.
        status.erase(0, status.find_first_not_of(' '));
        // Common and simple mappings have a single target, so at(0) is the whole of it. In the
        // other map a code point listed under two statuses keeps the list of its later row, as an
        // assignment replaces the earlier one.
        if (status == "C" || status == "S") {
            folding[cp] = to.at(0);
        } else if (pOther != nullptr) {
            (*pOther)[cp] = to;
        }
    }
    return folding;
}

// Expects values up to 0x10FFFF. A value from D800 to DFFF goes out as one lone unit, and two such
// neighbours could read back as a pair, so callers that need one code point per element must not
// pass them.
std::u16string Encode(const std::u32string& text) {
    std::u16string out;
    for (const char32_t c : text) {
        if (c > 0xFFFF) {
            // For U+1F600 the offset is F600: its upper bits, 3D, give D83D, and its lower ten
            // bits, 200, give DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10U)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FFU)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// The strings are taken by value so that folding in place leaves the caller's texts alone. A null
// pFolding asks for the exact order.
HRESULT ModelOrder(std::u32string left, std::u32string right, const Folding* pFolding) {
    if (pFolding != nullptr) {
        // Pointers, because a braced list of the strings themselves would hold copies and the
        // folding would be lost.
        for (std::u32string* text : {&left, &right}) {
            for (char32_t& c : *text) {
                // A code point without a mapping stands for itself.
                const auto it = pFolding->find(c);
                c = it == pFolding->end() ? c : it->second;
            }
        }
    }
    if (left == right) {
        return VARCMP_EQ;
    }
    // std::u32string compares whole code points as unsigned numbers and puts a prefix first, which
    // is just the order expected of VarBstrCmp, without any handling of surrogates.
    return left < right ? VARCMP_LT : VARCMP_GT;
}

TEST(VarBstrCmp, AgreesWithAModelOnRandomTexts) {
    const std::optional<Folding> folding = ReadFolding();
    // Chosen for the edges: ASCII either side of the letters, letters that fold across blocks,
    // U+0130 and U+0131, the units around the surrogates, and code points past the BMP. It holds
    // no surrogates.
    std::vector<char32_t> alphabet = {u'a',   u'A',   u'z',   u'Z',    u'_',    u'@',    u'0',    0xB5,    0xC0,
                                      0xE0,   0xDF,   0x130,  0x131,   0x3A3,   0x3C2,   0x3C3,   0x13A0,  0xAB70,
                                      0x212A, 0xFFFF, 0xE000, 0x10000, 0x10400, 0x10428, 0x1F600, 0x10FFFF};
    // Adding both ends of each mapping makes most picks code points that take part in folding.
    // Without the data file only the fixed list is used.
    if (folding) {
        for (const auto& [from, to] : *folding) {
            alphabet.push_back(from);
            alphabet.push_back(to);
        }
    }
    // A fixed seed makes a failing round repeatable, provided the standard library and the data
    // file are the same: the distributions may differ between libraries, and the file changes the
    // size of the alphabet.
    std::mt19937 random(20261220);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<std::size_t> length(0, 40);
    // The range is shortened by the 0x800 surrogates, which are skipped below by a shift: D7FF
    // stays, D800 becomes E000, and the top value 10F7FF becomes 10FFFF.
    std::uniform_int_distribution<std::uint32_t> anyScalar(0, 0x10FFFF - 0x800);
    for (int round = 0; round < 20000; ++round) {
        std::u32string left;
        const std::size_t cch = length(random);
        for (std::size_t k = 0; k < cch; ++k) {
            char32_t c = round % 4 == 0 ? static_cast<char32_t>(anyScalar(random)) : alphabet[pick(random)];
            // The shift is only for rounds that draw from the whole range. Applied to a pick from
            // the alphabet it would move 10FFFF to 1107FF, which is no code point. Surrogates are
            // kept out because a high one followed by a low one would be encoded as a single pair,
            // while the model would still count two elements.
            c = c >= 0xD800 && round % 4 == 0 ? c + 0x800 : c;  // no surrogates: scalar values only
            left.push_back(c);
        }
        // The right text starts as a copy, since two independent random texts would nearly always
        // differ at their first code point and the later ones would go untested.
        std::u32string right = left;
        // Change, fold or cut the copy somewhere.
        if (!right.empty()) {
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, right.size() - 1)(random);
            // The kind of change goes by threes and the source of code points by fours, so within
            // twelve rounds each kind meets both sources.
            switch (round % 3) {
                case 0:
                    right[at] = alphabet[pick(random)];
                    break;
                case 1:
                    // The position is less than the size, so the copy becomes a strictly shorter
                    // prefix, possibly an empty one, and the left side must be greater.
                    right.resize(at);
                    break;
                default:
                    if (folding) {
                        for (char32_t& c : right) {
                            const auto it = folding->find(c);
                            // Folds about half of the code points that have a mapping. The two
                            // texts then usually differ exactly but must be equal with
                            // NORM_IGNORECASE, a case that random replacement would rarely
                            // produce.
                            c = it == folding->end() || random() % 2 == 0 ? c : it->second;
                        }
                    }
                    break;
            }
        }
        const BstrPtr bstrLeft = testsupport::MakeBstr(Encode(left));
        const BstrPtr bstrRight = testsupport::MakeBstr(Encode(right));
        // Stops at the first disagreement and prints the round, as thousands of later failures
        // would add little.
        ASSERT_EQ(VarBstrCmp(bstrLeft.get(), bstrRight.get(), 0, 0), ModelOrder(left, right, nullptr)) << round;
        if (folding) {
            ASSERT_EQ(VarBstrCmp(bstrLeft.get(), bstrRight.get(), 0, NORM_IGNORECASE),
                      ModelOrder(left, right, &*folding))
                << round;
        }
    }
}

// Puts one differing unit at each position of each length up to 70. A comparison that works in
// blocks of, say, 8, 16 or 32 units thus meets the difference at every place in a block, at the
// block edges and in the tail.
TEST(VarBstrCmp, FindsADifferenceAtEveryOffsetOfEveryLength) {
    for (std::size_t cch = 1; cch <= 70; ++cch) {
        const std::u16string text(cch, u'm');
        for (std::size_t at = 0; at < cch; ++at) {
            // Around 'm' (6D) these are one unit below, one above, its own capital, a lone high
            // surrogate and the largest unit. The last two check the high range, where a signed or
            // pairwise treatment would change the order.
            for (const char16_t unit : {u'a', u'z', u'M', char16_t{0xD800}, char16_t{0xFFFF}}) {
                std::u16string other = text;
                other[at] = unit;
                const BstrPtr left = testsupport::MakeBstr(text);
                const BstrPtr right = testsupport::MakeBstr(other);
                // The text is on the left, so a smaller unit on the right makes it greater: 'a'
                // (61) and 'M' (4D) give VARCMP_GT, the other three VARCMP_LT. The lone D800 keeps
                // its own value, since no low surrogate follows it.
                const HRESULT exact = unit < u'm' ? VARCMP_GT : VARCMP_LT;
                ASSERT_EQ(VarBstrCmp(left.get(), right.get(), 0, 0), exact) << cch << " " << at;
                // Only 'M' folds to the surrounding letter; the order for the other four stays as
                // it was.
                const HRESULT folded = unit == u'M' ? VARCMP_EQ : exact;
                ASSERT_EQ(VarBstrCmp(left.get(), right.get(), 0, NORM_IGNORECASE), folded) << cch << " " << at;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The table against the data file
// ---------------------------------------------------------------------------

TEST(CaseFolding, EveryCommonAndSimpleMappingMatches) {
    std::map<char32_t, std::vector<char32_t>> fullAndTurkic;
    const std::optional<Folding> folding = ReadFolding(&fullAndTurkic);
    if (!folding) {
        GTEST_SKIP() << kCaseFoldingData << " is absent (on Debian: apt-get install unicode-data)";
    }
    // Ties the test to one version of the data. A file with more or fewer mappings stops here with
    // a clear message, instead of failing later on some single code point.
    ASSERT_EQ(folding->size(), 1454U) << "Unicode 15.0.0 has 1,454 mappings of status C and S";
    for (const auto& [from, to] : *folding) {
        const BstrPtr left = testsupport::MakeBstr(Encode(std::u32string(1, from)));
        const BstrPtr right = testsupport::MakeBstr(Encode(std::u32string(1, to)));
        ASSERT_EQ(VarBstrCmp(left.get(), right.get(), 0, NORM_IGNORECASE), VARCMP_EQ)
            << std::hex << static_cast<std::uint32_t>(from);
        // The exact comparison must still differ; otherwise equality above could come from two
        // identical strings and prove nothing about folding.
        ASSERT_NE(VarBstrCmp(left.get(), right.get(), 0, 0), VARCMP_EQ) << std::hex << static_cast<std::uint32_t>(from);
    }
    // A code point with a full or Turkic folding alone folds to itself.
    int cAlone = 0;
    for (const auto& [from, to] : fullAndTurkic) {
        // A code point may have both kinds of folding, as U+1E9E has a simple one to U+00DF and a
        // full one to "ss". The simple one governs, so it belongs to the loop above.
        if (folding->count(from) != 0) {
            continue;
        }
        ++cAlone;
        const BstrPtr left = testsupport::MakeBstr(Encode(std::u32string(1, from)));
        // Compares with the first target alone, to catch an implementation that takes a full
        // folding and keeps only its beginning: U+00DF would then equal "s".
        const BstrPtr first = testsupport::MakeBstr(Encode(std::u32string(1, to.at(0))));
        EXPECT_NE(VarBstrCmp(left.get(), first.get(), 0, NORM_IGNORECASE), VARCMP_EQ)
            << std::hex << static_cast<std::uint32_t>(from);
    }
    // Without this the loop could pass by checking nothing, for example if the other statuses were
    // not read.
    EXPECT_GT(cAlone, 0);
    EXPECT_EQ(fullAndTurkic.count(0x130), 1U) << "U+0130 has an F or T folding";
    EXPECT_EQ(folding->count(0x130), 0U) << "and none of status C or S";
}

// ---------------------------------------------------------------------------
// VarBstrCat
// ---------------------------------------------------------------------------

struct Concatenation {
    const char* name;
    BstrPtr (*left)();
    BstrPtr (*right)();
    // Held as bytes with a length of its own, so it can express embedded NULs and results of an
    // odd number of bytes.
    std::string bytes;  // of the result
};

class Concatenations : public ::testing::TestWithParam<Concatenation> {};

TEST_P(Concatenations, GiveANewStringOfBothSidesBytes) {
    const Concatenation& c = GetParam();
    const BstrPtr left = c.left();
    const BstrPtr right = c.right();
    // Taken after both sides exist, so the count below sees only what VarBstrCat leaves behind.
    const auto before = Live();
    BSTR bstr = nullptr;
    ASSERT_EQ(VarBstrCat(left.get(), right.get(), &bstr), S_OK);
    // Takes ownership at once, so that the string is freed even if a later assertion ends the
    // test.
    const BstrPtr result(bstr);
    ASSERT_NE(result, nullptr) << "two empty sides give an empty string, not a null one";
    // Holds for the rows with a null side too: the result is a copy and not the other side handed
    // back, which would then be freed twice.
    EXPECT_NE(result.get(), left.get());
    EXPECT_NE(result.get(), right.get());
    EXPECT_EQ(BytesOf(result.get()), c.bytes);
    const auto cb = static_cast<UINT>(c.bytes.size());
    EXPECT_EQ(SysStringByteLen(result.get()), cb);
    EXPECT_EQ(reinterpret_cast<const char*>(result.get())[cb], '\0') << "a NUL byte after the bytes";
    // For an even length this is the unit straight after the text. For 5 bytes the index is 3, so
    // bytes 6 and 7 are checked, and with byte 5 above the string ends in a whole NUL unit
    // wherever a reader of units stops.
    EXPECT_EQ(result.get()[(cb + 1) / 2], u'\0') << "and a NUL unit";
    EXPECT_EQ(Live().strings, before.strings + 1);
    EXPECT_EQ(BytesOf(left.get()) + BytesOf(right.get()), c.bytes) << "the sides are unchanged";
}

// Shows the units as they lie in memory, the same view that BytesOf takes of a result, so the two
// can be compared on any byte order. The explicit size keeps embedded NULs.
std::string Utf16Bytes(const std::u16string& text) {
    return {reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t)};
}

// Lengths add up in bytes and not in units: 3 bytes and 1 byte make "abcd", a string of two whole
// units, and 3 and 2 make one of 5 bytes. Rounding each side to units would lose or add a byte.
// Rows with embedded NULs fail if a side is measured up to its first NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, Concatenations,
    ::testing::Values(
        Concatenation{"BothSides", [] { return testsupport::MakeBstr(u"Toronto, "); },
                      [] { return testsupport::MakeBstr(u"Canada"); }, Utf16Bytes(u"Toronto, Canada")},
        Concatenation{"NullLeft", [] { return BstrPtr(); }, [] { return testsupport::MakeBstr(u"Canada"); },
                      Utf16Bytes(u"Canada")},
        Concatenation{"NullRight", [] { return testsupport::MakeBstr(u"Toronto"); }, [] { return BstrPtr(); },
                      Utf16Bytes(u"Toronto")},
        Concatenation{"NullBoth", [] { return BstrPtr(); }, [] { return BstrPtr(); }, ""},
        Concatenation{"EmptyBoth", [] { return testsupport::MakeBstr(u""); }, [] { return testsupport::MakeBstr(u""); },
                      ""},
        Concatenation{"EmbeddedNuls", [] { return testsupport::MakeBstr(std::u16string(u"a\0b\0", 4)); },
                      [] { return testsupport::MakeBstr(std::u16string(u"\0c", 2)); },
                      Utf16Bytes(std::u16string(u"a\0b\0\0c", 6))},
        Concatenation{"Pairs", [] { return testsupport::MakeBstr(u"\U0001F600"); },
                      [] { return testsupport::MakeBstr(u"\U00010400"); }, Utf16Bytes(u"\U0001F600\U00010400")},
        Concatenation{"OddBytesJoinByteByByte", [] { return MakeBytes("abc"); }, [] { return MakeBytes("de"); },
                      "abcde"},
        Concatenation{"TwoOddMakeEven", [] { return MakeBytes("abc"); }, [] { return MakeBytes("d"); }, "abcd"},
        Concatenation{"Long", [] { return testsupport::MakeBstr(std::u16string(300, u'x')); },
                      [] { return testsupport::MakeBstr(std::u16string(200, u'y')); },
                      Utf16Bytes(std::u16string(300, u'x') + std::u16string(200, u'y'))}),
    CaseName{});

TEST(VarBstrCat, RefusesANullResult) {
    const BstrPtr left = testsupport::MakeBstr(u"a");
    const auto before = Live();
    // The same string is passed as both sides, which is allowed since the sides are only read.
    EXPECT_EQ(VarBstrCat(left.get(), left.get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(Live(), before);
}

TEST(VarBstrCat, WhenMemoryRunsOutLeavesTheResultUntouched) {
    const BstrPtr left = testsupport::MakeBstr(u"Toronto");
    // Only the address of this array matters. It has no length prefix and was not allocated as a
    // string, so it must never be read as a BSTR or freed; finding it still in bstr proves that
    // nothing was stored.
    OLECHAR szSentinel[] = u"sentinel";
    BSTR bstr = szSentinel;
    FailAllocation(1);
    EXPECT_EQ(VarBstrCat(left.get(), left.get(), &bstr), E_OUTOFMEMORY);
    // Makes sure the armed failure was used up by the call, so that the status came from a real
    // attempt to allocate and no failure is left for a later test.
    EXPECT_FALSE(FailurePending());
    EXPECT_EQ(bstr, szSentinel);
}

// A string's prefix alone, claiming cb bytes, for the length checks that
// refuse before any byte is read.
struct alignas(8) ClaimedLength {
    // Writes the length into the first four bytes, where a BSTR keeps its byte count just before
    // the text. Only 12 bytes really follow, so a function that reads as far as the claimed length
    // runs off the block.
    explicit ClaimedLength(std::uint32_t cb) { std::memcpy(block.data(), &cb, sizeof cb); }
    // Points past the prefix, into this object: the result is valid only while the object lives
    // and must not go to SysFreeString.
    BSTR Get() { return reinterpret_cast<BSTR>(block.data() + sizeof(std::uint32_t)); }
    std::array<std::byte, 16> block{};
};

TEST(VarBstrCat, AResultTooLongForAStringIsOutOfMemory) {
    ClaimedLength half(0x80000000U);
    ClaimedLength nearlyAll(0xFFFFFFF8U);  // the most a string holds, UINT32_MAX - 7
    const BstrPtr one = MakeBytes("x");
    const auto before = Live();
    OLECHAR szSentinel[] = u"sentinel";
    BSTR bstr = szSentinel;
    // The sum is 2 to the power 32, which wraps to 0 in 32 bits. A sum kept in that width would
    // pass for an empty result, so it has to be made in a wider type or checked before adding.
    EXPECT_EQ(VarBstrCat(half.Get(), half.Get(), &bstr), E_OUTOFMEMORY) << "4 GiB, past the 32-bit prefix";
    // Here the sum, 0xFFFFFFF9, still fits in 32 bits, so a check for overflow alone would let it
    // through; the limit on a string's length has to be tested itself.
    EXPECT_EQ(VarBstrCat(nearlyAll.Get(), one.get(), &bstr), E_OUTOFMEMORY) << "one byte past the most";
    // The long side is now on the right, in case only the left length is checked.
    EXPECT_EQ(VarBstrCat(one.get(), nearlyAll.Get(), &bstr), E_OUTOFMEMORY);
    EXPECT_EQ(bstr, szSentinel);
    EXPECT_EQ(Live(), before);
}

// ---------------------------------------------------------------------------
// BstrFromVector and VectorFromBstr
// ---------------------------------------------------------------------------

class ByteVectors : public ::testing::TestWithParam<std::size_t> {};

std::string SomeBytes(std::size_t cb) {
    std::string bytes;
    for (std::size_t i = 0; i < cb; ++i) {
        // As 37 is odd, 256 successive values of i give each byte value once. The sequence starts
        // 11, 48, 85; the first byte above 127 comes at i = 4 and the first NUL at i = 145, so
        // among the sizes used only 1001 contains NULs.
        bytes.push_back(static_cast<char>((i * 37 + 11) % 256));  // NULs and high bytes among them
    }
    return bytes;
}

// Goes from string to vector and back, checking the vector's shape in between, so that two errors
// cancelling each other out in the round trip would still be found.
TEST_P(ByteVectors, RoundTripEveryByte) {
    const std::string bytes = SomeBytes(GetParam());
    const BstrPtr bstr = MakeBytes(bytes);
    const auto before = Live();
    SAFEARRAY* psa = nullptr;
    ASSERT_EQ(VectorFromBstr(bstr.get(), &psa), S_OK);
    const SafeArrayPtr vector(psa);
    VARTYPE vt = VT_EMPTY;
    ASSERT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_UI1);
    EXPECT_EQ(SafeArrayGetDim(psa), 1U);
    EXPECT_EQ(SafeArrayGetElemsize(psa), 1U);
    LONG lLbound = -1;
    LONG lUbound = -1;
    EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lLbound), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &lUbound), S_OK);
    EXPECT_EQ(lLbound, 0);
    // For an empty vector this is -1, one below the lower bound, which is how a SAFEARRAY
    // expresses a dimension without elements.
    EXPECT_EQ(lUbound, static_cast<LONG>(bytes.size()) - 1);
    EXPECT_EQ(psa->rgsabound[0].cElements, bytes.size());
    // A vector of no bytes may have no data pointer, and memcmp must not be given a null one even
    // for length 0.
    if (!bytes.empty()) {
        EXPECT_EQ(std::memcmp(psa->pvData, bytes.data(), bytes.size()), 0);
    }
    EXPECT_EQ(Live().arrays, before.arrays + 1);

    BSTR bstrBack = nullptr;
    ASSERT_EQ(BstrFromVector(psa, &bstrBack), S_OK);
    const BstrPtr back(bstrBack);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back.get(), bstr.get());
    EXPECT_EQ(BytesOf(back.get()), bytes);
    // The length in units rounds down: 7 bytes count as 3 units, though all 7 are kept.
    EXPECT_EQ(SysStringLen(back.get()), bytes.size() / 2);
    EXPECT_EQ(reinterpret_cast<const char*>(back.get())[bytes.size()], '\0');
    // With 7 bytes the index is 4, so bytes 8 and 9 are checked, beyond the NUL byte at 7.
    EXPECT_EQ(back.get()[(bytes.size() + 1) / 2], u'\0');
    EXPECT_EQ(VarBstrCmp(back.get(), bstr.get(), 0, 0), VARCMP_EQ);
}

// Zero, both odd and even counts, and the neighbours of 8 and 64, with 1001 as a longer odd one.
INSTANTIATE_TEST_SUITE_P(ByteCounts, ByteVectors, ::testing::Values(0, 1, 2, 3, 7, 8, 63, 64, 65, 1001));

// A null string is treated as an empty one: the call succeeds and gives a real array, not a null
// pointer.
TEST(VectorFromBstr, OfANullStringIsAVectorOfNoBytes) {
    SAFEARRAY* psa = nullptr;
    ASSERT_EQ(VectorFromBstr(nullptr, &psa), S_OK);
    const SafeArrayPtr vector(psa);
    EXPECT_EQ(psa->rgsabound[0].cElements, 0U);
    EXPECT_EQ(psa->rgsabound[0].lLbound, 0);
}

TEST(VectorFromBstr, OfTextKeepsItsUnitsInMemoryOrder) {
    const BstrPtr bstr = testsupport::MakeBstr(u"A\u0100");
    SAFEARRAY* psa = nullptr;
    ASSERT_EQ(VectorFromBstr(bstr.get(), &psa), S_OK);
    const SafeArrayPtr vector(psa);
    ASSERT_EQ(psa->rgsabound[0].cElements, 4U);
    const auto* pb = static_cast<const BYTE*>(psa->pvData);
    // The units are 0041 and 0100, stored low byte first as 41 00 00 01. The second shows that
    // bytes are copied as they lie, with no conversion to characters.
    EXPECT_EQ(pb[0], 0x41);
    EXPECT_EQ(pb[1], 0x00);
    EXPECT_EQ(pb[2], 0x00);
    EXPECT_EQ(pb[3], 0x01);
}

TEST(VectorFromBstr, RefusesANullOutParameterAndTooManyBytes) {
    const BstrPtr bstr = testsupport::MakeBstr(u"a");
    EXPECT_EQ(VectorFromBstr(bstr.get(), nullptr), E_INVALIDARG);
    // 2,147,483,649 bytes: the last index, 2,147,483,648, is not a LONG.
    ClaimedLength tooMany(0x80000001U);
    // Serves only as an address to recognise; it is neither read as an array nor destroyed.
    SAFEARRAY sentinel{};
    SAFEARRAY* psa = &sentinel;
    const auto before = Live();
    // The element count itself would fit in the unsigned cElements. It is the upper bound, a
    // signed LONG counted from 0, that sets the smaller limit.
    EXPECT_EQ(VectorFromBstr(tooMany.Get(), &psa), E_OUTOFMEMORY);
    EXPECT_EQ(psa, &sentinel);
    EXPECT_EQ(Live(), before);
}

TEST(VectorFromBstr, WhenMemoryRunsOutLeavesTheResultUntouched) {
    const BstrPtr bstr = testsupport::MakeBstr(u"Toronto");
    SAFEARRAY sentinel{};
    SAFEARRAY* psa = &sentinel;
    FailAllocation(1);
    EXPECT_EQ(VectorFromBstr(bstr.get(), &psa), E_OUTOFMEMORY);
    EXPECT_FALSE(FailurePending());
    EXPECT_EQ(psa, &sentinel);
}

// The elements have the indexes -5 to -3. The bytes are taken from the start of pvData, so the
// lower bound must not be used as an offset into them.
TEST(BstrFromVector, TakesAnyLowerBound) {
    const SafeArrayPtr vector(SafeArrayCreateVector(VT_UI1, -5, 3));
    std::memcpy(vector->pvData, "xyz", 3);
    BSTR bstr = nullptr;
    ASSERT_EQ(BstrFromVector(vector.get(), &bstr), S_OK);
    const BstrPtr result(bstr);
    EXPECT_EQ(BytesOf(result.get()), "xyz");
}

// A descriptor built by hand on the stack, with no element type recorded in it. It must be judged
// by its one dimension, its element size and its feature flags. No SafeArrayPtr holds it, since
// neither it nor its data was allocated.
TEST(BstrFromVector, TakesTheCallersDescriptorOfPlainBytes) {
    std::array<BYTE, 5> data = {'b', 'y', 't', 'e', 's'};
    SAFEARRAY sa{};
    sa.cDims = 1;
    sa.cbElements = 1;
    sa.pvData = data.data();
    // The count comes first, then the lower bound: five elements with the indexes 1 to 5.
    sa.rgsabound[0] = {5, 1};
    BSTR bstr = nullptr;
    ASSERT_EQ(BstrFromVector(&sa, &bstr), S_OK);
    const BstrPtr result(bstr);
    EXPECT_EQ(BytesOf(result.get()), "bytes");
    // Its elements named strings, or of two bytes, it is refused.
    for (const USHORT features : {FADF_BSTR, FADF_VARIANT, FADF_UNKNOWN}) {
        // The element size stays 1, so only the flag can cause the refusal.
        sa.fFeatures = features;
        EXPECT_EQ(BstrFromVector(&sa, &bstr), E_INVALIDARG) << features;
    }
    // Clears the last flag, so that the next refusal can only come from the element size.
    sa.fFeatures = 0;
    sa.cbElements = 2;
    EXPECT_EQ(BstrFromVector(&sa, &bstr), E_INVALIDARG);
    // More bytes than a string holds; refused before any is read.
    sa.cbElements = 1;
    // The count is 4,294,967,295 bytes, 7 more than the most a string holds, while only 5 bytes
    // stand behind pvData.
    sa.rgsabound[0] = {0xFFFFFFFFU, 0};
    const auto before = Live();
    EXPECT_EQ(BstrFromVector(&sa, &bstr), E_OUTOFMEMORY);
    // The pointer still has the value from the one successful call, so none of the refusals since
    // then has written to it. The result variable remains its owner.
    EXPECT_EQ(bstr, result.get());
    EXPECT_EQ(Live(), before);
}

TEST(BstrFromVector, RefusesOtherTypesDimensionsAndNullPointers) {
    OLECHAR szSentinel[] = u"sentinel";
    BSTR bstr = szSentinel;
    const SafeArrayPtr bytes(SafeArrayCreateVector(VT_UI1, 0, 4));
    EXPECT_EQ(BstrFromVector(nullptr, &bstr), E_INVALIDARG);
    EXPECT_EQ(BstrFromVector(bytes.get(), nullptr), E_INVALIDARG);
    // VT_I1 is the telling one: its elements are one byte long like those of VT_UI1, so the
    // recorded type has to be looked at and not only the size.
    for (const VARTYPE vt : {VT_I1, VT_UI2, VT_I2, VT_I4, VT_BSTR, VT_VARIANT, VT_BOOL}) {
        const SafeArrayPtr other(SafeArrayCreateVector(vt, 0, 4));
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(BstrFromVector(other.get(), &bstr), E_INVALIDARG) << vt;
    }
    // Two by two elements of the right type, so that only the number of dimensions is at fault.
    const SAFEARRAYBOUND rgsabound[2] = {{2, 0}, {2, 0}};
    const SafeArrayPtr square(SafeArrayCreate(VT_UI1, 2, rgsabound));
    EXPECT_EQ(BstrFromVector(square.get(), &bstr), E_INVALIDARG);
    // Elements but no data yet.
    SAFEARRAY* psa = nullptr;
    // Allocates the descriptor alone and leaves pvData null. With a count of 4 the arguments are
    // well formed but the array is not ready, hence E_UNEXPECTED and not E_INVALIDARG.
    ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_UI1, 1, &psa), S_OK);
    const SafeArrayPtr descriptor(psa);
    psa->rgsabound[0] = {4, 0};
    EXPECT_EQ(BstrFromVector(psa, &bstr), E_UNEXPECTED);
    psa->rgsabound[0] = {0, 0};
    // Covers every refusal so far in this test, and has to come before the successful call below,
    // which replaces the pointer.
    EXPECT_EQ(bstr, szSentinel);
    ASSERT_EQ(BstrFromVector(psa, &bstr), S_OK) << "no elements, no data needed";
    const BstrPtr empty(bstr);
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(SysStringByteLen(empty.get()), 0U);
}

TEST(BstrFromVector, WhenMemoryRunsOutLeavesTheResultUntouched) {
    const SafeArrayPtr bytes(SafeArrayCreateVector(VT_UI1, 0, 4));
    OLECHAR szSentinel[] = u"sentinel";
    BSTR bstr = szSentinel;
    // The array is made before the failure is armed; the other way round its own allocation would
    // take the failure.
    FailAllocation(1);
    EXPECT_EQ(BstrFromVector(bytes.get(), &bstr), E_OUTOFMEMORY);
    EXPECT_FALSE(FailurePending());
    EXPECT_EQ(bstr, szSentinel);
}

}  // namespace
