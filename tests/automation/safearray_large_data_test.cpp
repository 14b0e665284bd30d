// SPDX-License-Identifier: MIT
// Large arrays: their pages fault in once, not once per first read and
// write, plain data is mapped only where touched, and a fetch in a long run
// of strings never reads past the caller's buffer.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define AUTOMATION_TEST_SEES_VALGRIND 1
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "array_fixtures.h"
#include "automation/automation.h"
#include "guarded_memory.h"
#include "layer_fixtures.h"
#include "table_cases.h"

namespace {

using testsupport::DescribeElementAt;
using testsupport::FetchBstr;
using testsupport::MakeArray;
using testsupport::MakeI4;
using testsupport::PrintTo;
using testsupport::SafeArrayPtr;

// ---------------------------------------------------------------------------
// Large arrays: their pages fault in once, not once per first read and write
// ---------------------------------------------------------------------------

// Large enough that the C allocator maps the data afresh: 40 MiB of variants.
constexpr ULONG kLargeElements = (ULONG{40} << 20) / sizeof(VARIANT);
constexpr std::size_t kPageBytes = 4096;

// Where faults cannot be told apart from the tool's own: under valgrind,
// and under ThreadSanitizer, whose shadow memory faults in beside every
// page the test writes.
std::string WhyFaultsCannotBeCounted() {
#if defined(__SANITIZE_THREAD__)
    return "ThreadSanitizer's shadow memory faults in beside the array";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    return "ThreadSanitizer's shadow memory faults in beside the array";
#endif
#endif
#ifdef AUTOMATION_TEST_SEES_VALGRIND
    if (RUNNING_ON_VALGRIND != 0) {
        return "valgrind maps the program's memory itself";
    }
#endif
#ifdef MADV_POPULATE_WRITE
    void* pv = mmap(nullptr, kPageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const bool fKernelMapsAhead = pv != MAP_FAILED && madvise(pv, kPageBytes, MADV_POPULATE_WRITE) == 0;
    if (pv != MAP_FAILED) {
        munmap(pv, kPageBytes);
    }
    if (fKernelMapsAhead) {
        return "";
    }
#endif
    return "the kernel refuses to map pages ahead (MADV_POPULATE_WRITE)";
}

std::int64_t MinorFaultsOfThisThread() {
    rusage usage{};
    EXPECT_EQ(getrusage(RUSAGE_THREAD, &usage), 0);
    return usage.ru_minflt;
}

struct LargeDataCase {
    const char* name;
    std::function<SafeArrayPtr()> make;
};

SafeArrayPtr LargeByCreate() { return MakeArray(VT_VARIANT, {{kLargeElements, 0}}); }

SafeArrayPtr LargeByRedim() {
    SafeArrayPtr psa = MakeArray(VT_VARIANT, {{1, 0}});
    SAFEARRAYBOUND bound = {kLargeElements, 0};
    EXPECT_EQ(SafeArrayRedim(psa.get(), &bound), S_OK);
    return psa;
}

SafeArrayPtr LargeByAllocData() {
    SAFEARRAY* psa = nullptr;
    EXPECT_EQ(SafeArrayAllocDescriptorEx(VT_VARIANT, 1, &psa), S_OK);
    psa->rgsabound[0] = {kLargeElements, 0};
    EXPECT_EQ(SafeArrayAllocData(psa), S_OK);
    return SafeArrayPtr(psa);
}

const LargeDataCase kLargeData[] = {
    {"Created", LargeByCreate},
    {"AllocatedApart", LargeByAllocData},
    {"Resized", LargeByRedim},
};

class LargeData : public ::testing::TestWithParam<LargeDataCase> {};

// Storing a value reads the old one first, so a page mapped only when
// touched would fault twice on the way: for the read, then for the write.
TEST_P(LargeData, IsFilledWithoutAFaultPerPage) {
    if (const std::string why = WhyFaultsCannotBeCounted(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const SafeArrayPtr psa = GetParam().make();
    ASSERT_NE(psa, nullptr);
    constexpr std::size_t kElementsPerPage = kPageBytes / sizeof(VARIANT);
    const std::size_t cPages = kLargeElements / kElementsPerPage;
    const std::int64_t cFaultsBefore = MinorFaultsOfThisThread();
    // From the second page: the first holds the descriptor of an array made whole.
    for (std::size_t page = 1; page < cPages; ++page) {
        const LONG index = static_cast<LONG>(page * kElementsPerPage);
        VARIANT var = MakeI4(index);
        ASSERT_EQ(SafeArrayPutElement(psa.get(), &index, &var), S_OK);
    }
    const std::int64_t cFaults = MinorFaultsOfThisThread() - cFaultsBefore;
    EXPECT_LT(cFaults, static_cast<std::int64_t>(cPages / 4)) << "over " << cPages << " pages";
    const LONG last = static_cast<LONG>((cPages - 1) * kElementsPerPage);
    VARIANT fetched{};
    ASSERT_EQ(SafeArrayGetElement(psa.get(), &last, &fetched), S_OK);
    EXPECT_EQ(fetched.vt, VT_I4);
    EXPECT_EQ(fetched.lVal, last);
}

INSTANTIATE_TEST_SUITE_P(Table, LargeData, ::testing::ValuesIn(kLargeData), testsupport::CaseName{});

// Plain elements are written without a look at the old ones, so their
// pages are left to be mapped as they are touched: a large array of them
// touched in one place costs the memory of that place alone.
TEST(LargePlainData, IsMappedOnlyWhereTouched) {
    if (const std::string why = WhyFaultsCannotBeCounted(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    constexpr ULONG kBytes = ULONG{40} << 20;
    const std::int64_t cFaultsBefore = MinorFaultsOfThisThread();
    const SafeArrayPtr psa = MakeArray(VT_UI1, {{kBytes, 0}});
    ASSERT_NE(psa, nullptr);
    const LONG index = kBytes / 2;
    const BYTE value = 7;
    ASSERT_EQ(SafeArrayPutElement(psa.get(), &index, &value), S_OK);
    const std::int64_t cFaults = MinorFaultsOfThisThread() - cFaultsBefore;
    EXPECT_LT(cFaults, static_cast<std::int64_t>(kBytes / kPageBytes / 4));
}

// A fetch in a long run of strings asks for the string some elements on
// before copying its own; it must never look past the run, even where the
// run ends the caller's buffer of exactly the elements, right before memory
// that faults when read.
struct LongRunCase {
    const char* name;
    VARTYPE vt;
    std::vector<SAFEARRAYBOUND> bounds;  // dimension 1 first, as given at creation
};

const LongRunCase kLongRuns[] = {
    {"Strings", VT_BSTR, {{4113, 0}}},
    {"VariantsInTwoColumns", VT_VARIANT, {{4113, -7}, {2, 1}}},
};

class LongRun : public ::testing::TestWithParam<LongRunCase> {};

TEST_P(LongRun, FetchesEveryElementToTheEndOfTheCallersBuffer) {
    const LongRunCase& c = GetParam();
    const std::size_t cRows = c.bounds[0].cElements;
    const std::size_t cColumns = c.bounds.size() == 2 ? c.bounds[1].cElements : 1;
    const std::size_t cbElement = c.vt == VT_BSTR ? sizeof(BSTR) : sizeof(VARIANT);
    const testsupport::GuardedMemory buffer(cRows * cColumns * cbElement,
                                            testsupport::GuardedMemory::Guard::kAfter);  // outlives the array
    ASSERT_NE(buffer.Data(), nullptr);
    SAFEARRAY* psaDescriptor = nullptr;
    ASSERT_EQ(SafeArrayAllocDescriptorEx(c.vt, static_cast<UINT>(c.bounds.size()), &psaDescriptor), S_OK);
    const SafeArrayPtr psa(psaDescriptor);
    std::copy(c.bounds.rbegin(), c.bounds.rend(), psa->rgsabound);
    psa->pvData = buffer.Data();
    psa->fFeatures |= FADF_STATIC;
    std::vector<std::vector<LONG>> everyIndex;
    for (std::size_t column = 0; column < cColumns; ++column) {
        for (std::size_t row = 0; row < cRows; ++row) {
            std::vector<LONG> indices = {c.bounds[0].lLbound + static_cast<LONG>(row)};
            if (cColumns > 1) {
                indices.push_back(c.bounds[1].lLbound + static_cast<LONG>(column));
            }
            everyIndex.push_back(indices);
        }
    }
    for (std::size_t i = 0; i < everyIndex.size(); ++i) {
        const std::u16string text = u"cell " + std::u16string(i % 10 + 1, u'x');
        const testsupport::BstrPtr bstr = testsupport::MakeBstr(text);
        VARIANT var = MakeI4(static_cast<LONG>(i));
        if (i % 3 != 0) {
            var.vt = VT_BSTR;
            var.bstrVal = bstr.get();
        }
        const void* pvElement = c.vt == VT_BSTR ? static_cast<const void*>(bstr.get()) : &var;
        ASSERT_EQ(SafeArrayPutElement(psa.get(), everyIndex[i].data(), pvElement), S_OK);
    }
    for (const std::vector<LONG>& indices : everyIndex) {
        const std::string inPlace = DescribeElementAt(psa.get(), indices);
        if (c.vt == VT_BSTR) {
            ASSERT_EQ(FetchBstr(psa.get(), indices), inPlace);
        } else {
            VARIANT fetched{};
            ASSERT_EQ(SafeArrayGetElement(psa.get(), indices.data(), &fetched), S_OK);
            const std::string description = testsupport::DescribeVariant(fetched);
            EXPECT_EQ(VariantClear(&fetched), S_OK);
            ASSERT_EQ(description, inPlace);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LongRun, ::testing::ValuesIn(kLongRuns), testsupport::CaseName{});
}  // namespace
