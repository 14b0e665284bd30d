// SPDX-License-Identifier: MIT
// The heap room's public calls: the allocator seam and the string cache's
// queries and bound.
#include "automation/automation.h"
#include "heap/layer_heap.h"
#include "heap/string_cache.h"

namespace {

bool WellFormed(const AUTOMATION_ALLOCATOR& allocator) noexcept {
    return allocator.pfnAllocate != nullptr && allocator.pfnAllocateZeroed != nullptr && allocator.pfnFree != nullptr &&
           (allocator.dwFlags & ~AUTOMATION_ALLOCATOR_EVERY_STRING) == 0;
}

}  // namespace

HRESULT AutomationSetAllocator(const AUTOMATION_ALLOCATOR* pAllocator) noexcept {
    using namespace automation::detail;
    if (pAllocator != nullptr && !WellFormed(*pAllocator)) {
        return E_INVALIDARG;
    }
    // From inside the allocator's own methods, which may call back into the
    // layer: never while it is in use.
    if (InsideAllocatorMethod()) {
        return E_ILLEGAL_METHOD_CALL;
    }
    // Blocks an installed allocator sees every string of must never have
    // been cached, or they would come back to it unseen.
    if (pAllocator != nullptr && (pAllocator->dwFlags & AUTOMATION_ALLOCATOR_EVERY_STRING) != 0 && StringCacheBegun()) {
        return E_ILLEGAL_METHOD_CALL;
    }
    FlushStringCacheOfThisThread();
    return InstallAllocator(pAllocator);
}

BOOL AutomationStringCacheInUse() noexcept { return automation::detail::StringCacheInUse() ? 1 : 0; }

void AutomationStringCacheHoldings(LONGLONG* pcBlocks, LONGLONG* pcbBytes) noexcept {
    const automation::detail::StringCacheHoldings holdings = automation::detail::StringCacheOfThisThread();
    if (pcBlocks != nullptr) {
        *pcBlocks = holdings.blocks;
    }
    if (pcbBytes != nullptr) {
        *pcbBytes = holdings.bytes;
    }
}

void AutomationFlushStringCache() noexcept { automation::detail::FlushStringCacheOfThisThread(); }

LONGLONG AutomationStringCacheLimit() noexcept {
    return automation::detail::StringCacheInUse() ? automation::detail::StringCacheBytesPerThread() : 0;
}

HRESULT AutomationSetStringCacheLimit(LONGLONG cbPerThread) noexcept {
    if (cbPerThread < 0) {
        return E_INVALIDARG;
    }
    automation::detail::SetStringCacheBytesPerThread(cbPerThread);
    return S_OK;
}
