// SPDX-License-Identifier: MIT
// Every allocation of each workload below failed in turn, through the one
// sweep harness (support/allocation_sweep.h): the layer's allocating calls
// as the demonstration and the holder use them, and those added for ported
// code. The operation that hits the failure, and no other, must report it;
// what stood before must stand; nothing may leak.
//
// The ported-code workload describes its state after every step (the
// description reads everything in place and allocates nothing of the
// layer's), which must match the run without failure up to the failure and
// stay as it was across the failed step.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "allocation_sweep.h"
#include "array_fixtures.h"
#include "automation/automation.h"
#include "automation/bstr_holder.h"
#include "automation/testing.h"
#include "com_error_check.h"
#include "layer_fixtures.h"
#include "table_cases.h"
#include "variant_fixtures.h"

namespace {

using testsupport::DescribeArray;
using testsupport::DescribeBstr;
using testsupport::DescribeVariant;
using testsupport::OnFailure;
using testsupport::PrintTo;
using testsupport::RaisesOutOfMemory;
using testsupport::SweepAudit;

// Makes 19 allocations when nothing fails: 1 array, 2 strings, 6 stores, 6 fetches, 3 in the
// holder and 1 for its copy. Each step's function returns true when its operation reported running
// out of memory. A failed step does not end the workload: the later ones go on with what there is,
// and the frees at the end are reached in every run.
void LayerWorkload(SweepAudit& audit) {
    SAFEARRAY* psa = nullptr;
    // Each bound is {element count, lower bound}: rows -1 to 1 and columns 0 to 1, which gives the
    // 6 cells visited below.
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
    // var only borrows bstr, which is freed at the end of the function. Clearing var as well would
    // free the string twice.
    VARIANT var{};
    VariantInit(&var);
    var.vt = VT_BSTR;
    var.bstrVal = bstr;
    // Without an array there is nothing to store into, so the loop is passed over when its
    // creation was the allocation that failed.
    for (LONG r = -1; r <= 1 && psa != nullptr; ++r) {
        for (LONG c = 0; c <= 1; ++c) {
            const LONG rgIndices[2] = {r, c};
            audit.Step("SafeArrayPutElement",
                       [&] { return SafeArrayPutElement(psa, rgIndices, &var) == E_OUTOFMEMORY; });
            VARIANT fetched{};
            VariantInit(&fetched);
            audit.Step("SafeArrayGetElement",
                       [&] { return SafeArrayGetElement(psa, rgIndices, &fetched) == E_OUTOFMEMORY; });
            // Releases the string copy fetched on this turn. After a failed fetch the variant is
            // still empty and there is nothing to release.
            VariantClear(&fetched);
        }
    }
    BstrHolder holder;
    // Long enough that its narrow copy is allocated rather than kept inside the holder.
    const char* pszLong = "R\xC3\xA9sum\xC3\xA9 of an occupational therapist from Toronto, Canada, aged 22";
    // The holder reports a failed allocation by raising an exception, not by a status, so these
    // steps turn the exception into the true or false that the audit expects.
    audit.Step("BstrHolder = narrow", [&] { return RaisesOutOfMemory([&] { holder = pszLong; }); });
    audit.Step("BstrHolder::GetNarrow", [&] { return RaisesOutOfMemory([&] { holder.GetNarrow(); }); });
    audit.Step("BstrHolder = wide", [&] { return RaisesOutOfMemory([&] { holder = u"Ondra \U0001F600"; }); });
    // This text narrows to 10 bytes, 6 for "Ondra " and 4 for the emoji, and needs no allocation.
    // The step is there all the same, so that an allocation appearing here would upset the count
    // of 19.
    audit.Step("BstrHolder::GetNarrow, short", [&] { return RaisesOutOfMemory([&] { holder.GetNarrow(); }); });
    // The copy lives only inside the inner function, so it is gone before the step ends and leaves
    // nothing to free.
    audit.Step("BstrHolder copy", [&] {
        return RaisesOutOfMemory([&] {
            const BstrHolder copy(holder);  // NOLINT(performance-unnecessary-copy-initialization): under test
            EXPECT_EQ(copy.Length(), holder.Length());
        });
    });
    // After a failed step some of these are still null, which the freeing functions accept.
    SysFreeString(bstrCopy);
    SysFreeString(bstr);
    SafeArrayDestroy(psa);
}

// What the workload builds. Everything starts null or empty.
struct Objects {
    BSTR bstrBytes = nullptr;
    BSTR bstrText = nullptr;
    SAFEARRAY* psaStrings = nullptr;   // strings, 3 x 2 from (-1, 4)
    SAFEARRAY* psaVector = nullptr;    // strings from 10
    SAFEARRAY* psaVariants = nullptr;  // variants, 2 x 2 from (0, 1)
    SAFEARRAY* psaHand = nullptr;      // a descriptor filled by hand
    SAFEARRAY* psaEx = nullptr;        // a descriptor of variants
    SAFEARRAY* psaCopy = nullptr;      // a copy of psaVariants
    SAFEARRAY* psaTarget = nullptr;    // psaVariants' data copied in
    // Zeroed variants have type VT_EMPTY, so they can be described and cleared before any step has
    // filled them.
    VARIANT varCopy{};
    VARIANT varInd{};
    // Run makes this a reference to varCopy before the first step. The last step replaces the
    // reference with a copy of its own.
    VARIANT varInPlace{};
};

// Gives one labelled entry per object, null ones included, so that two states can be compared as
// text and a difference names the object that changed.
std::string Describe(const Objects& o) {
    return "bytes " + DescribeBstr(o.bstrBytes) + "\ntext " + DescribeBstr(o.bstrText) + "\nstrings " +
           DescribeArray(o.psaStrings) + "\nvector " + DescribeArray(o.psaVector) + "\nvariants " +
           DescribeArray(o.psaVariants) + "\nhand " + DescribeArray(o.psaHand) + "\nex " + DescribeArray(o.psaEx) +
           "\ncopy " + DescribeArray(o.psaCopy) + "\ntarget " + DescribeArray(o.psaTarget) + "\nvarCopy " +
           DescribeVariant(o.varCopy) + "\nvarInd " + DescribeVariant(o.varInd) + "\nvarInPlace " +
           DescribeVariant(o.varInPlace);
}

// Frees whatever the run got to. Null arrays and empty variants must give S_OK too, since a failed
// step leaves some behind. The order among the objects is free: arrays and variants hold copies of
// the strings put into them, and clearing varInPlace while it is still a reference does not touch
// varCopy.
void Release(Objects& o) {
    SysFreeString(o.bstrBytes);
    SysFreeString(o.bstrText);
    for (SAFEARRAY* psa : {o.psaStrings, o.psaVector, o.psaVariants, o.psaHand, o.psaEx, o.psaCopy, o.psaTarget}) {
        EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    }
    for (VARIANT* pvar : {&o.varCopy, &o.varInd, &o.varInPlace}) {
        EXPECT_EQ(VariantClear(pvar), S_OK);
    }
}

// For VT_BYREF types: pv is the address of the caller's variable, which must outlive the variant.
// For VT_BYREF | VT_BSTR that is a BSTR*, not the BSTR itself.
VARIANT Borrowing(VARTYPE vt, void* pv) {
    VARIANT var{};
    VariantInit(&var);
    var.vt = vt;
    var.byref = pv;
    return var;
}

// The variant shares bstr without owning it. It serves as a source for calls that copy, and must
// not be passed to VariantClear, which would free the owner's string.
VARIANT BorrowingString(BSTR bstr) {
    VARIANT var{};
    VariantInit(&var);
    var.vt = VT_BSTR;
    var.bstrVal = bstr;
    return var;
}

// Shares psa in the same way, so it must not be cleared either. vtElement has to match the array's
// element type, because the two together form the variant's type.
VARIANT BorrowingArray(VARTYPE vtElement, SAFEARRAY* psa) {
    VARIANT var{};
    VariantInit(&var);
    var.vt = static_cast<VARTYPE>(VT_ARRAY | vtElement);
    var.parray = psa;
    return var;
}

// The length comes from the string's own prefix and not from a terminator, so an embedded null
// character would be kept.
std::u16string TextOf(BSTR bstr) { return {bstr, SysStringLen(bstr)}; }

// Each step below makes the allocations its comment counts.
class PortingWorkload {
public:
    explicit PortingWorkload(SweepAudit& audit) : m_audit(audit) {}
    PortingWorkload(const PortingWorkload&) = delete;
    PortingWorkload& operator=(const PortingWorkload&) = delete;
    PortingWorkload(PortingWorkload&&) = delete;
    PortingWorkload& operator=(PortingWorkload&&) = delete;
    // Runs after every sweep round, also when a section of Run returned early, so a failed step
    // needs no cleanup of its own.
    ~PortingWorkload() { Release(m_o); }

    // 63 allocations in all.
    void Run() {
        // Points into this same object, one reason why the class can be neither copied nor moved:
        // a copy's varInPlace would refer to the varCopy of the original. It is set before
        // tracking starts, so the first description already includes it.
        m_o.varInPlace = Borrowing(VT_BYREF | VT_VARIANT, &m_o.varCopy);
        // Registered before the first step, so that the state is described around every step, the
        // first one included.
        m_audit.Track([this] { return Describe(m_o); });
        // The order matters: the strings made here are stored in the arrays, the vector goes into
        // the variant array, and that array is copied, resized and copied again. The counts add up
        // to 4 + 8 + 5 + 8 + 3 + 16 + 4 + 15 = 63.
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
        m_audit.Step(pszOperation, operation, onFailure);
    }

    void Strings() {
        Step("SysAllocStringByteLen", [&] {  // 1
            // The length is in bytes: four plain letters and two accented ones of 2 bytes each
            // make 8. SysStringLen would count 4 characters for the same string.
            m_o.bstrBytes = SysAllocStringByteLen("R\xC3\xA9sum\xC3\xA9", 8);
            EXPECT_TRUE(m_o.bstrBytes == nullptr || SysStringByteLen(m_o.bstrBytes) == 8);
            return m_o.bstrBytes == nullptr;
        });
        Step("SysAllocString", [&] {  // 1
            m_o.bstrText = SysAllocString(u"Ondra Pelkis");
            return m_o.bstrText == nullptr;
        });
        // The next step takes the address of the seventh character, which needs a string to point
        // into.
        if (m_o.bstrText == nullptr) {
            return;
        }
        Step("SysReAllocString from its own text", [&] {  // 1
            BSTR bstrOld = m_o.bstrText;
            // The source lies inside the string being replaced: skipping the 6 characters of
            // "Ondra " leaves "Pelkis". The new string has to be made before the old one is freed,
            // or the text would be read from freed memory.
            const INT fDone = SysReAllocString(&m_o.bstrText, m_o.bstrText + 6);
            EXPECT_EQ(TextOf(m_o.bstrText), fDone == TRUE ? u"Pelkis" : u"Ondra Pelkis");
            // On failure the pointer itself must be unchanged, not just the text behind it.
            EXPECT_TRUE(fDone == TRUE || m_o.bstrText == bstrOld);
            return fDone == FALSE;
        });
        Step("SysReAllocStringLen", [&] {  // 1
            BSTR bstrOld = m_o.bstrText;
            // Takes the first 12 characters, "Occupational", and leaves out the rest. The later
            // sections store and copy this text.
            const INT fDone = SysReAllocStringLen(&m_o.bstrText, u"Occupational Therapist", 12);
            EXPECT_TRUE(fDone == FALSE ? m_o.bstrText == bstrOld : TextOf(m_o.bstrText) == u"Occupational");
            return fDone == FALSE;
        });
    }

    // Stores one element as a step of its own, or does nothing when the array was never made.
    // indices run from the leftmost dimension, one for each. For an array of strings pv is the
    // BSTR itself; for an array of variants it is the address of a VARIANT. A status other than
    // E_OUTOFMEMORY counts as no report of the failure.
    void PutElement(const char* pszOperation, SAFEARRAY* psa, const std::vector<LONG>& indices, const void* pv) {
        if (psa == nullptr) {
            return;
        }
        Step(pszOperation, [&] { return SafeArrayPutElement(psa, indices.data(), pv) == E_OUTOFMEMORY; });
    }

    void StringArrays() {
        // Rows -1 to 1 and columns 4 to 5. Three of the six cells are filled, at (-1, 4), (1, 5)
        // and (0, 4); the others stay null.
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
            // Serves only as a recognisable address. It is not a real BSTR, so it must not reach
            // SysFreeString; the failure branch returns before that call.
            OLECHAR szSentinel[] = u"sentinel";
            BSTR bstr = szSentinel;
            // The temporary vector lives until the end of this full expression, long enough for
            // the call to read the indices.
            const HRESULT hr = SafeArrayGetElement(m_o.psaStrings, std::vector<LONG>{1, 5}.data(), &bstr);
            if (FAILED(hr)) {
                EXPECT_EQ(bstr, szSentinel) << "the out-parameter is untouched";
                return hr == E_OUTOFMEMORY;
            }
            EXPECT_EQ(DescribeBstr(bstr), testsupport::DescribeElementAt(m_o.psaStrings, {1, 5}));
            // The fetched string must be a copy at another address, since it is freed on the next
            // line while bstrBytes stays in use. It is null when the store into this cell was the
            // step that failed.
            EXPECT_TRUE(bstr == nullptr || bstr != m_o.bstrBytes);
            SysFreeString(bstr);
            return false;
        });
    }

    void VariantArrays() {
        // Rows 0 to 1 and columns 1 to 2. This section fills three cells, and the section on
        // descriptors fills the last, (1, 2).
        const SAFEARRAYBOUND rgsabound[2] = {{2, 0}, {2, 1}};
        Step("SafeArrayCreate of variants", [&] {  // 1
            m_o.psaVariants = SafeArrayCreate(VT_VARIANT, 2, rgsabound);
            return m_o.psaVariants == nullptr;
        });
        const VARIANT varString = BorrowingString(m_o.bstrText);
        PutElement("SafeArrayPutElement of a string variant", m_o.psaVariants, {0, 1}, &varString);  // 1
        const VARIANT varVector = BorrowingArray(VT_BSTR, m_o.psaVector);
        // Without the vector the variant would claim to hold an array and carry a null pointer, so
        // the store is left out.
        if (m_o.psaVector != nullptr) {
            // Storing copies the whole vector: 1 allocation for the nested array and 1 for each of
            // its 2 strings.
            PutElement("SafeArrayPutElement of an array of strings", m_o.psaVariants, {1, 1}, &varVector);  // 3
        }
        const VARIANT varNumber = testsupport::MakeI4(22);
        // The integer fits inside the element, so nothing is allocated. An allocation made here
        // would raise the total above 63.
        PutElement("SafeArrayPutElement of an integer", m_o.psaVariants, {0, 2}, &varNumber);  // 0
    }

    void Descriptors() {
        Step("SafeArrayAllocDescriptor", [&] {  // 1
            SAFEARRAY sentinel{};
            // A local descriptor gives the out-parameter a known address that is not null, so that
            // a failing call which sets it to null or to anything else is noticed.
            SAFEARRAY* psa = &sentinel;
            const HRESULT hr = SafeArrayAllocDescriptor(2, &psa);
            if (FAILED(hr)) {
                EXPECT_EQ(psa, &sentinel);
                return hr == E_OUTOFMEMORY;
            }
            // In the descriptor itself the bounds are stored rightmost dimension first, the
            // reverse of what SafeArrayCreate takes. This is one row of two columns, which is why
            // {0, 1} is a valid position below; the other way round, column 1 would be out of
            // range.
            psa->rgsabound[0] = {2, 0};
            psa->rgsabound[1] = {1, 0};
            // A descriptor made without an element type has to be told the element size before its
            // data is allocated: 2 x 1 elements of sizeof(BSTR) bytes. FADF_BSTR marks them as
            // strings, so that they are copied when stored and freed with the array.
            psa->cbElements = sizeof(BSTR);
            psa->fFeatures = FADF_BSTR;
            m_o.psaHand = psa;
            return false;
        });
        if (m_o.psaHand != nullptr) {
            Step("SafeArrayAllocData of the hand-made descriptor",
                 [&] { return SafeArrayAllocData(m_o.psaHand) == E_OUTOFMEMORY; });  // 1
        }
        // The descriptor may stand without data when SafeArrayAllocData failed, and then there is
        // no element to store into.
        if (m_o.psaHand != nullptr && m_o.psaHand->pvData != nullptr) {
            PutElement("SafeArrayPutElement into it", m_o.psaHand, {0, 1}, m_o.bstrText);  // 1
        }
        Step("SafeArrayAllocDescriptorEx", [&] {  // 1
            SAFEARRAY sentinel{};
            SAFEARRAY* psa = &sentinel;
            // The element type is given here, so only the bound is left to fill in: two elements,
            // at -1 and 0.
            const HRESULT hr = SafeArrayAllocDescriptorEx(VT_VARIANT, 1, &psa);
            if (FAILED(hr)) {
                EXPECT_EQ(psa, &sentinel);
                return hr == E_OUTOFMEMORY;
            }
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
        // psaEx is copied into the cell and not handed over, so both arrays are destroyed
        // separately. The copy takes 2 allocations, the array and its one string; its other
        // element is empty.
        const VARIANT varEx = BorrowingArray(VT_VARIANT, m_o.psaEx);
        PutElement("SafeArrayPutElement of an array of variants", m_o.psaVariants, {1, 2}, &varEx);  // 2
    }

    void Fetches() {
        if (m_o.psaVariants == nullptr) {
            return;
        }
        Step("SafeArrayGetElement of an array variant", [&] {  // 3
            const std::vector<LONG> indices{1, 1};
            // Starts as an integer so that a failed fetch can be seen to leave it alone. An
            // integer owns nothing, so overwriting it loses nothing.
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
        // In order: the array, the string at (0, 1), the vector at (1, 1) with its 2 strings, and
        // the array at (1, 2) with its 1 string. The integer at (0, 2) costs nothing, so the sum
        // is 7.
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
        // The same 2 x 2 shape as psaVariants but with other lower bounds, rows -5 to -4 and
        // columns 0 to 1. Copying data needs matching element counts, not matching bounds.
        const SAFEARRAYBOUND rgsabound[2] = {{2, -5}, {2, 0}};
        Step("SafeArrayCreate of the target", [&] {  // 1
            m_o.psaTarget = SafeArrayCreate(VT_VARIANT, 2, rgsabound);
            return m_o.psaTarget == nullptr;
        });
        if (m_o.psaTarget == nullptr) {
            return;
        }
        const VARIANT varString = BorrowingString(m_o.bstrText);
        // Gives the target a string of its own, which a successful copy must release and a failed
        // one must leave in place.
        PutElement("SafeArrayPutElement into the target", m_o.psaTarget, {-5, 0}, &varString);  // 1
        Step("SafeArrayCopyData", [&] {  // 1 + 6, the copies made apart first
            const HRESULT hr = SafeArrayCopyData(m_o.psaVariants, m_o.psaTarget);
            // Compares the elements alone, because the lower bounds of the two arrays differ.
            EXPECT_TRUE(FAILED(hr) ||
                        testsupport::DescribeElements(m_o.psaTarget) == testsupport::DescribeElements(m_o.psaVariants));
            return hr == E_OUTOFMEMORY;
        });
    }

    // Changes the rightmost dimension only; the rows stay as they are. Growing needs more room
    // than the array has, so a refused allocation must be reported. What a shrink keeps already
    // fits, so the shrinking calls are marked as absorbing the failure.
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
        // The strings' columns go from 4-5 to 4-6 and then to column 4 alone, which drops the
        // string at (1, 5) and leaves two. The copy's columns go from 1-2 to column 1 alone and
        // then to 1-3, so of its contents only the string and the vector remain. The counts in the
        // section on variants rest on these results.
        Redim("SafeArrayRedim growing the strings", m_o.psaStrings, {3, 4}, OnFailure::kReports);  // 1
        Redim("SafeArrayRedim shrinking them", m_o.psaStrings, {1, 4}, OnFailure::kAbsorbs);       // 1
        Redim("SafeArrayRedim shrinking the copy", m_o.psaCopy, {1, 1}, OnFailure::kAbsorbs);      // 1
        Redim("SafeArrayRedim growing it again", m_o.psaCopy, {3, 1}, OnFailure::kReports);        // 1
    }

    // Copies varSrc over pvarDest, following a reference when fIndirect is set, and checks that a
    // failed copy leaves the old destination. The callers pass temporaries as varSrc and the step
    // captures it by reference, so the step has to run before this function returns.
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
        // Following the reference gives varInd a string of its own, not a pointer to bstrText.
        CopyVariant("VariantCopyInd of a string reference", &m_o.varInd, Borrowing(VT_BYREF | VT_BSTR, &m_o.bstrText),
                    true);  // 1
        // The reference is to the variable that holds the array pointer, a SAFEARRAY**, and the
        // result is a separate copy of the array.
        if (m_o.psaStrings != nullptr) {
            // Over the string: the strings' one column, 1 + 2.
            CopyVariant("VariantCopyInd of an array reference", &m_o.varInd,
                        Borrowing(VT_BYREF | VT_ARRAY | VT_BSTR, &m_o.psaStrings), true);
        }
        // Source and destination are the same variant, a reference to varCopy. The call must
        // finish the copy before it overwrites the reference, and a failure must leave the
        // reference standing. The 5 allocations are those of the array that varCopy holds by now.
        Step("VariantCopyInd onto its own source", [&] {  // as VariantCopy of an array: 5
            const HRESULT hr = VariantCopyInd(&m_o.varInPlace, &m_o.varInPlace);
            EXPECT_TRUE(FAILED(hr) || DescribeVariant(m_o.varInPlace) == DescribeVariant(m_o.varCopy));
            return hr == E_OUTOFMEMORY;
        });
    }

    SweepAudit& m_audit;
    Objects m_o;
};

// VarBstrCat, VectorFromBstr and BstrFromVector, each result the next's
// source, 6 allocations in all.
class JoiningWorkload {
public:
    explicit JoiningWorkload(SweepAudit& audit) : m_audit(audit) {}
    JoiningWorkload(const JoiningWorkload&) = delete;
    JoiningWorkload& operator=(const JoiningWorkload&) = delete;
    JoiningWorkload(JoiningWorkload&&) = delete;
    JoiningWorkload& operator=(JoiningWorkload&&) = delete;
    // Each result has its own member and is freed here once. Those that a failed step never
    // produced are still null.
    ~JoiningWorkload() {
        for (BSTR bstr : {m_bstrText, m_bstrBytes, m_bstrJoined, m_bstrJoinedBytes, m_bstrBack}) {
            SysFreeString(bstr);
        }
        EXPECT_EQ(SafeArrayDestroy(m_psaVector), S_OK);
    }

    void Run() {
        m_audit.Track([this] {
            return "text " + DescribeBstr(m_bstrText) + "\nbytes " + DescribeBstr(m_bstrBytes) + "\njoined " +
                   DescribeBstr(m_bstrJoined) + "\njoined bytes " + DescribeBstr(m_bstrJoinedBytes) + "\nvector " +
                   DescribeArray(m_psaVector) + "\nback " + DescribeBstr(m_bstrBack);
        });
        m_audit.Step("SysAllocString", [&] {  // 1
            m_bstrText = SysAllocString(u"Toronto, ");
            return m_bstrText == nullptr;
        });
        // Seven bytes are three whole characters and one byte over, so the following calls must go
        // by byte length and not by character count.
        m_audit.Step("SysAllocStringByteLen, odd", [&] {  // 1
            m_bstrBytes = SysAllocStringByteLen("Canada!", 7);
            return m_bstrBytes == nullptr;
        });
        // The null side counts as an empty string, so the result is a new string with the 18 bytes
        // of "Toronto, ".
        Join("VarBstrCat with a null side", m_bstrText, nullptr, &m_bstrJoined);              // 1
        // 18 bytes of text and 7 single bytes give 25, an odd length that the vector and the
        // string made from it have to keep.
        Join("VarBstrCat of text and bytes", m_bstrJoined, m_bstrBytes, &m_bstrJoinedBytes);  // 1
        m_audit.Step("VectorFromBstr", [&] {                                                  // 1
            SAFEARRAY sentinel{};
            SAFEARRAY* psa = &sentinel;
            const HRESULT hr = VectorFromBstr(m_bstrJoinedBytes, &psa);
            if (FAILED(hr)) {
                EXPECT_EQ(psa, &sentinel);
                return hr == E_OUTOFMEMORY;
            }
            // The vector has one element per byte, 25 when every earlier step succeeded.
            EXPECT_EQ(psa->rgsabound[0].cElements, SysStringByteLen(m_bstrJoinedBytes));
            m_psaVector = psa;
            return false;
        });
        // There is nothing to convert back when the vector was not made.
        if (m_psaVector == nullptr) {
            return;
        }
        m_audit.Step("BstrFromVector", [&] {  // 1
            OLECHAR szSentinel[] = u"sentinel";
            BSTR bstr = szSentinel;
            const HRESULT hr = BstrFromVector(m_psaVector, &bstr);
            if (FAILED(hr)) {
                EXPECT_EQ(bstr, szSentinel);
                return hr == E_OUTOFMEMORY;
            }
            EXPECT_EQ(VarBstrCmp(bstr, m_bstrJoinedBytes, LOCALE_INVARIANT, 0), VARCMP_EQ);
            m_bstrBack = bstr;
            return false;
        });
    }

private:
    // Joins into a local first and sets *pbstrResult only on success, so after a failure the
    // tracked member is still null. The local starts at a recognisable address that the failing
    // call must leave alone.
    void Join(const char* pszOperation, BSTR bstrLeft, BSTR bstrRight, BSTR* pbstrResult) {
        m_audit.Step(pszOperation, [&] {
            OLECHAR szSentinel[] = u"sentinel";
            BSTR bstr = szSentinel;
            const HRESULT hr = VarBstrCat(bstrLeft, bstrRight, &bstr);
            if (FAILED(hr)) {
                EXPECT_EQ(bstr, szSentinel);
                return hr == E_OUTOFMEMORY;
            }
            // A null string has byte length 0, so the sum also holds for the join with a null
            // side.
            EXPECT_EQ(SysStringByteLen(bstr), SysStringByteLen(bstrLeft) + SysStringByteLen(bstrRight));
            *pbstrResult = bstr;
            return false;
        });
    }

    SweepAudit& m_audit;
    BSTR m_bstrText = nullptr;
    BSTR m_bstrBytes = nullptr;
    BSTR m_bstrJoined = nullptr;
    BSTR m_bstrJoinedBytes = nullptr;
    SAFEARRAY* m_psaVector = nullptr;
    BSTR m_bstrBack = nullptr;
};

// VariantChangeType and the typed conversions where they make a string,
// each result a variant of its own, one allocation each: 9 in all.
class CoercionWorkload {
public:
    // Fills every result with the integer 7, a value that owns no memory and that Change looks for
    // after a failure.
    explicit CoercionWorkload(SweepAudit& audit) : m_audit(audit) {
        for (VARIANT& var : m_results) {
            var.vt = VT_I2;
            var.iVal = 7;
        }
    }
    CoercionWorkload(const CoercionWorkload&) = delete;
    CoercionWorkload& operator=(const CoercionWorkload&) = delete;
    CoercionWorkload(CoercionWorkload&&) = delete;
    CoercionWorkload& operator=(CoercionWorkload&&) = delete;
    ~CoercionWorkload() {
        for (VARIANT& var : m_results) {
            EXPECT_EQ(VariantClear(&var), S_OK);
        }
        SysFreeString(m_bstrTyped);
    }

    void Run() {
        m_audit.Track([this] {
            std::string description;
            for (const VARIANT& var : m_results) {
                description += DescribeVariant(var) + "\n";
            }
            return description + DescribeBstr(m_bstrTyped);
        });
        // Reused for the conversions below. It holds plain values that own no memory, so it can be
        // overwritten without being cleared.
        VARIANT source{};
        source.vt = VT_I4;
        source.lVal = -42;
        Change("an integer to text", source, 0);  // 1
        source.vt = VT_R8;
        source.dblVal = 0.1;
        Change("a double to text", source, 1);  // 1
        source.vt = VT_DATE;
        // The whole part counts days and the fraction is the time of day: .75 is 18:00.
        source.date = 46376.75;
        Change("a date to text", source, 2);  // 1
        source.vt = VT_BOOL;
        source.boolVal = VARIANT_TRUE;
        // The flag asks for a word in place of the number that VARIANT_TRUE stands for, -1.
        Change("a boolean to words", source, 3, VARIANT_ALPHABOOL);  // 1
        // A decimal shares its storage with the rest of the variant, so everything is zeroed
        // first; leftovers of the earlier values could otherwise end up in its digits. 12345 with
        // scale 2 is 123.45.
        source = VARIANT{};
        source.decVal.Lo64 = 12345;
        source.decVal.scale = 2;
        source.vt = VT_DECIMAL;
        Change("a decimal to text", source, 4);                       // 1
        // The source is the text made by the first conversion, so this copies a string without
        // changing its type. If that conversion failed, the source is still the integer 7.
        Change("a string copied as a string", m_results[0], 5);       // 1
        m_audit.Step("VariantChangeType of a string in place", [&] {  // 1
            // A plain copy of the bits, including the string pointer. It owns nothing and must not
            // be cleared; it only shows whether a failed call touched the variant.
            const VARIANT before = m_results[5];
            const HRESULT hr = VariantChangeType(&m_results[5], &m_results[5], 0, VT_BSTR);
            if (FAILED(hr)) {
                EXPECT_TRUE(testsupport::SameBits(m_results[5], before)) << "a failure leaves it";
            }
            return hr == E_OUTOFMEMORY;
        });
        m_audit.Step("VarBstrFromR8", [&] {  // 1
            BSTR bstr = nullptr;
            const HRESULT hr = VarBstrFromR8(1e20, LOCALE_INVARIANT, 0, &bstr);
            if (FAILED(hr)) {
                EXPECT_EQ(bstr, nullptr);
                return hr == E_OUTOFMEMORY;
            }
            m_bstrTyped = bstr;
            return false;
        });
        // Currency counts in ten-thousandths, so -15000 is -1.5.
        Change("a currency to text", Currency(-15000), 6);  // 1
    }

private:
    static VARIANT Currency(LONGLONG units) {
        VARIANT var{};
        var.vt = VT_CY;
        var.cyVal.int64 = units;
        return var;
    }

    // Changes source to text into result i, which holds an integer before.
    void Change(const char* what, const VARIANT& source, std::size_t i, USHORT wFlags = 0) {
        m_audit.Step(what, [&] {
            const HRESULT hr = VariantChangeType(&m_results[i], &source, wFlags, VT_BSTR);
            if (FAILED(hr)) {
                // Relies on result i still being as the constructor left it, so each index may be
                // used for only one call of Change.
                EXPECT_EQ(m_results[i].vt, VT_I2) << "a failure leaves the destination";
                EXPECT_EQ(m_results[i].iVal, 7);
                return hr == E_OUTOFMEMORY;
            }
            return false;
        });
    }

    SweepAudit& m_audit;
    // Indices 0 to 6, one for each call of Change in Run. Result 5 is then also converted in
    // place.
    VARIANT m_results[7]{};
    BSTR m_bstrTyped = nullptr;
};

// One row of the sweep table. cAllocations is the number the workload makes when nothing fails,
// and why explains how that number comes about.
struct SweepCase {
    const char* name;
    testsupport::SweepWorkload workload;
    std::uint64_t cAllocations;
    const char* why;
};

// Each lambda builds a new workload object on every call, so every round starts from empty state
// and frees its objects before returning. A step added to or removed from a workload changes its
// number here, and the counts in the comments with it.
const SweepCase kSweeps[] = {
    {"LayerCalls", LayerWorkload, 19, "the array, 2 strings, 6 stores, 6 fetches, 3 by the holder, 1 copy"},
    {"PortedCode", [](SweepAudit& audit) { PortingWorkload(audit).Run(); }, 63, "as the steps' comments count"},
    {"JoiningAndByteVectors", [](SweepAudit& audit) { JoiningWorkload(audit).Run(); }, 6,
     "2 strings, 2 joined, 1 vector, 1 string back"},
    {"Coercion", [](SweepAudit& audit) { CoercionWorkload(audit).Run(); }, 9, "7 values to text, 1 in place, 1 typed"},
};

class AllocationSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(AllocationSweep, EveryAllocationFailsWhereItHappensLeavesWhatStoodAndLeaksNothing) {
    const SweepCase& c = GetParam();
    testsupport::SweepEveryAllocation(c.workload, c.cAllocations, c.why);
    // Puts the count in the test's result record. The property takes an int, hence the cast from
    // 64 bits.
    RecordProperty("allocations_swept", static_cast<int>(c.cAllocations));
}

INSTANTIATE_TEST_SUITE_P(Table, AllocationSweep, ::testing::ValuesIn(kSweeps), testsupport::CaseName{});

}  // namespace
