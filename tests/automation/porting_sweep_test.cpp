// Every allocation of a workload that uses each allocating operation added
// for ported code, failed in turn. The operation that hits the failure, and
// no other, must report it; what stood before must stand; nothing may leak.
//
// The state of the workload is described after every step (the description
// reads everything in place and allocates nothing of the layer's) and
// compared with the state after the same step of a run without failure: up to
// the failure it must be the same, and a failed step must leave the state of
// the step before it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "array_fixtures.h"
#include "automation/automation.h"
#include "automation/testing.h"
#include "layer_fixtures.h"
#include "table_cases.h"

namespace {

using automation::testing::AllocationsSoFar;
using automation::testing::FailAllocation;
using automation::testing::FailurePending;
using automation::testing::Live;
using testsupport::DescribeArray;
using testsupport::DescribeBstr;
using testsupport::DescribeVariant;

// What the workload builds. Everything starts null or empty.
struct Objects {
    // Holds eight raw bytes, so its length is checked with SysStringByteLen; counted in 16-bit
    // characters it is only 4 long.
    BSTR bstrBytes = nullptr;
    // Rewritten twice in Strings() and then used as the source of later copies, which in a run
    // without failure therefore hold "Occupational".
    BSTR bstrText = nullptr;
    SAFEARRAY* psaStrings = nullptr;   // strings, 3 x 2 from (-1, 4)
    SAFEARRAY* psaVector = nullptr;    // strings from 10
    SAFEARRAY* psaVariants = nullptr;  // variants, 2 x 2 from (0, 1)
    SAFEARRAY* psaHand = nullptr;      // a descriptor filled by hand
    SAFEARRAY* psaEx = nullptr;        // a descriptor of variants
    SAFEARRAY* psaCopy = nullptr;      // a copy of psaVariants
    SAFEARRAY* psaTarget = nullptr;    // psaVariants' data copied in
    // varInPlace refers to this variant by address, so what is stored here also decides what the
    // last step copies.
    VARIANT varCopy{};
    VARIANT varInd{};
    VARIANT varInPlace{};
};

// States of separate runs are compared as plain text, so the description has to depend on contents
// and not on where blocks happen to lie. Anything added to Objects must be added here too, or a
// failed step could change it unnoticed.
std::string Describe(const Objects& o) {
    return "bytes " + DescribeBstr(o.bstrBytes) + "\ntext " + DescribeBstr(o.bstrText) + "\nstrings " +
           DescribeArray(o.psaStrings) + "\nvector " + DescribeArray(o.psaVector) + "\nvariants " +
           DescribeArray(o.psaVariants) + "\nhand " + DescribeArray(o.psaHand) + "\nex " + DescribeArray(o.psaEx) +
           "\ncopy " + DescribeArray(o.psaCopy) + "\ntarget " + DescribeArray(o.psaTarget) + "\nvarCopy " +
           DescribeVariant(o.varCopy) + "\nvarInd " + DescribeVariant(o.varInd) + "\nvarInPlace " +
           DescribeVariant(o.varInPlace);
}

// Has to cope with a workload cut short at any allocation: SysFreeString ignores null,
// SafeArrayDestroy returns S_OK for null, and VariantClear accepts an empty variant. The two
// status checks also catch an array left locked by a failed operation, since a locked array
// refuses to be destroyed.
void Release(Objects& o) {
    SysFreeString(o.bstrBytes);
    SysFreeString(o.bstrText);
    for (SAFEARRAY* psa : {o.psaStrings, o.psaVector, o.psaVariants, o.psaHand, o.psaEx, o.psaCopy, o.psaTarget}) {
        EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    }
    // The order does not matter, although varInPlace may still refer to varCopy: clearing a
    // by-reference variant does not touch what it refers to.
    for (VARIANT* pvar : {&o.varCopy, &o.varInd, &o.varInPlace}) {
        EXPECT_EQ(VariantClear(pvar), S_OK);
    }
}

// A shrinking resize whose smaller block cannot be had keeps the larger one:
// that is success, not failure.
enum class OnFailure { kReports, kAbsorbs };

// Judges a run step by step. It keeps a pointer to the clean run's states, not a copy, so the
// audit that recorded them must outlive this one and record nothing more meanwhile.
class SweepAudit {
public:
    // With no clean run to compare with, records one.
    explicit SweepAudit(const std::vector<std::string>* pCleanStates) : m_pCleanStates(pCleanStates) {}

    // Records state 0, so the state after the nth step has index n. It must come before the first
    // Step, because a failed step is compared with the entry before its own.
    void Start(const Objects& o) { Compare("start", Describe(o), false); }

    // Runs one operation, which says whether it reported a failure.
    void Step(const char* pszOperation, const Objects& o, const std::function<bool()>& operation,
              OnFailure onFailure = OnFailure::kReports) {
        // The injected failure is spent by the allocation it strikes. Pending before the operation
        // and no longer pending after it therefore means that this very operation was hit.
        const bool fPendingBefore = FailurePending();
        const bool fReported = operation();
        const bool fHit = fPendingBefore && !FailurePending();
        if (onFailure == OnFailure::kAbsorbs) {
            // The hit is still counted below, so such a run ends with one hit and no report, and
            // its states must match the clean run to the end.
            EXPECT_FALSE(fReported) << pszOperation;
        } else {
            // Equality checks both directions: a hit operation must report, and one that was not
            // hit must not. The second matters after a failure too, when later steps run on partly
            // missing objects and must still succeed.
            EXPECT_EQ(fReported, fHit) << pszOperation
                                       << (fHit ? ": a failure went unreported" : ": no failure hit it");
        }
        m_cHits += fHit ? 1 : 0;
        m_cReported += fReported ? 1 : 0;
        Compare(pszOperation, Describe(o), fReported);
    }

    int Hits() const { return m_cHits; }
    int Reported() const { return m_cReported; }
    const std::vector<std::string>& States() const { return m_states; }

private:
    // Records the state in every case, but compares only in a run that was given clean states and
    // has not yet seen a failure. A failed step 3, for example, is compared with clean state 2, a
    // successful one with clean state 3.
    void Compare(const char* pszOperation, const std::string& state, bool fReported) {
        const std::size_t iState = m_states.size();
        m_states.push_back(state);
        if (m_pCleanStates == nullptr || m_fDiverged) {
            return;
        }
        // The assertion leaves this function at once, which keeps the indexing below in range if a
        // run takes more steps than the clean one.
        ASSERT_LT(iState, m_pCleanStates->size()) << pszOperation;
        if (fReported) {
            // After a failure the runs part: later steps work on other state.
            m_fDiverged = true;
            EXPECT_EQ(state, (*m_pCleanStates)[iState - 1]) << pszOperation << " failed and must change nothing";
        } else {
            EXPECT_EQ(state, (*m_pCleanStates)[iState]) << pszOperation;
        }
    }

    // Null marks the recording run.
    const std::vector<std::string>* m_pCleanStates;
    std::vector<std::string> m_states;
    bool m_fDiverged = false;
    int m_cHits = 0;
    int m_cReported = 0;
};

// Makes a by-reference variant. The variable pv points to must outlive each use, and its type must
// fit vt without the VT_BYREF bit.
VARIANT Borrowing(VARTYPE vt, void* pv) {
    VARIANT var{};
    VariantInit(&var);
    var.vt = vt;
    var.byref = pv;
    return var;
}

// The variant shares the string without owning it and must not be passed to VariantClear, which
// would free a string that Objects still holds. The operations under test take it as a source to
// copy from.
VARIANT BorrowingString(BSTR bstr) {
    VARIANT var{};
    VariantInit(&var);
    var.vt = VT_BSTR;
    var.bstrVal = bstr;
    return var;
}

// As with BorrowingString, the array stays the caller's and the variant must not be cleared.
// vtElement is the bare element type; the VT_ARRAY bit is added here.
VARIANT BorrowingArray(VARTYPE vtElement, SAFEARRAY* psa) {
    VARIANT var{};
    VariantInit(&var);
    var.vt = static_cast<VARTYPE>(VT_ARRAY | vtElement);
    var.parray = psa;
    return var;
}

// Takes the length from the string's own prefix rather than from a terminator, so a wrong stored
// length shows up in the comparison.
std::u16string TextOf(BSTR bstr) { return {bstr, SysStringLen(bstr)}; }

// Each step below makes the allocations its comment counts.
class PortingWorkload {
public:
    // Copying and moving are ruled out because varInPlace holds the address of another member of
    // m_o; a copied workload would refer into the old one.
    explicit PortingWorkload(SweepAudit& audit) : m_audit(audit) {}
    PortingWorkload(const PortingWorkload&) = delete;
    PortingWorkload& operator=(const PortingWorkload&) = delete;
    PortingWorkload(PortingWorkload&&) = delete;
    PortingWorkload& operator=(PortingWorkload&&) = delete;
    // The tests create the workload as a temporary, so this runs at the end of the statement that
    // calls Run(), before the live count is compared.
    ~PortingWorkload() { Release(m_o); }

    // 63 allocations in all.
    void Run() {
        // Set before Start so that the reference is part of state 0. It allocates nothing and
        // stays valid while varCopy is filled later.
        m_o.varInPlace = Borrowing(VT_BYREF | VT_VARIANT, &m_o.varCopy);
        m_audit.Start(m_o);
        // The groups depend on this order, since later ones use what earlier ones built. The
        // counts give the position of a failure: the first three groups take allocations 1 to 17,
        // so number 18 strikes the first step of Descriptors().
        Strings();        // 4
        StringArrays();   // 8
        VariantArrays();  // 5
        Descriptors();    // 8
        Fetches();        // 3
        Copies();         // 16
        Resizes();        // 4
        Variants();       // 15
    }

private:
    void Step(const char* pszOperation, const std::function<bool()>& operation,
              OnFailure onFailure = OnFailure::kReports) {
        m_audit.Step(pszOperation, m_o, operation, onFailure);
    }

    void Strings() {
        Step("SysAllocStringByteLen", [&] {  // 1
            m_o.bstrBytes = SysAllocStringByteLen("R\xC3\xA9sum\xC3\xA9", 8);
            EXPECT_TRUE(m_o.bstrBytes == nullptr || SysStringByteLen(m_o.bstrBytes) == 8);
            return m_o.bstrBytes == nullptr;
        });
        Step("SysAllocString", [&] {  // 1
            m_o.bstrText = SysAllocString(u"Ondra Pelkis");
            return m_o.bstrText == nullptr;
        });
        // Both reallocation steps need an existing string. Skipping them is harmless to the
        // comparison, because the failed step has already marked the run as diverged.
        if (m_o.bstrText == nullptr) {
            return;
        }
        Step("SysReAllocString from its own text", [&] {  // 1
            BSTR bstrOld = m_o.bstrText;
            // The source lies inside the string being replaced: skipping the 6 characters of
            // "Ondra " leaves "Pelkis". The new string must be complete before the old one is
            // freed, or the text would be read from freed memory.
            const INT fDone = SysReAllocString(&m_o.bstrText, m_o.bstrText + 6);
            EXPECT_EQ(TextOf(m_o.bstrText), fDone == TRUE ? u"Pelkis" : u"Ondra Pelkis");
            EXPECT_TRUE(fDone == TRUE || m_o.bstrText == bstrOld);
            return fDone == FALSE;
        });
        Step("SysReAllocStringLen", [&] {  // 1
            BSTR bstrOld = m_o.bstrText;
            // The explicit length cuts the source after 12 characters, leaving "Occupational". On
            // failure the variable must still hold the very same pointer, not merely equal text.
            const INT fDone = SysReAllocStringLen(&m_o.bstrText, u"Occupational Therapist", 12);
            EXPECT_TRUE(fDone == FALSE ? m_o.bstrText == bstrOld : TextOf(m_o.bstrText) == u"Occupational");
            return fDone == FALSE;
        });
    }

    // Only E_OUTOFMEMORY counts as a report, so an injected failure that surfaces under another
    // code fails the audit. A null array, left by an earlier failed create, skips the step.
    void PutElement(const char* pszOperation, SAFEARRAY* psa, const std::vector<LONG>& indices, const void* pv) {
        if (psa == nullptr) {
            return;
        }
        Step(pszOperation, [&] { return SafeArrayPutElement(psa, indices.data(), pv) == E_OUTOFMEMORY; });
    }

    void StringArrays() {
        // Each bound is a count followed by a lower bound: the first index runs from -1 to 1, the
        // second from 4 to 5. Three of the six elements are filled below and the rest stay null.
        const SAFEARRAYBOUND rgsabound[2] = {{3, -1}, {2, 4}};
        Step("SafeArrayCreate of strings", [&] {  // 1
            m_o.psaStrings = SafeArrayCreate(VT_BSTR, 2, rgsabound);
            return m_o.psaStrings == nullptr;
        });
        PutElement("SafeArrayPutElement of a string", m_o.psaStrings, {-1, 4}, m_o.bstrText);  // 1
        PutElement("SafeArrayPutElement of another", m_o.psaStrings, {1, 5}, m_o.bstrBytes);   // 1
        PutElement("SafeArrayPutElement of a third", m_o.psaStrings, {0, 4}, m_o.bstrText);    // 1
        Step("SafeArrayCreateVector of strings", [&] {                                         // 1
            m_o.psaVector = SafeArrayCreateVector(VT_BSTR, 10, 2);
            return m_o.psaVector == nullptr;
        });
        PutElement("SafeArrayPutElement into the vector", m_o.psaVector, {10}, m_o.bstrBytes);    // 1
        PutElement("SafeArrayPutElement of another into it", m_o.psaVector, {11}, m_o.bstrText);  // 1
        if (m_o.psaStrings == nullptr) {
            return;
        }
        Step("SafeArrayGetElement of a string", [&] {  // 1
            OLECHAR szSentinel[] = u"sentinel";
            // Not a real BSTR and never freed. It gives the out-parameter a recognisable value, so
            // that a failing call which clears or overwrites it is noticed.
            BSTR bstr = szSentinel;
            const HRESULT hr = SafeArrayGetElement(m_o.psaStrings, std::vector<LONG>{1, 5}.data(), &bstr);
            if (FAILED(hr)) {
                EXPECT_EQ(bstr, szSentinel) << "the out-parameter is untouched";
                return hr == E_OUTOFMEMORY;
            }
            // Compared with the element itself rather than with fixed text, since an earlier
            // failure may have left that element null. The next check makes sure the caller got
            // its own copy, which it then has to free.
            EXPECT_EQ(DescribeBstr(bstr), testsupport::DescribeElementAt(m_o.psaStrings, {1, 5}));
            EXPECT_TRUE(bstr == nullptr || bstr != m_o.bstrBytes);
            SysFreeString(bstr);
            return false;
        });
    }

    void VariantArrays() {
        const SAFEARRAYBOUND rgsabound[2] = {{2, 0}, {2, 1}};
        Step("SafeArrayCreate of variants", [&] {  // 1
            m_o.psaVariants = SafeArrayCreate(VT_VARIANT, 2, rgsabound);
            return m_o.psaVariants == nullptr;
        });
        const VARIANT varString = BorrowingString(m_o.bstrText);
        PutElement("SafeArrayPutElement of a string variant", m_o.psaVariants, {0, 1}, &varString);  // 1
        const VARIANT varVector = BorrowingArray(VT_BSTR, m_o.psaVector);
        if (m_o.psaVector != nullptr) {
            // Storing an array variant copies it deeply: one allocation for the array and one for
            // each of its two strings.
            PutElement("SafeArrayPutElement of an array of strings", m_o.psaVariants, {1, 1}, &varVector);  // 3
        }
        const VARIANT varNumber = testsupport::MakeI4(22);
        PutElement("SafeArrayPutElement of an integer", m_o.psaVariants, {0, 2}, &varNumber);  // 0
    }

    void Descriptors() {
        Step("SafeArrayAllocDescriptor", [&] {  // 1
            SAFEARRAY sentinel{};
            // A failed call must leave this pointer alone; the address of a local serves as a
            // value no successful call could return.
            SAFEARRAY* psa = &sentinel;
            const HRESULT hr = SafeArrayAllocDescriptor(2, &psa);
            if (FAILED(hr)) {
                EXPECT_EQ(psa, &sentinel);
                return hr == E_OUTOFMEMORY;
            }
            // A descriptor stores its bounds in reverse, last dimension first. This is therefore a
            // 1 x 2 array, and the indices {0, 1} used below name its second element.
            psa->rgsabound[0] = {2, 0};
            psa->rgsabound[1] = {1, 0};
            // Element size and bounds must be set before SafeArrayAllocData, which computes the
            // block from them: here 2 * 1 * sizeof(BSTR) bytes.
            psa->cbElements = sizeof(BSTR);
            // Marks the elements as owned strings, so that storing one copies it and destroying
            // the array frees it.
            psa->fFeatures = FADF_BSTR;
            m_o.psaHand = psa;
            return false;
        });
        if (m_o.psaHand != nullptr) {
            Step("SafeArrayAllocData of the hand-made descriptor",
                 [&] { return SafeArrayAllocData(m_o.psaHand) == E_OUTOFMEMORY; });  // 1
        }
        // After a failed SafeArrayAllocData the descriptor exists without data, so there is no
        // element to store into.
        if (m_o.psaHand != nullptr && m_o.psaHand->pvData != nullptr) {
            PutElement("SafeArrayPutElement into it", m_o.psaHand, {0, 1}, m_o.bstrText);  // 1
        }
        Step("SafeArrayAllocDescriptorEx", [&] {  // 1
            SAFEARRAY sentinel{};
            SAFEARRAY* psa = &sentinel;
            const HRESULT hr = SafeArrayAllocDescriptorEx(VT_VARIANT, 1, &psa);
            if (FAILED(hr)) {
                EXPECT_EQ(psa, &sentinel);
                return hr == E_OUTOFMEMORY;
            }
            // Only the bounds are left to fill in, because the Ex form derives element size and
            // features from the type. The indices run from -1 to 0.
            psa->rgsabound[0] = {2, -1};
            m_o.psaEx = psa;
            return false;
        });
        if (m_o.psaEx == nullptr) {
            return;
        }
        Step("SafeArrayAllocData of the variants' descriptor",
             [&] { return SafeArrayAllocData(m_o.psaEx) == E_OUTOFMEMORY; });  // 1
        if (m_o.psaEx->pvData == nullptr) {
            return;
        }
        const VARIANT varString = BorrowingString(m_o.bstrBytes);
        PutElement("SafeArrayPutElement of a string variant into it", m_o.psaEx, {-1}, &varString);  // 1
        const VARIANT varEx = BorrowingArray(VT_VARIANT, m_o.psaEx);
        // Two allocations: the copied array and the string in its first element. The second
        // element is empty and needs none.
        PutElement("SafeArrayPutElement of an array of variants", m_o.psaVariants, {1, 2}, &varEx);  // 2
    }

    void Fetches() {
        if (m_o.psaVariants == nullptr) {
            return;
        }
        Step("SafeArrayGetElement of an array variant", [&] {  // 3
            const std::vector<LONG> indices{1, 1};
            // Starts as an integer, which owns nothing, so a failed fetch can be shown to have
            // left it as it was.
            VARIANT var = testsupport::MakeI4(5);
            const HRESULT hr = SafeArrayGetElement(m_o.psaVariants, indices.data(), &var);
            if (FAILED(hr)) {
                EXPECT_EQ(DescribeVariant(var), "i4 5");
                return hr == E_OUTOFMEMORY;
            }
            EXPECT_EQ(DescribeVariant(var), testsupport::DescribeElementAt(m_o.psaVariants, indices));
            EXPECT_EQ(VariantClear(&var), S_OK);
            return false;
        });
    }

    void Copies() {
        if (m_o.psaVariants == nullptr) {
            return;
        }
        // In order: the array itself, the string at (0, 1), the vector with its two strings at (1,
        // 1), and the array of variants with its one string at (1, 2). The integer at (0, 2) adds
        // nothing, which makes 7.
        Step("SafeArrayCopy of variants holding arrays", [&] {  // 1 + 1 + (1 + 2) + (1 + 1)
            SAFEARRAY sentinel{};
            SAFEARRAY* psa = &sentinel;
            const HRESULT hr = SafeArrayCopy(m_o.psaVariants, &psa);
            if (FAILED(hr)) {
                EXPECT_EQ(psa, &sentinel);
                return hr == E_OUTOFMEMORY;
            }
            EXPECT_EQ(DescribeArray(psa), DescribeArray(m_o.psaVariants));
            m_o.psaCopy = psa;
            return false;
        });
        // The same 2 x 2 shape as the source but with other lower bounds, as copying data needs
        // equal counts, not equal indices. Source element (0, 1) lands on (-5, 0).
        const SAFEARRAYBOUND rgsabound[2] = {{2, -5}, {2, 0}};
        Step("SafeArrayCreate of the target", [&] {  // 1
            m_o.psaTarget = SafeArrayCreate(VT_VARIANT, 2, rgsabound);
            return m_o.psaTarget == nullptr;
        });
        if (m_o.psaTarget == nullptr) {
            return;
        }
        const VARIANT varString = BorrowingString(m_o.bstrText);
        // Gives the target something to lose: this string must be freed when the copy succeeds and
        // must still stand when it fails.
        PutElement("SafeArrayPutElement into the target", m_o.psaTarget, {-5, 0}, &varString);  // 1
        Step("SafeArrayCopyData", [&] {  // 1 + 6, the copies made apart first
            // A failure at, say, the fourth of the 7 allocations comes after some elements are
            // already copied. The target can stay unchanged only if its old elements are replaced
            // after the last copy has succeeded.
            const HRESULT hr = SafeArrayCopyData(m_o.psaVariants, m_o.psaTarget);
            EXPECT_TRUE(FAILED(hr) ||
                        testsupport::DescribeElements(m_o.psaTarget) == testsupport::DescribeElements(m_o.psaVariants));
            return hr == E_OUTOFMEMORY;
        });
    }

    // SafeArrayRedim changes the last dimension alone, so growing the 3 x 2 strings with {3, 4}
    // gives 3 x 3. Whichever OnFailure is passed, a result other than success or out of memory
    // fails the test.
    void Redim(const char* pszOperation, SAFEARRAY* psa, SAFEARRAYBOUND bound, OnFailure onFailure) {
        if (psa == nullptr) {
            return;
        }
        Step(
            pszOperation,
            [&] {
                const HRESULT hr = SafeArrayRedim(psa, &bound);
                EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << hr;
                return hr == E_OUTOFMEMORY;
            },
            onFailure);
    }

    void Resizes() {
        Redim("SafeArrayRedim growing the strings", m_o.psaStrings, {3, 4}, OnFailure::kReports);  // 1
        // Keeps the column at index 4, with strings at -1 and 0 and a null at 1. The string at (1,
        // 5) is freed. Those two strings are what the later array copy counts.
        Redim("SafeArrayRedim shrinking them", m_o.psaStrings, {1, 4}, OnFailure::kAbsorbs);       // 1
        // Drops the integer and the array of variants, keeping the string and the vector. The
        // elements added by the next step are empty, so they add no allocations when this array is
        // copied again.
        Redim("SafeArrayRedim shrinking the copy", m_o.psaCopy, {1, 1}, OnFailure::kAbsorbs);      // 1
        Redim("SafeArrayRedim growing it again", m_o.psaCopy, {3, 1}, OnFailure::kReports);        // 1
    }

    // The destination may already own something. It must be released only once the new value is
    // complete, which is why its description is taken beforehand and compared after a failure.
    void CopyVariant(const char* pszOperation, VARIANT* pvarDest, const VARIANT& varSrc, bool fIndirect) {
        Step(pszOperation, [&] {
            const std::string destBefore = DescribeVariant(*pvarDest);
            const HRESULT hr = fIndirect ? VariantCopyInd(pvarDest, &varSrc) : VariantCopy(pvarDest, &varSrc);
            EXPECT_TRUE(SUCCEEDED(hr) || DescribeVariant(*pvarDest) == destBefore);
            return hr == E_OUTOFMEMORY;
        });
    }

    void Variants() {
        CopyVariant("VariantCopy of a string", &m_o.varCopy, BorrowingString(m_o.bstrText), false);  // 1
        if (m_o.psaCopy != nullptr) {
            // Over the string: the copy of psaCopy as it now is, 1 + 1 + (1 + 2).
            CopyVariant("VariantCopy of an array", &m_o.varCopy, BorrowingArray(VT_VARIANT, m_o.psaCopy), false);
        }
        CopyVariant("VariantCopyInd of a string reference", &m_o.varInd, Borrowing(VT_BYREF | VT_BSTR, &m_o.bstrText),
                    true);  // 1
        if (m_o.psaStrings != nullptr) {
            // Over the string: the strings' one column, 1 + 2.
            CopyVariant("VariantCopyInd of an array reference", &m_o.varInd,
                        Borrowing(VT_BYREF | VT_ARRAY | VT_BSTR, &m_o.psaStrings), true);
        }
        Step("VariantCopyInd onto its own source", [&] {  // as VariantCopy of an array: 5
            // Source and destination are one variant, so the reference to varCopy has to be
            // followed and copied before the destination is overwritten. On success varInPlace no
            // longer refers to varCopy but owns an equal copy.
            const HRESULT hr = VariantCopyInd(&m_o.varInPlace, &m_o.varInPlace);
            EXPECT_TRUE(FAILED(hr) || DescribeVariant(m_o.varInPlace) == DescribeVariant(m_o.varCopy));
            return hr == E_OUTOFMEMORY;
        });
    }

    SweepAudit& m_audit;
    Objects m_o;
};

TEST(PortingSweep, EveryAllocationFailsWhereItHappensLeavesWhatStoodAndLeaksNothing) {
    // Taken before anything is built; each run has to return to this figure once its workload is
    // destroyed.
    const auto before = Live();
    SweepAudit dryRun(nullptr);
    const std::uint64_t start = AllocationsSoFar();
    PortingWorkload(dryRun).Run();
    const std::uint64_t cAllocations = AllocationsSoFar() - start;
    EXPECT_EQ(dryRun.Hits(), 0);
    EXPECT_EQ(dryRun.Reported(), 0);
    ASSERT_EQ(Live(), before);
    // Ties the sweep to the counts in the comments. Adding or changing a step means updating its
    // comment, the totals in Run() and this number.
    ASSERT_EQ(cAllocations, 63U) << "as the steps' comments count";
    for (std::uint64_t k = 1; k <= cAllocations; ++k) {
        SCOPED_TRACE(testsupport::StepName("allocation", k, cAllocations));
        SweepAudit audit(&dryRun.States());
        // Armed after the audit is built and right before the workload, since k counts allocations
        // from this call on.
        FailAllocation(k);
        PortingWorkload(audit).Run();
        EXPECT_EQ(audit.Hits(), 1);
        // Zero is allowed because of the two shrinking resizes, which make allocations 46 and 47:
        // a failure there is hit but absorbed.
        EXPECT_LE(audit.Reported(), 1);
        // Shows that the failure really struck, so this pass of the loop did test an allocation.
        EXPECT_FALSE(FailurePending());
        EXPECT_EQ(Live(), before);
    }
    RecordProperty("allocations_swept", static_cast<int>(cAllocations));
}

TEST(PortingSweep, NoAllocationBeyondTheWorkloadsOwnIsMade) {
    const auto before = Live();
    SweepAudit dryRun(nullptr);
    const std::uint64_t start = AllocationsSoFar();
    PortingWorkload(dryRun).Run();
    const std::uint64_t cAllocations = AllocationsSoFar() - start;
    SweepAudit audit(&dryRun.States());
    // One past the clean run's count, so the failure stays armed throughout. If being armed
    // changed how many allocations are made, it would strike and show as a hit.
    FailAllocation(cAllocations + 1);
    PortingWorkload(audit).Run();
    EXPECT_EQ(audit.Hits(), 0);
    EXPECT_EQ(audit.Reported(), 0);
    EXPECT_TRUE(FailurePending()) << "allocation " << cAllocations + 1 << " never comes";
    // The failure is still armed after the workload and would otherwise carry over into whatever
    // allocates next.
    FailAllocation(0);
    EXPECT_EQ(Live(), before);
}

}  // namespace
