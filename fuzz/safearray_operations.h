// SPDX-License-Identifier: MIT
// The arrays the safe-array fuzzer holds, each in a slot beside its model,
// and the operations it drives on them: each decodes its arguments from the
// input, makes its calls and checks every status and array against the
// model. Creation and destruction are in safearray_create_destroy.cpp,
// elements and locks in safearray_elements.cpp, resizing and copies in
// safearray_resize_copy.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "automation/automation.h"
#include "automation/testing.h"
#include "fuzz_input.h"
#include "safearray_model.h"

namespace fuzzing::safearray {

using automation::testing::LiveCounts;
using namespace fuzzing::model;  // the model's types and rules, by their short names

constexpr std::size_t kSlots = 4;

struct Slot {
    SAFEARRAY* psa = nullptr;
    ModelArray model;
};

using Slots = std::array<Slot, kSlots>;

// Slots
void CheckLive(const LiveCounts& start, const Slots& slots);
// Empties the slot for a new array; false if its array is locked and must stay.
bool Release(Slot& slot);
// Removes every lock the model knows of, innermost first.
void UnlockAll(SAFEARRAY* psa, ModelArray& m);

// Creation and destruction
void Create(Slot& slot, FuzzInput& in);
// The most dimensions a descriptor can have, and one more.
void CreateWithManyDimensions(FuzzInput& in);
void AllocDescriptor(Slot& slot, FuzzInput& in);
void AllocData(Slot& slot);
void DestroyData(Slot& slot);
void Destroy(Slot& slot, FuzzInput& in);

// Elements
void Put(const Slots& slots, Slot& slot, FuzzInput& in);
void Get(Slot& slot, FuzzInput& in);
void QueryBounds(const Slot& slot, FuzzInput& in);

// Locks and direct access
void Lock(SAFEARRAY* psa, ModelArray& m);
void Unlock(SAFEARRAY* psa, ModelArray& m, bool fUnaccess);
void LockOrUnlock(SAFEARRAY* psa, ModelArray& m, FuzzInput& in);
// An array held in a variant of the slot's array, or deeper, chosen by the
// input; the slot's own if it holds none.
std::pair<SAFEARRAY*, ModelArray*> HeldArray(Slot& slot, FuzzInput& in);
void Access(Slot& slot, FuzzInput& in);
void ToggleFixedSize(Slot& slot);

// Resizing and copies
void Redim(Slot& slot, FuzzInput& in);
// The copy is deep: the original changes, the copy does not.
void CopyThenChangeOriginal(Slots& slots, Slot& target, FuzzInput& in);
void CopyData(Slots& slots, Slot& target, FuzzInput& in);
void CopyVariants(Slot& slot, FuzzInput& in);

}  // namespace fuzzing::safearray
