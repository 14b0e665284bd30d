// SPDX-License-Identifier: MIT
// The tables of the vectorised UTF-8 validation (the SIMD paths'): each byte
// is judged with the one before it from three 16-entry lookups, by the high
// and low nibbles of the byte before and the high nibble of the byte itself,
// after Keiser and Lemire, "Validating UTF-8 In Less Than One Instruction
// Per Byte" (Software: Practice and Experience, 2021). Each bit names one
// error; a pair is malformed when all three lookups have a bit in common.
// One pair the lookups cannot judge alone: a continuation byte after a
// continuation byte (kTwoContinuations) is right exactly where the byte two
// back is a 3- or 4-byte lead or the byte three back a 4-byte one, which the
// check below tests apart and cancels against that bit.
//
// The check is written once, over the few operations that differ by vector
// width (V, which x86/avx2.cpp and x86/avx512.cpp supply). It has no target
// of its own: the file that includes it first defines AUTOMATION_PATH_TARGET
// as its own target attribute (see driven_path.h), so that the check
// compiles, and inlines into that file's loops, for that file's
// instructions. Each file gets its own copy, in an unnamed namespace.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#ifndef AUTOMATION_PATH_TARGET
#error "define AUTOMATION_PATH_TARGET as the including path's target attribute"
#endif
// Always inlined: the check's steps belong to the loops that run them.
#define AUTOMATION_LOOKUP_INLINE AUTOMATION_PATH_TARGET __attribute__((always_inline)) inline

namespace automation::detail::utf8_lookup {

constexpr std::uint8_t kTooShort = 1U << 0U;          // a lead not followed by a continuation
constexpr std::uint8_t kTooLong = 1U << 1U;           // a continuation after ASCII
constexpr std::uint8_t kOverlong3 = 1U << 2U;         // E0 80..9F
constexpr std::uint8_t kTooLarge = 1U << 3U;          // F4 90..BF, F5..FF 90..BF
constexpr std::uint8_t kSurrogate = 1U << 4U;         // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1U << 5U;         // C0, C1 and a continuation
constexpr std::uint8_t kTooLarge1000 = 1U << 6U;      // F5..FF 80..8F
constexpr std::uint8_t kOverlong4 = 1U << 6U;         // F0 80..8F
constexpr std::uint8_t kTwoContinuations = 1U << 7U;  // a continuation after a continuation
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoContinuations;

using Table = std::array<std::uint8_t, 16>;

// By the high nibble of the byte before.
constexpr Table kBeforeHigh{
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,  // 0_______
    kTwoContinuations,
    kTwoContinuations,
    kTwoContinuations,
    kTwoContinuations,                                   // 10______
    kTooShort | kOverlong2,                              // 1100____
    kTooShort,                                           // 1101____
    kTooShort | kOverlong3 | kSurrogate,                 // 1110____
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,  // 1111____
};

// By the low nibble of the byte before.
constexpr Table kBeforeLow{
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,    // ____0000
    kCarry | kOverlong2,                              // ____0001
    kCarry,                                           // ____0010
    kCarry,                                           // ____0011
    kCarry | kTooLarge,                               // ____0100
    kCarry | kTooLarge | kTooLarge1000,               // ____0101
    kCarry | kTooLarge | kTooLarge1000,               // ____0110
    kCarry | kTooLarge | kTooLarge1000,               // ____0111
    kCarry | kTooLarge | kTooLarge1000,               // ____1000
    kCarry | kTooLarge | kTooLarge1000,               // ____1001
    kCarry | kTooLarge | kTooLarge1000,               // ____1010
    kCarry | kTooLarge | kTooLarge1000,               // ____1011
    kCarry | kTooLarge | kTooLarge1000,               // ____1100
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,  // ____1101
    kCarry | kTooLarge | kTooLarge1000,               // ____1110
    kCarry | kTooLarge | kTooLarge1000,               // ____1111
};

// By the high nibble of the byte itself.
constexpr Table kHigh{
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,                                                                            // 0_______
    kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge1000 | kOverlong4,  // 1000____
    kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge,                   // 1001____
    kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge,                   // 1010____
    kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge,                   // 1011____
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,  // 11______
};

namespace {

// What the check asks of a vector width V; the rest is the same at any width.
//   Reg, Mask            a vector of bytes; a bit a byte
//   BitwiseLanes         the lanes of the width's own bitwise operations,
//                        which And, Or and Xor below use as well
//   Bytes(b), Load(pv)   every byte b; a vector from memory
//   SubtractSaturated    unsigned bytes, floored at zero
//   ShiftWordsRight<n>   the 16-bit lanes shifted right
//   Lookup(t, nibbles)   each byte's entry of the 16-entry table t
//   Before<n>(p, c)      byte i - n of the stream (p, then c) in byte i
//   IsZero, SignBits     whether no bit is set; each byte's top bit
//   SignedGreater, UnsignedAtLeast   byte by byte, into a mask

template <typename V>
AUTOMATION_LOOKUP_INLINE typename V::Reg Zero() noexcept {
    return typename V::Reg{};
}

template <typename V>
AUTOMATION_LOOKUP_INLINE typename V::Reg And(typename V::Reg a, typename V::Reg b) noexcept {
    using Lanes = typename V::BitwiseLanes;
    return typename V::Reg(Lanes(a) & Lanes(b));
}

template <typename V>
AUTOMATION_LOOKUP_INLINE typename V::Reg Or(typename V::Reg a, typename V::Reg b) noexcept {
    using Lanes = typename V::BitwiseLanes;
    return typename V::Reg(Lanes(a) | Lanes(b));
}

template <typename V>
AUTOMATION_LOOKUP_INLINE typename V::Reg Xor(typename V::Reg a, typename V::Reg b) noexcept {
    using Lanes = typename V::BitwiseLanes;
    return typename V::Reg(Lanes(a) ^ Lanes(b));
}

template <typename V>
AUTOMATION_LOOKUP_INLINE std::size_t PopCount(typename V::Mask bits) noexcept {
    if constexpr (sizeof bits == sizeof(unsigned long long)) {
        return static_cast<std::size_t>(__builtin_popcountll(bits));
    } else {
        return static_cast<std::size_t>(__builtin_popcount(bits));
    }
}

template <typename V>
AUTOMATION_LOOKUP_INLINE typename V::Reg LowNibbles(typename V::Reg bytes) noexcept {
    return And<V>(bytes, V::Bytes(0x0F));
}

template <typename V>
AUTOMATION_LOOKUP_INLINE typename V::Reg HighNibbles(typename V::Reg bytes) noexcept {
    return And<V>(V::template ShiftWordsRight<4>(bytes), V::Bytes(0x0F));
}

// At most these where a character may go on into the next vector: its last
// three bytes, where a lead needs bytes that follow.
template <std::size_t cb>
constexpr std::array<std::uint8_t, cb> kLastLeadLimits = [] {
    std::array<std::uint8_t, cb> limits{};
    limits.fill(0xFF);
    limits[cb - 3] = 0xEF;
    limits[cb - 2] = 0xDF;
    limits[cb - 1] = 0xBF;
    return limits;
}();

// The bytes that start a character (all but 10xxxxxx) and the leads of
// 4-byte ones (F0..FF).
template <typename V>
AUTOMATION_LOOKUP_INLINE typename V::Mask CharacterStarts(typename V::Reg bytes) noexcept {
    return V::SignedGreater(bytes, V::Bytes(-65));
}

template <typename V>
AUTOMATION_LOOKUP_INLINE typename V::Mask FourByteLeads(typename V::Reg bytes) noexcept {
    return V::UnsignedAtLeast(bytes, V::Bytes(0xF0));
}

// What the check carries from one vector of the stream to the next.
template <typename V>
struct Check {
    typename V::Reg previous;    // the vector before, for the bytes that precede each byte
    typename V::Reg error;       // any bit set: malformed
    typename V::Reg incomplete;  // nonzero where the vector before ends inside a character
};

template <typename V>
AUTOMATION_LOOKUP_INLINE Check<V> StartCheck() noexcept {
    return {Zero<V>(), Zero<V>(), Zero<V>()};
}

// A vector of ASCII (or the end of the text) comes next: right unless the
// vector before ended inside a character.
template <typename V>
AUTOMATION_LOOKUP_INLINE void EndCharacters(Check<V>& check) noexcept {
    check.error = Or<V>(check.error, check.incomplete);
    check.incomplete = Zero<V>();
}

// Checks one vector of the stream and returns its UTF-16 length; `lanes`
// are the bytes that belong to the text (the rest of a last vector is zero).
// fAsciiShortcut: whether a vector of ASCII skips the lookups, which pays
// where vectors of ASCII are common and the branch is predictable.
template <typename V>
AUTOMATION_LOOKUP_INLINE std::size_t CheckVector(Check<V>& check, typename V::Reg bytes, typename V::Mask lanes,
                                                 bool fAsciiShortcut) noexcept {
    using Reg = typename V::Reg;
    const Reg previous = check.previous;
    check.previous = bytes;
    if (fAsciiShortcut && V::SignBits(bytes) == 0) {
        EndCharacters(check);
        return PopCount<V>(lanes);
    }
    const Reg before1 = V::template Before<1>(previous, bytes);
    const Reg pairErrors =
        And<V>(And<V>(V::Lookup(kBeforeHigh, HighNibbles<V>(before1)), V::Lookup(kBeforeLow, LowNibbles<V>(before1))),
               V::Lookup(kHigh, HighNibbles<V>(bytes)));
    // A continuation is due where the byte two back is a 3- or 4-byte lead
    // (E0..FF) or the byte three back a 4-byte one (F0..FF).
    const Reg thirdByte = V::SubtractSaturated(V::template Before<2>(previous, bytes), V::Bytes(0x60));
    const Reg fourthByte = V::SubtractSaturated(V::template Before<3>(previous, bytes), V::Bytes(0x70));
    const Reg due = And<V>(Or<V>(thirdByte, fourthByte), V::Bytes(0x80));
    check.error = Or<V>(check.error, Xor<V>(due, pairErrors));
    check.incomplete = V::SubtractSaturated(bytes, V::Load(kLastLeadLimits<sizeof(Reg)>.data()));
    // A UTF-16 unit for each byte that is not a continuation (10xxxxxx),
    // and a second for each 4-byte lead.
    return PopCount<V>(CharacterStarts<V>(bytes) & lanes) + PopCount<V>(FourByteLeads<V>(bytes) & lanes);
}

template <typename V>
AUTOMATION_LOOKUP_INLINE bool Passed(const Check<V>& check) noexcept {
    return V::IsZero(check.error);
}

}  // namespace

}  // namespace automation::detail::utf8_lookup
