// SPDX-License-Identifier: MIT
// Pins: descriptors and data a program holds with SafeArrayAddRef, so that
// a destroy frees their memory only at the last release. The free paths
// go through LeaveToLastRelease, which, while nothing is pinned, reads one
// counter and takes no lock.
#pragma once

#include <cstddef>

#include "automation/automation.h"

namespace automation::detail {

// What a pin keeps: a descriptor's block, or data allocated apart from it.
enum class PinnedBlock { kDescriptor, kData };

// Pins key once more; for data inside its descriptor's block, the pin is
// the block's (owner). False when memory for the record runs out.
bool Pin(void* key, PinnedBlock block, SAFEARRAY* owner) noexcept;

// Takes one pin off key and, at the last, frees what a destroy left to it.
// False when key is not pinned.
bool Unpin(const void* key) noexcept;

// Where a destroy would free the block at key: true when a pin holds it,
// which marks it destroyed so that the last release frees it; false to
// free it now.
bool LeaveToLastRelease(const void* key) noexcept;

// Frees the block of a descriptor the layer made, and nothing else, or,
// pinned, leaves it to the last release.
void FreeArrayBlock(SAFEARRAY* psa) noexcept;

// Whether anything is pinned.
bool AnyPins() noexcept;

// Frees an array's data apart of cb bytes whose elements are released, or,
// pinned, zeroes it for the last release to free; either way the record of
// data apart lets go of it.
void FreeData(void* pvData, std::size_t cb) noexcept;

}  // namespace automation::detail
