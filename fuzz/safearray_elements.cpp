// SPDX-License-Identifier: MIT
// The safe-array fuzzer's operations on elements (store, fetch, bound
// queries), on locks, and on the data a caller reaches directly.
#include "safearray_operations.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "automation/automation.h"
#include "fuzz_input.h"
#include "safearray_checks.h"
#include "safearray_model.h"

namespace fuzzing::safearray {

namespace {

// A value to store, and the cell the model expects from it. The string, if
// any, is the fuzzer's own, freed once stored.
struct Value {
    std::array<std::uint8_t, kMostElementBytes> bytes{};
    // Null is a value too: the null string, expected as a cell without text.
    BSTR bstr = nullptr;
    // Only borrows what it points to, the string above or a slot's array, so it must not be
    // cleared with VariantClear.
    VARIANT var{};
    ModelCell cell;
    // Set for a variant whose type must not be stored; Put then expects DISP_E_BADVARTYPE.
    bool fRefusedTag = false;
};

// False if the armed failure hit the fuzzer's own allocation.
bool NewString(FuzzInput& in, Value& value) {
    const std::u16string text = in.Units();
    // Read before allocating, because a null result is accepted only if the armed failure was
    // pending before and is gone after. Any other null aborts.
    const bool fPending = FailurePending();
    value.bstr = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (value.bstr == nullptr) {
        Require(fPending && !FailurePending());
        return false;
    }
    // Set only once the string exists. An empty text still counts as a string here, distinct from
    // a null one.
    value.cell.text = text;
    return true;
}

// A copy of another slot's array (or of this one's), or a null one.
bool ArrayValue(const Slot& source, const ModelArray& target, Value& value) {
    if (source.psa == nullptr) {
        // The null array still needs an element type in its tag; the cell gets the tag but no
        // nested model.
        value.var.vt = value.cell.vt = VT_ARRAY | VT_I4;
        return true;
    }
    const std::optional<VARTYPE> vt = VartypeOf(source.model);
    value.var.vt = value.cell.vt = static_cast<VARTYPE>(VT_ARRAY | vt.value_or(VT_EMPTY));
    value.var.parray = source.psa;
    // If the model can name no element type, the tag is VT_ARRAY with VT_EMPTY and the store must
    // be refused, so no nested model is needed.
    if (!vt) {
        value.fRefusedTag = true;
        return true;
    }
    // Storing an array into itself adds its whole weight again: a weight of 10 is tested as 20.
    // Without the limit, repeated stores of this kind would keep doubling the array. False makes
    // Put skip the call.
    if (!IsWithinLimits(WeightOf(target) + WeightOf(source.model))) {
        return false;
    }
    // The copy is taken before the store, so an array put into itself is expected as it was,
    // without the new element.
    value.cell.array.push_back(CopyOf(source.model));
    return true;
}

bool VariantValue(FuzzInput& in, const Slots& slots, const ModelArray& target, Value& value) {
    VARIANT& var = value.var;
    switch (in.Byte() % 10) {
        // The untouched VARIANT, VT_EMPTY, is stored as it is.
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
            // Any bit pattern may come up, NaNs included, so the value is moved as bytes and
            // compared as bytes.
            const std::uint64_t bits = (std::uint64_t{in.U32()} << 32) | in.U32();
            var.vt = value.cell.vt = VT_R8;
            std::memcpy(&var.dblVal, &bits, sizeof bits);
            std::memcpy(value.cell.bytes.data(), &bits, sizeof bits);
            return true;
        }
        // VT_BSTR with a null pointer, where the next case has a real string.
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
            // The slot may be empty, giving a null array, or the target itself.
            return ArrayValue(slots[in.Byte() % kSlots], target, value);
        default:
            var.vt = kRefusedVariantTags[in.Byte() % kRefusedVariantTags.size()];
            value.fRefusedTag = true;
            return true;
    }
}

// Draws a value to suit the target's elements. False means that no store should be tried: the
// fuzzer's own allocation failed, or the result would grow too large.
bool MakeValue(FuzzInput& in, const Slots& slots, const ModelArray& target, Value& value) {
    switch (KindOf(target)) {
        case Kind::kPlain:
            // Value and cell get the same bytes; those past the element size stay zero.
            for (std::size_t i = 0; i < target.cbElements && i < kMostElementBytes; ++i) {
                value.bytes[i] = value.cell.bytes[i] = in.Byte();
            }
            return true;
        case Kind::kString:
            // One time in four the string stays null, and the short circuit then draws no text.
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
        // Two null strings are equal without being shared, so null is let through.
        Require(value.bstr == nullptr || LoadBstr(pb) != value.bstr);
    } else if (KindOf(slot.model) == Kind::kVariant && value.var.parray == slot.psa) {
        Require(LoadVariant(pb).parray != slot.psa);
    } else if (KindOf(slot.model) == Kind::kVariant) {
        RequireDistinct(LoadVariant(pb), value.var, value.cell);
    }
}

// Shared by Put and Get. All refusals that apply are collected, because the model does not fix
// which is reported: a null value with bad indices on an array without data may give any of three
// codes.
Outcome ElementOutcome(const Slot& slot, const std::vector<LONG>& indices, bool fNullIndices, bool fNullValue) {
    Outcome outcome;
    // Without an array or indices nothing else can be judged, so E_INVALIDARG is the only answer
    // allowed.
    if (slot.psa == nullptr || fNullIndices) {
        outcome.RefuseIf(true, E_INVALIDARG);
        return outcome;
    }
    outcome.RefuseIf(fNullValue, E_INVALIDARG);
    outcome.RefuseIf(!slot.model.fHasData, E_UNEXPECTED);
    outcome.RefuseIf(!InBounds(slot.model, indices), DISP_E_BADINDEX);
    return outcome;
}

// Null indices passed to the call are left out on purpose: the element drawn still exists, and Put
// uses this to check that a refused store left it alone.
bool IsElementAddressable(const Slot& slot, const std::vector<LONG>& indices) {
    return slot.psa != nullptr && slot.model.fHasData && InBounds(slot.model, indices);
}

// One lock more than a count can hold is refused, by both ways of locking.
void LockAtLimit(SAFEARRAY* psa, const ModelArray& m) {
    if (psa == nullptr) {
        return;
    }
    // The count is written directly, since reaching 4294967295 by real calls would take far too
    // long. One more lock would wrap it to 0 and make the array look unlocked.
    psa->cLocks = std::numeric_limits<ULONG>::max();
    std::byte sentinel{};
    void* pvData = &sentinel;
    Require(SafeArrayLock(psa) == E_UNEXPECTED && SafeArrayAccessData(psa, &pvData) == E_UNEXPECTED);
    Require(psa->cLocks == std::numeric_limits<ULONG>::max() && pvData == &sentinel);
    // Puts back the count the model has kept all along; without it the array would stay locked for
    // good.
    psa->cLocks = m.cLocks;
}

// Reads, and for plain elements writes, one element at the address the
// descriptor gives, as a caller walking the data would.
void UseData(Slot& slot, void* pvData, FuzzInput& in) {
    ModelArray& m = slot.model;
    // The order matters: an array without data or elements has no offset to pick, so it gets
    // arbitrary indices. Otherwise one time in four does, and the rest hit an existing element.
    const bool fAnyIndex = !m.fHasData || CountOf(m) == 0 || in.Byte() % 4 == 0;
    const std::vector<LONG> indices = fAnyIndex ? Indices(m, in) : IndicesOf(m, PickOffset(m, in));
    std::byte sentinel{};
    void* pvElement = &sentinel;
    const HRESULT hr = SafeArrayPtrOfIndex(slot.psa, indices.data(), &pvElement);
    if (!m.fHasData || !InBounds(m, indices)) {
        Require(pvElement == &sentinel && (hr == DISP_E_BADINDEX || hr == E_UNEXPECTED));
        // With data, only DISP_E_BADINDEX will do. Without data, E_UNEXPECTED is right for any
        // indices, and DISP_E_BADINDEX only if they are out of bounds too.
        Require(m.fHasData ? hr == DISP_E_BADINDEX : hr == E_UNEXPECTED || !InBounds(m, indices));
        return;
    }
    // The offset is worked out twice, from the descriptor's reversed bounds and from the model's,
    // and both must lead to the address returned. Offset 5 with 4-byte elements lies 20 bytes past
    // pvData.
    const std::size_t offset = DescriptorOffset(*slot.psa, indices);
    Require(hr == S_OK && offset == OffsetOf(m, indices));
    Require(pvElement == static_cast<std::byte*>(pvData) + offset * slot.psa->cbElements);
    auto* pbElement = static_cast<std::byte*>(pvElement);
    CheckElement(pbElement, m, CellAt(m, offset), false);
    // Only plain elements are overwritten: raw bytes over a string or variant would lose the
    // pointer the array owns and put a meaningless one in its place.
    if (KindOf(m) == Kind::kPlain && in.Byte() % 2 == 0) {
        ModelCell cell;
        for (std::size_t i = 0; i < m.cbElements; ++i) {
            cell.bytes[i] = in.Byte();
        }
        std::memcpy(pbElement, cell.bytes.data(), m.cbElements);
        // The layer does not see this write, so the model must record it here or the next check of
        // the array would fail.
        Store(m, offset, cell);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Elements
// ---------------------------------------------------------------------------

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
    // For a string array the null pointer is itself a value, the null string, so only the other
    // kinds can be given a null that must be refused.
    const bool fNullValue = kind != Kind::kString && in.Byte() % 32 == 0;
    const bool fAddressable = IsElementAddressable(slot, indices);
    // Zero is a mere filler: the offset is used only for an addressable element, and a store can
    // succeed only on one.
    const std::size_t offset = fAddressable ? OffsetOf(m, indices) : 0;
    Outcome outcome = ElementOutcome(slot, indices, fNullIndices, fNullValue);
    if (slot.psa != nullptr && !fNullIndices) {
        outcome.RefuseIf(value.fRefusedTag, DISP_E_BADVARTYPE);
        // Storing would destroy the element's old value, which cannot be done while an array in it
        // is locked.
        outcome.RefuseIf(fAddressable && HoldsLockedArray(CellAt(m, offset)), DISP_E_ARRAYISLOCKED);
    }
    const void* pv = value.bytes.data();
    if (kind == Kind::kString) {
        // Strings are passed as the BSTR itself, not its address, unlike plain bytes and variants.
        // Get differs: there the address of a BSTR is passed.
        pv = value.bstr;
    } else if (kind == Kind::kVariant) {
        pv = &value.var;
    }
    // Taken as bytes, so any change to the caller's value or its pointers shows. The text behind a
    // string pointer is not covered and is checked separately after the call.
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
        // Must come before Store, which moves the cell away that this check still reads.
        RequireStoredCopy(slot, offset, value);
        Store(m, offset, std::move(value.cell));
    }
    // Done after a refusal as well: CellAt then gives the old value, which must still be there.
    if (fAddressable) {
        const ReadLock lock(slot.psa);
        CheckElement(ElementIn(slot.psa, offset), m, CellAt(m, offset), false);
    }
    // Frees the fuzzer's own string, whether the store took a copy or was refused; null is
    // accepted.
    SysFreeString(value.bstr);
}

void Get(Slot& slot, FuzzInput& in) {
    const ModelArray& m = slot.model;
    const std::vector<LONG> indices = Indices(m, in);
    const bool fNullIndices = in.Byte() % 32 == 0;
    const bool fNullOut = in.Byte() % 32 == 0;
    const Kind kind = KindOf(m);
    // Twice the largest element, so a write past the element's end lands in the buffer and is seen
    // in the fill pattern.
    std::array<std::uint8_t, 2 * kMostElementBytes> buffer{};
    buffer.fill(0xA5);
    OLECHAR sentinel = u'?';
    // A non-null start value, so that a null string fetched can be told from a pointer left alone.
    BSTR bstrOut = &sentinel;
    VARIANT varOut{};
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
    // A failed fetch must leave all three possible outputs untouched, whichever of them was
    // passed.
    if (!outcome.Check(hr, watch)) {
        Require(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0xA5; }));
        Require(bstrOut == &sentinel && varOut.vt == VT_I4 && varOut.lVal == kUntouched);
        return;
    }
    const std::size_t offset = OffsetOf(m, indices);
    const ModelCell& cell = CellAt(m, offset);
    switch (kind) {
        case Kind::kPlain:
            Require(std::memcmp(buffer.data(), cell.bytes.data(), m.cbElements) == 0);
            // For a 4-byte element, bytes 4 onwards must still be 0xA5.
            Require(std::all_of(buffer.begin() + m.cbElements, buffer.end(), [](std::uint8_t b) { return b == 0xA5; }));
            break;
        case Kind::kString: {
            CheckText(bstrOut, cell.text);
            const ReadLock lock(slot.psa);
            // The caller owns what it gets, so the pointer must differ from the stored one, unless
            // both are null.
            Require(bstrOut == nullptr || bstrOut != LoadBstr(ElementIn(slot.psa, offset)));
            SysFreeString(bstrOut);
            break;
        }
        case Kind::kVariant:
            // The result is compared with CopyOf(cell), not the cell itself, because a fetched
            // variant is a copy and the stored array's own state need not carry over.
            CheckVariant(varOut, CopyOf(cell), false);
            RequireDistinct(varOut, StoredVariant(slot.psa, offset), cell);
            // Frees the copy's string or array. It would fail on a locked array, so a copy must
            // not have taken over the locks of the array it came from.
            Require(VariantClear(&varOut) == S_OK && varOut.vt == VT_EMPTY);
            break;
    }
}

void QueryBounds(const Slot& slot, FuzzInput& in) {
    const ModelArray& m = slot.model;
    // Reaches one past each end: with two dimensions it gives 0 to 3, of which 0 and 3 must be
    // refused.
    const UINT nDim = in.Byte() % (m.bounds.size() + 2);
    const bool fNullOut = in.Byte() % 32 == 0;
    LONG lLower = kUntouched;
    LONG lUpper = kUntouched;
    const HRESULT hrLower = SafeArrayGetLBound(slot.psa, nDim, fNullOut ? nullptr : &lLower);
    const HRESULT hrUpper = SafeArrayGetUBound(slot.psa, nDim, fNullOut ? nullptr : &lUpper);
    // An empty slot has to agree as well: a null array must report the dimensions and element size
    // of the empty model.
    Require(SafeArrayGetDim(slot.psa) == m.bounds.size() && SafeArrayGetElemsize(slot.psa) == m.cbElements);
    VARTYPE vt = kUntouched;
    Require(SafeArrayGetVartype(slot.psa, nullptr) == E_INVALIDARG);
    if (slot.psa == nullptr) {
        Require(SafeArrayGetVartype(slot.psa, &vt) == E_INVALIDARG && vt == kUntouched);
    } else {
        CheckDescriptor(slot.psa, m);
    }
    // The order is fixed here, unlike in ElementOutcome: a null output with a bad dimension must
    // give E_INVALIDARG.
    if (slot.psa == nullptr || fNullOut) {
        Require(hrLower == E_INVALIDARG && hrUpper == E_INVALIDARG);
    } else if (nDim < 1 || nDim > m.bounds.size()) {
        Require(hrLower == DISP_E_BADINDEX && hrUpper == DISP_E_BADINDEX);
    } else {
        const SAFEARRAYBOUND& bound = m.bounds[nDim - 1];
        Require(hrLower == S_OK && lLower == bound.lLbound);
        // Held in 64 bits because it may not fit a LONG: lower bound 2147483647 with 2 elements
        // ends at 2147483648, so only the upper bound gives DISP_E_OVERFLOW. With no elements it
        // lies one below the lower bound: 0 for a lower bound of 1.
        const std::int64_t last = LastIndex(bound);
        if (IsLong(last)) {
            Require(hrUpper == S_OK && lUpper == last);
        } else {
            Require(hrUpper == DISP_E_OVERFLOW && lUpper == kUntouched);
        }
        return;
    }
    // Reached only when both queries were refused, so neither output may have been written.
    Require(lLower == kUntouched && lUpper == kUntouched);
}

// ---------------------------------------------------------------------------
// Locks and direct access
// ---------------------------------------------------------------------------

void Lock(SAFEARRAY* psa, ModelArray& m) {
    const HRESULT hr = SafeArrayLock(psa);
    if (psa == nullptr) {
        Require(hr == E_INVALIDARG);
        return;
    }
    // The model's count is raised inside the condition, and only after success. Missing data is no
    // reason to refuse a lock.
    Require(hr == S_OK && psa->cLocks == ++m.cLocks);
}

// Both calls draw on the same count, so a lock taken one way may be dropped the other.
void Unlock(SAFEARRAY* psa, ModelArray& m, bool fUnaccess) {
    const HRESULT hr = fUnaccess ? SafeArrayUnaccessData(psa) : SafeArrayUnlock(psa);
    if (psa == nullptr) {
        Require(hr == E_INVALIDARG);
    } else if (m.cLocks == 0) {
        // An unlock too many must be refused with the count still 0, not wrapped round to its
        // maximum.
        Require(hr == E_UNEXPECTED && psa->cLocks == 0);
    } else {
        Require(hr == S_OK && psa->cLocks == --m.cLocks);
    }
}

void LockOrUnlock(SAFEARRAY* psa, ModelArray& m, FuzzInput& in) {
    // Of eight choices three lock and four unlock, so counts tend back to zero and arrays can be
    // destroyed again.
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

// Gives an array and its model, matched, from up to three levels down in the slot. The slot's own
// is given only if it holds no arrays; an empty slot gives null with its model.
std::pair<SAFEARRAY*, ModelArray*> HeldArray(Slot& slot, FuzzInput& in) {
    SAFEARRAY* psa = slot.psa;
    ModelArray* pm = &slot.model;
    for (int depth = 0; depth < 3 && psa != nullptr && KindOf(*pm) == Kind::kVariant && pm->fHasData; ++depth) {
        std::vector<std::pair<std::size_t, ModelArray*>> held;
        for (auto& [offset, cell] : pm->cells) {
            if (!cell.array.empty()) {
                // Points into the slot's model, so that locks are counted there; it holds only
                // until that cell is replaced.
                held.emplace_back(offset, &cell.array.front());
            }
        }
        if (held.empty()) {
            break;
        }
        const auto& [offset, pNested] = held[in.Byte() % held.size()];
        psa = StoredVariant(psa, offset).parray;
        pm = pNested;
        // Stops at this level half the time, so that arrays in the middle are picked as well as
        // the innermost.
        if (in.Byte() % 2 == 0) {
            break;
        }
    }
    return {psa, pm};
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
            CheckDescriptor(slot.psa, m);
        }
        return;
    }
    // The descriptor's own pointer decides here, not the model's fHasData.
    if (slot.psa->pvData == nullptr) {
        Require(hr == E_UNEXPECTED && pvData == &sentinel);
        CheckDescriptor(slot.psa, m);
        return;
    }
    Require(hr == S_OK && pvData == slot.psa->pvData);
    // Counted before the descriptor is checked, as the access itself took a lock.
    ++m.cLocks;
    CheckDescriptor(slot.psa, m);
    UseData(slot, pvData, in);
    // Half the time the lock stays, so that later operations meet a locked array; LockOrUnlock or
    // UnlockAll can drop it.
    if (in.Byte() % 2 == 0) {
        Unlock(slot.psa, m, true);
    }
}

void ToggleFixedSize(Slot& slot) {
    if (slot.psa != nullptr) {
        // Flips the flag in model and descriptor alike, as a caller may set it directly; a second
        // call undoes the first.
        slot.model.features = static_cast<USHORT>(slot.model.features ^ FADF_FIXEDSIZE);
        slot.psa->fFeatures = slot.model.features;
    }
}

}  // namespace fuzzing::safearray
