// SPDX-License-Identifier: MIT
// What the layer knows of each value type: its size in a variant or an
// array element, the feature flags of an array of it, and which variant
// tags it can copy and clear.
#pragma once

#include <cstddef>
#include <cstdint>

#include "automation/automation.h"

namespace automation::detail {

// The size of a value of type vt (VT_BSTR: the pointer; VT_DECIMAL: 16), or
// 0 when vt is not a value type the layer holds.
constexpr std::size_t ValueTypeSize(VARTYPE vt) noexcept {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_ERROR:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
            return 8;
        case VT_DECIMAL:
            return sizeof(DECIMAL);
        case VT_BSTR:
            return sizeof(BSTR);
        default:
            return 0;
    }
}

// The size of an array element of type vt (the value types and
// VT_VARIANT), or 0 when arrays of vt are refused.
constexpr std::size_t ElementTypeSize(VARTYPE vt) noexcept {
    return vt == VT_VARIANT ? sizeof(VARIANT) : ValueTypeSize(vt);
}

// The feature flags an array of element type vt is created with.
constexpr USHORT FeaturesOfElementType(VARTYPE vt) noexcept {
    switch (vt) {
        case VT_BSTR:
            return FADF_HAVEVARTYPE | FADF_BSTR;
        case VT_VARIANT:
            return FADF_HAVEVARTYPE | FADF_VARIANT;
        default:
            return FADF_HAVEVARTYPE;
    }
}

namespace element_types {

// Every base type the layer knows is below this, so each set of them fits
// one word with a bit per type and a tag is checked without a branch per type.
inline constexpr VARTYPE kBaseTypeLimit = 64;

template <typename IsMember>
constexpr std::uint64_t BaseTypesWhere(IsMember isMember) noexcept {
    std::uint64_t set = 0;
    for (VARTYPE vt = 0; vt < kBaseTypeLimit; ++vt) {
        set |= isMember(vt) ? std::uint64_t{1} << vt : 0;
    }
    return set;
}

constexpr bool NoneFrom(VARTYPE vtFirst) noexcept {
    for (unsigned vt = vtFirst; vt <= VT_TYPEMASK; ++vt) {
        if (ElementTypeSize(static_cast<VARTYPE>(vt)) != 0) {
            return false;
        }
    }
    return true;
}
static_assert(NoneFrom(kBaseTypeLimit), "a known base type does not fit the sets");

// The tags known alone: VT_EMPTY, VT_NULL and the value types.
inline constexpr std::uint64_t kPlain =
    BaseTypesWhere([](VARTYPE vt) { return vt == VT_EMPTY || vt == VT_NULL || ValueTypeSize(vt) != 0; });

// The tags of variants that own nothing: VT_EMPTY, VT_NULL and the value
// types but strings, alone.
inline constexpr std::uint64_t kOwningNothing = kPlain & ~(std::uint64_t{1} << VT_BSTR);

// The base types known under VT_ARRAY or VT_BYREF: the element types.
inline constexpr std::uint64_t kModified = BaseTypesWhere([](VARTYPE vt) { return ElementTypeSize(vt) != 0; });

}  // namespace element_types

// The tags the layer can copy and clear (see VARIANT in automation.h): a known
// base type, alone or under VT_ARRAY, VT_BYREF or both, and no other bits.
constexpr bool IsKnownVariantType(VARTYPE vt) noexcept {
    constexpr unsigned kModifiers = VT_ARRAY | VT_BYREF;
    const unsigned vtBase = vt & ~kModifiers;
    if (vtBase >= element_types::kBaseTypeLimit) {
        return false;  // a base type beyond the sets, or bits outside the tag's
    }
    const std::uint64_t known = (vt & kModifiers) == 0 ? element_types::kPlain : element_types::kModified;
    return ((known >> vtBase) & 1U) != 0;
}

// Whether a variant of tag vt owns nothing: its bytes are its copy, and
// nothing is released with it.
constexpr bool OwnsNothing(VARTYPE vt) noexcept {
    return vt < element_types::kBaseTypeLimit && ((element_types::kOwningNothing >> vt) & 1U) != 0;
}

}  // namespace automation::detail
