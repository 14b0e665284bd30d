// SPDX-License-Identifier: MIT
// An array's shape: the element count its bounds give, checked for
// overflow, and FindElement, the one lookup of an element by its index
// vector, which every element call uses.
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

// The walk from an index vector (dimension 1 first, varying fastest) to the
// element, over cDims dimensions; null if an index is outside its
// dimension. cb, if not 0, is the array's element size.
template <std::size_t cb = 0>
inline std::byte* WalkDimensions(const SAFEARRAY& sa, UINT cDims, const LONG* rgIndices) noexcept {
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

// What FindElement returns of an element by default: its address.
struct ElementAddress {
    std::byte* operator()(std::byte* pbElement, std::size_t /*cbElement*/) const noexcept { return pbElement; }
};

// Every array FindElement does not walk inline.
// Out of line, so that rare shapes and sizes cost the inline walks nothing.
template <typename Use>
[[gnu::noinline]] auto FindElementSlowly(const SAFEARRAY& sa, const LONG* rgIndices, Use use) noexcept {
    return use(WalkDimensions(sa, sa.cDims, rgIndices), sa.cbElements);
}

// What FindElement<cb> does with arrays whose elements are not cb bytes.
enum class OtherSizes {
    kNone,       // there are none: the caller knows the size
    kOutOfLine,  // walks them out of line
    kInline,     // walks their vectors and rows and columns inline too
};

// Finds the element at the index vector of an array with data and returns
// what use makes of its address (null if an index is outside its
// dimension) and of the element size. Vectors and rows and columns, nearly
// every array the element calls see, are walked inline with the count of
// dimensions a constant and cb, if not 0, the size; every other shape out
// of line. Unless others is kNone, the size is checked too, in one
// expression with the count, so that the two make one test.
template <std::size_t cb = 0, OtherSizes others = OtherSizes::kNone, typename Use = ElementAddress>
inline auto FindElement(const SAFEARRAY& sa, const LONG* rgIndices, Use use = {}) noexcept {
    static_assert(cb != 0 || others == OtherSizes::kNone, "a size to check");
    constexpr bool fCheckSize = others != OtherSizes::kNone;
    // Likely: vectors are most arrays, and their walk is laid out first.
    if ((!fCheckSize || sa.cbElements == cb) && sa.cDims == 1) [[likely]] {
        return use(WalkDimensions<cb>(sa, 1, rgIndices), cb != 0 ? cb : sa.cbElements);
    }
    if ((!fCheckSize || sa.cbElements == cb) && sa.cDims == 2) {
        return use(WalkDimensions<cb>(sa, 2, rgIndices), cb != 0 ? cb : sa.cbElements);
    }
    if constexpr (others == OtherSizes::kInline) {
        return FindElement(sa, rgIndices, use);
    } else {
        return FindElementSlowly(sa, rgIndices, use);
    }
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
