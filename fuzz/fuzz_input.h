// SPDX-License-Identifier: MIT
// Reads a fuzzer's bytes as a stream of small decisions; past the end every
// read gives zero, so any input decodes to some sequence of operations.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "automation/automation.h"

namespace fuzzing {

// The largest block the layer's heap grants while fuzzing (see
// fuzz_initialize.cpp): far above what any valid run fills, far below what
// the sanitizers' allocator reports as a huge request.
constexpr std::size_t kAllocationCeiling = std::size_t{256} << 20;

// A finding: names the check that failed, then aborts, under libFuzzer and
// in the replay programs alike.
inline void Require(bool fHolds, int line = __builtin_LINE(), const char* file = __builtin_FILE()) {
    if (!fHolds) {
        std::fprintf(stderr, "%s:%d: the layer does not do what the model says\n", file, line);
        std::abort();
    }
}

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_offset >= m_size; }

    std::uint8_t Byte() { return m_offset < m_size ? m_data[m_offset++] : 0; }

    std::uint32_t U32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value = (value << 8) | Byte();
        }
        return value;
    }

    // An element count, mostly small, sometimes at the edges of ULONG.
    ULONG ElementCount() {
        switch (Byte() % 8) {
            case 0:
                return 0;
            case 1:
                return 0xFFFFFFFFU;
            case 2:
                return 0x80000000U - (Byte() % 3);
            case 3:
                return U32();
            default:
                return Byte() % 9;
        }
    }

    // A lower bound, mostly small, sometimes at the edges of LONG.
    LONG LowerBound() {
        switch (Byte() % 8) {
            case 0:
                return INT_MAX - (Byte() % 4);
            case 1:
                return INT_MIN + (Byte() % 4);
            case 2:
                return static_cast<LONG>(U32());
            default:
                return static_cast<LONG>(Byte() % 16) - 8;
        }
    }

    // Up to 7 code units, any values: lone surrogates and NULs included.
    std::u16string Units() {
        std::u16string units(Byte() % 8, u'\0');
        for (char16_t& unit : units) {
            const std::uint8_t kind = Byte();
            unit =
                kind % 4 == 0 ? static_cast<char16_t>((Byte() << 8) | Byte()) : static_cast<char16_t>(u'a' + kind % 26);
        }
        return units;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_offset = 0;
};

}  // namespace fuzzing
