// SPDX-License-Identifier: MIT
// The one check that a call raises _com_error with a given status:
//   EXPECT_TRUE(testsupport::RaisesComError([&] { holder.GetNarrow(); }, E_OUTOFMEMORY));
// A failure names the expected status and what was raised instead, both in
// hex as the layer's own messages do. Exceptions of other types pass through
// to the test, which then fails on them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "automation/bstr_holder.h"

namespace testsupport {

// "0x8007000E", as in "Automation error 0x8007000E".
inline std::string HexStatus(HRESULT hr) {
    char szHex[16];
    std::snprintf(szHex, sizeof szHex, "0x%08X", static_cast<std::uint32_t>(hr));
    return szHex;
}

// The status of the _com_error that action raised, or nothing if it returned.
template <typename Action>
std::optional<HRESULT> ComErrorRaisedBy(Action&& action) {
    try {
        std::forward<Action>(action)();
    } catch (const _com_error& e) {
        return e.Error();
    }
    return std::nullopt;
}

// Passes when raised holds hrExpected, for a caller that has already run the
// call, e.g. to learn first whether it raised at all.
inline ::testing::AssertionResult RaisedComError(const std::optional<HRESULT>& raised, HRESULT hrExpected) {
    if (!raised) {
        return ::testing::AssertionFailure() << "raised nothing; expected _com_error " << HexStatus(hrExpected);
    }
    if (*raised != hrExpected) {
        return ::testing::AssertionFailure()
               << "raised _com_error " << HexStatus(*raised) << "; expected " << HexStatus(hrExpected);
    }
    return ::testing::AssertionSuccess() << "raised _com_error " << HexStatus(hrExpected);
}

template <typename Action>
::testing::AssertionResult RaisesComError(Action&& action, HRESULT hrExpected) {
    return RaisedComError(ComErrorRaisedBy(std::forward<Action>(action)), hrExpected);
}

// For an allocation-failure sweep step: whether the action raised; what it
// raises must be E_OUTOFMEMORY.
template <typename Action>
bool RaisesOutOfMemory(Action&& action) {
    const std::optional<HRESULT> raised = ComErrorRaisedBy(std::forward<Action>(action));
    if (raised) {
        EXPECT_TRUE(RaisedComError(raised, E_OUTOFMEMORY));
    }
    return raised.has_value();
}

}  // namespace testsupport
