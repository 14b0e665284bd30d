// SPDX-License-Identifier: MIT
// The safe-array fuzzer's slots, and its operations that make and destroy
// arrays: SafeArrayCreate and SafeArrayCreateVector, descriptors and data
// allocated apart, and each way of destroying them.
#include "safearray_operations.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "automation/automation.h"
#include "fuzz_input.h"
#include "safearray_checks.h"
#include "safearray_model.h"

namespace fuzzing::safearray {

namespace {

// Bounds come out in the order of the dimensions, and a count of zero gives an empty vector
// without reading input. Nothing is filtered here: a lower bound and count whose last index does
// not fit a LONG are passed on, to be judged with AllRepresentable.
std::vector<SAFEARRAYBOUND> PickBounds(FuzzInput& in, std::size_t cDims) {
    std::vector<SAFEARRAYBOUND> bounds(cDims);
    for (SAFEARRAYBOUND& bound : bounds) {
        bound.cElements = in.ElementCount();
        bound.lLbound = in.LowerBound();
    }
    return bounds;
}

// For an array that has its data but no stored elements yet, so cells stays empty. Create also
// uses it to trace a request before knowing whether it succeeds, while AllocDescriptor builds its
// model by hand because it has no data.
ModelArray NewModel(ElementType type, const std::vector<SAFEARRAYBOUND>& bounds) {
    ModelArray m;
    m.vtCreated = type.vt;
    m.features = FeaturesOf(type.vt);
    m.cbElements = type.cb;
    m.fHasData = true;
    m.bounds = bounds;
    return m;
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
            // Both ends are included: zero, which HasRightElementSize refuses, and
            // kMostElementBytes, the most that a Value can hold.
            m.cbElements = in.Byte() % (kMostElementBytes + 1);
            break;
        default:
            // The size is drawn apart from the flag, so the two may disagree. AllocData then
            // expects E_INVALIDARG, by way of HasRightElementSize.
            m.features = in.Byte() % 2 == 0 ? FADF_BSTR : FADF_VARIANT;
            m.cbElements = in.Byte() % (kMostElementBytes + 1);
            break;
    }
    // The flags are assigned, not merged, so descriptor and model agree exactly when
    // AllocDescriptor checks them again.
    psa->fFeatures = m.features;
    psa->cbElements = m.cbElements;
}

// The bounds a caller fills in before allocating data, stored in reverse.
void FillBounds(SAFEARRAY* psa, ModelArray& m, FuzzInput& in) {
    // The number of dimensions comes from the zero bounds that AllocDescriptor put in the model;
    // only their values are replaced.
    m.bounds = PickBounds(in, m.bounds.size());
    SAFEARRAYBOUND* rgsabound = psa->rgsabound;
    for (std::size_t d = 0; d < m.bounds.size(); ++d) {
        // With three dimensions, bounds[0] goes to rgsabound[2] and bounds[2] to rgsabound[0].
        rgsabound[m.bounds.size() - 1 - d] = m.bounds[d];
    }
}

// The sizes with which AllocData expects data to be allocated: the exact one for strings and
// variants, whose elements are handled as BSTR or VARIANT, and any but zero for plain bytes.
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

}  // namespace

// ---------------------------------------------------------------------------
// Slots: the arrays the fuzzer holds
// ---------------------------------------------------------------------------

void CheckLive(const LiveCounts& start, const Slots& slots) {
    // Compares the change since start with what the models of the occupied slots add up to, so a
    // leaked string or array shows as well as one freed too often.
    ModelCounts counts;
    for (const Slot& slot : slots) {
        if (slot.psa != nullptr) {
            AddCounts(slot.model, counts);
        }
    }
    const LiveCounts now = Live();
    Require(now.strings == start.strings + counts.strings && now.arrays == start.arrays + counts.arrays);
    // Buffers are not counted per array: their number must be back at its starting value, whatever
    // the slots hold.
    Require(now.buffers == start.buffers);
}

// True means the slot is empty afterwards. A lock on the array, or on one held inside it, gives
// false and leaves the slot as it was, so callers must give up their operation.
bool Release(Slot& slot) {
    if (slot.psa == nullptr) {
        return true;
    }
    if (IsLockedWithin(slot.model)) {
        return false;
    }
    Require(SafeArrayDestroy(slot.psa) == S_OK);
    // The model goes with the pointer, or it would describe an array that no longer exists.
    slot = Slot{};
    return true;
}

// Walks the real arrays and their models in step: the array stored at an offset belongs to the
// model at the front of that cell. Needs a non-null psa, since its lock count is read at the end.
void UnlockAll(SAFEARRAY* psa, ModelArray& m) {
    if (KindOf(m) == Kind::kVariant && m.fHasData) {
        for (auto& [offset, cell] : m.cells) {
            if (!cell.array.empty()) {
                UnlockAll(StoredVariant(psa, offset).parray, cell.array.front());
            }
        }
    }
    // The model's count drives the loop, so each unlock must succeed; the check after it then
    // shows that the array held no lock the model missed.
    for (; m.cLocks > 0; --m.cLocks) {
        Require(SafeArrayUnlock(psa) == S_OK);
    }
    Require(psa->cLocks == 0);
}

// ---------------------------------------------------------------------------
// Creation and destruction
// ---------------------------------------------------------------------------

void Create(Slot& slot, FuzzInput& in) {
    const bool fVector = in.Byte() % 4 == 0;
    const ElementType type = PickElementType(in);
    // A vector has one dimension and reads no byte for it; other arrays get 0 to 4, zero being a
    // request that must give null.
    const std::vector<SAFEARRAYBOUND> bounds = PickBounds(in, fVector ? 1 : in.Byte() % 5);
    const Size size = SizeOf(bounds, type.cb);
    const bool fExpectNull =
        type.cb == 0 || bounds.empty() || !AllRepresentable(bounds) || size == Size::kCannotBeAllocated;
    // A size the model does not want tried is skipped, unless the request must be refused anyway.
    // Release stands last so that a skipped request keeps the slot's old array, and before the
    // Watch because it changes what is alive.
    if ((!fExpectNull && size == Size::kNotTried) || !Release(slot)) {
        return;
    }
    TraceArray("asked for", NewModel(type, bounds));
    const Watch watch;
    SAFEARRAY* psa = fVector ? SafeArrayCreateVector(type.vt, bounds[0].lLbound, bounds[0].cElements)
                             : SafeArrayCreate(type.vt, static_cast<UINT>(bounds.size()), bounds.data());
    // Without a reason to refuse, null and the injected failure must go together: null without a
    // hit aborts, and so does an array returned in spite of one.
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

// Tries the edge of the descriptor's 16-bit dimension count: 65535 fits, 65536 does not. The
// arrays are destroyed before returning, so no slot is involved.
void CreateWithManyDimensions(FuzzInput& in) {
    const UINT cDims = in.Byte() % 2 == 0 ? 65535 : 65536;
    const ElementType type = PickElementType(in);
    // With one element in each other dimension, the first alone sets the total, so 65535
    // dimensions still make an array of 0, 1 or 2 elements.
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
    SAFEARRAY* psaDescriptor = nullptr;
    Outcome outcome;
    outcome.RefuseIf(cDims > 65535, E_INVALIDARG);
    outcome.RefuseIf(type.cb == 0, DISP_E_BADVARTYPE);
    // A second watch is needed because the creation above may have used up the armed failure; the
    // first would still report that hit and excuse a failure here.
    const Watch watchDescriptor;
    if (outcome.Check(SafeArrayAllocDescriptorEx(type.vt, cDims, &psaDescriptor), watchDescriptor)) {
        Require(psaDescriptor != nullptr && SafeArrayGetDim(psaDescriptor) == cDims);
        Require(SafeArrayDestroyDescriptor(psaDescriptor) == S_OK);
    }
    // The first watch spans both halves, so it also shows that each destruction gave back what was
    // allocated.
    watch.RequireNothingChanged();
}

void AllocDescriptor(Slot& slot, FuzzInput& in) {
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
    // A failed call must leave the caller's pointer alone, and a non-null start value tells that
    // apart from a pointer reset to null.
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
    m.bounds.assign(cDims, SAFEARRAYBOUND{0, 0});
    if (fEx) {
        m.vtCreated = type.vt;
        m.features = FeaturesOf(type.vt);
        m.cbElements = type.cb;
    }
    // Checked before anything is filled in, to see the fresh descriptor: zero bounds, and the
    // type's features and size only if one was given.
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

void AllocData(Slot& slot) {
    ModelArray& m = slot.model;
    Outcome outcome;
    outcome.RefuseIf(slot.psa == nullptr || m.fHasData || !HasRightElementSize(m) || !AllRepresentable(m.bounds),
                     E_INVALIDARG);
    // A size is worked out only for a descriptor that is otherwise acceptable, as the other
    // refusals hold whatever the size.
    if (!outcome.Refused()) {
        const Size size = SizeOf(m.bounds, m.cbElements);
        if (size == Size::kNotTried) {
            return;
        }
        // Here E_OUTOFMEMORY is certain, with no injected failure needed.
        outcome.RefuseIf(size == Size::kCannotBeAllocated, E_OUTOFMEMORY);
    }
    const Watch watch;
    if (outcome.Check(SafeArrayAllocData(slot.psa), watch)) {
        m.fHasData = true;
        CheckArray(slot.psa, m, true);
    } else if (slot.psa != nullptr) {
        // A refused call may meet an array that already has data, whose elements must be unharmed.
        CheckArray(slot.psa, m, false);
    }
}

// Missing data is no reason to refuse, so destroying it twice must succeed. The descriptor stays
// in the slot, ready for AllocData again.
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

// Both calls are held to the same outcome, data or not, and an empty slot gives no reason to
// refuse. As success empties the slot, a string or nested array left behind would fail CheckLive.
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

}  // namespace fuzzing::safearray
