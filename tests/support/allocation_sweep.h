// SPDX-License-Identifier: MIT
// The one harness of the allocation-failure sweeps. A workload runs its
// operations through a SweepAudit: once without failure, to count its
// allocations and record its state after every step, then once for each of
// those allocations, with that one failed. The operation that hits the
// failure, and no other, must report it; a failed operation must leave the
// state of the step before it; nothing may leak; and the allocation after
// the workload's last never comes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "automation/testing.h"
#include "table_cases.h"

namespace testsupport {

// A shrinking resize whose smaller block cannot be had keeps the larger one:
// that is success, not failure.
enum class OnFailure { kReports, kAbsorbs };

class SweepAudit {
public:
    // With no clean run to compare with, records one.
    explicit SweepAudit(const std::vector<std::string>* pCleanStates) : m_pCleanStates(pCleanStates) {}

    // Describes the workload's state after every step from now on, starting
    // with the state as it is; a workload that never calls it is checked for
    // its reports and leaks alone. describe must allocate nothing of the
    // layer's.
    void Track(std::function<std::string()> describe) {
        m_describe = std::move(describe);
        Compare("start", m_describe(), false);
    }

    // Runs one operation, which says whether it reported a failure.
    void Step(const char* pszOperation, const std::function<bool()>& operation,
              OnFailure onFailure = OnFailure::kReports) {
        const bool fPendingBefore = automation::testing::FailurePending();
        const bool fReported = operation();
        const bool fHit = fPendingBefore && !automation::testing::FailurePending();
        if (onFailure == OnFailure::kAbsorbs) {
            EXPECT_FALSE(fReported) << pszOperation;
        } else {
            EXPECT_EQ(fReported, fHit) << pszOperation
                                       << (fHit ? ": a failure went unreported" : ": no failure hit it");
        }
        m_cHits += fHit ? 1 : 0;
        m_cReported += fReported ? 1 : 0;
        if (m_describe) {
            Compare(pszOperation, m_describe(), fReported);
        }
    }

    int Hits() const { return m_cHits; }
    int Reported() const { return m_cReported; }
    const std::vector<std::string>& States() const { return m_states; }

private:
    void Compare(const char* pszOperation, const std::string& state, bool fReported) {
        const std::size_t iState = m_states.size();
        m_states.push_back(state);
        if (m_pCleanStates == nullptr || m_fDiverged) {
            return;
        }
        ASSERT_LT(iState, m_pCleanStates->size()) << pszOperation;
        if (fReported) {
            // After a failure the runs part: later steps work on other state.
            m_fDiverged = true;
            EXPECT_EQ(state, (*m_pCleanStates)[iState - 1]) << pszOperation << " failed and must change nothing";
        } else {
            EXPECT_EQ(state, (*m_pCleanStates)[iState]) << pszOperation;
        }
    }

    std::function<std::string()> m_describe;
    const std::vector<std::string>* m_pCleanStates;
    std::vector<std::string> m_states;
    bool m_fDiverged = false;
    int m_cHits = 0;
    int m_cReported = 0;
};

using SweepWorkload = std::function<void(SweepAudit&)>;

// The sweep of one workload, which must make exactly cExpected allocations
// (why says what they are).
inline void SweepEveryAllocation(const SweepWorkload& workload, std::uint64_t cExpected, const char* why) {
    using automation::testing::FailAllocation;
    using automation::testing::FailurePending;
    using automation::testing::Live;
    const auto before = Live();
    SweepAudit dryRun(nullptr);
    const std::uint64_t start = automation::testing::AllocationsSoFar();
    workload(dryRun);
    const std::uint64_t cAllocations = automation::testing::AllocationsSoFar() - start;
    EXPECT_EQ(dryRun.Hits(), 0);
    EXPECT_EQ(dryRun.Reported(), 0);
    ASSERT_EQ(Live(), before);
    ASSERT_EQ(cAllocations, cExpected) << why;
    for (std::uint64_t k = 1; k <= cAllocations; ++k) {
        SCOPED_TRACE(StepName("allocation", k, cAllocations));
        SweepAudit audit(&dryRun.States());
        FailAllocation(k);
        workload(audit);
        EXPECT_EQ(audit.Hits(), 1);
        EXPECT_LE(audit.Reported(), 1);
        EXPECT_FALSE(FailurePending());
        EXPECT_EQ(Live(), before);
    }
    SCOPED_TRACE(StepName("allocation", cAllocations + 1) + ", which never comes");
    SweepAudit audit(&dryRun.States());
    FailAllocation(cAllocations + 1);
    workload(audit);
    EXPECT_EQ(audit.Hits(), 0);
    EXPECT_EQ(audit.Reported(), 0);
    EXPECT_TRUE(FailurePending());
    FailAllocation(0);
    EXPECT_EQ(Live(), before);
}

}  // namespace testsupport
