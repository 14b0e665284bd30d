// SPDX-License-Identifier: MIT
// The plain model the safe-array fuzzer holds every array against: element
// types, features, bounds, locks and cells, arrays held in variant cells
// included, and what a deep copy, a lock or a count of what is alive makes
// of them. It knows nothing of the layer's calls; the driver's operations
// (safearray_operations.h) make them and check each against the model.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "automation/automation.h"
#include "containers/element_types.h"
#include "fuzz_input.h"

namespace fuzzing::model {

// Arrays that could be allocated but are larger than this are not tried:
// creating, copying and walking them would slow every run down.
inline constexpr long double kLargestArrayTried = 1024.0L * 1024;  // bytes of data
// What one slot may hold, arrays in its variants included, so that copies
// stored into copies cannot grow without bound.
inline constexpr std::size_t kMostTreeBytes = std::size_t{2} << 20;
inline constexpr std::size_t kMostTreeArrays = 32;
inline constexpr std::size_t kMostElementBytes = 16;
inline constexpr USHORT kDataNotOwned = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;

// ---------------------------------------------------------------------------
// Element types
// ---------------------------------------------------------------------------

struct ElementType {
    VARTYPE vt;
    ULONG cb;  // 0: refused
};

// The element types, from the layer's own table: every base type it holds
// in an array, in the order of their tags.
inline constexpr std::size_t kElementTypeCount = [] {
    std::size_t count = 0;
    for (VARTYPE vt = 0; vt < automation::detail::element_types::kBaseTypeLimit; ++vt) {
        count += automation::detail::ElementTypeSize(vt) != 0 ? 1 : 0;
    }
    return count;
}();

inline constexpr std::array<ElementType, kElementTypeCount> kElementTypes = [] {
    std::array<ElementType, kElementTypeCount> types{};
    std::size_t i = 0;
    for (VARTYPE vt = 0; vt < automation::detail::element_types::kBaseTypeLimit; ++vt) {
        if (const std::size_t cb = automation::detail::ElementTypeSize(vt); cb != 0) {
            types[i++] = {vt, static_cast<ULONG>(cb)};
        }
    }
    return types;
}();

inline constexpr std::array<VARTYPE, 8> kRefusedElementTypes{VT_EMPTY,
                                                             VT_NULL,
                                                             VT_DISPATCH,
                                                             VT_UNKNOWN,
                                                             VT_RECORD,
                                                             static_cast<VARTYPE>(VT_ARRAY | VT_I4),
                                                             static_cast<VARTYPE>(VT_BYREF | VT_I4),
                                                             0x0FFF};

// Tags no variant may hold, for the layer to refuse.
inline constexpr std::array<VARTYPE, 7> kRefusedVariantTags{VT_VARIANT,
                                                            VT_UNKNOWN,
                                                            VT_DISPATCH,
                                                            VT_RECORD,
                                                            0x0FFF,
                                                            static_cast<VARTYPE>(VT_ARRAY | VT_EMPTY),
                                                            static_cast<VARTYPE>(VT_BYREF | VT_NULL)};

inline ElementType TypeOf(VARTYPE vt) { return {vt, static_cast<ULONG>(automation::detail::ElementTypeSize(vt))}; }

// Mostly variants and strings, whose elements own what they hold; some plain
// types of every size; now and then one the layer refuses.
inline ElementType PickElementType(FuzzInput& in) {
    constexpr std::array<VARTYPE, 5> kFavoured{VT_UI1, VT_I2, VT_I4, VT_R8, VT_DECIMAL};
    const std::uint8_t choice = in.Byte() % 32;
    if (choice < 8) {
        return TypeOf(VT_VARIANT);
    }
    if (choice < 12) {
        return TypeOf(VT_BSTR);
    }
    if (choice < 22) {
        return TypeOf(kFavoured[(choice - 12) / 2]);
    }
    if (choice < 30) {
        return kElementTypes[in.Byte() % kElementTypes.size()];
    }
    return {kRefusedElementTypes[in.Byte() % kRefusedElementTypes.size()], 0};
}

inline USHORT FeaturesOf(VARTYPE vt) {
    if (vt == VT_BSTR) {
        return FADF_HAVEVARTYPE | FADF_BSTR;
    }
    return vt == VT_VARIANT ? FADF_HAVEVARTYPE | FADF_VARIANT : FADF_HAVEVARTYPE;
}

// ---------------------------------------------------------------------------
// The model
// ---------------------------------------------------------------------------

struct ModelArray;

// One element. In an array of variants vt is the variant's tag.
struct ModelCell {
    VARTYPE vt = VT_EMPTY;
    std::array<std::uint8_t, kMostElementBytes> bytes{};  // a plain element, or a variant's VT_I4 or VT_R8
    std::optional<std::u16string> text;                   // a string; nothing: a null one
    std::vector<ModelArray> array;                        // VT_ARRAY: the array owned; none: a null parray
};

enum class Kind { kPlain, kString, kVariant };

struct ModelArray {
    VARTYPE vtCreated = VT_EMPTY;  // the element type given at creation, kept with FADF_HAVEVARTYPE
    USHORT features = 0;
    ULONG cbElements = 0;
    ULONG cLocks = 0;
    bool fHasData = false;
    std::vector<SAFEARRAYBOUND> bounds;      // dimension 1 first
    std::map<std::size_t, ModelCell> cells;  // by element offset in the data; absent: zero
};

inline Kind KindOf(const ModelArray& m) {
    if ((m.features & FADF_BSTR) != 0) {
        return Kind::kString;
    }
    return (m.features & FADF_VARIANT) != 0 ? Kind::kVariant : Kind::kPlain;
}

// What SafeArrayGetVartype gives; nothing: E_INVALIDARG.
inline std::optional<VARTYPE> VartypeOf(const ModelArray& m) {
    if ((m.features & FADF_HAVEVARTYPE) != 0) {
        return m.vtCreated;
    }
    switch (KindOf(m)) {
        case Kind::kString:
            return VT_BSTR;
        case Kind::kVariant:
            return VT_VARIANT;
        case Kind::kPlain:
            break;
    }
    return std::nullopt;
}

inline std::int64_t LastIndex(const SAFEARRAYBOUND& bound) { return std::int64_t{bound.lLbound} + bound.cElements - 1; }

inline bool IsLong(std::int64_t value) { return value >= INT_MIN && value <= INT_MAX; }

// Whether every index of the dimension is a LONG; one with no elements has none.
inline bool IsRepresentable(const SAFEARRAYBOUND& bound) { return bound.cElements == 0 || IsLong(LastIndex(bound)); }

inline bool AllRepresentable(const std::vector<SAFEARRAYBOUND>& bounds) {
    return std::all_of(bounds.begin(), bounds.end(), [](const SAFEARRAYBOUND& b) { return IsRepresentable(b); });
}

// The element count of bounds whose data has been allocated, which is known to be small.
inline std::size_t CountOf(const std::vector<SAFEARRAYBOUND>& bounds) {
    std::size_t count = 1;
    for (const SAFEARRAYBOUND& bound : bounds) {
        if (bound.cElements == 0) {
            return 0;
        }
    }
    for (const SAFEARRAYBOUND& bound : bounds) {
        count *= bound.cElements;
    }
    return count;
}

inline std::size_t CountOf(const ModelArray& m) { return m.fHasData ? CountOf(m.bounds) : 0; }

enum class Size { kTried, kNotTried, kCannotBeAllocated };

// Data above the heap's ceiling cannot be allocated, whether or not its size
// even fits in a size_t.
inline Size SizeOf(const std::vector<SAFEARRAYBOUND>& bounds, ULONG cbElement) {
    long double cbData = cbElement;
    for (const SAFEARRAYBOUND& bound : bounds) {
        cbData *= bound.cElements;
    }
    if (cbData > static_cast<long double>(fuzzing::kAllocationCeiling)) {
        return Size::kCannotBeAllocated;
    }
    return cbData > kLargestArrayTried ? Size::kNotTried : Size::kTried;
}

struct Weight {
    std::size_t bytes = 0;
    std::size_t arrays = 0;
};

inline Weight operator+(Weight a, Weight b) { return {a.bytes + b.bytes, a.arrays + b.arrays}; }

inline bool IsWithinLimits(Weight weight) { return weight.bytes <= kMostTreeBytes && weight.arrays <= kMostTreeArrays; }

// The array's data and that of every array held in its variants.
inline Weight WeightOf(const ModelArray& m) {
    Weight weight{CountOf(m) * m.cbElements, 1};
    for (const auto& [offset, cell] : m.cells) {
        for (const ModelArray& nested : cell.array) {
            weight = weight + WeightOf(nested);
        }
    }
    return weight;
}

inline bool IsLockedWithin(const ModelArray& m);

inline bool HoldsLockedArray(const ModelCell& cell) {
    return !cell.array.empty() && IsLockedWithin(cell.array.front());
}

inline bool HoldsLockedArray(const ModelArray& m) {
    return std::any_of(m.cells.begin(), m.cells.end(),
                       [](const auto& entry) { return HoldsLockedArray(entry.second); });
}

// Locked itself, or holding a locked array in a variant.
inline bool IsLockedWithin(const ModelArray& m) { return m.cLocks != 0 || HoldsLockedArray(m); }

inline void ClearLocks(ModelCell& cell);

inline void ClearLocks(ModelArray& m) {
    m.cLocks = 0;
    for (auto& [offset, cell] : m.cells) {
        ClearLocks(cell);
    }
}

inline void ClearLocks(ModelCell& cell) {
    for (ModelArray& nested : cell.array) {
        ClearLocks(nested);
    }
}

// What a deep copy holds: the same, every array in it unlocked and owning its data.
inline ModelArray CopyOf(const ModelArray& m) {
    ModelArray copy = m;
    copy.features = static_cast<USHORT>(copy.features & ~kDataNotOwned);
    ClearLocks(copy);
    return copy;
}

inline ModelCell CopyOf(const ModelCell& cell) {
    ModelCell copy = cell;
    for (ModelArray& nested : copy.array) {
        nested = CopyOf(nested);
    }
    return copy;
}

inline bool IsZero(const ModelArray& m, const ModelCell& cell) {
    switch (KindOf(m)) {
        case Kind::kPlain:
            return std::all_of(cell.bytes.begin(), cell.bytes.end(), [](std::uint8_t b) { return b == 0; });
        case Kind::kString:
            return !cell.text.has_value();
        case Kind::kVariant:
            break;
    }
    return cell.vt == VT_EMPTY;
}

inline void Store(ModelArray& m, std::size_t offset, ModelCell cell) {
    if (IsZero(m, cell)) {
        m.cells.erase(offset);
    } else {
        m.cells[offset] = std::move(cell);
    }
}

inline const ModelCell& CellAt(const ModelArray& m, std::size_t offset) {
    static const ModelCell kZero;
    const auto it = m.cells.find(offset);
    return it == m.cells.end() ? kZero : it->second;
}

inline bool InBounds(const ModelArray& m, const std::vector<LONG>& indices) {
    for (std::size_t d = 0; d < m.bounds.size(); ++d) {
        const std::int64_t relative = std::int64_t{indices[d]} - m.bounds[d].lLbound;
        if (relative < 0 || relative >= std::int64_t{m.bounds[d].cElements}) {
            return false;
        }
    }
    return true;
}

// The offset of indices in bounds of an array with data: dimension 1 varies fastest.
inline std::size_t OffsetOf(const ModelArray& m, const std::vector<LONG>& indices) {
    std::size_t offset = 0;
    std::size_t stride = 1;
    for (std::size_t d = 0; d < m.bounds.size(); ++d) {
        offset += static_cast<std::size_t>(std::int64_t{indices[d]} - m.bounds[d].lLbound) * stride;
        stride *= m.bounds[d].cElements;
    }
    return offset;
}

inline std::vector<LONG> IndicesOf(const ModelArray& m, std::size_t offset) {
    std::vector<LONG> indices(m.bounds.size());
    for (std::size_t d = 0; d < m.bounds.size(); ++d) {
        indices[d] = static_cast<LONG>(m.bounds[d].lLbound + static_cast<std::int64_t>(offset % m.bounds[d].cElements));
        offset /= m.bounds[d].cElements;
    }
    return indices;
}

// An index vector for the array: each index near its dimension's bounds, so
// that both valid and invalid ones come up.
inline std::vector<LONG> Indices(const ModelArray& m, FuzzInput& in) {
    std::vector<LONG> indices(m.bounds.empty() ? 1 : m.bounds.size());
    for (std::size_t d = 0; d < indices.size(); ++d) {
        const std::int64_t lower = d < m.bounds.size() ? m.bounds[d].lLbound : 0;
        const std::int64_t offset = static_cast<std::int64_t>(in.Byte() % 12) - 1;
        indices[d] = static_cast<LONG>(std::clamp<std::int64_t>(lower + offset, INT_MIN, INT_MAX));
    }
    return indices;
}

// An element of an array with data and at least one element.
inline std::size_t PickOffset(const ModelArray& m, FuzzInput& in) {
    const std::size_t choice = (std::size_t{in.Byte()} << 16) | (std::size_t{in.Byte()} << 8) | in.Byte();
    return choice % CountOf(m);
}

struct ModelCounts {
    std::int64_t strings = 0;
    std::int64_t arrays = 0;
};

inline void AddCounts(const ModelArray& m, ModelCounts& counts) {
    ++counts.arrays;
    for (const auto& [offset, cell] : m.cells) {
        counts.strings += cell.text.has_value() ? 1 : 0;
        for (const ModelArray& nested : cell.array) {
            AddCounts(nested, counts);
        }
    }
}

}  // namespace fuzzing::model
