// SPDX-License-Identifier: MIT
// The byte-length and reallocating string calls, and OLESTR.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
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

// Takes the length from SysStringLen and not from the first NUL, so embedded NULs stay in the
// text. A null string and an empty one both come out empty, so tests that must tell them apart
// check the pointer first.
std::u16string TextOf(BSTR bstr) {
    if (bstr == nullptr) {
        return {};
    }
    return {bstr, SysStringLen(bstr)};
}

// ---------------------------------------------------------------------------
// SysAllocStringByteLen and SysStringByteLen
// ---------------------------------------------------------------------------

struct ByteString {
    const char* name;
    // Cases with NULs inside build this with an explicit count, since construction from a bare
    // literal would stop at the first NUL.
    std::string bytes;
};

class ByteStrings : public ::testing::TestWithParam<ByteString> {};

// Odd lengths are the delicate ones. Seven bytes of "Toronto" count as three whole units, byte 7
// must be zero, and the NUL unit sits at index (7 + 1) / 2 = 4, which is bytes 8 and 9. For the
// eight bytes of "Toronto!" the NUL unit is at index 4 too, and byte 8 is its first half.
TEST_P(ByteStrings, KeepExactlyTheBytesThenANulByteAndANulUnit) {
    const std::string& bytes = GetParam().bytes;
    const UINT cb = static_cast<UINT>(bytes.size());
    // The source goes on past cb, so a copy of one byte too many shows.
    std::vector<char> source(bytes.begin(), bytes.end());
    // With this extra byte the vector is never empty, so in the NoBytes case the call gets a real
    // pointer with a count of 0, not a null source.
    source.push_back('Z');
    const auto before = Live();
    BstrPtr bstr(SysAllocStringByteLen(source.data(), cb));
    ASSERT_NE(bstr, nullptr);
    EXPECT_NE(static_cast<void*>(bstr.get()), static_cast<void*>(source.data()));
    EXPECT_EQ(SysStringByteLen(bstr.get()), cb);
    EXPECT_EQ(SysStringLen(bstr.get()), cb / 2);
    const auto* pb = reinterpret_cast<const char*>(bstr.get());
    EXPECT_EQ(std::string(pb, cb), bytes);
    EXPECT_EQ(pb[cb], '\0') << "a NUL byte right after the bytes";
    EXPECT_EQ(bstr.get()[(cb + 1) / 2], u'\0') << "a NUL unit after the last whole or part unit";
    EXPECT_EQ(Live().strings, before.strings + 1);
}

INSTANTIATE_TEST_SUITE_P(Table, ByteStrings,
                         ::testing::Values(ByteString{"Even", "Toronto!"}, ByteString{"Odd", "Toronto"},
                                           ByteString{"OneByte", "x"}, ByteString{"TwoBytes", "xy"},
                                           ByteString{"NoBytes", ""},
                                           ByteString{"EmbeddedNuls", std::string("a\0b\0\0c", 6)},
                                           ByteString{"OddEndingInNul", std::string("ab\0", 3)},
                                           ByteString{"HighBytes", "\xFF\xFE\x80\x01\x7F"},
                                           ByteString{"NarrowText", "R\xC3\xA9sum\xC3\xA9"}),
                         CaseName{});

// Odd counts are included because the padding byte has to be zero as well: comparing cb + 1 bytes
// covers the content and the byte after it, and the last check covers the NUL unit.
TEST(SysAllocStringByteLen, NullSourceGivesZeroBytes) {
    for (const UINT cb : {0U, 1U, 4U, 5U, 64U}) {
        SCOPED_TRACE(testsupport::StepName("bytes", cb));
        BstrPtr bstr(SysAllocStringByteLen(nullptr, cb));
        ASSERT_NE(bstr, nullptr) << "zero bytes are a string, not a null one";
        EXPECT_EQ(SysStringByteLen(bstr.get()), cb);
        EXPECT_EQ(SysStringLen(bstr.get()), cb / 2);
        const auto* pb = reinterpret_cast<const char*>(bstr.get());
        EXPECT_EQ(std::string(pb, cb + 1), std::string(cb + 1, '\0'));
        EXPECT_EQ(bstr.get()[(cb + 1) / 2], u'\0');
    }
}

TEST(SysAllocStringByteLen, FailureGivesNullAndLeaksNothing) {
    const auto before = Live();
    // Arms a failure for the next allocation. FailurePending being false afterwards shows that the
    // call really reached the allocator and used the failure up, so it cannot strike a later
    // allocation.
    FailAllocation(1);
    EXPECT_EQ(SysAllocStringByteLen("abc", 3), nullptr);
    EXPECT_FALSE(FailurePending());
    EXPECT_EQ(Live(), before);
    // The prefix, the bytes and the NUL would not fit a 32-bit size.
    EXPECT_EQ(SysAllocStringByteLen(nullptr, UINT_MAX), nullptr);
    EXPECT_EQ(Live(), before);
}

struct StringByteLength {
    const char* name;
    std::u16string text;
};

class StringByteLengths : public ::testing::TestWithParam<StringByteLength> {};

TEST_P(StringByteLengths, AreTwiceTheUnits) {
    const std::u16string& text = GetParam().text;
    BstrPtr bstrLen(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    ASSERT_NE(bstrLen, nullptr);
    EXPECT_EQ(SysStringByteLen(bstrLen.get()), 2 * text.size());
    // SysAllocString measures its source up to the first NUL, so it can only be compared when the
    // text has none. For the four units a, NUL, b, NUL it would make a string of one unit, 2 bytes
    // instead of 8.
    if (text.find(u'\0') == std::u16string::npos) {
        BstrPtr bstr(SysAllocString(text.c_str()));
        ASSERT_NE(bstr, nullptr);
        EXPECT_EQ(SysStringByteLen(bstr.get()), 2 * text.size());
    }
}

// Units are counted, not characters: the surrogate pair is one character but two units, so 4
// bytes.
INSTANTIATE_TEST_SUITE_P(Table, StringByteLengths,
                         ::testing::Values(StringByteLength{"Empty", u""}, StringByteLength{"OneUnit", u"a"},
                                           StringByteLength{"Word", u"Toronto, Canada"},
                                           StringByteLength{"SurrogatePair", u"\U0001F600"},
                                           StringByteLength{"EmbeddedNuls", std::u16string(u"a\0b\0", 4)}),
                         CaseName{});

TEST(SysStringByteLen, NullCountsAsEmpty) { EXPECT_EQ(SysStringByteLen(nullptr), 0U); }

// ---------------------------------------------------------------------------
// SysReAllocString and SysReAllocStringLen
// ---------------------------------------------------------------------------

struct Reallocation {
    const char* name;
    const OLECHAR* pszInitial;  // null: the string starts null
    // Gets the address of the string under test, so a case can pass a source that points into the
    // very string being replaced.
    std::function<INT(BSTR*)> reallocate;
    std::u16string expected;
};

class Reallocations : public ::testing::TestWithParam<Reallocation> {};

// The string starts from SysAllocString, which gives null for a null source, so the same body
// covers cases that begin without a string.
TEST_P(Reallocations, GiveTheNewTextAndFreeTheOld) {
    const Reallocation& c = GetParam();
    BSTR bstr = SysAllocString(c.pszInitial);
    const auto before = Live();
    ASSERT_EQ(c.reallocate(&bstr), TRUE);
    // Ownership is taken only after the call, because the call may free the old block and store a
    // new pointer. An owner made earlier would go on to free the old one a second time.
    const BstrPtr owner(bstr);
    ASSERT_NE(bstr, nullptr);
    EXPECT_EQ(TextOf(bstr), c.expected);
    EXPECT_EQ(bstr[c.expected.size()], u'\0');
    // Replacing a string adds one and frees one, so the count stays level; starting from null
    // there is nothing to free and it rises by one.
    EXPECT_EQ(Live().strings, before.strings + (c.pszInitial == nullptr ? 1 : 0)) << "the old string is freed";
}

// Memory running out leaves the string as it was, still usable.
TEST_P(Reallocations, FailureLeavesTheStringAsItWas) {
    const Reallocation& c = GetParam();
    BSTR bstr = SysAllocString(c.pszInitial);
    // Here the owner can be made before the call, since a failed call must leave the pointer
    // unchanged, as checked below.
    const BstrPtr owner(bstr);
    const BSTR bstrBefore = bstr;
    const auto before = Live();
    // Each case must allocate for this to work, even those giving an empty or an identical string:
    // a call that returned early would leave the failure pending.
    FailAllocation(1);
    EXPECT_EQ(c.reallocate(&bstr), FALSE);
    EXPECT_FALSE(FailurePending());
    EXPECT_EQ(bstr, bstrBefore);
    EXPECT_EQ(Live(), before);
    if (c.pszInitial != nullptr) {
        EXPECT_EQ(TextOf(bstr), std::u16string(c.pszInitial));
        EXPECT_EQ(bstr[SysStringLen(bstr)], u'\0');
    }
}

// The FromIts and LenFromIts cases read from the string being replaced, so its text must be copied
// before the old block is freed. In "Ondra Pelkis", offset 6 starts "Pelkis", four units from
// offset 3 are "ra P", and offset 11 is the final "s". Cases expecting empty text still need a
// string that is not null, and a null source with a length of 3 gives three zero units.
INSTANTIATE_TEST_SUITE_P(
    Table, Reallocations,
    ::testing::Values(
        Reallocation{"Longer", u"abc", [](BSTR* p) { return SysReAllocString(p, u"Occupational Therapist"); },
                     u"Occupational Therapist"},
        Reallocation{"Shorter", u"Occupational Therapist", [](BSTR* p) { return SysReAllocString(p, u"OT"); }, u"OT"},
        Reallocation{"Empty", u"abc", [](BSTR* p) { return SysReAllocString(p, u""); }, u""},
        Reallocation{"FromNull", nullptr, [](BSTR* p) { return SysReAllocString(p, u"Ondra"); }, u"Ondra"},
        Reallocation{"FromItsOwnTail", u"Ondra Pelkis", [](BSTR* p) { return SysReAllocString(p, *p + 6); }, u"Pelkis"},
        Reallocation{"FromItself", u"Ondra Pelkis", [](BSTR* p) { return SysReAllocString(p, *p); }, u"Ondra Pelkis"},
        Reallocation{"LenPrefix", u"abc", [](BSTR* p) { return SysReAllocStringLen(p, u"Toronto, Canada", 7); },
                     u"Toronto"},
        Reallocation{"LenEmbeddedNuls", u"abc", [](BSTR* p) { return SysReAllocStringLen(p, u"a\0b\0", 4); },
                     std::u16string(u"a\0b\0", 4)},
        Reallocation{"LenNullSource", u"abc", [](BSTR* p) { return SysReAllocStringLen(p, nullptr, 3); },
                     std::u16string(3, u'\0')},
        Reallocation{"LenZero", u"abc", [](BSTR* p) { return SysReAllocStringLen(p, u"xyz", 0); }, u""},
        Reallocation{"LenFromNull", nullptr, [](BSTR* p) { return SysReAllocStringLen(p, u"abc", 3); }, u"abc"},
        Reallocation{"LenFromItsOwnMiddle", u"Ondra Pelkis", [](BSTR* p) { return SysReAllocStringLen(p, *p + 3, 4); },
                     u"ra P"},
        Reallocation{"LenFromItsOwnEnd", u"Ondra Pelkis", [](BSTR* p) { return SysReAllocStringLen(p, *p + 11, 1); },
                     u"s"},
        Reallocation{"LenFromAllOfItself", u"Ondra Pelkis",
                     [](BSTR* p) { return SysReAllocStringLen(p, *p, SysStringLen(*p)); }, u"Ondra Pelkis"}),
    CaseName{});

// Unlike SysReAllocStringLen, which makes a string of zero units from a null source, this call
// ends with no string at all and still reports success. The count drops by one the first time and
// stays there the second, as nothing is left to free.
TEST(SysReAllocString, NullSourceLeavesANullStringAndFreesTheOld) {
    BSTR bstr = SysAllocString(u"Toronto");
    const auto before = Live();
    EXPECT_EQ(SysReAllocString(&bstr, nullptr), TRUE);
    EXPECT_EQ(bstr, nullptr);
    EXPECT_EQ(Live().strings, before.strings - 1);
    EXPECT_EQ(SysReAllocString(&bstr, nullptr), TRUE) << "a null string stays null";
    EXPECT_EQ(bstr, nullptr);
    EXPECT_EQ(Live().strings, before.strings - 1);
}

// Refusal does not depend on the source: a null source or a zero length is turned down as well,
// and nothing is allocated on the way.
TEST(SysReAllocString, NullDestinationIsRefused) {
    const auto before = Live();
    EXPECT_EQ(SysReAllocString(nullptr, u"abc"), FALSE);
    EXPECT_EQ(SysReAllocString(nullptr, nullptr), FALSE);
    EXPECT_EQ(SysReAllocStringLen(nullptr, u"abc", 3), FALSE);
    EXPECT_EQ(SysReAllocStringLen(nullptr, nullptr, 0), FALSE);
    EXPECT_EQ(Live(), before);
}

// ---------------------------------------------------------------------------
// OLESTR
// ---------------------------------------------------------------------------

static_assert(std::is_same_v<decltype(OLESTR("abc")), decltype(u"abc")>);
// A string literal is an lvalue, so decltype gives a reference to an array; the empty literal has
// one element, its NUL.
static_assert(std::is_same_v<decltype(OLESTR("")), const OLECHAR (&)[1]>);
// Three letters and the NUL make four units.
static_assert(sizeof(OLESTR("abc")) == 4 * sizeof(OLECHAR));

TEST(OleStr, IsTheWideLiteral) {
    EXPECT_EQ(std::u16string_view(OLESTR("abc")), std::u16string_view(u"abc"));
    EXPECT_EQ(std::u16string_view(OLESTR("R\u00E9sum\u00E9 \U0001F600")),
              std::u16string_view(u"R\u00E9sum\u00E9 \U0001F600"));
    BstrPtr bstr(SysAllocString(OLESTR("Toronto")));
    ASSERT_NE(bstr, nullptr);
    EXPECT_EQ(TextOf(bstr.get()), u"Toronto");
}

}  // namespace
