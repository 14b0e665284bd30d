// SPDX-License-Identifier: MIT
// Every test ends with exactly the Automation strings, arrays and narrow
// buffers alive that were alive when it started, and with no allocation
// failure left armed for the next test.
#pragma once

#include <gtest/gtest.h>

#include "automation/testing.h"

namespace testsupport {

class LeakListener : public ::testing::EmptyTestEventListener {
public:
    // The thread's cached strings are given back first, so that each test
    // starts with an empty cache and, behind the cache, counts from an
    // allocator that holds no string alive but the test's.
    void OnTestStart(const ::testing::TestInfo& /*info*/) override {
        AutomationFlushStringCache();
        m_atStart = automation::testing::Live();
    }

    void OnTestEnd(const ::testing::TestInfo& /*info*/) override {
        automation::testing::FailAllocation(0);
        const automation::testing::LiveCounts atEnd = automation::testing::Live();
        EXPECT_EQ(atEnd.strings, m_atStart.strings) << "Automation strings leaked or freed twice";
        EXPECT_EQ(atEnd.arrays, m_atStart.arrays) << "safe arrays leaked or freed twice";
        EXPECT_EQ(atEnd.buffers, m_atStart.buffers) << "narrow copies leaked or freed twice";
        EXPECT_EQ(atEnd.arrayData, m_atStart.arrayData) << "array data leaked or freed twice";
    }

private:
    automation::testing::LiveCounts m_atStart{};
};

}  // namespace testsupport
