#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "automation/oleauto.h"
#include "layer_heap.h"
#include "variant_copy.h"

// One block holds the descriptor, then the bounds (dimension 1 first), then
// the cells. Cells are laid out with the last index varying fastest, so the
// two columns of a row are neighbours.
struct SAFEARRAY {
    VARTYPE vt;
    UINT cDims;
    std::size_t cCells;
    SAFEARRAYBOUND* rgsabound;
    VARIANT* pvData;
};

namespace {

using automation::detail::BlockKind;

// The descriptor's dimension count is 16 bits wide on the platform; the
// same limit keeps a wild count from asking for gigabytes of bounds.
constexpr UINT kMaxDims = std::numeric_limits<USHORT>::max();

constexpr std::size_t RoundUp(std::size_t cb, std::size_t alignment) noexcept {
    return (cb + alignment - 1) / alignment * alignment;
}

constexpr std::size_t kBoundsOffset = RoundUp(sizeof(SAFEARRAY), alignof(SAFEARRAYBOUND));

// Every index of the dimension, including the last, must be a LONG. A
// dimension with no elements has no index, whatever its lower bound.
bool HasRepresentableIndices(const SAFEARRAYBOUND& bound) noexcept {
    return bound.cElements == 0 ||
           std::int64_t{bound.lLbound} + bound.cElements - 1 <= std::numeric_limits<LONG>::max();
}

struct ArrayLayout {
    std::size_t cCells;
    std::size_t cellsOffset;
    std::size_t cbTotal;
};

// The number of cells, or nothing if it overflows. A dimension with no
// elements makes the array empty whatever the others hold, so it is looked
// for before anything is multiplied.
std::optional<std::size_t> CountCells(UINT cDims, const SAFEARRAYBOUND* rgsabound) noexcept {
    for (UINT d = 0; d < cDims; ++d) {
        if (rgsabound[d].cElements == 0) {
            return 0;
        }
    }
    std::size_t cCells = 1;
    for (UINT d = 0; d < cDims; ++d) {
        if (__builtin_mul_overflow(cCells, std::size_t{rgsabound[d].cElements}, &cCells)) {
            return std::nullopt;
        }
    }
    return cCells;
}

// The block size for these bounds, or nothing if any size overflows.
std::optional<ArrayLayout> PlanLayout(UINT cDims, const SAFEARRAYBOUND* rgsabound) noexcept {
    const std::optional<std::size_t> cCellsCounted = CountCells(cDims, rgsabound);
    if (!cCellsCounted) {
        return std::nullopt;
    }
    const std::size_t cCells = *cCellsCounted;
    const std::size_t cellsOffset = RoundUp(kBoundsOffset + cDims * sizeof(SAFEARRAYBOUND), alignof(VARIANT));
    std::size_t cbCells = 0;
    std::size_t cbTotal = 0;
    if (__builtin_mul_overflow(cCells, sizeof(VARIANT), &cbCells) ||
        __builtin_add_overflow(cellsOffset, cbCells, &cbTotal)) {
        return std::nullopt;
    }
    return ArrayLayout{cCells, cellsOffset, cbTotal};
}

// The cell at the index vector, or null if an index is outside its dimension.
VARIANT* FindCell(const SAFEARRAY& sa, const LONG* rgIndices) noexcept {
    std::size_t offset = 0;
    for (UINT d = 0; d < sa.cDims; ++d) {
        const SAFEARRAYBOUND& bound = sa.rgsabound[d];
        const std::int64_t relative = std::int64_t{rgIndices[d]} - bound.lLbound;
        if (relative < 0 || relative >= std::int64_t{bound.cElements}) {
            return nullptr;
        }
        offset = offset * bound.cElements + static_cast<std::size_t>(relative);
    }
    return sa.pvData + offset;
}

const SAFEARRAYBOUND* FindBound(SAFEARRAY* psa, UINT nDim) noexcept {
    if (nDim < 1 || nDim > psa->cDims) {
        return nullptr;
    }
    return &psa->rgsabound[nDim - 1];
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound) noexcept {
    if (vt != VT_VARIANT || cDims == 0 || cDims > kMaxDims || rgsabound == nullptr) {
        return nullptr;
    }
    for (UINT d = 0; d < cDims; ++d) {
        if (!HasRepresentableIndices(rgsabound[d])) {
            return nullptr;
        }
    }
    const std::optional<ArrayLayout> layout = PlanLayout(cDims, rgsabound);
    if (!layout) {
        return nullptr;
    }
    // All-zero bytes are a VT_EMPTY variant, so a zeroed block has every cell empty.
    void* pvBlock = automation::detail::AllocateZeroedBlock(BlockKind::kArray, layout->cbTotal);
    if (pvBlock == nullptr) {
        return nullptr;
    }
    auto* pbBlock = static_cast<std::byte*>(pvBlock);
    auto* rgBounds = reinterpret_cast<SAFEARRAYBOUND*>(pbBlock + kBoundsOffset);
    std::memcpy(rgBounds, rgsabound, cDims * sizeof(SAFEARRAYBOUND));
    auto* pvData = reinterpret_cast<VARIANT*>(pbBlock + layout->cellsOffset);
    return new (pvBlock) SAFEARRAY{vt, cDims, layout->cCells, rgBounds, pvData};
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, const void* pv) noexcept {
    if (psa == nullptr || rgIndices == nullptr || pv == nullptr) {
        return E_INVALIDARG;
    }
    VARIANT* pCell = FindCell(*psa, rgIndices);
    if (pCell == nullptr) {
        return DISP_E_BADINDEX;
    }
    // Copy before releasing, so storing a cell into itself is safe and a
    // failed copy leaves the cell as it was.
    VARIANT copy{};
    const HRESULT hr = automation::detail::CopyVariant(&copy, *static_cast<const VARIANT*>(pv));
    if (FAILED(hr)) {
        return hr;
    }
    automation::detail::ReleaseVariant(*pCell);
    *pCell = copy;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv) noexcept {
    if (psa == nullptr || rgIndices == nullptr || pv == nullptr) {
        return E_INVALIDARG;
    }
    const VARIANT* pCell = FindCell(*psa, rgIndices);
    if (pCell == nullptr) {
        return DISP_E_BADINDEX;
    }
    return automation::detail::CopyVariant(static_cast<VARIANT*>(pv), *pCell);
}

UINT SafeArrayGetDim(SAFEARRAY* psa) noexcept { return psa == nullptr ? 0 : psa->cDims; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) noexcept {
    if (psa == nullptr || plLbound == nullptr) {
        return E_INVALIDARG;
    }
    const SAFEARRAYBOUND* pBound = FindBound(psa, nDim);
    if (pBound == nullptr) {
        return DISP_E_BADINDEX;
    }
    *plLbound = pBound->lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) noexcept {
    if (psa == nullptr || plUbound == nullptr) {
        return E_INVALIDARG;
    }
    const SAFEARRAYBOUND* pBound = FindBound(psa, nDim);
    if (pBound == nullptr) {
        return DISP_E_BADINDEX;
    }
    // One below the lower bound for a dimension with no elements, which the
    // lowest LONG has not.
    const std::int64_t upper = std::int64_t{pBound->lLbound} + pBound->cElements - 1;
    if (upper < std::numeric_limits<LONG>::min()) {
        return DISP_E_OVERFLOW;
    }
    *plUbound = static_cast<LONG>(upper);
    return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) noexcept {
    if (psa == nullptr) {
        return S_OK;
    }
    for (std::size_t i = 0; i < psa->cCells; ++i) {
        const VARIANT& cell = psa->pvData[i];
        if (cell.vt == VT_BSTR) {
            SysFreeString(cell.bstrVal);
        }
    }
    psa->~SAFEARRAY();
    automation::detail::FreeBlock(BlockKind::kArray, psa);
    return S_OK;
}
