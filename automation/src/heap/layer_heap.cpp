// SPDX-License-Identifier: MIT
// The layer's blocks from the allocator in use, and installing another
// (layer_heap.h).
#include "heap/layer_heap.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace automation::detail {
namespace {

// The installed allocator's methods, read only while g_fInstalled is set.
// Installing happens while no other thread is in the layer, so a plain copy
// published by the flag is enough.
AUTOMATION_ALLOCATOR g_installed{};
std::atomic<bool> g_fInstalled{false};

// Blocks out of the installed allocator: a locked add each, on the paths
// that reach an installed allocator only.
std::atomic<std::int64_t> g_cOutstanding{0};

// Whether the C allocator has made a block for the layer. Its blocks are
// not counted, so that the paths through it pay only a read of this flag,
// which stays in every core's cache once set.
std::atomic<bool> g_fCAllocatorUsed{false};

void NoteCAllocatorUsed() noexcept {
    if (!g_fCAllocatorUsed.load(std::memory_order_relaxed)) {
        g_fCAllocatorUsed.store(true, std::memory_order_relaxed);
    }
}

void* CountedOut(void* pv) noexcept {
    if (pv != nullptr) {
        g_cOutstanding.fetch_add(1, std::memory_order_relaxed);
    }
    return pv;
}

std::size_t AtLeastOne(std::size_t cb) noexcept { return cb == 0 ? 1 : cb; }

// How many of the installed allocator's methods the calling thread is
// inside: they may call back into the layer, all but the install.
constinit thread_local int t_cInsideAllocator = 0;

// Counts the calling thread in for the length of one method's call.
class InsideAllocator {
public:
    InsideAllocator() noexcept { ++t_cInsideAllocator; }
    InsideAllocator(const InsideAllocator&) = delete;
    InsideAllocator& operator=(const InsideAllocator&) = delete;
    InsideAllocator(InsideAllocator&&) = delete;
    InsideAllocator& operator=(InsideAllocator&&) = delete;
    ~InsideAllocator() { --t_cInsideAllocator; }
};

}  // namespace

void* AllocateBlock(BlockKind kind, std::size_t cb) noexcept {
    if (g_fInstalled.load(std::memory_order_acquire)) {
        const InsideAllocator inside;
        return CountedOut(g_installed.pfnAllocate(g_installed.pvContext, AtLeastOne(cb), kind));
    }
    NoteCAllocatorUsed();
    return std::malloc(AtLeastOne(cb));  // NOLINT(*-no-malloc): the layer's own heap
}

void* AllocateZeroedBlock(BlockKind kind, std::size_t cb) noexcept {
    if (g_fInstalled.load(std::memory_order_acquire)) {
        const InsideAllocator inside;
        return CountedOut(g_installed.pfnAllocateZeroed(g_installed.pvContext, AtLeastOne(cb), kind));
    }
    NoteCAllocatorUsed();
    // calloc knows when fresh pages are already zero, which matters for large arrays.
    return std::calloc(AtLeastOne(cb), 1);  // NOLINT(*-no-malloc): the layer's own heap
}

void FreeBlock(BlockKind kind, void* pv) noexcept {
    if (pv == nullptr) {
        return;
    }
    if (g_fInstalled.load(std::memory_order_acquire)) {
        g_cOutstanding.fetch_sub(1, std::memory_order_relaxed);
        const InsideAllocator inside;
        g_installed.pfnFree(g_installed.pvContext, pv, kind);
        return;
    }
    std::free(pv);  // NOLINT(*-no-malloc): the layer's own heap
}

HRESULT InstallAllocator(const AUTOMATION_ALLOCATOR* pAllocator) noexcept {
    if (pAllocator == nullptr && !g_fInstalled.load(std::memory_order_acquire)) {
        return S_OK;  // the C allocator already
    }
    const bool fBlocksOut = g_fInstalled.load(std::memory_order_acquire)
                                ? g_cOutstanding.load(std::memory_order_relaxed) != 0
                                : g_fCAllocatorUsed.load(std::memory_order_relaxed);
    if (fBlocksOut) {
        return E_ILLEGAL_METHOD_CALL;
    }
    if (pAllocator == nullptr) {
        g_fInstalled.store(false, std::memory_order_release);
        return S_OK;
    }
    g_installed = *pAllocator;
    g_fInstalled.store(true, std::memory_order_release);
    return S_OK;
}

bool InsideAllocatorMethod() noexcept { return t_cInsideAllocator != 0; }

bool AllocatorSeesEveryString() noexcept {
    return g_fInstalled.load(std::memory_order_acquire) &&
           (g_installed.dwFlags & AUTOMATION_ALLOCATOR_EVERY_STRING) != 0;
}

}  // namespace automation::detail
