// SPDX-License-Identifier: MIT
// What the elements of an array are and how they are handled: the kind
// the features name, copies of plain elements, the element at an offset,
// strings and variants read in place, and a string's memory asked for
// ahead of a walk over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "automation/automation.h"
#include "strings/bstr_layout.h"

namespace automation::detail {

inline constexpr USHORT kObjectElements = FADF_UNKNOWN | FADF_DISPATCH | FADF_RECORD;
// The features that name elements other than plain ones.
inline constexpr USHORT kNotPlainElements = kObjectElements | FADF_BSTR | FADF_VARIANT;

enum class ElementKind { kPlain, kString, kVariant, kObject };

// What fFeatures say the elements are.
inline ElementKind NamedKindOf(const SAFEARRAY& sa) noexcept {
    // The arrays the layer makes name one kind alone; the order of the
    // tests below settles descriptors filled in by hand that name several.
    const auto bits = static_cast<USHORT>(sa.fFeatures & kNotPlainElements);
    if (bits == FADF_VARIANT) {
        return ElementKind::kVariant;
    }
    if ((bits & kObjectElements) != 0) {
        return ElementKind::kObject;
    }
    if ((bits & FADF_BSTR) != 0) {
        return ElementKind::kString;
    }
    return ElementKind::kPlain;  // FADF_VARIANT alone was the first test
}

// What the layer handles the elements as: what fFeatures say, except that
// strings and variants whose element size is not theirs (a descriptor the
// caller filled in) count as objects, neither copied nor released, where
// reading them at their own size would run past the elements the caller
// gave.
inline ElementKind KindOf(const SAFEARRAY& sa) noexcept {
    const ElementKind kind = NamedKindOf(sa);
    if ((kind == ElementKind::kString && sa.cbElements != sizeof(BSTR)) ||
        (kind == ElementKind::kVariant && sa.cbElements != sizeof(VARIANT))) {
        return ElementKind::kObject;
    }
    return kind;
}

// Copies cb bytes, which may overlap their destination: all are read
// before any is written. Past eight bytes, in words, so that no copy of
// the whole is made on the way.
template <std::size_t cb>
inline void MoveFixed(void* pvDest, const void* pvSrc) noexcept {
    if constexpr (cb <= sizeof(std::uint64_t)) {
        std::byte bytes[cb];
        std::memcpy(bytes, pvSrc, cb);
        std::memcpy(pvDest, bytes, cb);
    } else {
        static_assert(cb % sizeof(std::uint64_t) == 0, "whole words");
        std::uint64_t words[cb / sizeof(std::uint64_t)];
        for (std::size_t i = 0; i < std::size(words); ++i) {
            std::memcpy(&words[i], static_cast<const std::byte*>(pvSrc) + i * sizeof words[i], sizeof words[i]);
        }
        for (std::size_t i = 0; i < std::size(words); ++i) {
            std::memcpy(static_cast<std::byte*>(pvDest) + i * sizeof words[i], &words[i], sizeof words[i]);
        }
    }
}

// Copies a plain element of cb bytes, which may overlap its destination:
// the value types' sizes as constants, eight bytes (doubles, dates,
// currency, 64-bit integers) tested first.
inline void MovePlainElement(void* pvDest, const void* pvSrc, std::size_t cb) noexcept {
    if (cb == 8) {
        MoveFixed<8>(pvDest, pvSrc);
    } else if (cb == 4) {
        MoveFixed<4>(pvDest, pvSrc);
    } else if (cb == 2) {
        MoveFixed<2>(pvDest, pvSrc);
    } else if (cb == 1) {
        MoveFixed<1>(pvDest, pvSrc);
    } else {
        std::memmove(pvDest, pvSrc, cb);
    }
}

inline std::byte* ElementAt(const SAFEARRAY& sa, std::size_t i) noexcept {
    return static_cast<std::byte*>(sa.pvData) + i * sa.cbElements;
}

inline BSTR LoadBstr(const std::byte* pb) noexcept {
    BSTR bstr = nullptr;
    std::memcpy(&bstr, pb, sizeof bstr);
    return bstr;
}

inline void StoreBstr(std::byte* pb, BSTR bstr) noexcept { std::memcpy(pb, &bstr, sizeof bstr); }

inline VARIANT& VariantAt(std::byte* pb) noexcept { return *reinterpret_cast<VARIANT*>(pb); }
inline const VARIANT& VariantAt(const std::byte* pb) noexcept { return *reinterpret_cast<const VARIANT*>(pb); }

// Freeing or copying a string reads its length, which in a large array
// is rarely in the caches: a walk over the elements asks for it this many
// elements ahead. Smaller arrays' strings are mostly in the caches still.
inline constexpr std::size_t kPrefetchDistance = 16;
inline constexpr std::size_t kPrefetchFrom = 4096;

enum class Intent { kRead, kWrite };

template <Intent intent>
inline void PrefetchOwnedString(ElementKind kind, const std::byte* pbElement) noexcept {
    BSTR bstr = nullptr;
    if (kind == ElementKind::kString) {
        bstr = LoadBstr(pbElement);
    } else {
        const auto& var = *reinterpret_cast<const VARIANT*>(pbElement);
        bstr = var.vt == VT_BSTR ? var.bstrVal : nullptr;
    }
    if (bstr != nullptr) {
        __builtin_prefetch(reinterpret_cast<const std::byte*>(bstr) - automation::detail::kBstrPrefixBytes,
                           intent == Intent::kWrite ? 1 : 0);
    }
}

}  // namespace automation::detail
