// The tables of the vectorised UTF-8 validation (the SIMD paths'): each byte
// is judged with the one before it from three 16-entry lookups, by the high
// and low nibbles of the byte before and the high nibble of the byte itself,
// after Keiser and Lemire, "Validating UTF-8 In Less Than One Instruction
// Per Byte" (Software: Practice and Experience, 2021). Each bit names one
// error; a pair is malformed when all three lookups have a bit in common.
// One pair the lookups cannot judge alone: a continuation byte after a
// continuation byte (kTwoContinuations) is right exactly where the byte two
// back is a 3- or 4-byte lead or the byte three back a 4-byte one, which the
// kernels check apart and cancel against that bit.
#pragma once

#include <array>
#include <cstdint>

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

}  // namespace automation::detail::utf8_lookup
