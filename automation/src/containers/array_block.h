// SPDX-License-Identifier: MIT
// The block an array the layer makes is: the layer's own prefix, the
// descriptor with its bounds, then, for arrays made whole (SafeArrayCreate,
// SafeArrayCopy), the data. Data allocated later (SafeArrayAllocData, a
// resize) is a block of its own.
//
// Only a descriptor the layer made has the prefix. One the caller built (on
// the stack, in static storage, inside a structure) has none, and the bytes
// before it are not to be read: the prefix is read only where
// FADF_HAVEVARTYPE says the layer made the descriptor, and by the calls
// that free a descriptor, which must be the layer's. Where the prefix cannot
// be read, the layer's record of the data it allocated apart says what is
// its to free: a caller may clear FADF_HAVEVARTYPE on an array the layer
// made whole.
#pragma once

#include <cstddef>
#include <limits>

#include "automation/automation.h"

namespace automation::detail {

// What the descriptor has no field for, written when the block is made:
// the element type given at creation, and whether the block holds the data
// too, for the number of dimensions it was made with. What to free is
// decided from this record, never from the descriptor's fields, which the
// caller may have changed. psaNext chains the arrays nested in variants
// that a walk has still to visit (see ownership.cpp).
struct alignas(16) ArrayPrefix {
    SAFEARRAY* psaNext;
    VARTYPE vt;
    USHORT cDimsMade;
    bool fInlineData;
};
static_assert(sizeof(ArrayPrefix) == 16, "the prefix is as small as the descriptor's alignment allows");

// Who made the descriptor, as far as the call knows: a call that frees the
// descriptor knows it is the layer's.
enum class Origin { kUnknown, kLayer };

inline constexpr UINT kMaxDims = std::numeric_limits<USHORT>::max();
inline constexpr std::size_t kDataAlignment = 16;
inline constexpr USHORT kDataNotOwned = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;

constexpr std::size_t RoundUp(std::size_t cb, std::size_t alignment) noexcept {
    return (cb + alignment - 1) / alignment * alignment;
}

constexpr std::size_t DescriptorBytes(UINT cDims) noexcept {
    return offsetof(SAFEARRAY, rgsabound) + std::size_t{cDims} * sizeof(SAFEARRAYBOUND);
}

constexpr std::size_t InlineDataOffset(UINT cDims) noexcept {
    return RoundUp(sizeof(ArrayPrefix) + DescriptorBytes(cDims), kDataAlignment);
}

inline ArrayPrefix& PrefixOf(const SAFEARRAY& sa) noexcept {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): the prefix is the layer's own bookkeeping
    return *reinterpret_cast<ArrayPrefix*>(reinterpret_cast<std::byte*>(const_cast<SAFEARRAY*>(&sa)) -
                                           sizeof(ArrayPrefix));
}

inline bool HasPrefix(const SAFEARRAY& sa, Origin origin) noexcept {
    return origin == Origin::kLayer || (sa.fFeatures & FADF_HAVEVARTYPE) != 0;
}

// Whether pvData is the data inside the array's own block, for an array
// whose prefix may be read. Only blocks that say FADF_HAVEVARTYPE at birth
// hold their data (see SafeArrayCopy).
inline bool HoldsInlineData(const SAFEARRAY& sa) noexcept {
    const ArrayPrefix& prefix = PrefixOf(sa);
    return prefix.fInlineData &&
           sa.pvData == reinterpret_cast<const std::byte*>(&prefix) + InlineDataOffset(prefix.cDimsMade);
}

// A zeroed block of cb bytes for an array's data, apart from its
// descriptor, recorded as the layer's until FreeData lets go of it. Null
// when memory runs out, for the block or its record.
void* AllocateDataApart(std::size_t cb) noexcept;

// Whether pvData is data apart the layer allocated and still records.
bool IsDataApart(const void* pvData) noexcept;

// Takes pvData off the record, as FreeData frees it or leaves it to a pin.
// Data not recorded is ignored.
void ForgetDataApart(const void* pvData) noexcept;

// Where an array's data lies, for the calls that release or replace it.
enum class DataPlace {
    kNone,        // no data
    kCallers,     // FADF_AUTO, FADF_STATIC or FADF_EMBEDDED: never freed
    kInBlock,     // inside the descriptor's block: it goes with the block
    kApart,       // a block of its own, freed with the data
    kUnrecorded,  // no block the layer can say it allocated: never freed
};

// Where sa's data lies, from the layer's own record: the prefix where it
// may be read, else the record of data apart. Without the prefix, the data
// of an array made whole whose FADF_HAVEVARTYPE the caller cleared is not
// recorded, so it is never taken for a block apart. Every call that
// releases or replaces data decides from this alone.
inline DataPlace PlaceOfData(const SAFEARRAY& sa, Origin origin) noexcept {
    if (sa.pvData == nullptr) {
        return DataPlace::kNone;
    }
    if ((sa.fFeatures & kDataNotOwned) != 0) {
        return DataPlace::kCallers;
    }
    if (HasPrefix(sa, origin)) {
        return HoldsInlineData(sa) ? DataPlace::kInBlock : DataPlace::kApart;
    }
    return IsDataApart(sa.pvData) ? DataPlace::kApart : DataPlace::kUnrecorded;
}

inline bool IsLocked(const SAFEARRAY& sa) noexcept { return sa.cLocks != 0; }

// A zeroed block with a descriptor of cDims dimensions, and cbData bytes of
// data after it when fInlineData is set. Null when memory runs out.
SAFEARRAY* AllocateArrayBlock(UINT cDims, bool fInlineData, std::size_t cbData) noexcept;

// Records vt as the element type of a descriptor the layer made, with the
// features and element size that go with it.
void DescribeElementType(SAFEARRAY& sa, VARTYPE vt) noexcept;

}  // namespace automation::detail
