// Every allocation the layer makes in a workload that uses each of its
// allocating operations, failed in turn. Each failure must be reported by
// the operation that hit it, and by no other, and leave nothing behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "automation/automation.h"
#include "automation/bstr_holder.h"
#include "automation/testing.h"
#include "com_error_check.h"
#include "table_cases.h"

namespace {

using automation::testing::AllocationsSoFar;
using automation::testing::FailAllocation;
using automation::testing::FailurePending;
using automation::testing::Live;

class FailureAudit {
public:
    // Runs one operation, which says whether it reported a failure, and
    // checks that it did exactly when the armed failure hit it.
    void Step(const char* pszOperation, const std::function<bool()>& operation) {
        const bool fPendingBefore = FailurePending();
        const bool fReportedFailure = operation();
        const bool fHit = fPendingBefore && !FailurePending();
        EXPECT_EQ(fReportedFailure, fHit) << pszOperation;
        m_cHits += fHit ? 1 : 0;
    }
    int Hits() const { return m_cHits; }

private:
    int m_cHits = 0;
};

// Whether the action raised; what it raises must be E_OUTOFMEMORY.
bool RaisesOutOfMemory(const std::function<void()>& action) {
    const std::optional<HRESULT> raised = testsupport::ComErrorRaisedBy(action);
    if (raised) {
        EXPECT_TRUE(testsupport::RaisedComError(raised, E_OUTOFMEMORY));
    }
    return raised.has_value();
}

void LayerWorkload(FailureAudit& audit) {
    SAFEARRAY* psa = nullptr;
    const SAFEARRAYBOUND rgsabound[2] = {{3, -1}, {2, 0}};
    audit.Step("SafeArrayCreate", [&] {
        psa = SafeArrayCreate(VT_VARIANT, 2, rgsabound);
        return psa == nullptr;
    });
    BSTR bstr = nullptr;
    audit.Step("SysAllocString", [&] {
        bstr = SysAllocString(u"Occupational Therapist");
        return bstr == nullptr;
    });
    BSTR bstrCopy = nullptr;
    audit.Step("SysAllocStringLen", [&] {
        bstrCopy = SysAllocStringLen(u"Toronto", 7);
        return bstrCopy == nullptr;
    });
    VARIANT var{};
    VariantInit(&var);
    var.vt = VT_BSTR;
    var.bstrVal = bstr;
    for (LONG r = -1; r <= 1 && psa != nullptr; ++r) {
        for (LONG c = 0; c <= 1; ++c) {
            const LONG rgIndices[2] = {r, c};
            audit.Step("SafeArrayPutElement",
                       [&] { return SafeArrayPutElement(psa, rgIndices, &var) == E_OUTOFMEMORY; });
            VARIANT fetched{};
            VariantInit(&fetched);
            audit.Step("SafeArrayGetElement",
                       [&] { return SafeArrayGetElement(psa, rgIndices, &fetched) == E_OUTOFMEMORY; });
            VariantClear(&fetched);
        }
    }
    BstrHolder holder;
    // Long enough that its narrow copy is allocated rather than kept inside the holder.
    const char* pszLong = "R\xC3\xA9sum\xC3\xA9 of an occupational therapist from Toronto, Canada, aged 22";
    audit.Step("BstrHolder = narrow", [&] { return RaisesOutOfMemory([&] { holder = pszLong; }); });
    audit.Step("BstrHolder::GetNarrow", [&] { return RaisesOutOfMemory([&] { holder.GetNarrow(); }); });
    audit.Step("BstrHolder = wide", [&] { return RaisesOutOfMemory([&] { holder = u"Ondra \U0001F600"; }); });
    audit.Step("BstrHolder::GetNarrow, short", [&] { return RaisesOutOfMemory([&] { holder.GetNarrow(); }); });
    audit.Step("BstrHolder copy", [&] {
        return RaisesOutOfMemory([&] {
            const BstrHolder copy(holder);  // NOLINT(performance-unnecessary-copy-initialization): under test
            EXPECT_EQ(copy.Length(), holder.Length());
        });
    });
    SysFreeString(bstrCopy);
    SysFreeString(bstr);
    SafeArrayDestroy(psa);
}

TEST(AllocationSweep, EveryAllocationOfTheLayerFailsWhereItHappensAndLeaksNothing) {
    const auto before = Live();
    const std::uint64_t start = AllocationsSoFar();
    FailureAudit dryRun;
    LayerWorkload(dryRun);
    const std::uint64_t cAllocations = AllocationsSoFar() - start;
    EXPECT_EQ(dryRun.Hits(), 0);
    ASSERT_EQ(cAllocations, 19U)
        << "the array, 2 strings, 6 stores, 6 fetches, 3 by the holder (none for a short narrow copy), 1 copy";
    for (std::uint64_t k = 1; k <= cAllocations; ++k) {
        SCOPED_TRACE(testsupport::StepName("allocation", k, cAllocations));
        FailureAudit audit;
        FailAllocation(k);
        LayerWorkload(audit);
        EXPECT_EQ(audit.Hits(), 1);
        EXPECT_EQ(Live(), before);
    }
    RecordProperty("allocations_swept", static_cast<int>(cAllocations));
}

}  // namespace
