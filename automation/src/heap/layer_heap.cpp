// The layer's heap as it ships: the C allocator, nothing counted, nothing
// injected. The instrumented build replaces this file with
// testing/layer_heap.cpp.
#include "heap/layer_heap.h"

#include <cstdlib>

#include "heap/string_cache.h"

namespace automation::detail {

void* AllocateBlock(BlockKind /*kind*/, std::size_t cb) noexcept {
    return std::malloc(cb == 0 ? 1 : cb);  // NOLINT(*-no-malloc): the layer's own heap
}

void* AllocateZeroedBlock(BlockKind /*kind*/, std::size_t cb) noexcept {
    // calloc knows when fresh pages are already zero, which matters for large arrays.
    return std::calloc(cb == 0 ? 1 : cb, 1);  // NOLINT(*-no-malloc): the layer's own heap
}

void FreeBlock(BlockKind /*kind*/, void* pv) noexcept {
    std::free(pv);  // NOLINT(*-no-malloc): the layer's own heap
}

void* AllocateStringBlock(std::size_t cb) noexcept { return AllocateCachedStringBlock(cb); }

void FreeStringBlock(void* pv, std::size_t cb) noexcept { FreeCachedStringBlock(pv, cb); }

void* TakeStringBlockQuickly(std::size_t cb) noexcept { return TakeCachedStringBlock(cb); }

bool GiveStringBlockQuickly(void* pv, std::size_t cb) noexcept { return GiveCachedStringBlock(pv, cb); }

}  // namespace automation::detail
