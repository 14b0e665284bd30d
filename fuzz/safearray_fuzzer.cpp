// SPDX-License-Identifier: MIT
// Sequences of safe-array and variant operations decoded from the input,
// checked against a plain model of every array: element type, features,
// bounds, locks and cells, arrays held in variant cells included. Every
// status, descriptor field, bound and element must be as the model says; a
// call that is refused or hit by an injected allocation failure must leave
// everything as it was; and what is alive must match the model after every
// operation and be back at its start at the end.
#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "automation/automation.h"
#include "automation/testing.h"
#include "fuzz_input.h"
#include "layer_fixtures.h"
#include "safearray_model.h"

namespace {

using automation::testing::FailurePending;
using automation::testing::Live;
using automation::testing::LiveCounts;
using fuzzing::FuzzInput;
using fuzzing::Require;
using testsupport::LoadBstr;
using namespace fuzzing::model;  // the model's types and rules, by their short names

// Operate takes the slot from the top three bits of its byte, reduced modulo this count.
constexpr std::size_t kSlots = 4;
// Bounds the time a long input can take, as each operation is followed by a check of everything
// alive.
constexpr int kMostOperations = 512;
constexpr std::size_t kDenseCheckLimit = 4096;  // larger arrays are checked at their cells and a few others
// Placed in outputs before a call, so that a refused call that writes to one is noticed. It fits a
// 16-bit VARTYPE as well as a LONG.
constexpr LONG kUntouched = 0x5EED;

// ---------------------------------------------------------------------------
// Observing calls
// ---------------------------------------------------------------------------

// With SAFEARRAY_FUZZER_TRACE set, every operation and every status checked
// is written to stderr, to read a finding's input as the calls it makes.
bool IsTracing() {
    // The environment is read on the first call only; setting the variable later in the same
    // process has no effect.
    static const bool fTracing = std::getenv("SAFEARRAY_FUZZER_TRACE") != nullptr;
    return fTracing;
}

void TraceOperation(const char* name, std::size_t iSlot) {
    if (IsTracing()) {
        std::fprintf(stderr, "%s slot %zu\n", name, iSlot);
    }
}

// Prints the model and not the descriptor, so it can also show an array that is yet to be created.
// Bounds come out first dimension first.
void TraceArray(const char* what, const ModelArray& m) {
    if (!IsTracing()) {
        return;
    }
    std::fprintf(stderr, "  %s: vt %u, features 0x%04X, %u-byte elements, %u locks, %s data, bounds", what, m.vtCreated,
                 m.features, m.cbElements, m.cLocks, m.fHasData ? "with" : "no");
    for (const SAFEARRAYBOUND& bound : m.bounds) {
        std::fprintf(stderr, " {%u, %d}", bound.cElements, bound.lLbound);
    }
    std::fprintf(stderr, ", %zu cells set\n", m.cells.size());
}

void TraceStatus(HRESULT hr, bool fHit, bool fRefused) {
    if (IsTracing()) {
        std::fprintf(stderr, "  -> 0x%08X%s%s\n", static_cast<unsigned>(hr), fHit ? " (injected failure hit)" : "",
                     fRefused ? " (model: refused)" : "");
    }
}

// One call under watch: whether the armed allocation failure hit it, and
// what was alive before it, which a call that fails must leave as it was.
class Watch {
public:
    // Make the watch directly before the call it observes. An allocation of the fuzzer's own in
    // between could use up the armed failure or change the live counts, and would be blamed on the
    // call.
    Watch() : m_fPending(FailurePending()), m_live(Live()) {}

    // A failure that was armed before the call and is no longer pending must have been used up by
    // it.
    bool Hit() const { return m_fPending && !FailurePending(); }
    // Compares counts only. That contents are unchanged is for CheckArray and CheckVariant to
    // show.
    void RequireNothingChanged() const { Require(Live() == m_live); }

private:
    bool m_fPending;
    LiveCounts m_live;
};

// What the model allows a call to give: one of the refusals that apply, or,
// when none does, success, unless the injected failure hit it: E_OUTOFMEMORY.
class Outcome {
public:
    // Several refusals may apply at once, and any of their statuses is then accepted, so the model
    // does not fix the order in which the layer tests its arguments. A null output together with a
    // bad element type may give E_INVALIDARG or DISP_E_BADVARTYPE.
    void RefuseIf(bool fApplies, HRESULT hr) {
        if (fApplies) {
            m_refusals.push_back(hr);
        }
    }
    bool Refused() const { return !m_refusals.empty(); }

    // Whether the call succeeded, so that the model must follow it; a call
    // that failed must have changed nothing alive.
    bool Check(HRESULT hr, const Watch& watch) const {
        const bool fHit = watch.Hit();
        TraceStatus(hr, fHit, Refused());
        // A call due to be refused may allocate before it notices the reason, so running out of
        // memory is accepted as well, but only if the armed failure really hit.
        if (Refused()) {
            Require(std::find(m_refusals.begin(), m_refusals.end(), hr) != m_refusals.end() ||
                    (fHit && hr == E_OUTOFMEMORY));
        } else if (fHit) {
            // A call hit by the failure may not report success. Redim handles its one exception
            // before it comes here.
            Require(hr == E_OUTOFMEMORY);
        } else {
            Require(hr == S_OK);
            return true;
        }
        watch.RequireNothingChanged();
        return false;
    }

private:
    std::vector<HRESULT> m_refusals;
};

// A lock held while the fuzzer reads an array's data, as callers must.
class ReadLock {
public:
    // Raises the descriptor's lock count for as long as it lives, so the count must be compared
    // with the model outside its scope, and calls that a lock would make the layer refuse must
    // wait until it is gone.
    explicit ReadLock(SAFEARRAY* psa) : m_psa(psa) { Require(SafeArrayLock(psa) == S_OK); }
    ~ReadLock() { Require(SafeArrayUnlock(m_psa) == S_OK); }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;
    ReadLock(ReadLock&&) = delete;
    ReadLock& operator=(ReadLock&&) = delete;

private:
    SAFEARRAY* m_psa;
};

// The offset counts elements, not bytes: offset 3 with 16-byte elements lies 48 bytes in. The
// array must have data, and the caller should hold a lock while using the pointer.
std::byte* ElementIn(const SAFEARRAY* psa, std::size_t offset) {
    return static_cast<std::byte*>(psa->pvData) + offset * psa->cbElements;
}

// The bytes of a value: what is stored and copied, NaNs and padding included.
template <typename T>
std::array<std::uint8_t, sizeof(T)> BytesOf(const T& value) {
    std::array<std::uint8_t, sizeof(T)> bytes{};
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// Whether the value's bytes are those the model keeps first in a cell.
template <typename T>
bool HoldsBytes(const T& value, const std::array<std::uint8_t, kMostElementBytes>& bytes) {
    static_assert(sizeof(T) <= kMostElementBytes);
    const std::array<std::uint8_t, sizeof(T)> actual = BytesOf(value);
    return std::equal(actual.begin(), actual.end(), bytes.begin());
}

// Copies the bits only. Strings and arrays it points to still belong to the element, so the result
// must not be passed to VariantClear.
VARIANT LoadVariant(const std::byte* pb) {
    VARIANT var{};
    std::memcpy(&var, pb, sizeof var);
    return var;
}

// The lock ends on return, so a pointer in the result is good only until the element is replaced
// or the array destroyed.
VARIANT StoredVariant(SAFEARRAY* psa, std::size_t offset) {
    const ReadLock lock(psa);
    return LoadVariant(ElementIn(psa, offset));
}

// ---------------------------------------------------------------------------
// Checking the layer against the model
// ---------------------------------------------------------------------------

void CheckText(BSTR bstr, const std::optional<std::u16string>& text) {
    // A null BSTR and an empty string are kept apart: no text demands a null pointer, an empty
    // text a real string of length 0.
    if (!text) {
        Require(bstr == nullptr);
        return;
    }
    Require(bstr != nullptr && SysStringLen(bstr) == text->size());
    // The length is taken from the model, so units after an embedded NUL are compared too, and the
    // terminator must follow the last of them.
    Require(std::u16string(bstr, text->size()) == *text && bstr[text->size()] == u'\0');
}

// Declared early because the checks are mutually recursive: an array's elements may be variants,
// and those may hold arrays.
void CheckArray(SAFEARRAY* psa, const ModelArray& m, bool fDense);

void CheckVariant(const VARIANT& var, const ModelCell& cell, bool fDense) {
    Require(var.vt == cell.vt);
    switch (var.vt) {
        case VT_EMPTY:
        case VT_NULL:
            return;
        case VT_I4:
            Require(HoldsBytes(var.lVal, cell.bytes));
            return;
        case VT_R8:
            Require(HoldsBytes(var.dblVal, cell.bytes));
            return;
        case VT_BSTR:
            CheckText(var.bstrVal, cell.text);
            return;
        default:
            break;
    }
    // Only array tags may get this far. The cell's vector holds the model of the one array, or is
    // empty when the variant's array pointer is null.
    Require((var.vt & VT_ARRAY) != 0 && (var.parray == nullptr) == cell.array.empty());
    if (var.parray != nullptr) {
        CheckArray(var.parray, cell.array.front(), fDense);
    }
}

// Reads the element through its address, so the caller must keep the array locked. Plain elements
// are compared byte by byte over the array's element size, whatever type they stand for.
void CheckElement(const std::byte* pb, const ModelArray& m, const ModelCell& cell, bool fDense) {
    switch (KindOf(m)) {
        case Kind::kPlain:
            Require(std::memcmp(pb, cell.bytes.data(), m.cbElements) == 0);
            return;
        case Kind::kString:
            CheckText(LoadBstr(pb), cell.text);
            return;
        case Kind::kVariant:
            CheckVariant(LoadVariant(pb), cell, fDense);
            return;
    }
}

// The element offset the descriptor gives: its bounds are stored in reverse.
std::size_t DescriptorOffset(const SAFEARRAY& sa, const std::vector<LONG>& indices) {
    // Works from the descriptor alone, so that UseData can compare it with the model's offset. The
    // first index varies fastest: with 2 by 3 elements from 0, indices (1, 2) give 1 + 2 * 2 = 5.
    // The indices must be in bounds, or the conversion to size_t would wrap.
    const SAFEARRAYBOUND* rgsabound = sa.rgsabound;
    std::size_t offset = 0;
    std::size_t stride = 1;
    for (std::size_t k = 0; k < sa.cDims; ++k) {
        const SAFEARRAYBOUND& bound = rgsabound[sa.cDims - 1 - k];
        offset += static_cast<std::size_t>(std::int64_t{indices[k]} - bound.lLbound) * stride;
        stride *= bound.cElements;
    }
    return offset;
}

// Compares the lock count exactly, so no ReadLock on this array may be alive here.
void CheckDescriptor(SAFEARRAY* psa, const ModelArray& m) {
    Require(std::size_t{psa->cDims} == m.bounds.size() && psa->fFeatures == m.features);
    Require(psa->cbElements == m.cbElements && psa->cLocks == m.cLocks);
    // Data and elements are separate matters: an array created with zero elements still has to
    // have a data pointer.
    Require((psa->pvData != nullptr) == m.fHasData);
    const SAFEARRAYBOUND* rgsabound = psa->rgsabound;
    for (std::size_t d = 0; d < m.bounds.size(); ++d) {
        const SAFEARRAYBOUND& stored = rgsabound[m.bounds.size() - 1 - d];
        Require(stored.cElements == m.bounds[d].cElements && stored.lLbound == m.bounds[d].lLbound);
    }
    Require(std::size_t{SafeArrayGetDim(psa)} == m.bounds.size() && SafeArrayGetElemsize(psa) == m.cbElements);
    VARTYPE vt = kUntouched;
    const HRESULT hr = SafeArrayGetVartype(psa, &vt);
    const std::optional<VARTYPE> expected = VartypeOf(m);
    // Where the model finds no element type, the query must be refused and leave its output alone.
    Require(expected ? hr == S_OK && vt == *expected : hr == E_INVALIDARG && vt == kUntouched);
}

// The descriptor, then the elements: every one of a small array, and of a
// large one those the model holds and a few others, which must be zero.
void CheckArray(SAFEARRAY* psa, const ModelArray& m, bool fDense) {
    Require(psa != nullptr);
    CheckDescriptor(psa, m);
    if (!m.fHasData) {
        Require(m.cells.empty());
        return;
    }
    // Taken after CheckDescriptor, which would otherwise count this lock as one the model lacks.
    const ReadLock lock(psa);
    const std::size_t count = CountOf(m);
    if (fDense && count <= kDenseCheckLimit) {
        // The map is ordered by offset, so the last key being in range proves it for all of them.
        Require(m.cells.empty() || m.cells.rbegin()->first < count);
        for (std::size_t offset = 0; offset < count; ++offset) {
            CheckElement(ElementIn(psa, offset), m, CellAt(m, offset), fDense);
        }
        return;
    }
    for (const auto& [offset, cell] : m.cells) {
        Require(offset < count);
        CheckElement(ElementIn(psa, offset), m, cell, fDense);
    }
    // Offsets the model holds nothing at, each once: checking a held array
    // again would make nested checks grow with the power of the depth.
    const std::array<std::size_t, 3> samples{0, count / 2, count - 1};
    // With a count of 0 the last sample wraps round, but the loop then does not run. Small counts
    // repeat samples, 1 giving 0, 0, 0 and 2 giving 0, 1, 1, and fSeen skips the repeats.
    for (std::size_t i = 0; i < samples.size() && count > 0; ++i) {
        const bool fSeen = std::find(samples.begin(), samples.begin() + i, samples[i]) != samples.begin() + i;
        if (!fSeen && m.cells.count(samples[i]) == 0) {
            CheckElement(ElementIn(psa, samples[i]), m, ModelCell{}, fDense);
        }
    }
}

// Recursive with RequireDistinct, down through arrays held in variants.
void RequireDistinctArrays(SAFEARRAY* psaCopy, SAFEARRAY* psaOriginal, const ModelArray& m);

// A copy shares nothing with its original: not a string, not an array.
void RequireDistinct(const VARIANT& copy, const VARIANT& original, const ModelCell& cell) {
    // A missing text means a null pointer on both sides, and those are equal by right.
    if (cell.vt == VT_BSTR && cell.text) {
        Require(copy.bstrVal != original.bstrVal);
    }
    if (!cell.array.empty()) {
        RequireDistinctArrays(copy.parray, original.parray, cell.array.front());
    }
}

void RequireDistinctArrays(SAFEARRAY* psaCopy, SAFEARRAY* psaOriginal, const ModelArray& m) {
    // Without data both pointers are null, so they are compared only when there is data.
    Require(psaCopy != psaOriginal && (!m.fHasData || psaCopy->pvData != psaOriginal->pvData));
    // Plain elements hold no pointers that a copy could share.
    if (!m.fHasData || KindOf(m) == Kind::kPlain) {
        return;
    }
    const ReadLock lockCopy(psaCopy);
    const ReadLock lockOriginal(psaOriginal);
    for (const auto& [offset, cell] : m.cells) {
        if (KindOf(m) == Kind::kString) {
            // Relies on the model keeping no cell for a null string, since two null pointers would
            // fail this comparison.
            Require(LoadBstr(ElementIn(psaCopy, offset)) != LoadBstr(ElementIn(psaOriginal, offset)));
        } else {
            RequireDistinct(LoadVariant(ElementIn(psaCopy, offset)), LoadVariant(ElementIn(psaOriginal, offset)), cell);
        }
    }
}

// ---------------------------------------------------------------------------
// Slots: the arrays the fuzzer holds
// ---------------------------------------------------------------------------

struct Slot {
    // The slot owns this array. Null means the slot is empty, and the model is then a default one;
    // operations still run on empty slots to see null arrays handled.
    SAFEARRAY* psa = nullptr;
    ModelArray model;
};

using Slots = std::array<Slot, kSlots>;

// Adds up what each slot's model says is alive, nested arrays and strings included, on top of the
// counts at the start. Buffers must be back at their starting count after each operation, so none
// may outlive the call that made it.
void CheckLive(const LiveCounts& start, const Slots& slots) {
    ModelCounts counts;
    for (const Slot& slot : slots) {
        if (slot.psa != nullptr) {
            AddCounts(slot.model, counts);
        }
    }
    const LiveCounts now = Live();
    Require(now.strings == start.strings + counts.strings && now.arrays == start.arrays + counts.arrays);
    Require(now.buffers == start.buffers);
}

// Empties the slot for a new array; false if its array is locked and must stay.
bool Release(Slot& slot) {
    if (slot.psa == nullptr) {
        return true;
    }
    // The layer refuses to destroy such an array, so the slot keeps it and the caller gives up its
    // operation.
    if (IsLockedWithin(slot.model)) {
        return false;
    }
    Require(SafeArrayDestroy(slot.psa) == S_OK);
    slot = Slot{};
    return true;
}

// Removes every lock the model knows of, innermost first.
void UnlockAll(SAFEARRAY* psa, ModelArray& m) {
    // Reads each nested pointer through StoredVariant, which takes and drops its own lock on psa,
    // so the count removed below is still exactly the model's.
    if (KindOf(m) == Kind::kVariant && m.fHasData) {
        for (auto& [offset, cell] : m.cells) {
            if (!cell.array.empty()) {
                UnlockAll(StoredVariant(psa, offset).parray, cell.array.front());
            }
        }
    }
    for (; m.cLocks > 0; --m.cLocks) {
        Require(SafeArrayUnlock(psa) == S_OK);
    }
    // Anything left would be a lock that the model did not know of.
    Require(psa->cLocks == 0);
}

// Nothing is filtered here: counts up to 4294967295 and lower bounds at the ends of LONG come
// through, and callers predict from them whether a call must be refused. The count is read before
// the lower bound; swapping them would change what a saved input means.
std::vector<SAFEARRAYBOUND> PickBounds(FuzzInput& in, std::size_t cDims) {
    std::vector<SAFEARRAYBOUND> bounds(cDims);
    for (SAFEARRAYBOUND& bound : bounds) {
        bound.cElements = in.ElementCount();
        bound.lLbound = in.LowerBound();
    }
    return bounds;
}

// A fresh array has its data, no locks, and no cells, which the checks take to mean that all its
// elements are zero.
ModelArray NewModel(ElementType type, const std::vector<SAFEARRAYBOUND>& bounds) {
    ModelArray m;
    m.vtCreated = type.vt;
    m.features = FeaturesOf(type.vt);
    m.cbElements = type.cb;
    m.fHasData = true;
    m.bounds = bounds;
    return m;
}

// ---------------------------------------------------------------------------
// Creation and destruction
// ---------------------------------------------------------------------------

void Create(Slot& slot, FuzzInput& in) {
    const bool fVector = in.Byte() % 4 == 0;
    const ElementType type = PickElementType(in);
    // A vector has exactly one dimension; otherwise 0 to 4, where 0 must make the creation fail.
    const std::vector<SAFEARRAYBOUND> bounds = PickBounds(in, fVector ? 1 : in.Byte() % 5);
    const Size size = SizeOf(bounds, type.cb);
    // Creation returns a pointer and no status, so all reasons for refusal come down to one
    // expected null.
    const bool fExpectNull =
        type.cb == 0 || bounds.empty() || !AllRepresentable(bounds) || size == Size::kCannotBeAllocated;
    // A size the model will not try is still passed on if something else makes the creation fail
    // anyway. Release comes last, so the slot loses its old array only when the call is really
    // going to be made.
    if ((!fExpectNull && size == Size::kNotTried) || !Release(slot)) {
        return;
    }
    TraceArray("asked for", NewModel(type, bounds));
    // Made after Release, so that the old array is not among the counts to be kept.
    const Watch watch;
    SAFEARRAY* psa = fVector ? SafeArrayCreateVector(type.vt, bounds[0].lLbound, bounds[0].cElements)
                             : SafeArrayCreate(type.vt, static_cast<UINT>(bounds.size()), bounds.data());
    // When nothing speaks against the creation, null is allowed only if the armed failure hit, and
    // a hit must give null.
    Require(fExpectNull ? psa == nullptr : (psa == nullptr) == watch.Hit());
    if (psa == nullptr) {
        watch.RequireNothingChanged();
        return;
    }
    slot.psa = psa;
    slot.model = NewModel(type, bounds);
    TraceArray("created", slot.model);
    CheckArray(psa, slot.model, true);
}

// The most dimensions a descriptor can have, and one more.
void CreateWithManyDimensions(FuzzInput& in) {
    // 65536 does not fit the descriptor's 16-bit dimension count, where it would wrap to 0.
    const UINT cDims = in.Byte() % 2 == 0 ? 65535 : 65536;
    const ElementType type = PickElementType(in);
    // One element in nearly all dimensions keeps the array tiny: the total is the first
    // dimension's count, 0 to 2. Changing the first and the last bound lets CheckDescriptor notice
    // if the two ends are stored the wrong way round.
    std::vector<SAFEARRAYBOUND> bounds(cDims, SAFEARRAYBOUND{1, 0});
    bounds.front().cElements = in.Byte() % 3;
    bounds.back().lLbound = in.LowerBound();
    const bool fExpectNull = cDims > 65535 || type.cb == 0 || !AllRepresentable(bounds);
    const Watch watch;
    SAFEARRAY* psa = SafeArrayCreate(type.vt, cDims, bounds.data());
    Require(fExpectNull ? psa == nullptr : (psa == nullptr) == watch.Hit());
    if (psa != nullptr) {
        CheckArray(psa, NewModel(type, bounds), true);
        Require(SafeArrayDestroy(psa) == S_OK);
    }
    // A descriptor takes no bounds, so only the dimension count and the element type can make this
    // call fail.
    SAFEARRAY* psaDescriptor = nullptr;
    Outcome outcome;
    outcome.RefuseIf(cDims > 65535, E_INVALIDARG);
    outcome.RefuseIf(type.cb == 0, DISP_E_BADVARTYPE);
    const Watch watchDescriptor;
    if (outcome.Check(SafeArrayAllocDescriptorEx(type.vt, cDims, &psaDescriptor), watchDescriptor)) {
        Require(psaDescriptor != nullptr && SafeArrayGetDim(psaDescriptor) == cDims);
        Require(SafeArrayDestroyDescriptor(psaDescriptor) == S_OK);
    }
    // The first watch spans both calls: with the array and the descriptor destroyed, the counts
    // must be those from before either.
    watch.RequireNothingChanged();
}

// Without an element type, the fuzzer says what the elements are, rightly or not.
void DescribeElements(SAFEARRAY* psa, ModelArray& m, FuzzInput& in) {
    switch (in.Byte() % 4) {
        case 0:
            m.features = FADF_BSTR;
            m.cbElements = sizeof(BSTR);
            break;
        case 1:
            m.features = FADF_VARIANT;
            m.cbElements = sizeof(VARIANT);
            break;
        case 2:
            m.features = 0;
            // Any size from 0 up to the largest the model can hold; AllocData must refuse 0.
            m.cbElements = in.Byte() % (kMostElementBytes + 1);
            break;
        default:
            // The size is drawn independently of the flag, so it is often wrong for a string or a
            // variant, which HasRightElementSize then predicts AllocData will refuse.
            m.features = in.Byte() % 2 == 0 ? FADF_BSTR : FADF_VARIANT;
            m.cbElements = in.Byte() % (kMostElementBytes + 1);
            break;
    }
    // Written straight into the descriptor, as a caller does after SafeArrayAllocDescriptor, which
    // is told nothing about the elements.
    psa->fFeatures = m.features;
    psa->cbElements = m.cbElements;
}

// The bounds a caller fills in before allocating data, stored in reverse.
void FillBounds(SAFEARRAY* psa, ModelArray& m, FuzzInput& in) {
    // The number of dimensions stays as allocated, since the descriptor has room for just that
    // many bounds. Of three, the first goes to rgsabound[2] and the last to rgsabound[0].
    m.bounds = PickBounds(in, m.bounds.size());
    SAFEARRAYBOUND* rgsabound = psa->rgsabound;
    for (std::size_t d = 0; d < m.bounds.size(); ++d) {
        rgsabound[m.bounds.size() - 1 - d] = m.bounds[d];
    }
}

void AllocDescriptor(Slot& slot, FuzzInput& in) {
    // Three times in four the typed call is used; the other call leaves type, features and element
    // size for DescribeElements to fill in.
    const bool fEx = in.Byte() % 4 != 0;
    const ElementType type = fEx ? PickElementType(in) : ElementType{VT_EMPTY, 0};
    const UINT cDims = in.Byte() % 5;
    const bool fNullOut = in.Byte() % 32 == 0;
    if (!Release(slot)) {
        return;
    }
    Outcome outcome;
    outcome.RefuseIf(fNullOut || cDims == 0, E_INVALIDARG);
    outcome.RefuseIf(fEx && type.cb == 0, DISP_E_BADVARTYPE);
    // The output starts out pointing at a local, so that a refused call which stores anything,
    // even null, is caught.
    SAFEARRAY sentinel{};
    SAFEARRAY* psa = &sentinel;
    SAFEARRAY** ppsa = fNullOut ? nullptr : &psa;
    const Watch watch;
    const HRESULT hr = fEx ? SafeArrayAllocDescriptorEx(type.vt, cDims, ppsa) : SafeArrayAllocDescriptor(cDims, ppsa);
    if (!outcome.Check(hr, watch)) {
        Require(psa == &sentinel);
        return;
    }
    ModelArray m;
    // A new descriptor must have its bounds zeroed and no data. That is checked before the fuzzer
    // writes its own values into it, and the result once more after.
    m.bounds.assign(cDims, SAFEARRAYBOUND{0, 0});
    if (fEx) {
        m.vtCreated = type.vt;
        m.features = FeaturesOf(type.vt);
        m.cbElements = type.cb;
    }
    CheckDescriptor(psa, m);
    if (!fEx) {
        DescribeElements(psa, m, in);
    }
    FillBounds(psa, m, in);
    CheckDescriptor(psa, m);
    TraceArray("described", m);
    slot.psa = psa;
    slot.model = std::move(m);
}

// Strings and variants need the exact size of what is stored; plain elements may have any size but
// 0.
bool HasRightElementSize(const ModelArray& m) {
    switch (KindOf(m)) {
        case Kind::kString:
            return m.cbElements == sizeof(BSTR);
        case Kind::kVariant:
            return m.cbElements == sizeof(VARIANT);
        case Kind::kPlain:
            break;
    }
    return m.cbElements != 0;
}

void AllocData(Slot& slot) {
    ModelArray& m = slot.model;
    Outcome outcome;
    // Covers a missing array, data that is already there, and a description that no data can be
    // allocated for.
    outcome.RefuseIf(slot.psa == nullptr || m.fHasData || !HasRightElementSize(m) || !AllRepresentable(m.bounds),
                     E_INVALIDARG);
    // The size is worked out only for a description that passed the tests above.
    if (!outcome.Refused()) {
        const Size size = SizeOf(m.bounds, m.cbElements);
        if (size == Size::kNotTried) {
            return;
        }
        outcome.RefuseIf(size == Size::kCannotBeAllocated, E_OUTOFMEMORY);
    }
    const Watch watch;
    if (outcome.Check(SafeArrayAllocData(slot.psa), watch)) {
        m.fHasData = true;
        // The full check shows that the new elements start out as zero.
        CheckArray(slot.psa, m, true);
    } else if (slot.psa != nullptr) {
        // After a refusal or a failed allocation the descriptor must be as before, without a data
        // pointer left in it.
        CheckArray(slot.psa, m, false);
    }
}

// The descriptor survives and the slot stays occupied, so a later AllocData can give the array
// data again. Without data, an unlocked array must still report success.
void DestroyData(Slot& slot) {
    Outcome outcome;
    outcome.RefuseIf(slot.psa == nullptr, E_INVALIDARG);
    outcome.RefuseIf(slot.psa != nullptr && IsLockedWithin(slot.model), DISP_E_ARRAYISLOCKED);
    const Watch watch;
    if (outcome.Check(SafeArrayDestroyData(slot.psa), watch)) {
        slot.model.fHasData = false;
        slot.model.cells.clear();
    }
    if (slot.psa != nullptr) {
        CheckArray(slot.psa, slot.model, false);
    }
}

// Both calls end in an empty slot, so CheckLive afterwards expects nothing of the array to be left
// alive, whichever was chosen. An empty slot passes null, which must succeed.
void Destroy(Slot& slot, FuzzInput& in) {
    const bool fDescriptor = in.Byte() % 4 == 0;
    Outcome outcome;
    outcome.RefuseIf(slot.psa != nullptr && IsLockedWithin(slot.model), DISP_E_ARRAYISLOCKED);
    const Watch watch;
    const HRESULT hr = fDescriptor ? SafeArrayDestroyDescriptor(slot.psa) : SafeArrayDestroy(slot.psa);
    if (outcome.Check(hr, watch)) {
        slot = Slot{};
    } else {
        CheckArray(slot.psa, slot.model, false);
    }
}

// ---------------------------------------------------------------------------
// Elements
// ---------------------------------------------------------------------------

// A value to store, and the cell the model expects from it. The string, if
// any, is the fuzzer's own, freed once stored.
struct Value {
    std::array<std::uint8_t, kMostElementBytes> bytes{};
    BSTR bstr = nullptr;
    // Only borrows what it points to: the string belongs to bstr and the array to a slot. It must
    // therefore not be cleared.
    VARIANT var{};
    ModelCell cell;
    // Set when the variant carries a tag that storing must refuse with DISP_E_BADVARTYPE.
    bool fRefusedTag = false;
};

// False if the armed failure hit the fuzzer's own allocation.
bool NewString(FuzzInput& in, Value& value) {
    // The armed failure counts the fuzzer's allocations too. A null string is accepted only if
    // that failure was pending and is now used up; the caller then drops the operation.
    const std::u16string text = in.Units();
    const bool fPending = FailurePending();
    value.bstr = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (value.bstr == nullptr) {
        Require(fPending && !FailurePending());
        return false;
    }
    value.cell.text = text;
    return true;
}

// A copy of another slot's array (or of this one's), or a null one.
bool ArrayValue(const Slot& source, const ModelArray& target, Value& value) {
    // The variant says it holds an array but its pointer is null, and the empty cell.array models
    // exactly that.
    if (source.psa == nullptr) {
        value.var.vt = value.cell.vt = VT_ARRAY | VT_I4;
        return true;
    }
    const std::optional<VARTYPE> vt = VartypeOf(source.model);
    // With no element type known, the tag has nothing but VT_ARRAY in it, which storing must
    // refuse.
    value.var.vt = value.cell.vt = static_cast<VARTYPE>(VT_ARRAY | vt.value_or(VT_EMPTY));
    value.var.parray = source.psa;
    if (!vt) {
        value.fRefusedTag = true;
        return true;
    }
    // Limits growth: an array stored into itself again and again would about double each time.
    // Tested after the refused case, where nothing gets copied.
    if (!IsWithinLimits(WeightOf(target) + WeightOf(source.model))) {
        return false;
    }
    // Storing copies the array, so the cell gets a copied model of its own and later changes to
    // the source slot do not reach it.
    value.cell.array.push_back(CopyOf(source.model));
    return true;
}

// Picks among an empty variant, null, a number, a double, a null string, a string, an array from
// any slot, the target's own included, and a refused tag. False means the value could not be made
// or would be too large, and the store is skipped.
bool VariantValue(FuzzInput& in, const Slots& slots, const ModelArray& target, Value& value) {
    VARIANT& var = value.var;
    switch (in.Byte() % 10) {
        case 0:
            return true;
        case 1:
            var.vt = value.cell.vt = VT_NULL;
            return true;
        case 2:
        case 3:
            var.vt = value.cell.vt = VT_I4;
            var.lVal = static_cast<LONG>(in.U32());
            std::memcpy(value.cell.bytes.data(), &var.lVal, sizeof var.lVal);
            return true;
        case 4: {
            // Any 64 bits may come up, NaNs included, and are moved with memcpy so that they are
            // kept exactly.
            const std::uint64_t bits = (std::uint64_t{in.U32()} << 32) | in.U32();
            var.vt = value.cell.vt = VT_R8;
            std::memcpy(&var.dblVal, &bits, sizeof bits);
            std::memcpy(value.cell.bytes.data(), &bits, sizeof bits);
            return true;
        }
        case 5:
            var.vt = value.cell.vt = VT_BSTR;
            return true;
        case 6:
            var.vt = value.cell.vt = VT_BSTR;
            if (!NewString(in, value)) {
                return false;
            }
            var.bstrVal = value.bstr;
            return true;
        case 7:
        case 8:
            return ArrayValue(slots[in.Byte() % kSlots], target, value);
        default:
            var.vt = kRefusedVariantTags[in.Byte() % kRefusedVariantTags.size()];
            value.fRefusedTag = true;
            return true;
    }
}

bool MakeValue(FuzzInput& in, const Slots& slots, const ModelArray& target, Value& value) {
    switch (KindOf(target)) {
        case Kind::kPlain:
            // The bytes go both into the value handed over and into the cell expected from it.
            for (std::size_t i = 0; i < target.cbElements && i < kMostElementBytes; ++i) {
                value.bytes[i] = value.cell.bytes[i] = in.Byte();
            }
            return true;
        case Kind::kString:
            // One time in four the string stays null, which is a value in its own right and needs
            // no allocation.
            return in.Byte() % 4 == 0 || NewString(in, value);
        case Kind::kVariant:
            break;
    }
    return VariantValue(in, slots, target, value);
}

// The element stored at the offset is a new copy: no string or array of the
// caller's. An array stored into itself has changed since, so only its
// address is compared.
void RequireStoredCopy(const Slot& slot, std::size_t offset, const Value& value) {
    const ReadLock lock(slot.psa);
    const std::byte* pb = ElementIn(slot.psa, offset);
    if (KindOf(slot.model) == Kind::kString) {
        // Storing a null string leaves null in the element, so there are no two addresses to
        // compare.
        Require(value.bstr == nullptr || LoadBstr(pb) != value.bstr);
    } else if (KindOf(slot.model) == Kind::kVariant && value.var.parray == slot.psa) {
        Require(LoadVariant(pb).parray != slot.psa);
    } else if (KindOf(slot.model) == Kind::kVariant) {
        RequireDistinct(LoadVariant(pb), value.var, value.cell);
    }
}

Outcome ElementOutcome(const Slot& slot, const std::vector<LONG>& indices, bool fNullIndices, bool fNullValue) {
    Outcome outcome;
    // With no array or no indices nothing else can be judged, so E_INVALIDARG is the only refusal
    // allowed.
    if (slot.psa == nullptr || fNullIndices) {
        outcome.RefuseIf(true, E_INVALIDARG);
        return outcome;
    }
    outcome.RefuseIf(fNullValue, E_INVALIDARG);
    // An array without data may also be given bad indices; both refusals are then listed and
    // either status will do.
    outcome.RefuseIf(!slot.model.fHasData, E_UNEXPECTED);
    outcome.RefuseIf(!InBounds(slot.model, indices), DISP_E_BADINDEX);
    return outcome;
}

// OffsetOf and the element checks may be used only when this holds.
bool IsElementAddressable(const Slot& slot, const std::vector<LONG>& indices) {
    return slot.psa != nullptr && slot.model.fHasData && InBounds(slot.model, indices);
}

// Builds a value, predicts the outcome, stores, and then checks three things: the caller's value
// is untouched, the stored one is a separate copy, and the element holds what the model says, the
// old content if the call failed.
void Put(const Slots& slots, Slot& slot, FuzzInput& in) {
    ModelArray& m = slot.model;
    const std::vector<LONG> indices = Indices(m, in);
    const bool fNullIndices = in.Byte() % 32 == 0;
    const Kind kind = KindOf(m);
    Value value;
    if (!MakeValue(in, slots, m, value)) {
        SysFreeString(value.bstr);
        return;
    }
    // For strings the BSTR itself is the argument, so null there means a null string and not a
    // missing value.
    const bool fNullValue = kind != Kind::kString && in.Byte() % 32 == 0;
    const bool fAddressable = IsElementAddressable(slot, indices);
    const std::size_t offset = fAddressable ? OffsetOf(m, indices) : 0;
    Outcome outcome = ElementOutcome(slot, indices, fNullIndices, fNullValue);
    if (slot.psa != nullptr && !fNullIndices) {
        outcome.RefuseIf(value.fRefusedTag, DISP_E_BADVARTYPE);
        // Storing would destroy the array now in the element, which its lock forbids.
        outcome.RefuseIf(fAddressable && HoldsLockedArray(CellAt(m, offset)), DISP_E_ARRAYISLOCKED);
    }
    const void* pv = value.bytes.data();
    // SafeArrayPutElement takes a BSTR directly, but the address of a variant or of a plain value.
    if (kind == Kind::kString) {
        pv = value.bstr;
    } else if (kind == Kind::kVariant) {
        pv = &value.var;
    }
    // Snapshots of the value's raw bytes, to show that the call does not modify the caller's
    // argument even when it fails.
    const std::array<std::uint8_t, kMostElementBytes> bytesBefore = value.bytes;
    const std::array<std::uint8_t, sizeof(VARIANT)> varBefore = BytesOf(value.var);
    const Watch watch;
    const HRESULT hr =
        SafeArrayPutElement(slot.psa, fNullIndices ? nullptr : indices.data(), fNullValue ? nullptr : pv);
    const bool fStored = outcome.Check(hr, watch);
    // The caller's element stays the caller's.
    Require(value.bytes == bytesBefore && BytesOf(value.var) == varBefore);
    if (value.bstr != nullptr) {
        CheckText(value.bstr, value.cell.text);
    }
    if (fStored) {
        // Has to come before Store, which moves the cell away that this comparison reads.
        RequireStoredCopy(slot, offset, value);
        Store(m, offset, std::move(value.cell));
    }
    // Runs after failures too, when the element must still hold its old value.
    if (fAddressable) {
        const ReadLock lock(slot.psa);
        CheckElement(ElementIn(slot.psa, offset), m, CellAt(m, offset), false);
    }
    // The array has its own copy by now, so the fuzzer's string is freed whether or not it was
    // stored.
    SysFreeString(value.bstr);
}

void Get(Slot& slot, FuzzInput& in) {
    const ModelArray& m = slot.model;
    const std::vector<LONG> indices = Indices(m, in);
    const bool fNullIndices = in.Byte() % 32 == 0;
    const bool fNullOut = in.Byte() % 32 == 0;
    const Kind kind = KindOf(m);
    // Twice the size of the largest element and filled with a pattern, so a write beyond the
    // element's size shows up.
    std::array<std::uint8_t, 2 * kMostElementBytes> buffer{};
    buffer.fill(0xA5);
    OLECHAR sentinel = u'?';
    // A non-null address that is not a string. It is freed nowhere: on success the call has
    // replaced it, and after a failure it must still be there.
    BSTR bstrOut = &sentinel;
    VARIANT varOut{};
    // A number owns nothing, so a call that overwrites this variant without clearing it first
    // leaks nothing.
    varOut.vt = VT_I4;
    varOut.lVal = kUntouched;
    void* pv = buffer.data();
    if (kind == Kind::kString) {
        pv = static_cast<void*>(&bstrOut);
    } else if (kind == Kind::kVariant) {
        pv = &varOut;
    }
    const Outcome outcome = ElementOutcome(slot, indices, fNullIndices, fNullOut);
    const Watch watch;
    const HRESULT hr = SafeArrayGetElement(slot.psa, fNullIndices ? nullptr : indices.data(), fNullOut ? nullptr : pv);
    if (!outcome.Check(hr, watch)) {
        // All three destinations are checked, although only the one for the array's kind was
        // passed.
        Require(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0xA5; }));
        Require(bstrOut == &sentinel && varOut.vt == VT_I4 && varOut.lVal == kUntouched);
        return;
    }
    const std::size_t offset = OffsetOf(m, indices);
    const ModelCell& cell = CellAt(m, offset);
    switch (kind) {
        case Kind::kPlain:
            Require(std::memcmp(buffer.data(), cell.bytes.data(), m.cbElements) == 0);
            Require(std::all_of(buffer.begin() + m.cbElements, buffer.end(), [](std::uint8_t b) { return b == 0xA5; }));
            break;
        case Kind::kString: {
            CheckText(bstrOut, cell.text);
            const ReadLock lock(slot.psa);
            // The caller gets a string of its own, not the address of the stored one.
            Require(bstrOut == nullptr || bstrOut != LoadBstr(ElementIn(slot.psa, offset)));
            SysFreeString(bstrOut);
            break;
        }
        case Kind::kVariant:
            // The variant is compared with a copied model, since an array in it is a new one.
            // Clearing it below must succeed even if the stored array is locked, so the copy must
            // come without that lock.
            CheckVariant(varOut, CopyOf(cell), false);
            RequireDistinct(varOut, StoredVariant(slot.psa, offset), cell);
            Require(VariantClear(&varOut) == S_OK && varOut.vt == VT_EMPTY);
            break;
    }
}

void QueryBounds(const Slot& slot, FuzzInput& in) {
    const ModelArray& m = slot.model;
    // Gives 0 up to one past the last dimension, so both invalid ends come up; dimensions count
    // from 1.
    const UINT nDim = in.Byte() % (m.bounds.size() + 2);
    const bool fNullOut = in.Byte() % 32 == 0;
    LONG lLower = kUntouched;
    LONG lUpper = kUntouched;
    const HRESULT hrLower = SafeArrayGetLBound(slot.psa, nDim, fNullOut ? nullptr : &lLower);
    const HRESULT hrUpper = SafeArrayGetUBound(slot.psa, nDim, fNullOut ? nullptr : &lUpper);
    Require(SafeArrayGetDim(slot.psa) == m.bounds.size() && SafeArrayGetElemsize(slot.psa) == m.cbElements);
    VARTYPE vt = kUntouched;
    Require(SafeArrayGetVartype(slot.psa, nullptr) == E_INVALIDARG);
    if (slot.psa == nullptr) {
        Require(SafeArrayGetVartype(slot.psa, &vt) == E_INVALIDARG && vt == kUntouched);
    } else {
        CheckDescriptor(slot.psa, m);
    }
    if (slot.psa == nullptr || fNullOut) {
        Require(hrLower == E_INVALIDARG && hrUpper == E_INVALIDARG);
    } else if (nDim < 1 || nDim > m.bounds.size()) {
        Require(hrLower == DISP_E_BADINDEX && hrUpper == DISP_E_BADINDEX);
    } else {
        const SAFEARRAYBOUND& bound = m.bounds[nDim - 1];
        Require(hrLower == S_OK && lLower == bound.lLbound);
        // Kept in 64 bits: 2 elements from 2147483647 end at 2147483648, which no LONG can hold,
        // and the query must then report an overflow. Descriptors with unfiltered bounds make this
        // possible.
        const std::int64_t last = LastIndex(bound);
        if (IsLong(last)) {
            Require(hrUpper == S_OK && lUpper == last);
        } else {
            Require(hrUpper == DISP_E_OVERFLOW && lUpper == kUntouched);
        }
        // The other paths, all of them refusals of both calls, go on to check that neither output
        // was written.
        return;
    }
    Require(lLower == kUntouched && lUpper == kUntouched);
}

// ---------------------------------------------------------------------------
// Locks and direct access
// ---------------------------------------------------------------------------

void Lock(SAFEARRAY* psa, ModelArray& m) {
    // Also used for arrays nested in variants and for fetched ones, hence the separate pointer and
    // model.
    const HRESULT hr = SafeArrayLock(psa);
    if (psa == nullptr) {
        Require(hr == E_INVALIDARG);
        return;
    }
    // The model's count is raised inside the check, so the two counts move together; a wrong
    // status aborts before that.
    Require(hr == S_OK && psa->cLocks == ++m.cLocks);
}

// Both calls lower the same count, so either may undo a lock made by SafeArrayLock or by
// SafeArrayAccessData. At 0 they must refuse and not wrap round.
void Unlock(SAFEARRAY* psa, ModelArray& m, bool fUnaccess) {
    const HRESULT hr = fUnaccess ? SafeArrayUnaccessData(psa) : SafeArrayUnlock(psa);
    if (psa == nullptr) {
        Require(hr == E_INVALIDARG);
    } else if (m.cLocks == 0) {
        Require(hr == E_UNEXPECTED && psa->cLocks == 0);
    } else {
        Require(hr == S_OK && psa->cLocks == --m.cLocks);
    }
}

// One lock more than a count can hold is refused, by both ways of locking.
void LockAtLimit(SAFEARRAY* psa, const ModelArray& m) {
    if (psa == nullptr) {
        return;
    }
    // Set by hand, as no input could make that many calls. The model's count is put back at the
    // end, so the array carries on as if nothing had happened.
    psa->cLocks = std::numeric_limits<ULONG>::max();
    std::byte sentinel{};
    void* pvData = &sentinel;
    Require(SafeArrayLock(psa) == E_UNEXPECTED && SafeArrayAccessData(psa, &pvData) == E_UNEXPECTED);
    Require(psa->cLocks == std::numeric_limits<ULONG>::max() && pvData == &sentinel);
    psa->cLocks = m.cLocks;
}

// Of eight choices three lock, four unlock in one of two ways, and one tests the limit, so locks
// tend not to pile up.
void LockOrUnlock(SAFEARRAY* psa, ModelArray& m, FuzzInput& in) {
    switch (in.Byte() % 8) {
        case 0:
            LockAtLimit(psa, m);
            return;
        case 1:
        case 2:
        case 3:
            Lock(psa, m);
            return;
        case 4:
        case 5:
            Unlock(psa, m, false);
            return;
        default:
            Unlock(psa, m, true);
            return;
    }
}

// An array held in a variant of the slot's array, or deeper, chosen by the
// input; the slot's own if it holds none.
std::pair<SAFEARRAY*, ModelArray*> HeldArray(Slot& slot, FuzzInput& in) {
    SAFEARRAY* psa = slot.psa;
    ModelArray* pm = &slot.model;
    // Goes down three levels at most, matching the layer's pointer and the model's at each step,
    // and stops early half of the time.
    for (int depth = 0; depth < 3 && psa != nullptr && KindOf(*pm) == Kind::kVariant && pm->fHasData; ++depth) {
        std::vector<std::pair<std::size_t, ModelArray*>> held;
        for (auto& [offset, cell] : pm->cells) {
            if (!cell.array.empty()) {
                held.emplace_back(offset, &cell.array.front());
            }
        }
        if (held.empty()) {
            break;
        }
        // held is not empty here, so the remainder is defined. Pointer and model are copied out
        // before the vector goes away. The model pointer aims into a cell and is good only until
        // that cell is replaced or erased.
        const auto& [offset, pNested] = held[in.Byte() % held.size()];
        psa = StoredVariant(psa, offset).parray;
        pm = pNested;
        if (in.Byte() % 2 == 0) {
            break;
        }
    }
    return {psa, pm};
}

// Reads, and for plain elements writes, one element at the address the
// descriptor gives, as a caller walking the data would.
void UseData(Slot& slot, void* pvData, FuzzInput& in) {
    ModelArray& m = slot.model;
    // PickOffset needs at least one element, so empty arrays take arbitrary indices, as do one in
    // four of the others.
    const bool fAnyIndex = !m.fHasData || CountOf(m) == 0 || in.Byte() % 4 == 0;
    const std::vector<LONG> indices = fAnyIndex ? Indices(m, in) : IndicesOf(m, PickOffset(m, in));
    std::byte sentinel{};
    void* pvElement = &sentinel;
    const HRESULT hr = SafeArrayPtrOfIndex(slot.psa, indices.data(), &pvElement);
    if (!m.fHasData || !InBounds(m, indices)) {
        Require(pvElement == &sentinel && (hr == DISP_E_BADINDEX || hr == E_UNEXPECTED));
        // With data, a bad index has just one right status. Without data, either status is
        // accepted if the index is bad as well.
        Require(m.fHasData ? hr == DISP_E_BADINDEX : hr == E_UNEXPECTED || !InBounds(m, indices));
        return;
    }
    // The offset is computed twice, from the stored descriptor and from the model, and the
    // returned address must agree with both.
    const std::size_t offset = DescriptorOffset(*slot.psa, indices);
    Require(hr == S_OK && offset == OffsetOf(m, indices));
    Require(pvElement == static_cast<std::byte*>(pvData) + offset * slot.psa->cbElements);
    auto* pbElement = static_cast<std::byte*>(pvElement);
    CheckElement(pbElement, m, CellAt(m, offset), false);
    // Only plain elements are written directly; overwriting a string or variant this way would
    // lose the pointer it owns. Store then tells the model of the new bytes.
    if (KindOf(m) == Kind::kPlain && in.Byte() % 2 == 0) {
        ModelCell cell;
        for (std::size_t i = 0; i < m.cbElements; ++i) {
            cell.bytes[i] = in.Byte();
        }
        std::memcpy(pbElement, cell.bytes.data(), m.cbElements);
        Store(m, offset, cell);
    }
}

void Access(Slot& slot, FuzzInput& in) {
    ModelArray& m = slot.model;
    const bool fNullOut = in.Byte() % 32 == 0;
    std::byte sentinel{};
    void* pvData = &sentinel;
    const HRESULT hr = SafeArrayAccessData(slot.psa, fNullOut ? nullptr : &pvData);
    if (slot.psa == nullptr || fNullOut) {
        Require(hr == E_INVALIDARG && pvData == &sentinel);
        if (slot.psa != nullptr) {
            // A refused call must not leave a lock behind, which the comparison of lock counts
            // would show.
            CheckDescriptor(slot.psa, m);
        }
        return;
    }
    if (slot.psa->pvData == nullptr) {
        Require(hr == E_UNEXPECTED && pvData == &sentinel);
        CheckDescriptor(slot.psa, m);
        return;
    }
    Require(hr == S_OK && pvData == slot.psa->pvData);
    // A successful access holds a lock; the model must count it before the next check.
    ++m.cLocks;
    CheckDescriptor(slot.psa, m);
    UseData(slot, pvData, in);
    // Half of the time the lock is left in place, so later operations meet a locked array. It goes
    // with a later unlock, or in UnlockAll at the end.
    if (in.Byte() % 2 == 0) {
        Unlock(slot.psa, m, true);
    }
}

void ToggleFixedSize(Slot& slot) {
    // Changes descriptor and model alike. While the flag is set, Redim must refuse the array.
    if (slot.psa != nullptr) {
        slot.model.features = static_cast<USHORT>(slot.model.features ^ FADF_FIXEDSIZE);
        slot.psa->fFeatures = slot.model.features;
    }
}

// ---------------------------------------------------------------------------
// Resizing and copies
// ---------------------------------------------------------------------------

void Redim(Slot& slot, FuzzInput& in) {
    ModelArray& m = slot.model;
    const SAFEARRAYBOUND bound{in.ElementCount(), in.LowerBound()};
    const bool fNullBound = in.Byte() % 32 == 0;
    TraceArray("array", m);
    if (IsTracing()) {
        std::fprintf(stderr, "  new last bound {%u, %d}%s; model: %u locks, %s a locked array\n", bound.cElements,
                     bound.lLbound, fNullBound ? " passed as null" : "", m.cLocks,
                     HoldsLockedArray(m) ? "holds" : "holds no");
    }
    Outcome outcome;
    outcome.RefuseIf(slot.psa == nullptr || fNullBound, E_INVALIDARG);
    // With no array or no bound, the tests below have nothing to judge.
    if (!outcome.Refused()) {
        outcome.RefuseIf(IsLockedWithin(m), DISP_E_ARRAYISLOCKED);
        outcome.RefuseIf((m.features & (FADF_FIXEDSIZE | kDataNotOwned)) != 0 || !IsRepresentable(bound), E_INVALIDARG);
    }
    std::vector<SAFEARRAYBOUND> bounds = m.bounds;
    // Only the last dimension can be resized. An empty slot has no bounds, and back() on an empty
    // vector would be undefined.
    if (!bounds.empty()) {
        bounds.back() = bound;
    }
    // The last dimension varies slowest, so the elements that remain keep their offsets. Going
    // from 2 by 3 to 2 by 2 takes the count from 6 to 4 and drops just offsets 4 and 5.
    const std::size_t cOld = CountOf(m);
    std::size_t cNew = cOld;
    // An array without data only gets new bounds; cNew then stays equal to cOld, so it counts as
    // neither grown nor shrunk.
    if (!outcome.Refused() && m.fHasData) {
        const Size size = SizeOf(bounds, m.cbElements);
        if (size == Size::kNotTried) {
            return;
        }
        outcome.RefuseIf(size == Size::kCannotBeAllocated, E_OUTOFMEMORY);
        // For a size that cannot be allocated the product might overflow, so it is not computed.
        // The largest value also keeps the case from looking like a shrink.
        cNew = size == Size::kCannotBeAllocated ? SIZE_MAX : CountOf(bounds);
        // Growth adds bytes but no arrays: from 4 to 10 elements of 16 bytes adds 96. Beyond the
        // limits the operation is skipped.
        if (cNew > cOld && !outcome.Refused() &&
            !IsWithinLimits(WeightOf(m) + Weight{(cNew - cOld) * m.cbElements, 0})) {
            return;
        }
    }
    const Watch watch;
    const HRESULT hr = SafeArrayRedim(slot.psa, fNullBound ? nullptr : &bound);
    // A smaller block that cannot be had leaves the elements that remain in the old one.
    const bool fShrunkInPlace = !outcome.Refused() && cNew < cOld && watch.Hit();
    if (fShrunkInPlace) {
        Require(hr == S_OK);
    }
    // The shrink in place skips Outcome::Check, which would demand E_OUTOFMEMORY because the
    // failure hit.
    if (fShrunkInPlace || outcome.Check(hr, watch)) {
        m.bounds = bounds;
        // Offsets from cNew on no longer exist. If the array is enlarged again later, those
        // elements must come back as zero.
        m.cells.erase(m.cells.lower_bound(cNew), m.cells.end());
    }
    if (slot.psa != nullptr) {
        CheckArray(slot.psa, m, true);
    }
}

// True if the target slot now holds a copy of the source's array.
bool Copy(const Slot& source, Slot& target, FuzzInput& in) {
    // Without an output the call must be refused for any source, an empty slot's null included.
    if (in.Byte() % 32 == 0) {
        const Watch watch;
        Require(SafeArrayCopy(source.psa, nullptr) == E_INVALIDARG);
        watch.RequireNothingChanged();
        return false;
    }
    // Releasing the target would destroy the source if both were the same slot.
    if (&source == &target || !Release(target)) {
        return false;
    }
    SAFEARRAY sentinel{};
    SAFEARRAY* psaCopy = &sentinel;
    const Watch watch;
    // No refusal is listed, so a copy must succeed even from a locked array or one without data,
    // unless the armed failure hits.
    if (!Outcome().Check(SafeArrayCopy(source.psa, &psaCopy), watch)) {
        Require(psaCopy == &sentinel);
        return false;
    }
    // Copying a null array succeeds and yields null; the target slot stays empty.
    if (source.psa == nullptr) {
        Require(psaCopy == nullptr);
        return false;
    }
    target.psa = psaCopy;
    target.model = CopyOf(source.model);
    CheckArray(psaCopy, target.model, true);
    RequireDistinctArrays(psaCopy, source.psa, target.model);
    return true;
}

// The copy is deep: the original changes, the copy does not.
void CopyThenChangeOriginal(Slots& slots, Slot& target, FuzzInput& in) {
    Slot& source = slots[in.Byte() % kSlots];
    if (Copy(source, target, in)) {
        // Put may be refused or give up, and the check of the copy holds then as well.
        Put(slots, source, in);
        CheckArray(target.psa, target.model, true);
    }
}

// Lower bounds do not matter: 5 elements from -2 match 5 from 10, as the data is copied by offset.
bool HaveSameShape(const ModelArray& a, const ModelArray& b) {
    if (a.bounds.size() != b.bounds.size() || KindOf(a) != KindOf(b) || a.cbElements != b.cbElements) {
        return false;
    }
    for (std::size_t d = 0; d < a.bounds.size(); ++d) {
        if (a.bounds[d].cElements != b.bounds[d].cElements) {
            return false;
        }
    }
    return true;
}

void CopyData(Slots& slots, Slot& target, FuzzInput& in) {
    const Slot& source = slots[in.Byte() % kSlots];
    const ModelArray& s = source.model;
    ModelArray& t = target.model;
    Outcome outcome;
    outcome.RefuseIf(
        source.psa == nullptr || target.psa == nullptr || !s.fHasData || !t.fHasData || !HaveSameShape(s, t),
        E_INVALIDARG);
    const bool fSelf = &source == &target;
    if (!outcome.Refused() && fSelf) {
        // Copying an array's elements onto themselves changes nothing, or is refused for a lock.
        const HRESULT hr = SafeArrayCopyData(source.psa, target.psa);
        // Running out of memory is not accepted here, so an armed failure must not make a copy
        // onto itself fail.
        Require(hr == S_OK || (hr == DISP_E_ARRAYISLOCKED && HoldsLockedArray(t)));
        CheckArray(target.psa, t, true);
        return;
    }
    // The target's old elements are destroyed, so an array held in one of them must not be locked.
    // A lock on the target itself is no obstacle.
    outcome.RefuseIf(HoldsLockedArray(t), DISP_E_ARRAYISLOCKED);
    const Weight nested = WeightOf(s);
    // What the target would weigh: its own block plus only what the source's cells hold. The
    // source's own block and its own array are taken off: a source of 3 arrays and 100 bytes, 64
    // of them its own block, adds 2 arrays and 36 bytes.
    if (!outcome.Refused() && !IsWithinLimits(Weight{CountOf(t) * t.cbElements, 1} +
                                              Weight{nested.bytes - CountOf(s) * s.cbElements, nested.arrays - 1})) {
        return;
    }
    const Watch watch;
    if (outcome.Check(SafeArrayCopyData(source.psa, target.psa), watch)) {
        // All old cells go, including those where the source has none, since those elements must
        // now be zero.
        t.cells.clear();
        for (const auto& [offset, cell] : s.cells) {
            t.cells.emplace(offset, CopyOf(cell));
        }
        RequireDistinctArrays(target.psa, source.psa, t);
    }
    if (target.psa != nullptr) {
        CheckArray(target.psa, t, true);
    }
    if (source.psa != nullptr) {
        // Success or not, the source must be as it was.
        CheckArray(source.psa, s, false);
    }
}

// ---------------------------------------------------------------------------
// Variants fetched from an array of variants
// ---------------------------------------------------------------------------

// Gets the element at the offset; false, with nothing fetched, when the armed failure hit.
bool Fetch(const Slot& slot, std::size_t offset, VARIANT& out) {
    // The array must hold variants and the offset must be valid, so no refusal is expected. out
    // must be empty on entry; after success the caller owns the value and has to clear it.
    const std::vector<LONG> indices = IndicesOf(slot.model, offset);
    const Watch watch;
    if (!Outcome().Check(SafeArrayGetElement(slot.psa, indices.data(), &out), watch)) {
        Require(out.vt == VT_EMPTY);
        return false;
    }
    CheckVariant(out, CopyOf(CellAt(slot.model, offset)), false);
    return true;
}

// VariantCopy or VariantCopyInd onto an empty variant or one holding another
// fetched value, whose array may be locked.
void CopyOnto(const Slot& slot, const VARIANT& source, const ModelCell& model, FuzzInput& in) {
    const bool fInd = in.Byte() % 2 == 0;
    VARIANT dest{};
    ModelCell destModel;
    // Half of the time the destination already holds a value, which the copy must free on success
    // and keep on failure.
    if (in.Byte() % 2 == 0) {
        const std::size_t offset = PickOffset(slot.model, in);
        if (!Fetch(slot, offset, dest)) {
            return;
        }
        destModel = CopyOf(CellAt(slot.model, offset));
    }
    // Only an array can be locked. The copy must then be refused, because it would have to destroy
    // that array.
    const bool fLockDest = !destModel.array.empty() && in.Byte() % 4 == 0;
    if (fLockDest) {
        Lock(dest.parray, destModel.array.front());
    }
    Outcome outcome;
    outcome.RefuseIf(fLockDest, DISP_E_ARRAYISLOCKED);
    const Watch watch;
    if (outcome.Check(fInd ? VariantCopyInd(&dest, &source) : VariantCopy(&dest, &source), watch)) {
        CheckVariant(dest, model, false);
        RequireDistinct(dest, source, model);
    } else {
        // A refused or failed copy must not have cleared the old value first.
        CheckVariant(dest, destModel, false);
    }
    if (fLockDest) {
        // Shows that a plain clear is refused for the same reason. The lock is then removed, or
        // the final clear could not succeed.
        Require(VariantClear(&dest) == DISP_E_ARRAYISLOCKED);
        Unlock(dest.parray, destModel.array.front(), false);
    }
    Require(VariantClear(&dest) == S_OK && dest.vt == VT_EMPTY);
}

// A reference of the value's own type to what the variant holds, or, for a
// tag with no such reference, a reference to the variant.
VARIANT TypedReference(VARIANT& var) {
    // The result points into var and owns nothing, so var must stay where it is for as long as the
    // reference is used.
    VARIANT ref{};
    ref.vt = static_cast<VARTYPE>(VT_BYREF | var.vt);
    switch (var.vt) {
        case VT_I4:
            ref.plVal = &var.lVal;
            break;
        case VT_R8:
            ref.pdblVal = &var.dblVal;
            break;
        case VT_BSTR:
            ref.pbstrVal = &var.bstrVal;
            break;
        case VT_EMPTY:
        case VT_NULL:
            ref.vt = VT_BYREF | VT_VARIANT;
            ref.pvarVal = &var;
            break;
        default:
            // What remains are array tags, for which the reference points to the variant's array
            // pointer.
            ref.pparray = &var.parray;
            break;
    }
    return ref;
}

// VariantCopyInd through a reference to the fetched value, into another
// variant or into the reference itself; and VariantCopy of the reference,
// which copies the pointer only.
void CopyThroughReference(VARIANT& fetched, const ModelCell& model, FuzzInput& in) {
    VARIANT inner = TypedReference(fetched);
    VARIANT ref{};
    ref.vt = VT_BYREF | VT_VARIANT;
    Outcome outcome;
    // Builds one of five references: to the variant, to its value, to a reference, to a variant
    // reference that itself points to one, or one with a null pointer. The last two must be
    // refused.
    switch (in.Byte() % 6) {
        case 0:
            ref.pvarVal = &fetched;
            break;
        case 1:
        case 2:
            ref = inner;
            break;
        case 3:  // a reference to a typed reference is followed
            ref.pvarVal = &inner;
            // For an empty or null variant the inner reference is itself a reference to a variant,
            // and following two of those in a row must be refused.
            outcome.RefuseIf(inner.vt == (VT_BYREF | VT_VARIANT), E_INVALIDARG);
            break;
        case 4:
            inner.vt = VT_BYREF | VT_VARIANT;
            inner.pvarVal = &fetched;
            ref.pvarVal = &inner;
            outcome.RefuseIf(true, E_INVALIDARG);
            break;
        default:
            ref = inner;
            ref.byref = nullptr;
            outcome.RefuseIf(true, E_INVALIDARG);
            break;
    }
    VARIANT pointerCopy{};
    // The copied reference owns nothing, so clearing it must leave the fetched value alone; the
    // check at the end confirms that. A null pointer is copied like any other.
    Require(VariantCopy(&pointerCopy, &ref) == S_OK && pointerCopy.vt == ref.vt && pointerCopy.byref == ref.byref);
    Require(VariantClear(&pointerCopy) == S_OK && pointerCopy.vt == VT_EMPTY);
    const bool fInPlace = in.Byte() % 2 == 0;
    VARIANT dest{};
    // In place, the reference is both source and destination, so the layer must finish reading it
    // before it overwrites it.
    VARIANT* pDest = fInPlace ? &ref : &dest;
    const std::array<std::uint8_t, sizeof(VARIANT)> before = BytesOf(*pDest);
    const Watch watch;
    if (outcome.Check(VariantCopyInd(pDest, &ref), watch)) {
        CheckVariant(*pDest, model, false);
        RequireDistinct(*pDest, fetched, model);
        // In place, ref now owns the copied value and is cleared here; otherwise ref is still a
        // mere reference and needs no clearing.
        Require(VariantClear(pDest) == S_OK);
    } else {
        // A failed call must leave the destination the same byte for byte, the reference itself
        // included when it is copied in place.
        Require(BytesOf(*pDest) == before);
    }
    CheckVariant(fetched, model, false);
}

void CopyVariants(Slot& slot, FuzzInput& in) {
    const ModelArray& m = slot.model;
    if (slot.psa == nullptr || KindOf(m) != Kind::kVariant || CountOf(m) == 0) {
        return;
    }
    const std::size_t offset = PickOffset(m, in);
    VARIANT fetched{};
    if (!Fetch(slot, offset, fetched)) {
        return;
    }
    // The fetched value is a copy, so its model is one too, apart from whatever happens to the
    // slot's cell.
    const ModelCell model = CopyOf(CellAt(m, offset));
    switch (in.Byte() % 4) {
        case 0: {
            // A variant copied onto itself stays as it is.
            const Watch watch;
            const HRESULT hr =
                in.Byte() % 2 == 0 ? VariantCopy(&fetched, &fetched) : VariantCopyInd(&fetched, &fetched);
            // The return value is not needed: the variant must be unchanged whether the call
            // succeeded or ran out of memory.
            Outcome().Check(hr, watch);
            CheckVariant(fetched, model, false);
            break;
        }
        case 1:
            CopyOnto(slot, fetched, model, in);
            break;
        default:
            CopyThroughReference(fetched, model, in);
            break;
    }
    // The paths above only read or refer to the fetched value, so it is still owned here and is
    // freed exactly once.
    Require(VariantClear(&fetched) == S_OK && fetched.vt == VT_EMPTY);
}

// ---------------------------------------------------------------------------
// The operations
// ---------------------------------------------------------------------------

void FailAnAllocation(FuzzInput& in) {
    const std::uint8_t choice = in.Byte();
    // Mostly one of the next four allocations, so that the following operation is likely to be
    // hit; otherwise one of the next 32. A byte of 7 gives 1 + 3 = 4, and 231 gives 1 + 7 = 8.
    const int k = choice < 200 ? 1 + choice % 4 : 1 + choice % 32;
    if (IsTracing()) {
        std::fprintf(stderr, "  allocation %d from now fails\n", k);
    }
    automation::testing::FailAllocation(static_cast<std::uint64_t>(k));
}

// Used for tracing only, and indexed by the same remainder as the switch in Operate, so the two
// must be kept in step.
constexpr std::array<const char*, 32> kOperationNames{"Create",
                                                      "Create",
                                                      "AllocDescriptor",
                                                      "AllocData",
                                                      "Put",
                                                      "Put",
                                                      "Put",
                                                      "Put",
                                                      "Get",
                                                      "Get",
                                                      "Get",
                                                      "QueryBounds",
                                                      "Destroy",
                                                      "DestroyData",
                                                      "LockOrUnlock",
                                                      "LockOrUnlock a held array",
                                                      "AccessData",
                                                      "AccessData",
                                                      "Redim",
                                                      "Redim",
                                                      "Copy",
                                                      "CopyData",
                                                      "ToggleFixedSize",
                                                      "CopyVariants",
                                                      "CopyVariants",
                                                      "Check",
                                                      "ManyDimensions",
                                                      "Put",
                                                      "Put",
                                                      "FailAllocation",
                                                      "FailAllocation",
                                                      "FailAllocation"};

void Operate(Slots& slots, FuzzInput& in) {
    const std::uint8_t op = in.Byte();
    // The low five bits choose the operation and the rest the slot: byte 100 is operation 4, a
    // Put, on slot 3. Byte 228 means the same, as 7 modulo 4 is 3.
    const std::size_t iSlot = (op >> 5) % kSlots;
    Slot& slot = slots[iSlot];
    TraceOperation(kOperationNames[op % 32], iSlot);
    switch (op % 32) {
        case 0:
        case 1:
            Create(slot, in);
            break;
        case 2:
            AllocDescriptor(slot, in);
            break;
        case 3:
            AllocData(slot);
            break;
        case 4:
        case 5:
        case 6:
        case 7:
            Put(slots, slot, in);
            break;
        case 8:
        case 9:
        case 10:
            Get(slot, in);
            break;
        case 11:
            QueryBounds(slot, in);
            break;
        case 12:
            Destroy(slot, in);
            break;
        case 13:
            DestroyData(slot);
            break;
        case 14:
            LockOrUnlock(slot.psa, slot.model, in);
            break;
        case 15: {
            // For an empty slot the pointer is null, while the model pointer is still valid;
            // locking and unlocking handle that case.
            const auto [psa, pm] = HeldArray(slot, in);
            LockOrUnlock(psa, *pm, in);
            break;
        }
        case 16:
        case 17:
            Access(slot, in);
            break;
        case 18:
        case 19:
            Redim(slot, in);
            break;
        case 20:
            CopyThenChangeOriginal(slots, slot, in);
            break;
        case 21:
            CopyData(slots, slot, in);
            break;
        case 22:
            ToggleFixedSize(slot);
            break;
        case 23:
        case 24:
            CopyVariants(slot, in);
            break;
        case 25:
            if (slot.psa != nullptr) {
                CheckArray(slot.psa, slot.model, true);
            }
            break;
        case 26:
            // Arrays with 65535 dimensions are slow to build and check, so only one in eight of
            // these operations makes one.
            if (in.Byte() % 8 == 0) {
                CreateWithManyDimensions(in);
            }
            break;
        case 27:
        case 28:
            // More numbers for Put, as the other operations have little to work on until cells are
            // filled.
            Put(slots, slot, in);
            break;
        default:
            // Remainders 29 to 31. The failure stays armed over later operations until an
            // allocation uses it up.
            FailAnAllocation(in);
            break;
    }
}

}  // namespace

// Runs operations until the input or the operation limit is used up, comparing what is alive after
// each one, then takes down whatever the slots still hold.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const LiveCounts start = Live();
    FuzzInput in(data, size);
    Slots slots;
    for (int cOperations = 0; !in.Empty() && cOperations < kMostOperations; ++cOperations) {
        Operate(slots, in);
        CheckLive(start, slots);
    }
    // A failure still armed must not hit the checks and the clean-up below.
    automation::testing::FailAllocation(0);
    for (Slot& slot : slots) {
        if (slot.psa != nullptr) {
            // Checked before the locks are removed, so that the lock counts are compared as well.
            CheckArray(slot.psa, slot.model, true);
            // Locked arrays cannot be destroyed, and the input may have left locks at any depth.
            UnlockAll(slot.psa, slot.model);
            Require(SafeArrayDestroy(slot.psa) == S_OK);
        }
    }
    Require(Live() == start);
    return 0;
}
