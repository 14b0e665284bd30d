// SPDX-License-Identifier: MIT
// The pins (pins.h): a record of the pinned blocks, and SafeArrayAddRef,
// SafeArrayReleaseData and SafeArrayReleaseDescriptor over it.
#include "containers/pins.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "containers/array_block.h"
#include "heap/layer_heap.h"

namespace automation::detail {
namespace {

// One pinned block: its key (the descriptor, or the data's address), its
// pins, whether a destroy has left its memory to the last release, and for
// data inside a descriptor's block, that descriptor, whose pin it is.
struct PinRecord {
    PinRecord* pNext;
    void* key;
    PinnedBlock block;
    SAFEARRAY* owner;
    ULONG cPins;
    bool fDestroyed;
};

// Few pins are held at once, for a short time: a list under one lock.
// The records are the layer's bookkeeping, from the C allocator.
std::mutex g_lock;
PinRecord* g_pRecords = nullptr;
std::atomic<long> g_cRecords{0};

PinRecord** Find(const void* key) noexcept {
    PinRecord** ppRecord = &g_pRecords;
    while (*ppRecord != nullptr && (*ppRecord)->key != key) {
        ppRecord = &(*ppRecord)->pNext;
    }
    return ppRecord;
}

void FreeHeld(const PinRecord& record) noexcept {
    if (record.block == PinnedBlock::kData) {
        FreeBlock(AUTOMATION_BLOCK_ARRAY_DATA, record.key);
    } else {
        FreeBlock(AUTOMATION_BLOCK_ARRAY, &PrefixOf(*static_cast<SAFEARRAY*>(record.key)));
    }
}

}  // namespace

bool Pin(void* key, PinnedBlock block, SAFEARRAY* owner) noexcept {
    if (owner != nullptr && !Pin(owner, PinnedBlock::kDescriptor, nullptr)) {
        return false;
    }
    const std::lock_guard lock(g_lock);
    PinRecord** ppRecord = Find(key);
    if (*ppRecord == nullptr) {
        auto* pRecord = static_cast<PinRecord*>(std::malloc(sizeof(PinRecord)));  // NOLINT(*-no-malloc)
        if (pRecord == nullptr) {
            return false;
        }
        *pRecord = PinRecord{nullptr, key, block, owner, 0, false};
        *ppRecord = pRecord;
        g_cRecords.fetch_add(1, std::memory_order_relaxed);
    }
    ++(*ppRecord)->cPins;
    return true;
}

bool Unpin(const void* key) noexcept {
    SAFEARRAY* owner = nullptr;
    PinRecord* pFreed = nullptr;
    {
        const std::lock_guard lock(g_lock);
        PinRecord** ppRecord = Find(key);
        if (*ppRecord == nullptr) {
            return false;
        }
        PinRecord* pRecord = *ppRecord;
        owner = pRecord->owner;
        if (--pRecord->cPins == 0) {
            *ppRecord = pRecord->pNext;
            g_cRecords.fetch_sub(1, std::memory_order_relaxed);
            pFreed = pRecord;
        }
    }
    if (pFreed != nullptr) {
        if (pFreed->fDestroyed) {
            FreeHeld(*pFreed);
        }
        std::free(pFreed);  // NOLINT(*-no-malloc)
    }
    return owner == nullptr || Unpin(owner);
}

bool AnyPins() noexcept { return g_cRecords.load(std::memory_order_relaxed) != 0; }

void FreeArrayBlock(SAFEARRAY* psa) noexcept {
    if (!LeaveToLastRelease(psa)) {
        FreeBlock(AUTOMATION_BLOCK_ARRAY, &PrefixOf(*psa));
    }
}

void FreeData(void* pvData, std::size_t cb) noexcept {
    ForgetDataApart(pvData);
    if (LeaveToLastRelease(pvData)) {
        std::memset(pvData, 0, cb);  // no element a reader could follow stays
        return;
    }
    FreeBlock(AUTOMATION_BLOCK_ARRAY_DATA, pvData);
}

bool LeaveToLastRelease(const void* key) noexcept {
    if (g_cRecords.load(std::memory_order_relaxed) == 0) {
        return false;
    }
    const std::lock_guard lock(g_lock);
    PinRecord* pRecord = *Find(key);
    if (pRecord == nullptr) {
        return false;
    }
    pRecord->fDestroyed = true;
    return true;
}

}  // namespace automation::detail

HRESULT SafeArrayAddRef(SAFEARRAY* psa, PVOID* ppDataToRelease) noexcept {
    using namespace automation::detail;
    if (psa == nullptr || ppDataToRelease == nullptr) {
        return E_INVALIDARG;
    }
    if (!Pin(psa, PinnedBlock::kDescriptor, nullptr)) {
        return E_OUTOFMEMORY;
    }
    void* pvData = psa->pvData;
    const DataPlace place = PlaceOfData(*psa, Origin::kUnknown);
    if (place != DataPlace::kNone && place != DataPlace::kCallers) {
        // Data but a block apart is pinned as the descriptor's block.
        if (!Pin(pvData, PinnedBlock::kData, place == DataPlace::kApart ? nullptr : psa)) {
            Unpin(psa);
            return E_OUTOFMEMORY;
        }
        *ppDataToRelease = pvData;
    } else {
        *ppDataToRelease = nullptr;
    }
    return S_OK;
}

void SafeArrayReleaseData(PVOID pData) noexcept {
    if (pData != nullptr) {
        automation::detail::Unpin(pData);
    }
}

void SafeArrayReleaseDescriptor(SAFEARRAY* psa) noexcept {
    if (psa != nullptr) {
        automation::detail::Unpin(psa);
    }
}
