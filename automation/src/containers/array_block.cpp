// SPDX-License-Identifier: MIT
#include "containers/array_block.h"

#include <cstddef>

#include "containers/element_types.h"
#include "containers/pins.h"
#include "heap/layer_heap.h"

namespace automation::detail {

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

void FreeArrayBlock(SAFEARRAY* psa) noexcept {
    if (!HoldWhilePinned(psa)) {
        FreeBlock(AUTOMATION_BLOCK_ARRAY, &PrefixOf(*psa));
    }
}

void DescribeElementType(SAFEARRAY& sa, VARTYPE vt) noexcept {
    PrefixOf(sa).vt = vt;
    sa.fFeatures = FeaturesOfElementType(vt);
    sa.cbElements = static_cast<ULONG>(ElementTypeSize(vt));
}

}  // namespace automation::detail
