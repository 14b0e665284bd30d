// The heap room: every block the layer hands out, from the layer's
// allocator, with the per-thread cache of short string blocks in front of
// it and the mapping of large array data ahead of use. It uses nothing of
// the other rooms; every room above it allocates through it.
//
// The allocator itself: the shipped build passes straight to the C
// allocator; the instrumented build counts what is alive by kind and fails
// allocations on demand.
#pragma once

#include <cstddef>

namespace automation::detail {

// kArray: a descriptor (with its data when made whole); kArrayData: data
// allocated apart from its descriptor.
enum class BlockKind { kString, kArray, kArrayData, kBuffer };

// Null when memory runs out (or, in the instrumented build, when an injected
// failure is due).
void* AllocateBlock(BlockKind kind, std::size_t cb) noexcept;

// The same, with every byte zero.
void* AllocateZeroedBlock(BlockKind kind, std::size_t cb) noexcept;

// Frees a block from AllocateBlock of the same kind. Null is ignored.
void FreeBlock(BlockKind kind, void* pv) noexcept;

// The block of an Automation string (kString), cb bytes with its prefix and
// NUL: from the string cache (string_cache.h) or the C allocator. Freed with
// the same cb; never null.
void* AllocateStringBlock(std::size_t cb) noexcept;
void FreeStringBlock(void* pv, std::size_t cb) noexcept;

// Their quick forms, inlined into the string calls' fast paths: a cached
// block when one is at hand, else null (then ask AllocateStringBlock); the
// block given back to the cache when it has room, else false (then
// FreeStringBlock). They never fail an allocation: what the heap counts,
// and the failures it injects, are the same whichever form serves.
void* TakeStringBlockQuickly(std::size_t cb) noexcept;
bool GiveStringBlockQuickly(void* pv, std::size_t cb) noexcept;

}  // namespace automation::detail
