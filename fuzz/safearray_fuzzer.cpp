// SPDX-License-Identifier: MIT
// Sequences of safe-array and variant operations decoded from the input,
// checked against a plain model of every array: element type, features,
// bounds, locks and cells, arrays held in variant cells included. Every
// status, descriptor field, bound and element must be as the model says; a
// call that is refused or hit by an injected allocation failure must leave
// everything as it was; and what is alive must match the model after every
// operation and be back at its start at the end. This file decodes the
// operations; they are in safearray_operations.h, the checks in
// safearray_checks.h.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "automation/automation.h"
#include "automation/testing.h"
#include "fuzz_input.h"
#include "safearray_checks.h"
#include "safearray_model.h"
#include "safearray_operations.h"

namespace {

using fuzzing::FuzzInput;
using fuzzing::Require;
using namespace fuzzing::safearray;  // the operations and checks, by their short names

// Caps the work of one input: bytes left after this many operations are never read.
constexpr int kMostOperations = 512;

// ---------------------------------------------------------------------------
// The operations
// ---------------------------------------------------------------------------

void FailAnAllocation(FuzzInput& in) {
    const std::uint8_t choice = in.Byte();
    // Bytes below 200 pick one of the next four allocations, the other 56 values one of the next
    // 32: 199 gives 4, 200 gives 9, 255 gives 32. k is at least 1; 0 is kept for clearing the
    // setting at the end of a run.
    const int k = choice < 200 ? 1 + choice % 4 : 1 + choice % 32;
    if (IsTracing()) {
        std::fprintf(stderr, "  allocation %d from now fails\n", k);
    }
    // The failure is only armed here and hits in whichever later operation makes that allocation.
    automation::testing::FailAllocation(static_cast<std::uint64_t>(k));
}

// Indexed by op % 32, as the switch in Operate is, so the two must change together. With an entry
// missing the array would still compile and its last name would be null.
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

// One byte picks both operation and slot: the low five bits the operation, the top three, modulo
// kSlots, the slot. 0x6C is operation 12, Destroy, on slot 3, and so is 0xEC, as 7 % 4 is 3 too.
void Operate(Slots& slots, FuzzInput& in) {
    const std::uint8_t op = in.Byte();
    const std::size_t iSlot = (op >> 5) % kSlots;
    Slot& slot = slots[iSlot];
    TraceOperation(kOperationNames[op % 32], iSlot);
    // The number of cases an operation has is its weight: Put has six of the 32. Renumbering them
    // changes what an existing input does.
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
            // The lock is recorded in the held array's own model, inside slot.model, where
            // IsLockedWithin finds it when the outer array is resized.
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
            // The slot named by the operation byte is the target here and in CopyData; the source
            // comes from a further input byte.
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
            if (in.Byte() % 8 == 0) {
                CreateWithManyDimensions(in);
            }
            break;
        case 27:
        case 28:
            Put(slots, slot, in);
            break;
        default:
            FailAnAllocation(in);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Taken before any slot is filled, as CheckLive and the last check both measure against it.
    const LiveCounts start = Live();
    FuzzInput in(data, size);
    Slots slots;
    for (int cOperations = 0; !in.Empty() && cOperations < kMostOperations; ++cOperations) {
        Operate(slots, in);
        CheckLive(start, slots);
    }
    // Clears a failure still armed. Otherwise it could hit the cleanup below, where every destroy
    // must succeed, or carry over into the next input run by the same process.
    automation::testing::FailAllocation(0);
    for (Slot& slot : slots) {
        if (slot.psa != nullptr) {
            // Compared before UnlockAll, while the lock counts the operations left are still there
            // to check.
            CheckArray(slot.psa, slot.model, true);
            UnlockAll(slot.psa, slot.model);
            // Destroying a locked array is refused, hence the unlocking first. A Slot holds a bare
            // pointer, so nothing else would free the array.
            Require(SafeArrayDestroy(slot.psa) == S_OK);
        }
    }
    Require(Live() == start);
    return 0;
}
