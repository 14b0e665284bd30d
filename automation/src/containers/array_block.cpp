// SPDX-License-Identifier: MIT
// The blocks of the arrays the layer makes (array_block.h), and the record
// of the data it allocates apart from them, which says what is the layer's
// to free where a descriptor's prefix cannot be read.
#include "containers/array_block.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "containers/element_types.h"
#include "heap/layer_heap.h"

namespace automation::detail {
namespace {

// The record of data apart: the blocks' addresses in a table with open
// addressing, under one lock. Its first table is static; a larger one is
// the C allocator's, given back when the last block is taken off, so that
// nothing of the record outlives what it records. A block costs a lock and
// a slot when it is allocated and again when it is freed; data made inside
// a block costs nothing.
constexpr std::size_t kFirstSlots = 64;  // a power of two, as every table's size
std::mutex g_apartLock;
std::array<const void*, kFirstSlots> g_rgpvFirstSlots{};
const void** g_rgpvSlots = g_rgpvFirstSlots.data();
std::size_t g_cSlots = kFirstSlots;
std::size_t g_cApart = 0;

std::size_t HomeSlot(const void* pv, std::size_t cSlots) noexcept {
    constexpr std::uint64_t kGoldenRatio = 0x9E3779B97F4A7C15;  // spreads the address's bits
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(pv) * kGoldenRatio) >> 32) & (cSlots - 1);
}

// The slot that holds pv, or the empty one where it would go.
std::size_t FindSlot(const void* const* rgpvSlots, std::size_t cSlots, const void* pv) noexcept {
    std::size_t i = HomeSlot(pv, cSlots);
    while (rgpvSlots[i] != nullptr && rgpvSlots[i] != pv) {
        i = (i + 1) & (cSlots - 1);
    }
    return i;
}

// Gives the table up for the first, empty.
void ReleaseTable() noexcept {
    if (g_rgpvSlots == g_rgpvFirstSlots.data()) {
        g_rgpvFirstSlots.fill(nullptr);
        return;
    }
    std::free(static_cast<void*>(g_rgpvSlots));  // NOLINT(*-no-malloc): the layer's own bookkeeping
    g_rgpvSlots = g_rgpvFirstSlots.data();
    g_cSlots = kFirstSlots;
}

// Moves the record into a table of cSlots slots; false when none can be had.
bool MoveTo(std::size_t cSlots) noexcept {
    auto* rgpvSlots = static_cast<const void**>(std::calloc(cSlots, sizeof(void*)));  // NOLINT(*-no-malloc)
    if (rgpvSlots == nullptr) {
        return false;
    }
    for (std::size_t i = 0; i < g_cSlots; ++i) {
        if (g_rgpvSlots[i] != nullptr) {
            rgpvSlots[FindSlot(rgpvSlots, cSlots, g_rgpvSlots[i])] = g_rgpvSlots[i];
        }
    }
    ReleaseTable();
    g_rgpvSlots = rgpvSlots;
    g_cSlots = cSlots;
    return true;
}

// Records pv, keeping the table at most half full; false when it cannot grow.
bool Record(const void* pv) noexcept {
    const std::lock_guard lock(g_apartLock);
    if (2 * (g_cApart + 1) > g_cSlots && !MoveTo(2 * g_cSlots)) {
        return false;
    }
    g_rgpvSlots[FindSlot(g_rgpvSlots, g_cSlots, pv)] = pv;
    ++g_cApart;
    return true;
}

}  // namespace

void* AllocateDataApart(std::size_t cb) noexcept {
    void* pvData = AllocateZeroedBlock(AUTOMATION_BLOCK_ARRAY_DATA, cb);
    if (pvData != nullptr && !Record(pvData)) {
        FreeBlock(AUTOMATION_BLOCK_ARRAY_DATA, pvData);
        return nullptr;
    }
    return pvData;
}

bool IsDataApart(const void* pvData) noexcept {
    const std::lock_guard lock(g_apartLock);
    return g_rgpvSlots[FindSlot(g_rgpvSlots, g_cSlots, pvData)] != nullptr;
}

void ForgetDataApart(const void* pvData) noexcept {
    const std::lock_guard lock(g_apartLock);
    const std::size_t mask = g_cSlots - 1;
    std::size_t i = FindSlot(g_rgpvSlots, g_cSlots, pvData);
    if (g_rgpvSlots[i] == nullptr) {
        return;
    }
    // The addresses after it in its run move up into the gap, each that
    // would still be found there: one whose home slot is not between.
    for (std::size_t j = (i + 1) & mask; g_rgpvSlots[j] != nullptr; j = (j + 1) & mask) {
        if (((j - HomeSlot(g_rgpvSlots[j], g_cSlots)) & mask) >= ((j - i) & mask)) {
            g_rgpvSlots[i] = g_rgpvSlots[j];
            i = j;
        }
    }
    g_rgpvSlots[i] = nullptr;
    if (--g_cApart == 0 && g_rgpvSlots != g_rgpvFirstSlots.data()) {
        ReleaseTable();
    }
}

SAFEARRAY* AllocateArrayBlock(UINT cDims, bool fInlineData, std::size_t cbData) noexcept {
    std::size_t cbBlock = sizeof(ArrayPrefix) + DescriptorBytes(cDims);
    if (fInlineData && __builtin_add_overflow(InlineDataOffset(cDims), cbData, &cbBlock)) {
        return nullptr;
    }
    void* pvBlock = AllocateZeroedBlock(AUTOMATION_BLOCK_ARRAY, cbBlock);
    if (pvBlock == nullptr) {
        return nullptr;
    }
    auto* pPrefix = static_cast<ArrayPrefix*>(pvBlock);
    pPrefix->cDimsMade = static_cast<USHORT>(cDims);
    pPrefix->fInlineData = fInlineData;
    auto* psa = reinterpret_cast<SAFEARRAY*>(static_cast<std::byte*>(pvBlock) + sizeof(ArrayPrefix));
    psa->cDims = static_cast<USHORT>(cDims);
    if (fInlineData) {
        psa->pvData = static_cast<std::byte*>(pvBlock) + InlineDataOffset(cDims);
    }
    return psa;
}

void DescribeElementType(SAFEARRAY& sa, VARTYPE vt) noexcept {
    PrefixOf(sa).vt = vt;
    sa.fFeatures = FeaturesOfElementType(vt);
    sa.cbElements = static_cast<ULONG>(ElementTypeSize(vt));
}

}  // namespace automation::detail
