// SPDX-License-Identifier: MIT
// The layer's blocks: every block the layer hands out comes from here, from
// the layer's allocator (the string cache, string_cache.h, keeps freed
// short strings in front of it), and large zeroed blocks are mapped ahead
// of use (pages_ahead.h). Every room above the heap allocates through
// these calls.
//
// The allocator is the C allocator, or one a program installed through
// AutomationSetAllocator (heap_calls.cpp): the seam a program uses for an
// arena of its own, and the instruments of the tests for their counts and
// injected failures.
#pragma once

#include <cstddef>

#include "automation/automation.h"

namespace automation::detail {

using BlockKind = AUTOMATION_BLOCK_KIND;

// Null when memory runs out (or the installed allocator says so). A size of
// 0 asks for 1 byte: no allocator is ever asked for 0.
void* AllocateBlock(BlockKind kind, std::size_t cb) noexcept;

// The same, with every byte zero.
void* AllocateZeroedBlock(BlockKind kind, std::size_t cb) noexcept;

// Frees a block from AllocateBlock of the same kind. Null is ignored.
void FreeBlock(BlockKind kind, void* pv) noexcept;

// Makes *pAllocator (null: the C allocator) the allocator, when no block of
// the one in use is out: S_OK, else E_ILLEGAL_METHOD_CALL and nothing
// changed. The methods are checked by the caller.
HRESULT InstallAllocator(const AUTOMATION_ALLOCATOR* pAllocator) noexcept;

// Whether the allocator in use asked to see every string made and freed.
bool AllocatorSeesEveryString() noexcept;

// Whether the calling thread is inside one of the installed allocator's
// methods, which may call back into the layer but not install another.
bool InsideAllocatorMethod() noexcept;

}  // namespace automation::detail
