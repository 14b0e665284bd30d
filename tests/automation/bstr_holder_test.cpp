// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "automation/bstr_holder.h"
#include "automation/testing.h"
#include "com_error_check.h"
#include "conversion_path_suites.h"
#include "repeated_text.h"
#include "table_cases.h"

namespace {

// Every test here depends on the conversion path: rerun on each.
[[maybe_unused]] const bool kOnEachConversionPath = testsupport::RerunOnEachConversionPath(__FILE__);

using automation::testing::FailAllocation;
using automation::testing::Live;
using testsupport::CaseName;
using testsupport::PrintTo;
using testsupport::RaisesComError;
using testsupport::Repeated;

// Gives a null string pointer its own text, so a comparison tells a null holder from one that
// holds an empty string. The copy is taken by Length() and not up to the first NUL, so a wrong
// length fails the comparison just as wrong characters do.
std::u16string WideOf(const BstrHolder& holder) {
    return holder.GetBSTR() == nullptr ? u"<null>" : std::u16string(holder.GetBSTR(), holder.Length());
}

TEST(ComError, CarriesItsStatusAndNamesItInHex) {
    static_assert(std::is_base_of_v<std::exception, _com_error>);
    const _com_error error(E_OUTOFMEMORY);
    EXPECT_EQ(error.Error(), E_OUTOFMEMORY);
    EXPECT_STREQ(error.what(), "Automation error 0x8007000E");
    // The status is 0x80070000 plus the Win32 error 1113, which is 0x459. The text shows all eight
    // digits, with letters in upper case.
    EXPECT_STREQ(_com_error(HRESULT_NO_UNICODE_TRANSLATION).what(), "Automation error 0x80070459");
}

TEST(BstrHolder, ANewHolderIsEmpty) {
    const BstrHolder holder;
    EXPECT_EQ(holder.GetBSTR(), nullptr);
    EXPECT_EQ(holder.GetNarrow(), nullptr);
    EXPECT_EQ(holder.Length(), 0U);
}

TEST(BstrHolder, NarrowTextIsConvertedThroughTheAnsiCodePage) {
    BstrHolder holder;
    holder = "Toronto, Canada";
    EXPECT_EQ(WideOf(holder), u"Toronto, Canada");
    // The narrow bytes are UTF-8 here: C3 A9 is one character and one UTF-16 unit, F0 9F 98 80 one
    // character and two units. The ten bytes therefore become seven units, and the holder must
    // give the same ten bytes back.
    holder = "Ren\xC3\xA9 \xF0\x9F\x98\x80";
    EXPECT_EQ(WideOf(holder), u"Ren\u00E9 \U0001F600");
    EXPECT_STREQ(holder.GetNarrow(), "Ren\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(Live().strings, 1) << "the previous string was freed";
}

TEST(BstrHolder, AWideStringIsCopied) {
    OLECHAR szSource[] = u"Ondra Pelkis";
    BstrHolder holder;
    holder = szSource;
    EXPECT_NE(holder.GetBSTR(), szSource);
    // Changing the source after the assignment shows that the holder has characters of its own; a
    // holder that kept the pointer would now read "Xndra Pelkis".
    szSource[0] = u'X';
    EXPECT_EQ(WideOf(holder), u"Ondra Pelkis");
    EXPECT_STREQ(holder.GetNarrow(), "Ondra Pelkis");
}

TEST(BstrHolder, EmptyTextIsAnEmptyStringAndNullEmptiesTheHolder) {
    BstrHolder holder;
    holder = "";
    // Empty text and a null pointer are different states: "" gives a string of length zero that is
    // really allocated, null gives no string at all. Length() is 0 for both, so code that must
    // tell them apart has to look at the pointer.
    ASSERT_NE(holder.GetBSTR(), nullptr);
    EXPECT_EQ(holder.Length(), 0U);
    EXPECT_STREQ(holder.GetNarrow(), "");
    holder = static_cast<const char*>(nullptr);
    EXPECT_EQ(holder.GetBSTR(), nullptr);
    EXPECT_EQ(holder.GetNarrow(), nullptr);
    // The holder is filled again so that the null wide pointer has a string to release. The count
    // of zero at the end covers both the narrow and the wide overload.
    holder = u"x";
    holder = static_cast<const OLECHAR*>(nullptr);
    EXPECT_EQ(holder.GetBSTR(), nullptr);
    EXPECT_EQ(Live().strings, 0);
}

// Whether psz points into the holder object itself.
bool IsInside(const char* psz, const BstrHolder& holder) {
    // The pointer may belong to an unrelated allocation, where the built-in < gives no specified
    // result; std::less and std::less_equal order any two pointers. The range is half open: the
    // address just past the holder counts as outside.
    const auto* pbFirst = reinterpret_cast<const char*>(&holder);
    return std::less_equal<>()(pbFirst, psz) && std::less<>()(psz, pbFirst + sizeof holder);
}

// A text of cb bytes, none of them NUL.
std::string TextOfBytes(std::size_t cb) {
    std::string text;
    // The letters repeat after z, so any cut or shifted copy of a text longer than 26 bytes is
    // still likely to differ at its end. With no NUL among them, c_str() reads as exactly cb
    // bytes.
    for (std::size_t i = 0; i < cb; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    return text;
}

TEST(BstrHolder, TheNarrowCopyIsMadeOnceAndRefreshedByTheNextAssignment) {
    const std::string longText = TextOfBytes(100);
    BstrHolder holder;
    holder = longText.c_str();
    EXPECT_EQ(Live().buffers, 0) << "nothing converted before it is asked for";
    const char* pszFirst = holder.GetNarrow();
    // This compares characters, because one side is a std::string. The later comparison of
    // GetNarrow() with pszFirst compares two addresses, which is what proves that the same copy
    // was returned.
    EXPECT_EQ(pszFirst, longText);
    EXPECT_EQ(Live().buffers, 1) << "a long narrow copy is allocated";
    const auto allocations = automation::testing::AllocationsSoFar();
    EXPECT_EQ(holder.GetNarrow(), pszFirst);
    EXPECT_EQ(automation::testing::AllocationsSoFar(), allocations) << "the kept copy is reused";
    holder = u"Profession";
    EXPECT_EQ(Live().buffers, 0) << "an assignment drops the old narrow copy";
    // The count is read again because the wide assignment before it may have allocated the new
    // string; what is measured from here on is GetNarrow() alone.
    const auto allocationsBeforeShort = automation::testing::AllocationsSoFar();
    const char* pszShort = holder.GetNarrow();
    EXPECT_STREQ(pszShort, "Profession");
    EXPECT_EQ(holder.GetNarrow(), pszShort);
    EXPECT_EQ(automation::testing::AllocationsSoFar(), allocationsBeforeShort)
        << "a short narrow copy allocates nothing";
    // A short text followed by the long one again makes the holder go from its inner copy back to
    // an allocated one. A stale "22" or "Profession" would show here.
    holder = "22";
    EXPECT_STREQ(holder.GetNarrow(), "22");
    holder = longText.c_str();
    EXPECT_EQ(holder.GetNarrow(), longText);
    EXPECT_EQ(Live().buffers, 1);
}

// A narrow copy shorter than 64 bytes, its NUL included, is kept inside the
// holder; a longer one is allocated. The conversion goes three ways (straight
// into the holder, through a stack buffer, counted first), each with its own
// case of fitting.
struct NarrowSize {
    const char* name;
    std::u16string wide;
    // The length in bytes without the NUL, so the largest value that stays inside the holder is
    // 63: with its NUL it takes 64 bytes.
    std::size_t cbNarrow;
    bool fInside;
};

class NarrowCopySize : public ::testing::TestWithParam<NarrowSize> {};

TEST_P(NarrowCopySize, IsKeptInsideTheHolderOnlyWhenItFits) {
    const NarrowSize& size = GetParam();
    BstrHolder holder;
    holder = size.wide.c_str();
    // Counted after the assignment, so that the difference holds the allocations of the narrow
    // copy and not that of the wide string: none when it fits, exactly one when it does not.
    const auto allocations = automation::testing::AllocationsSoFar();
    const char* psz = holder.GetNarrow();
    EXPECT_EQ(automation::testing::AllocationsSoFar() - allocations, size.fInside ? 0U : 1U);
    EXPECT_EQ(Live().buffers, size.fInside ? 0 : 1);
    ASSERT_NE(psz, nullptr);
    EXPECT_EQ(IsInside(psz, holder), size.fInside);
    EXPECT_EQ(std::strlen(psz), size.cbNarrow);
    // A matching strlen alone would accept wrong bytes of the right number. Reading the copy back
    // into a second holder and comparing the wide text proves that every character survived.
    BstrHolder back;
    back = psz;
    EXPECT_EQ(WideOf(back), size.wide) << "the narrow copy is the whole text";
}

// The limit counts bytes, not characters. A euro sign takes three bytes: 21 make 63 and fit with
// their NUL, 22 make 66 and do not. Thirty-two two-byte characters make 64, which leaves no room
// for the NUL, while ten emojis are 20 UTF-16 units but just 40 bytes.
INSTANTIATE_TEST_SUITE_P(Table, NarrowCopySize,
                         ::testing::Values(NarrowSize{"Empty", u"", 0, true}, NarrowSize{"OneByte", u"x", 1, true},
                                           NarrowSize{"TwentyOneEuroSigns", Repeated(u"\u20AC", 21), 63, true},
                                           NarrowSize{"TwentyTwoEuroSigns", Repeated(u"\u20AC", 22), 66, false},
                                           NarrowSize{"TenEmojis", Repeated(u"\U0001F600", 10), 40, true},
                                           NarrowSize{"SixtyThreeAsciiBytes", Repeated(u"a", 63), 63, true},
                                           NarrowSize{"SixtyFourAsciiBytes", Repeated(u"a", 64), 64, false},
                                           NarrowSize{"OccupationalTherapist", u"Occupational Therapist", 22, true},
                                           NarrowSize{"ThirtyTwoTwoByteCharacters", Repeated(u"\u00E9", 32), 64, false},
                                           NarrowSize{"LongerThanTheStackBuffer", Repeated(u"a", 200), 200, false}),
                         CaseName{});

TEST(BstrHolder, AssigningItsOwnStringIsSafe) {
    BstrHolder holder;
    holder = "Occupational Therapist";
    // Makes the narrow copy exist before the holder is assigned from its own wide string. The
    // assignment has to read its argument before it frees the old string, or it would copy from
    // freed memory.
    holder.GetNarrow();
    holder = holder.GetBSTR();
    EXPECT_EQ(WideOf(holder), u"Occupational Therapist");
    EXPECT_STREQ(holder.GetNarrow(), "Occupational Therapist");
    // The argument now points at the 22-byte copy kept inside the holder, which the same
    // assignment drops. It must be converted before that copy is given up.
    holder = holder.GetNarrow();
    EXPECT_EQ(WideOf(holder), u"Occupational Therapist");
    // The reference lets the holder be copied and moved onto itself without the same name on both
    // sides, which compilers warn about. A self-move must keep the string, although a move
    // otherwise empties its source.
    BstrHolder& alias = holder;
    holder = alias;
    holder = std::move(alias);
    EXPECT_EQ(WideOf(holder), u"Occupational Therapist");
}

// A narrow copy kept inside a holder stays there: the holder that takes the
// string over gets the text in its own buffer, intact whatever becomes of
// the source, and without an allocation.
TEST(BstrHolder, TheNewOwnerOfAMovedStringPointsIntoItsOwnBuffer) {
    BstrHolder source;
    source = "Hometown";
    source.GetNarrow();
    // Taken once the source has both its wide string and its narrow copy. The later check spans
    // the move constructor and the move assignment together, so an allocation by either fails it.
    const auto allocations = automation::testing::AllocationsSoFar();
    BstrHolder moved(std::move(source));
    EXPECT_EQ(source.GetNarrow(), nullptr);  // NOLINT(bugprone-use-after-move): moved-from state is specified
    BstrHolder assigned;
    assigned = std::move(moved);
    EXPECT_EQ(moved.GetNarrow(), nullptr);  // NOLINT(bugprone-use-after-move): moved-from state is specified
    EXPECT_EQ(automation::testing::AllocationsSoFar(), allocations) << "moves allocate nothing";
    const char* psz = assigned.GetNarrow();
    EXPECT_TRUE(IsInside(psz, assigned));
    // The emptied holders are given new texts, and new narrow copies in their own inner buffers.
    // If the final owner still pointed into one of them, it would now read "Profession" or "Age"
    // instead of "Hometown".
    source = "Profession";
    source.GetNarrow();
    moved = "Age";
    moved.GetNarrow();
    EXPECT_STREQ(assigned.GetNarrow(), "Hometown");
    EXPECT_EQ(assigned.GetNarrow(), psz);
    BstrHolder& alias = assigned;
    assigned = std::move(alias);
    EXPECT_TRUE(IsInside(assigned.GetNarrow(), assigned)) << "a holder moved onto itself keeps its own copy";
    EXPECT_STREQ(assigned.GetNarrow(), "Hometown");
}

// Each holder ends a swap with the other's text, wherever each kept it: one
// inside the holder, one allocated.
TEST(BstrHolder, SwappedHoldersEachPointIntoTheirOwnBuffersOrTheAllocatedCopy) {
    const std::string longText = TextOfBytes(80);
    BstrHolder a;
    a = "Name";
    a.GetNarrow();
    BstrHolder b;
    b = longText.c_str();
    const char* pszLong = b.GetNarrow();
    const auto allocations = automation::testing::AllocationsSoFar();
    swap(a, b);
    EXPECT_EQ(automation::testing::AllocationsSoFar(), allocations) << "a swap allocates nothing";
    // An address comparison: the 80-byte copy is too long for the inner buffer, so the swap must
    // pass the allocation itself to the other holder. The short "Name" cannot change hands by
    // pointer and has to be copied into the other holder's buffer.
    EXPECT_EQ(a.GetNarrow(), pszLong) << "the allocated copy changes hands";
    EXPECT_EQ(a.GetNarrow(), longText);
    EXPECT_TRUE(IsInside(b.GetNarrow(), b));
    EXPECT_STREQ(b.GetNarrow(), "Name");
    // Swapping a holder with itself must not lose the inner text, for instance by overwriting it
    // before it has been saved.
    swap(b, b);
    EXPECT_TRUE(IsInside(b.GetNarrow(), b));
    EXPECT_STREQ(b.GetNarrow(), "Name");
    BstrHolder c;
    c = u"Age";
    c.GetNarrow();
    // Here both narrow copies lie inside their holders, the case where two buffers have to be
    // exchanged. The one live buffer counted at the end is still the long copy that a took over.
    swap(b, c);
    EXPECT_STREQ(b.GetNarrow(), "Age");
    EXPECT_STREQ(c.GetNarrow(), "Name");
    EXPECT_TRUE(IsInside(b.GetNarrow(), b));
    EXPECT_TRUE(IsInside(c.GetNarrow(), c));
    EXPECT_EQ(Live().buffers, 1);
}

TEST(BstrHolder, CopiesAreDeepAndMovesLeaveTheSourceEmpty) {
    BstrHolder original;
    original = "Hometown";
    original.GetNarrow();
    BstrHolder copy(original);
    EXPECT_NE(copy.GetBSTR(), original.GetBSTR());
    EXPECT_EQ(WideOf(copy), u"Hometown");
    BstrHolder assigned;
    assigned = "x";
    assigned = copy;
    EXPECT_NE(assigned.GetBSTR(), copy.GetBSTR());
    // One string each for original, copy and assigned; the "x" that assigned held before must be
    // gone.
    EXPECT_EQ(Live().strings, 3);

    BstrHolder moved(std::move(copy));
    EXPECT_EQ(copy.GetBSTR(), nullptr);  // NOLINT(bugprone-use-after-move): moved-from state is specified
    EXPECT_EQ(WideOf(moved), u"Hometown");
    assigned = std::move(moved);
    EXPECT_EQ(WideOf(assigned), u"Hometown");
    // Left are the strings of original and assigned. The string of copy travelled through moved
    // into assigned, and the one assigned held before was freed.
    EXPECT_EQ(Live().strings, 2);
}

TEST(BstrHolder, InvalidNarrowTextRaisesAndKeepsTheHolder) {
    BstrHolder holder;
    holder = "Name";
    // C3 opens a two-byte character whose second byte is missing. The conversion has to fail
    // before the old string is released, so the holder still reads "Name" and one string is alive.
    EXPECT_TRUE(RaisesComError([&] { holder = "bad \xC3"; }, HRESULT_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(WideOf(holder), u"Name");
    EXPECT_EQ(Live().strings, 1);
}

// Short texts and long ones take different paths through the holder.
struct LengthCase {
    const char* name;
    std::size_t cCharacters;
};

class TextLength : public ::testing::TestWithParam<LengthCase> {};

std::string MixedText(std::size_t cCharacters) {
    const std::array<std::string, 4> pieces{"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    std::string text;
    // The pieces are one, two, three and four bytes long and are taken in turn, so ten bytes come
    // with every four characters. Cut after cCharacters, the text can end on a character of any of
    // the four sizes.
    for (std::size_t i = 0; i < cCharacters; ++i) {
        text += pieces[i % pieces.size()];
    }
    return text;
}

TEST_P(TextLength, MixedTextGoesThereAndBackUnchanged) {
    const std::size_t cCharacters = GetParam().cCharacters;
    const std::string text = MixedText(cCharacters);
    BstrHolder holder;
    holder = text.c_str();
    // The fourth piece of each round is the one that needs two UTF-16 units. For 33 characters
    // there are 8 full rounds, so 8 pairs and a length of 41; for 31 there are 7 and the length is
    // 38.
    const std::size_t cPairs = cCharacters / 4;
    EXPECT_EQ(holder.Length(), cCharacters + cPairs) << "each 4-byte character is a surrogate pair";
    EXPECT_EQ(std::string(holder.GetNarrow()), text);
    BstrHolder copy;
    copy = holder.GetBSTR();
    EXPECT_EQ(std::string(copy.GetNarrow()), text);
}

TEST_P(TextLength, InvalidTextAtTheEndIsRefusedWithNothingLeaked) {
    const std::size_t cCharacters = GetParam().cCharacters;
    // The two bytes added are the start of a three-byte character, so the error is met after all
    // the valid text has been read, at each of the lengths.
    const std::string text = MixedText(cCharacters) + "\xE2\x82";
    BstrHolder holder;
    EXPECT_TRUE(RaisesComError([&] { holder = text.c_str(); }, HRESULT_NO_UNICODE_TRANSLATION));
    std::u16string wide(cCharacters, u'w');
    // A high surrogate with nothing after it. The wide assignment takes it, as it copies units
    // without checking them; the failure comes when the narrow text is asked for.
    wide.push_back(char16_t(0xD800));
    holder = wide.c_str();
    EXPECT_TRUE(RaisesComError([&] { holder.GetNarrow(); }, HRESULT_NO_UNICODE_TRANSLATION));
    // The one string is the wide text, still held after its failed conversion. The refused narrow
    // assignment left none behind, and the failed GetNarrow() left no buffer.
    EXPECT_EQ(Live().strings, 1);
    EXPECT_EQ(Live().buffers, 0);
}

INSTANTIATE_TEST_SUITE_P(Lengths, TextLength,
                         ::testing::Values(LengthCase{"Characters0", 0}, LengthCase{"Characters1", 1},
                                           LengthCase{"Characters31", 31}, LengthCase{"Characters32", 32},
                                           LengthCase{"Characters33", 33}, LengthCase{"Characters127", 127},
                                           LengthCase{"Characters128", 128}, LengthCase{"Characters129", 129},
                                           LengthCase{"Characters4096", 4096}),
                         CaseName{});

TEST(BstrHolder, AnUnpairedSurrogateCannotBecomeNarrowText) {
    BstrHolder holder;
    // The terminator is written out because an array made from a list of characters does not get
    // one, and the assignment finds the end of the text by it.
    const OLECHAR szLone[] = {u'a', char16_t(0xD800), u'\0'};
    holder = szLone;
    EXPECT_TRUE(RaisesComError([&] { holder.GetNarrow(); }, HRESULT_NO_UNICODE_TRANSLATION));
    EXPECT_TRUE(RaisesComError([&] { holder.GetNarrow(); }, HRESULT_NO_UNICODE_TRANSLATION))
        << "what the failed conversion wrote inside the holder is no narrow copy";
    EXPECT_EQ(Live().buffers, 0);
    EXPECT_EQ(holder.Length(), 2U);
}

TEST(BstrHolder, RunningOutOfMemoryRaisesOutOfMemoryAndKeepsTheHolder) {
    BstrHolder holder;
    holder = "Name";
    // Arms a failure of the next allocation. Each assignment that follows must raise and leave
    // "Name" in place, so the new string has to be obtained before the old one is given up.
    FailAllocation(1);
    EXPECT_TRUE(RaisesComError([&] { holder = "Age"; }, E_OUTOFMEMORY));
    EXPECT_EQ(WideOf(holder), u"Name");
    FailAllocation(1);
    EXPECT_TRUE(RaisesComError([&] { holder = u"Age"; }, E_OUTOFMEMORY));
    EXPECT_EQ(WideOf(holder), u"Name");
    FailAllocation(1);
    EXPECT_STREQ(holder.GetNarrow(), "Name");
    EXPECT_TRUE(automation::testing::FailurePending()) << "a short narrow copy needs no allocation";
    // The armed failure was not used up by the short copy, so it is withdrawn here; otherwise the
    // assignment to longHolder below would meet it.
    FailAllocation(0);
    // Sixty-four bytes and a NUL are one byte too many for the inner buffer, so this is the
    // shortest text whose narrow copy has to allocate.
    const std::string longText = TextOfBytes(64);
    BstrHolder longHolder;
    longHolder = longText.c_str();
    FailAllocation(1);
    EXPECT_TRUE(RaisesComError([&] { longHolder.GetNarrow(); }, E_OUTOFMEMORY));
    EXPECT_EQ(longHolder.GetNarrow(), longText) << "a later request converts again";
    FailAllocation(1);
    EXPECT_TRUE(RaisesComError(
        [&] {
            const BstrHolder copy(holder);  // NOLINT(performance-unnecessary-copy-initialization): under test
            EXPECT_EQ(copy.Length(), holder.Length());
        },
        E_OUTOFMEMORY));
    // The strings of holder and longHolder. The copy constructor that failed left nothing
    // allocated.
    EXPECT_EQ(Live().strings, 2);
}

TEST(BstrHolder, HoldersFreeTheirStringsWhenAnExceptionPasses) {
    // The counts are compared as a whole after the throw. Inside the block, "Profession" keeps its
    // narrow copy in the holder while the other text, 4 times 23 or 92 bytes, has to allocate one,
    // which is why exactly one more buffer is expected. Both kinds of copy are thus present when
    // the exception unwinds the holders.
    const auto before = Live();
    EXPECT_THROW(
        {
            BstrHolder key;
            BstrHolder value;
            key = "Profession";
            value = Repeated(u"Occupational Therapist ", 4).c_str();
            key.GetNarrow();
            value.GetNarrow();
            EXPECT_EQ(Live().buffers, before.buffers + 1);
            throw std::runtime_error("passing through");
        },
        std::runtime_error);
    EXPECT_EQ(Live(), before);
}

}  // namespace
