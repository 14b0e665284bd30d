// SPDX-License-Identifier: MIT
// Descriptors allocated apart from their data, for the safe-array suites
// that fill them in by hand: an owner, and the two allocations, each of which
// the test expects to succeed.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "automation/automation.h"

namespace testsupport {

// Owns a descriptor with or without data; SafeArrayDestroyDescriptor frees
// both.
struct DescriptorDeleter {
    void operator()(SAFEARRAY* psa) const noexcept { SafeArrayDestroyDescriptor(psa); }
};
using DescriptorPtr = std::unique_ptr<SAFEARRAY, DescriptorDeleter>;

inline DescriptorPtr AllocDescriptor(UINT cDims) {
    SAFEARRAY* psa = nullptr;
    EXPECT_EQ(SafeArrayAllocDescriptor(cDims, &psa), S_OK);
    return DescriptorPtr(psa);
}

inline DescriptorPtr AllocDescriptorEx(VARTYPE vt, UINT cDims) {
    SAFEARRAY* psa = nullptr;
    EXPECT_EQ(SafeArrayAllocDescriptorEx(vt, cDims, &psa), S_OK);
    return DescriptorPtr(psa);
}

}  // namespace testsupport
