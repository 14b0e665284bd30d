// SPDX-License-Identifier: MIT
// The safe-array fuzzer's operations that resize and copy arrays, and that
// copy the variants fetched from an array of variants.
#include "safearray_operations.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "automation/automation.h"
#include "fuzz_input.h"
#include "safearray_checks.h"
#include "safearray_model.h"

namespace fuzzing::safearray {

namespace {

// True if the target slot now holds a copy of the source's array.
bool Copy(const Slot& source, Slot& target, FuzzInput& in) {
    // A null destination is refused whatever the source is, even an empty slot. This comes before
    // Release, so the target keeps its array.
    if (in.Byte() % 32 == 0) {
        const Watch watch;
        Require(SafeArrayCopy(source.psa, nullptr) == E_INVALIDARG);
        watch.RequireNothingChanged();
        return false;
    }
    // The same-slot test must come first: Release would otherwise destroy the source before it is
    // copied. Release also comes before the Watch below, so that emptying the target is not taken
    // for an effect of the copy.
    if (&source == &target || !Release(target)) {
        return false;
    }
    // A recognisable address rather than null, so that a failed copy that wrote null to its out
    // parameter would be noticed.
    SAFEARRAY sentinel{};
    SAFEARRAY* psaCopy = &sentinel;
    const Watch watch;
    if (!Outcome().Check(SafeArrayCopy(source.psa, &psaCopy), watch)) {
        Require(psaCopy == &sentinel);
        return false;
    }
    // Copying a null array succeeds and gives null, which leaves the released target empty.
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

// Compares element counts but not lower bounds: {3, 0} and {3, 5} match, while 2 by 3 and 3 by 2
// do not. With equal counts an element has the same offset in both arrays, which CopyData relies
// on to carry cells over.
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

// Gets the element at the offset; false, with nothing fetched, when the armed failure hit.
bool Fetch(const Slot& slot, std::size_t offset, VARIANT& out) {
    // The inverse of OffsetOf: with bounds {3, 1} and {2, 0}, offset 4 gives 4 % 3 + 1 = 2 and
    // then 1 % 2 + 0 = 1. No dimension may be empty, or this would divide by zero.
    const std::vector<LONG> indices = IndicesOf(slot.model, offset);
    const Watch watch;
    if (!Outcome().Check(SafeArrayGetElement(slot.psa, indices.data(), &out), watch)) {
        Require(out.vt == VT_EMPTY);
        return false;
    }
    // The caller gets a deep copy that it must clear. It is compared with CopyOf the cell because
    // an array locked inside the slot arrives unlocked.
    CheckVariant(out, CopyOf(CellAt(slot.model, offset)), false);
    return true;
}

// VariantCopy or VariantCopyInd onto an empty variant or one holding another
// fetched value, whose array may be locked.
void CopyOnto(const Slot& slot, const VARIANT& source, const ModelCell& model, FuzzInput& in) {
    const bool fInd = in.Byte() % 2 == 0;
    VARIANT dest{};
    ModelCell destModel;
    if (in.Byte() % 2 == 0) {
        const std::size_t offset = PickOffset(slot.model, in);
        if (!Fetch(slot, offset, dest)) {
            return;
        }
        destModel = CopyOf(CellAt(slot.model, offset));
    }
    const bool fLockDest = !destModel.array.empty() && in.Byte() % 4 == 0;
    if (fLockDest) {
        Lock(dest.parray, destModel.array.front());
    }
    Outcome outcome;
    // Copying has to clear the old value first, and a locked array cannot be cleared.
    outcome.RefuseIf(fLockDest, DISP_E_ARRAYISLOCKED);
    const Watch watch;
    if (outcome.Check(fInd ? VariantCopyInd(&dest, &source) : VariantCopy(&dest, &source), watch)) {
        CheckVariant(dest, model, false);
        RequireDistinct(dest, source, model);
    } else {
        // Refused or out of memory, the destination keeps its old value, its lock included.
        CheckVariant(dest, destModel, false);
    }
    if (fLockDest) {
        // The refused copy left the locked array in dest. Clearing is refused as well until the
        // lock is gone, so without the unlock the final clear would fail.
        Require(VariantClear(&dest) == DISP_E_ARRAYISLOCKED);
        Unlock(dest.parray, destModel.array.front(), false);
    }
    Require(VariantClear(&dest) == S_OK && dest.vt == VT_EMPTY);
}

// A reference of the value's own type to what the variant holds, or, for a
// tag with no such reference, a reference to the variant.
VARIANT TypedReference(VARIANT& var) {
    // The reference owns nothing and points into var, which must stay in place while it is used.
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
        // Every remaining tag is taken to be an array. A further plain type in the model's cells
        // would need its own case, or its bytes would be read as parray.
        default:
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
            // For an empty or null value TypedReference already gives a reference to a variant, so
            // this would be two such references in a row, which is refused. For a VT_I4 value
            // inner is a VT_BYREF | VT_I4 and is followed.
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
    // The target is never looked at, so this succeeds even for the null and doubled references
    // that VariantCopyInd refuses.
    Require(VariantCopy(&pointerCopy, &ref) == S_OK && pointerCopy.vt == ref.vt && pointerCopy.byref == ref.byref);
    Require(VariantClear(&pointerCopy) == S_OK && pointerCopy.vt == VT_EMPTY);
    const bool fInPlace = in.Byte() % 2 == 0;
    VARIANT dest{};
    // In place, the reference is overwritten by the value it leads to. Nothing is lost, as a
    // reference owns nothing.
    VARIANT* pDest = fInPlace ? &ref : &dest;
    const std::array<std::uint8_t, sizeof(VARIANT)> before = BytesOf(*pDest);
    const Watch watch;
    if (outcome.Check(VariantCopyInd(pDest, &ref), watch)) {
        CheckVariant(*pDest, model, false);
        RequireDistinct(*pDest, fetched, model);
        Require(VariantClear(pDest) == S_OK);
    } else {
        Require(BytesOf(*pDest) == before);
    }
    // Clearing the copy must not have touched the original, and neither may a refused call.
    CheckVariant(fetched, model, false);
}

}  // namespace

// ---------------------------------------------------------------------------
// Resizing and copies
// ---------------------------------------------------------------------------

void Redim(Slot& slot, FuzzInput& in) {
    ModelArray& m = slot.model;
    // Braces evaluate left to right, so the count is always decoded before the lower bound.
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
    if (!outcome.Refused()) {
        outcome.RefuseIf(IsLockedWithin(m), DISP_E_ARRAYISLOCKED);
        // The last index must fit a LONG: from lower bound 2147483646, two elements fit and three
        // do not.
        outcome.RefuseIf((m.features & (FADF_FIXEDSIZE | kDataNotOwned)) != 0 || !IsRepresentable(bound), E_INVALIDARG);
    }
    // Changed in a copy, so that a refused call leaves the model alone.
    std::vector<SAFEARRAYBOUND> bounds = m.bounds;
    if (!bounds.empty()) {
        bounds.back() = bound;
    }
    const std::size_t cOld = CountOf(m);
    std::size_t cNew = cOld;
    if (!outcome.Refused() && m.fHasData) {
        const Size size = SizeOf(bounds, m.cbElements);
        if (size == Size::kNotTried) {
            return;
        }
        outcome.RefuseIf(size == Size::kCannotBeAllocated, E_OUTOFMEMORY);
        // CountOf could overflow here. SIZE_MAX also keeps this case from looking like a shrink
        // below.
        cNew = size == Size::kCannotBeAllocated ? SIZE_MAX : CountOf(bounds);
        // WeightOf already counts the present data, so only the growth is added: 100 to 150
        // elements of 16 bytes adds 800.
        if (cNew > cOld && !outcome.Refused() &&
            !IsWithinLimits(WeightOf(m) + Weight{(cNew - cOld) * m.cbElements, 0})) {
            return;
        }
    }
    const Watch watch;
    const HRESULT hr = SafeArrayRedim(slot.psa, fNullBound ? nullptr : &bound);
    // A smaller block that cannot be had leaves the elements that remain in the old one.
    const bool fShrunkInPlace = !outcome.Refused() && cNew < cOld && watch.Hit();
    // The call succeeds although an allocation failed, so it cannot go through outcome.Check,
    // which expects a hit to fail the call.
    if (fShrunkInPlace) {
        Require(hr == S_OK);
    }
    if (fShrunkInPlace || outcome.Check(hr, watch)) {
        m.bounds = bounds;
        // Only the last, slowest dimension changes, so surviving elements keep their offsets.
        // Going from 3 by 4 to 3 by 2 makes cNew 6 and drops offsets 6 to 11.
        m.cells.erase(m.cells.lower_bound(cNew), m.cells.end());
    }
    if (slot.psa != nullptr) {
        CheckArray(slot.psa, m, true);
    }
}

void CopyThenChangeOriginal(Slots& slots, Slot& target, FuzzInput& in) {
    Slot& source = slots[in.Byte() % kSlots];
    if (Copy(source, target, in)) {
        Put(slots, source, in);
        CheckArray(target.psa, target.model, true);
    }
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
        // Running out of memory is not accepted here, even with a failure armed.
        Require(hr == S_OK || (hr == DISP_E_ARRAYISLOCKED && HoldsLockedArray(t)));
        CheckArray(target.psa, t, true);
        return;
    }
    // Old elements must be cleared, which a locked array among them prevents. A lock on the target
    // itself is no obstacle, unlike in Redim.
    outcome.RefuseIf(HoldsLockedArray(t), DISP_E_ARRAYISLOCKED);
    const Weight nested = WeightOf(s);
    // The target keeps its own data and gains only what the source's variants hold; what its own
    // held is replaced and not counted. A source of 160 bytes holding one 40-byte array weighs 200
    // bytes and 2 arrays, and so adds 40 and 1.
    if (!outcome.Refused() && !IsWithinLimits(Weight{CountOf(t) * t.cbElements, 1} +
                                              Weight{nested.bytes - CountOf(s) * s.cbElements, nested.arrays - 1})) {
        return;
    }
    const Watch watch;
    if (outcome.Check(SafeArrayCopyData(source.psa, target.psa), watch)) {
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
        CheckArray(source.psa, s, false);
    }
}

// ---------------------------------------------------------------------------
// Variants fetched from an array of variants
// ---------------------------------------------------------------------------

void CopyVariants(Slot& slot, FuzzInput& in) {
    const ModelArray& m = slot.model;
    // PickOffset takes a remainder by the element count, which must not be zero.
    if (slot.psa == nullptr || KindOf(m) != Kind::kVariant || CountOf(m) == 0) {
        return;
    }
    const std::size_t offset = PickOffset(m, in);
    VARIANT fetched{};
    if (!Fetch(slot, offset, fetched)) {
        return;
    }
    const ModelCell model = CopyOf(CellAt(m, offset));
    switch (in.Byte() % 4) {
        case 0: {
            // A variant copied onto itself stays as it is.
            const Watch watch;
            const HRESULT hr =
                in.Byte() % 2 == 0 ? VariantCopy(&fetched, &fetched) : VariantCopyInd(&fetched, &fetched);
            // The result is not needed: the value must be the same whether the call succeeded or
            // an allocation failed.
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
    // Each branch must leave the fetched value whole and unlocked, or this clear fails.
    Require(VariantClear(&fetched) == S_OK && fetched.vt == VT_EMPTY);
}

}  // namespace fuzzing::safearray
