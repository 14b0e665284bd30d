// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "automation/automation.h"
#include "automation/testing.h"
#include "guarded_memory.h"
#include "layer_fixtures.h"
#include "table_cases.h"

namespace {

using automation::testing::FailAllocation;
using automation::testing::Live;
using testsupport::BstrPtr;

TEST(SysAllocString, CopiesTextUpToTheNulWithItsLengthAndTerminator) {
    const OLECHAR szSource[] = u"Toronto, Canada";
    BstrPtr bstr(SysAllocString(szSource));
    ASSERT_NE(bstr, nullptr);
    EXPECT_NE(bstr.get(), szSource);
    // The literal holds 15 units, 7 for "Toronto", 2 for the comma and space and 6 for "Canada",
    // so the terminator checked below sits at index 15.
    EXPECT_EQ(SysStringLen(bstr.get()), 15U);
    EXPECT_EQ(std::u16string(bstr.get()), szSource);
    EXPECT_EQ(bstr.get()[15], u'\0');
}

// Each length, with the NUL the last unit before a page no one may touch:
// finding the NUL reads nothing past it.
TEST(SysAllocString, ReadsNothingPastTheNul) {
    for (std::size_t cch = 0; cch <= 70; ++cch) {
        SCOPED_TRACE(testsupport::StepName("length", cch));
        // The buffer is exactly cch + 1 units, which puts the NUL against the guard page. At
        // length 70 that is 142 bytes, and a read of unit 71 would fault.
        const testsupport::GuardedMemory memory((cch + 1) * sizeof(OLECHAR), testsupport::GuardedMemory::Guard::kAfter);
        ASSERT_NE(memory.Data(), nullptr);
        auto* pszText = reinterpret_cast<OLECHAR*>(memory.Data());
        for (std::size_t i = 0; i < cch; ++i) {
            pszText[i] = static_cast<OLECHAR>(u'A' + i % 26);
        }
        pszText[cch] = u'\0';
        BstrPtr bstr(SysAllocString(pszText));
        ASSERT_NE(bstr, nullptr);
        EXPECT_EQ(std::u16string(bstr.get(), SysStringLen(bstr.get())), std::u16string(pszText, cch));
    }
}

TEST(SysAllocString, NullGivesNullAndAnEmptyTextGivesAnEmptyString) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    BstrPtr bstrEmpty(SysAllocString(u""));
    ASSERT_NE(bstrEmpty, nullptr);
    EXPECT_EQ(SysStringLen(bstrEmpty.get()), 0U);
    EXPECT_EQ(bstrEmpty.get()[0], u'\0');
}

TEST(SysAllocStringLen, KeepsEmbeddedNulsAndTheLengthPrefix) {
    // The count of 6 has to be spelled out, because building the string from the bare literal
    // would stop at the first NUL and keep just "ab".
    const std::u16string text(u"ab\0cd\0", 6);
    BstrPtr bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    ASSERT_NE(bstr, nullptr);
    EXPECT_EQ(SysStringLen(bstr.get()), 6U);
    EXPECT_EQ(std::u16string(bstr.get(), 6), text);
    EXPECT_EQ(bstr.get()[6], u'\0');
}

TEST(SysAllocStringLen, NullSourceGivesZeroedUnits) {
    BstrPtr bstr(SysAllocStringLen(nullptr, 5));
    ASSERT_NE(bstr, nullptr);
    EXPECT_EQ(SysStringLen(bstr.get()), 5U);
    // Six units are read from a string of five: the sixth is the terminator, which must be zero as
    // well.
    EXPECT_EQ(std::u16string(bstr.get(), 6), std::u16string(6, u'\0'));
}

TEST(SysAllocStringLen, RefusesALengthThePrefixCannotHold) {
    const auto before = Live();
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFU), nullptr);
    // 0x7FFFFFFE units are 0xFFFFFFFC bytes, which still fit in 32 bits; adding the terminator's 2
    // bytes and the prefix's 4 passes 2^32. A size computed in 32 bits would wrap to a tiny block
    // here.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x7FFFFFFEU), nullptr);
    EXPECT_EQ(Live(), before);
}

TEST(SysStringLen, NullCountsAsEmpty) { EXPECT_EQ(SysStringLen(nullptr), 0U); }

TEST(SysFreeString, IgnoresNull) {
    const auto before = Live();
    SysFreeString(nullptr);
    EXPECT_EQ(Live(), before);
}

TEST(SysAllocString, CopiesNeverShareStorage) {
    BstrPtr bstrFirst(SysAllocString(u"Ondra Pelkis"));
    BstrPtr bstrSecond(SysAllocStringLen(bstrFirst.get(), SysStringLen(bstrFirst.get())));
    ASSERT_NE(bstrSecond, nullptr);
    EXPECT_NE(bstrFirst.get(), bstrSecond.get());
    // The first string is changed and then freed, so storage shared with the second would show up
    // as a wrong first letter or as a read of freed memory.
    bstrFirst.get()[0] = u'X';
    bstrFirst.reset();
    EXPECT_EQ(std::u16string(bstrSecond.get()), u"Ondra Pelkis");
}

TEST(SysAllocString, CountsEveryLiveString) {
    const auto before = Live();
    BstrPtr bstrA(SysAllocString(u"a"));
    BstrPtr bstrB(SysAllocStringLen(u"b", 1));
    EXPECT_EQ(Live().strings, before.strings + 2);
    // Both strings are released by hand, since their owners would otherwise free them at the end
    // of the scope, after the count is compared.
    bstrA.reset();
    bstrB.reset();
    EXPECT_EQ(Live(), before);
}

TEST(SysAllocString, AnAllocationFailureGivesNullAndLeaksNothing) {
    const auto before = Live();
    FailAllocation(1);
    EXPECT_EQ(SysAllocString(u"Age"), nullptr);
    // The first failure was used up by the call above, so the second function needs one armed
    // again.
    FailAllocation(1);
    EXPECT_EQ(SysAllocStringLen(u"Age", 3), nullptr);
    EXPECT_EQ(Live(), before);
    BstrPtr bstr(SysAllocString(u"Age"));
    EXPECT_NE(bstr, nullptr) << "a failure happens once";
}

TEST(FailAllocation, FailsTheKthAllocationFromNow) {
    // The count starts here: strings 1 and 2 succeed, 3 fails and 4 succeeds. The failure is still
    // pending after two allocations and spent after the third, so the order of these declarations
    // matters.
    FailAllocation(3);
    BstrPtr bstr1(SysAllocString(u"1"));
    BstrPtr bstr2(SysAllocString(u"2"));
    EXPECT_TRUE(automation::testing::FailurePending());
    BstrPtr bstr3(SysAllocString(u"3"));
    BstrPtr bstr4(SysAllocString(u"4"));
    EXPECT_NE(bstr1, nullptr);
    EXPECT_NE(bstr2, nullptr);
    EXPECT_EQ(bstr3, nullptr);
    EXPECT_NE(bstr4, nullptr);
    EXPECT_FALSE(automation::testing::FailurePending());
}

}  // namespace
