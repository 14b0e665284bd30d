// SPDX-License-Identifier: MIT
// automation::String against the flat calls it wraps: each operation's
// result is the one MultiByteToWideChar, WideCharToMultiByte, VarBstrCmp and
// VarBstrCat give for the same input, and ownership is exact.
#include "automation/string.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "automation/automation.h"
#include "automation/testing.h"
#include "com_error_check.h"
#include "repeated_text.h"
#include "table_cases.h"

namespace {

using automation::String;
using automation::testing::Live;
using testsupport::CaseName;
using testsupport::PrintTo;
using testsupport::RaisesComError;
using testsupport::Repeated;

// What the flat conversion makes of a UTF-8 text.
std::u16string FlatWide(std::string_view text) {
    // The first call has no buffer and only measures, and the second fills a string of exactly
    // that size. With flags of 0 malformed input is replaced, not refused, so this serves as a
    // reference for well-formed text only.
    const int cch = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string wide(static_cast<std::size_t>(cch), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), cch);
    return wide;
}

// A string of cb bytes, odd counts included.
String OfBytes(std::string_view bytes) {
    String text;
    // The byte count is passed as it is, so a length that is no whole number of UTF-16 units
    // survives. attach then makes the new string the owner's.
    text.attach(SysAllocStringByteLen(bytes.data(), static_cast<UINT>(bytes.size())));
    return text;
}

struct Utf8Case {
    const char* name;
    std::string_view utf8;
};

class StringFromUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(StringFromUtf8, HoldsWhatTheFlatConversionGivesAndConvertsBack) {
    const std::string_view utf8 = GetParam().utf8;
    const String text(utf8);
    ASSERT_NE(text.get(), nullptr) << "text, even empty, is a string";
    // MultiByteToWideChar treats a length of 0 as an error, so the expected value for empty text
    // is written out instead of asked for.
    EXPECT_EQ(text.view(), utf8.empty() ? u"" : FlatWide(utf8));
    EXPECT_EQ(text.size(), SysStringLen(text.get()));
    EXPECT_EQ(text.empty(), utf8.empty());
    EXPECT_EQ(text.to_utf8(), utf8);
    // The text under test is the only BSTR left, so the conversions in both directions leaked
    // none.
    EXPECT_EQ(Live().strings, 1);
}

// EmbeddedNul gives its length, because a view made from the literal alone would end at the NUL
// and hold just "a".
INSTANTIATE_TEST_SUITE_P(Table, StringFromUtf8,
                         ::testing::Values(Utf8Case{"Empty", ""}, Utf8Case{"Ascii", "Toronto, Canada"},
                                           Utf8Case{"TwoByte", "Krak\xC3\xB3w"},
                                           Utf8Case{"ThreeByte", "\xE3\x81\x93\xE3\x82\x93"},
                                           Utf8Case{"Supplementary", "smile \xF0\x9F\x99\x82"},
                                           Utf8Case{"EmbeddedNul", std::string_view("a\0b", 3)},
                                           Utf8Case{"Long",
                                                    "a long text beyond one vector of any conversion path, "
                                                    "with \xC3\xA9 and \xF0\x9F\x99\x82 on the way"}),
                         CaseName{});

TEST(String, RefusesMalformedTextWithTheConversionsStatusAllocatingNothing) {
    const auto before = Live();
    // The four are a continuation byte with no lead, a lead byte with nothing after it, the
    // surrogate U+D800 encoded as three bytes, and an overlong form of the slash.
    for (const std::string_view bad : {std::string_view("\x80"), std::string_view("ab\xC3"),
                                       std::string_view("\xED\xA0\x80"), std::string_view("\xC0\xAF")}) {
        EXPECT_TRUE(RaisesComError([&] { String{bad}; }, HRESULT_NO_UNICODE_TRANSLATION));
        EXPECT_EQ(Live(), before);
    }
    // Construction from UTF-16 accepts an unpaired surrogate as it stands. Only the conversion to
    // UTF-8, which has no form for it, refuses.
    const String unpaired(std::u16string_view(u"x\xD800y"));
    EXPECT_TRUE(RaisesComError([&] { (void)unpaired.to_utf8(); }, HRESULT_NO_UNICODE_TRANSLATION));
}

// What the flat conversion makes of UTF-16 units.
std::string FlatNarrow(std::u16string_view units) {
    const int cch = static_cast<int>(units.size());
    // Measures first, then fills, like FlatWide. The two trailing arguments, the default character
    // and its flag, must be null for CP_UTF8.
    const int cb = WideCharToMultiByte(CP_UTF8, 0, units.data(), cch, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(cb), '\0');
    WideCharToMultiByte(CP_UTF8, 0, units.data(), cch, text.data(), cb, nullptr, nullptr);
    return text;
}

// Both conversions take one pass through a stack buffer up to 128 bytes
// (from UTF-8) or units (to UTF-8) and measure first beyond: the cases sit
// on both sides of each limit, and fill the buffers' worst cases exactly.
struct LimitCase {
    // The case is kept as UTF-16 units, and the tests derive the UTF-8 from it, so one entry
    // exercises the limits of both directions.
    const char* name;
    std::u16string units;
};

class StringAtTheLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(StringAtTheLimits, ConvertsBothWaysAsTheFlatCalls) {
    const std::u16string& units = GetParam().units;
    const std::string utf8 = FlatNarrow(units);
    const String text(utf8);
    EXPECT_EQ(text.view(), units);
    EXPECT_EQ(text.to_utf8(), utf8);
    // The same units taken without a conversion must give the same UTF-8. This temporary is freed
    // at the end of the statement, which leaves one live string for the check below.
    EXPECT_EQ(String(std::u16string_view(units)).to_utf8(), utf8);
    EXPECT_EQ(Live().strings, 1);
}

TEST_P(StringAtTheLimits, RefusesATruncatedEndAllocatingNothing) {
    const std::u16string& units = GetParam().units;
    // E2 82 are the first two of the three bytes of a euro sign, so the text is valid up to its
    // very end and the fault shows only after everything before it has been read.
    const std::string bad = FlatNarrow(units) + "\xE2\x82";
    // Live strings alone would not reveal one that was allocated and freed again on the way to the
    // error, so the running count is compared. It is read again before unpaired is made, which
    // does allocate.
    const auto allocations = automation::testing::AllocationsSoFar();
    EXPECT_TRUE(RaisesComError([&] { String{std::string_view(bad)}; }, HRESULT_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(automation::testing::AllocationsSoFar(), allocations);
    const String unpaired(std::u16string_view(units + u'\xD800'));
    EXPECT_TRUE(RaisesComError([&] { (void)unpaired.to_utf8(); }, HRESULT_NO_UNICODE_TRANSLATION));
}

// A euro sign is one unit and three bytes: 42 of them make 126 bytes and 43 make 129, on either
// side of the limit from UTF-8, while 128 make 384 bytes, the most that 128 units can need. A pair
// is two units and four bytes, so 64 pairs are exactly 128 units and 65 are 130.
INSTANTIATE_TEST_SUITE_P(Table, StringAtTheLimits,
                         ::testing::Values(LimitCase{"Ascii127", Repeated(u"a", 127)},
                                           LimitCase{"Ascii128", Repeated(u"a", 128)},
                                           LimitCase{"Ascii129", Repeated(u"a", 129)},
                                           LimitCase{"EuroSigns42", Repeated(u"\u20AC", 42)},
                                           LimitCase{"EuroSigns43", Repeated(u"\u20AC", 43)},
                                           LimitCase{"EuroSigns128", Repeated(u"\u20AC", 128)},
                                           LimitCase{"EuroSigns129", Repeated(u"\u20AC", 129)},
                                           LimitCase{"Pairs64", Repeated(u"\U0001F600", 64)},
                                           LimitCase{"Pairs65", Repeated(u"\U0001F600", 65)},
                                           LimitCase{"Long", Repeated(u"a\u00E9\u20AC\U0001F600", 2000)}),
                         CaseName{});

TEST(String, ANewStringIsNullAndCountsAsEmpty) {
    const String text;
    EXPECT_EQ(text.get(), nullptr);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.size(), 0U);
    EXPECT_EQ(text.to_utf8(), "");
    // c_str() gives a readable empty text even for a null string. Read as bytes, the terminating
    // unit starts with a zero, which EXPECT_STREQ takes for the end.
    EXPECT_STREQ(reinterpret_cast<const char*>(text.c_str()), "");
    EXPECT_EQ(text, String(u"")) << "null equals empty, as VarBstrCmp has it";
}

TEST(String, CopiesAreDeepAndKeepAnOddByteLength) {
    const String odd = OfBytes("abc");
    const String copy(odd);  // NOLINT(performance-unnecessary-copy-initialization): the copy is the test
    EXPECT_NE(copy.get(), odd.get());
    // The length is checked in bytes, because SysStringLen would round 3 bytes down to 1 unit and
    // hide a lost byte.
    EXPECT_EQ(SysStringByteLen(copy.get()), 3U);
    EXPECT_EQ(copy.bytes(), "abc");
    EXPECT_EQ(copy, odd);
    String assigned(u"old");
    assigned = odd;
    EXPECT_EQ(assigned.bytes(), "abc");
    // The three are odd, copy and assigned. The text "old" was freed by the assignment.
    EXPECT_EQ(Live().strings, 3);
}

TEST(String, MovesLeaveTheSourceNull) {
    String source(u"Ondra");
    // The raw pointer is remembered to show that a move passes on the same allocation and does not
    // copy the characters.
    BSTR bstr = source.get();
    String moved(std::move(source));
    EXPECT_EQ(moved.get(), bstr);
    EXPECT_EQ(source.get(), nullptr);  // NOLINT(bugprone-use-after-move): what a move leaves is the test
    String target(u"replaced");
    target = std::move(moved);
    EXPECT_EQ(target.get(), bstr);
    // Going through a reference avoids the warning compilers give for a direct move of a variable
    // onto itself.
    auto& self = target;
    target = std::move(self);
    EXPECT_EQ(target.get(), bstr) << "a move onto itself keeps the string";
    EXPECT_EQ(Live().strings, 1) << "the replaced string was freed";
}

TEST(String, AttachDetachAndOutHandOwnershipAcross) {
    String text;
    text.attach(SysAllocString(u"first"));
    EXPECT_EQ(text.view(), u"first");
    // Attaching frees what was held, so without a check for the same pointer this would free the
    // string and then keep it.
    text.attach(text.get());
    EXPECT_EQ(text.view(), u"first") << "attaching the string held keeps it";
    text.attach(SysAllocString(u"second"));
    EXPECT_EQ(Live().strings, 1) << "attach frees what was held";
    BSTR given = text.detach();
    EXPECT_EQ(text.get(), nullptr);
    EXPECT_EQ(std::u16string_view(given), u"second");
    // After detach the string has no owner, so the test frees it by hand.
    SysFreeString(given);
    String result(u"overwritten");
    // Joining two nulls writes a new empty string, so result ends up not null although both inputs
    // were.
    ASSERT_EQ(VarBstrCat(nullptr, nullptr, result.out()), S_OK);
    EXPECT_EQ(Live().strings, 1) << "out() freed what was held before the call wrote";
    EXPECT_NE(result.get(), nullptr);
}

struct OrderCase {
    const char* name;
    std::u16string_view left;
    std::u16string_view right;
};

class StringOrder : public ::testing::TestWithParam<OrderCase> {};

// VarBstrCmp is the reference. Its answer is a status code of its own, VARCMP_LT, VARCMP_EQ or
// VARCMP_GT, so it is compared with those values and not tested for success.
TEST_P(StringOrder, IsVarBstrCmpsOrderBothWays) {
    const String left(GetParam().left);
    const String right(GetParam().right);
    // Pointers let the loop swap the two sides without copying strings. The second round catches
    // an order that is right only one way.
    for (const auto& [a, b] : {std::pair{&left, &right}, std::pair{&right, &left}}) {
        const HRESULT flat = VarBstrCmp(a->get(), b->get(), LOCALE_INVARIANT, 0);
        const std::strong_ordering order = *a <=> *b;
        EXPECT_EQ(order == std::strong_ordering::less, flat == VARCMP_LT);
        EXPECT_EQ(order == std::strong_ordering::equal, flat == VARCMP_EQ);
        EXPECT_EQ(order == std::strong_ordering::greater, flat == VARCMP_GT);
        EXPECT_EQ(*a == *b, flat == VARCMP_EQ);
        EXPECT_EQ(*a == b->view(), flat == VARCMP_EQ);
        // Equal strings must have equal hashes. Different strings may share one, so nothing is
        // asked of them.
        if (flat == VARCMP_EQ) {
            EXPECT_EQ(std::hash<String>{}(*a), std::hash<String>{}(*b));
        }
    }
}

// The cases with a NUL give their lengths, so that the NUL counts as text: "a\0c" differs from
// "a\0b" only behind it. In CaseCounts the left side is the greater, as a is 0x61 and B is 0x42.
INSTANTIATE_TEST_SUITE_P(
    Table, StringOrder,
    ::testing::Values(OrderCase{"Equal", u"Toronto", u"Toronto"}, OrderCase{"Less", u"Age", u"Name"},
                      OrderCase{"PrefixFirst", u"Name", u"Names"}, OrderCase{"EmptyFirst", u"", u"a"},
                      OrderCase{"NulAboveEmpty", std::u16string_view(u"\0", 1), u""},
                      OrderCase{"EmbeddedNul", std::u16string_view(u"a\0b", 3), std::u16string_view(u"a\0c", 3)},
                      // By code unit U+FFFF is above a surrogate; by code point below.
                      OrderCase{"CodePointNotUnit", u"\uFFFF", u"\U00010000"}, OrderCase{"CaseCounts", u"a", u"B"}),
    CaseName{});

TEST(String, OddByteLengthsCompareByteByByteAsVarBstrCmpDoes) {
    const String odd = OfBytes(std::string_view("\x01", 1));
    const String wide(u"\u0100");  // the bytes 00 01: less than the byte 01
    EXPECT_EQ(wide <=> odd, std::strong_ordering::less);
    EXPECT_EQ(VarBstrCmp(wide.get(), odd.get(), 0, 0), VARCMP_LT);
    EXPECT_FALSE(OfBytes("ab\0") == std::u16string_view(u"ba")) << "an odd string is never equal to units";
}

// The bytes, in hexadecimal, for a failure's message.
std::string HexOf(const String& text) {
    std::string hex;
    for (const char c : text.bytes()) {
        constexpr std::string_view kDigits = "0123456789ABCDEF";
        // A plain char may be signed, and a byte such as D8 would then be negative and give a
        // wrong index into the digits. As unsigned it splits into 13 and 8, printed as D8.
        const auto byte = static_cast<unsigned char>(c);
        hex += {kDigits[byte >> 4U], kDigits[byte & 0xFU], ' '};
    }
    return "{ " + hex + "}";
}

// Every string of up to four bytes drawn from bytes that make units below
// and above each other and surrogates of both kinds (00 D8 00 DC is a pair).
std::vector<String> EveryShortString() {
    // The length is given because the first byte is a NUL, which would otherwise end the view at
    // once.
    constexpr std::string_view kBytes("\x00\x01\xD8\xDC\xE0", 5);
    std::vector<std::string> all{""};
    // The range from begin to end holds the strings of the previous length, and each is extended
    // by each of the five bytes. begin must take the old end before end moves on: 0 to 1, then 1
    // to 6, then 6 to 31. The total is 1 + 5 + 25 + 125 + 625 = 781 strings.
    for (std::size_t begin = 0, end = 1, length = 1; length <= 4; ++length, begin = end, end = all.size()) {
        for (std::size_t i = begin; i < end; ++i) {
            for (const char byte : kBytes) {
                all.push_back(all[i] + byte);
            }
        }
    }
    std::vector<String> strings;
    strings.reserve(all.size());
    for (const std::string& bytes : all) {
        strings.push_back(OfBytes(bytes));
    }
    return strings;
}

// An odd byte count cannot be UTF-16 text. The empty string, with 0 bytes, counts as text.
bool IsBytes(const String& text) { return text.bytes().size() % 2 != 0; }

// Each pair one way only, equal only when the bytes are, as VarBstrCmp
// orders two strings of the same kind (texts, or bytes), and sorted into a
// chain in which every string is below every later one: no cycle.
TEST(String, OrderIsTotalOverTextsAndBytesAlike) {
    const std::vector<String> strings = EveryShortString();
    for (const String& a : strings) {
        for (const String& b : strings) {
            const std::strong_ordering order = a <=> b;
            // If a is below b, then b must be above a. As the loops also visit the pair the other
            // way round, both directions are covered.
            ASSERT_EQ(std::is_lt(order), std::is_gt(b <=> a)) << HexOf(a) << " against " << HexOf(b);
            ASSERT_EQ(std::is_eq(order), std::is_eq(b <=> a)) << HexOf(a) << " against " << HexOf(b);
            ASSERT_EQ(std::is_eq(order), a.bytes() == b.bytes()) << HexOf(a) << " against " << HexOf(b);
            // VarBstrCmp is the reference only within one kind. Between a text and bytes the order
            // is String's own, and the text comes first.
            if (IsBytes(a) == IsBytes(b)) {
                const HRESULT flat = VarBstrCmp(a.get(), b.get(), LOCALE_INVARIANT, 0);
                ASSERT_EQ(flat, std::is_lt(order) ? VARCMP_LT : (std::is_eq(order) ? VARCMP_EQ : VARCMP_GT))
                    << HexOf(a) << " against " << HexOf(b);
            } else {
                ASSERT_EQ(std::is_lt(order), IsBytes(b)) << "texts first: " << HexOf(a) << " against " << HexOf(b);
            }
        }
    }
    std::vector<String> sorted = strings;
    std::ranges::sort(sorted);
    // Each string is compared with every later one, not just its neighbour, because a cycle can
    // leave all neighbours in order. The list has no duplicates, so a strict less is expected.
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        for (std::size_t j = i + 1; j < sorted.size(); ++j) {
            ASSERT_TRUE(sorted[i] < sorted[j]) << HexOf(sorted[i]) << " before " << HexOf(sorted[j]);
        }
    }
}

TEST(String, OrdersTextsAndBytesWithoutACycle) {
    // On a little-endian machine these bytes are the unit 0x0100, and those of otherText the unit
    // 0x0001. By bytes alone, text is below bytes (01 before 02) and bytes below otherText (00
    // before 01), yet otherText is below text by units.
    const String text = OfBytes(std::string_view("\x00\x01", 2));
    const String bytes = OfBytes(std::string_view("\x00\x02\x03", 3));
    const String otherText = OfBytes(std::string_view("\x01\x00", 2));
    EXPECT_LT(otherText, text) << "U+0001 before U+0100";
    EXPECT_LT(text, bytes);
    EXPECT_LT(otherText, bytes) << "byte by byte it would follow the bytes, closing a cycle";
}

// The sides are raw bytes, so that odd lengths can be joined too. Text is written with the low
// byte first: "a\0b\0" is the two units of "ab".
struct JoinCase {
    const char* name;
    std::string_view left;  // bytes
    std::string_view right;
};

class StringJoin : public ::testing::TestWithParam<JoinCase> {};

TEST_P(StringJoin, IsVarBstrCatsResult) {
    const String left = OfBytes(GetParam().left);
    const String right = OfBytes(GetParam().right);
    BSTR flat = nullptr;
    ASSERT_EQ(VarBstrCat(left.get(), right.get(), &flat), S_OK);
    // The lambda hands the flat result to an owner at once, so it is freed even if a later check
    // ends the test.
    const String expected = [&] {
        String owner;
        owner.attach(flat);
        return owner;
    }();
    const String sum = left + right;
    EXPECT_EQ(sum.bytes(), expected.bytes());
    EXPECT_NE(sum.get(), nullptr);
    // The sum is accumulated in a copy, which leaves left untouched for the last check.
    String accumulated = left;
    accumulated += right;
    EXPECT_EQ(accumulated.bytes(), expected.bytes());
    EXPECT_EQ(left.bytes(), GetParam().left) << "the operands are unchanged";
}

// OddLeft joins 3 and 2 bytes into 5, so the right side starts in the middle of a unit. OddBoth
// joins 1 and 1 into 2 bytes, a single whole unit.
INSTANTIATE_TEST_SUITE_P(Table, StringJoin,
                         ::testing::Values(JoinCase{"Words", std::string_view("a\0b\0", 4), std::string_view("c\0", 2)},
                                           JoinCase{"BothEmpty", "", ""},
                                           JoinCase{"OddLeft", "xyz", std::string_view("a\0", 2)},
                                           JoinCase{"OddBoth", "x", "y"}),
                         CaseName{});

TEST(String, NullSidesJoinAsEmpty) {
    String text;
    text += String();
    ASSERT_NE(text.get(), nullptr) << "VarBstrCat gives an empty string, not a null one";
    EXPECT_TRUE(text.empty());
}

TEST(String, HashesAsItComparesSoItKeysAnUnorderedSet) {
    std::unordered_set<String> set;
    set.insert(String(u"Toronto"));
    // The same name, this time from UTF-8, must be found equal to the one made from UTF-16 and not
    // be inserted again, so the set ends with 2 entries.
    set.insert(String("Toronto"));
    set.insert(String(u"Kraków"));
    EXPECT_EQ(set.size(), 2U);
    EXPECT_TRUE(set.contains(String("Krak\xC3\xB3w")));
}

TEST(String, SortsByCodePoint) {
    std::vector<String> texts;
    // U+10000 is stored as the units D800 DC00, and D800 is below FFFF. Sorted by units it would
    // come before U+FFFF, while the expected order puts it last.
    for (const std::u16string_view text : {u"\U00010000", u"b", u"\uFFFF", u"a"}) {
        texts.emplace_back(text);
    }
    std::ranges::sort(texts);
    std::vector<std::u16string_view> sorted;
    sorted.reserve(texts.size());
    for (const String& text : texts) {
        sorted.push_back(text);
    }
    EXPECT_EQ(sorted, (std::vector<std::u16string_view>{u"a", u"b", u"\uFFFF", u"\U00010000"}));
}

}  // namespace
