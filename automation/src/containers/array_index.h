// SPDX-License-Identifier: MIT
// An array's shape: the element count its bounds give, checked for
// overflow, and the walk from an index vector to an element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "automation/automation.h"
#include "containers/element_kind.h"

namespace automation::detail {

// Every index of the dimension, including the last, must be a LONG.
inline bool HasRepresentableIndices(const SAFEARRAYBOUND& bound) noexcept {
    return bound.cElements == 0 ||
           std::int64_t{bound.lLbound} + bound.cElements - 1 <= std::numeric_limits<LONG>::max();
}

inline bool HasRepresentableIndices(UINT cDims, const SAFEARRAYBOUND* rgsabound) noexcept {
    for (UINT d = 0; d < cDims; ++d) {
        if (!HasRepresentableIndices(rgsabound[d])) {
            return false;
        }
    }
    return true;
}

// The number of elements, or nothing if it overflows. A dimension with no
// elements makes the array empty whatever the others hold, so it is looked
// for before anything is multiplied.
inline std::optional<std::size_t> CountElements(UINT cDims, const SAFEARRAYBOUND* rgsabound) noexcept {
    for (UINT d = 0; d < cDims; ++d) {
        if (rgsabound[d].cElements == 0) {
            return 0;
        }
    }
    std::size_t cElements = 1;
    for (UINT d = 0; d < cDims; ++d) {
        if (__builtin_mul_overflow(cElements, std::size_t{rgsabound[d].cElements}, &cElements)) {
            return std::nullopt;
        }
    }
    return cElements;
}

inline std::optional<std::size_t> MultiplyChecked(std::size_t a, std::size_t b) noexcept {
    std::size_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) {
        return std::nullopt;
    }
    return product;
}

// The element count of an array whose data exists: its bounds were checked
// when the data was allocated.
inline std::size_t ElementCountOf(const SAFEARRAY& sa) noexcept {
    return CountElements(sa.cDims, sa.rgsabound).value_or(0);
}
// The element at the index vector (dimension 1 first, varying fastest), or
// null if an index is outside its dimension.
//
// cDims is the array's own count; given as a constant, the walk unrolls.
// cb, if not 0, is the array's element size, which then folds into the
// address.
template <std::size_t cb = 0>
[[gnu::always_inline]] inline std::byte* WalkDimensions(const SAFEARRAY& sa, UINT cDims,
                                                        const LONG* rgIndices) noexcept {
    // Bounds are stored last dimension first, the slowest to vary first:
    // walking them up and the indices down folds each dimension into the
    // offset with one multiplication.
    std::size_t offset = 0;
    for (UINT i = 0; i < cDims; ++i) {
        const SAFEARRAYBOUND& bound = sa.rgsabound[i];
        // The index less the lower bound, modulo 2^32: below the bound it
        // wraps above any count, so one comparison checks both ends, exactly
        // where every index of the dimension is a LONG (as every array with
        // data the layer made has it) and never past the data otherwise.
        const std::uint32_t relative =
            static_cast<std::uint32_t>(rgIndices[cDims - 1 - i]) - static_cast<std::uint32_t>(bound.lLbound);
        if (relative >= bound.cElements) {
            return nullptr;
        }
        offset = offset * bound.cElements + static_cast<std::size_t>(relative);
    }
    const std::size_t cbElements = cb != 0 ? cb : sa.cbElements;
    return static_cast<std::byte*>(sa.pvData) + offset * cbElements;
}

[[gnu::always_inline]] inline std::byte* FindElement(const SAFEARRAY& sa, const LONG* rgIndices) noexcept {
    // Vectors and two dimensions, the rows and columns, are nearly every
    // array the element calls see: their walks unroll.
    if (sa.cDims == 1) {
        return WalkDimensions(sa, 1, rgIndices);
    }
    if (sa.cDims == 2) {
        return WalkDimensions(sa, 2, rgIndices);
    }
    return WalkDimensions(sa, sa.cDims, rgIndices);
}

// How many elements follow the one at a valid index vector in dimension 1:
// those next to it in memory. Taken modulo 2^32, as the walk takes it, the
// index less the lower bound is below the count, so the difference is exact
// for bounds past the highest LONG too.
inline std::uint32_t ElementsAfterInFirstDimension(const SAFEARRAY& sa, const LONG* rgIndices) noexcept {
    const SAFEARRAYBOUND& bound = sa.rgsabound[sa.cDims - 1];
    const std::uint32_t relative = static_cast<std::uint32_t>(rgIndices[0]) - static_cast<std::uint32_t>(bound.lLbound);
    return bound.cElements - 1 - relative;
}

// Dimension nDim (1: the first given at creation, stored last), or null.
inline const SAFEARRAYBOUND* FindBound(const SAFEARRAY* psa, UINT nDim) noexcept {
    if (nDim < 1 || nDim > psa->cDims) {
        return nullptr;
    }
    return &psa->rgsabound[psa->cDims - nDim];
}

// Whether the descriptor can have data: a known kind of element of the
// right size, and bounds whose indices are all LONGs.
inline bool CanHaveData(const SAFEARRAY& sa) noexcept {
    if (sa.cDims == 0 || sa.cbElements == 0 || KindOf(sa) == ElementKind::kObject) {
        return false;
    }
    return HasRepresentableIndices(sa.cDims, sa.rgsabound);
}

inline std::optional<std::size_t> DataBytesOf(const SAFEARRAY& sa) noexcept {
    const std::optional<std::size_t> cElements = CountElements(sa.cDims, sa.rgsabound);
    return cElements ? MultiplyChecked(*cElements, sa.cbElements) : std::nullopt;
}

// Whether the two arrays' data have the same shape and kind of element.
inline bool HaveSameShape(const SAFEARRAY& a, const SAFEARRAY& b) noexcept {
    if (a.cDims != b.cDims || a.cbElements != b.cbElements || KindOf(a) != KindOf(b)) {
        return false;
    }
    for (UINT d = 0; d < a.cDims; ++d) {
        if (a.rgsabound[d].cElements != b.rgsabound[d].cElements) {
            return false;
        }
    }
    return true;
}

}  // namespace automation::detail
