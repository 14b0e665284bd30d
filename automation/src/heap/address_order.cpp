// SPDX-License-Identifier: MIT
// Putting the string cache's block addresses in order (address_order.h).
#include "heap/address_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>

namespace automation::detail {
namespace {

std::uintptr_t AddressOf(const void* pv) noexcept { return reinterpret_cast<std::uintptr_t>(pv); }

// Slots that run through memory in at most this many stretches, each one
// way or the other, as those of an array's strings freed column by column
// do, are put in order by merging the stretches, a pass over the slots for
// each doubling of their number, which costs less than sorting them.
constexpr std::size_t kFewRuns = 16;

// Where each stretch of slots begins, and whether it runs down through
// memory; count is 0 when there are more than kFewRuns.
struct Stretches {
    std::array<std::size_t, kFewRuns + 1> starts;  // starts[count] is the number of slots
    std::array<bool, kFewRuns> fDown;
    std::size_t count;
};

// The first slot from i on whose step from the one before it fails
// fStep, or cSlots: four steps a check while they last, so that scanning a
// long stretch costs little more than reading it.
template <typename Step>
std::size_t EndOfStretch(std::size_t i, std::size_t cSlots, Step fStep) noexcept {
    while (i + 4 <= cSlots && fStep(i) && fStep(i + 1) && fStep(i + 2) && fStep(i + 3)) {
        i += 4;
    }
    while (i < cSlots && fStep(i)) {
        ++i;
    }
    return i;
}

Stretches FindStretches(void* const* ppvSlots, std::size_t cSlots) noexcept {
    const auto up = [ppvSlots](std::size_t i) { return AddressOf(ppvSlots[i - 1]) < AddressOf(ppvSlots[i]); };
    const auto down = [&up](std::size_t i) { return !up(i); };
    Stretches stretches{};
    std::size_t start = 0;
    do {
        if (stretches.count == kFewRuns) {
            return Stretches{};
        }
        // A stretch's first step sets its way.
        std::size_t i = start + 1;
        bool fDown = false;
        if (i < cSlots) {
            fDown = down(i);
            i = fDown ? EndOfStretch(i + 1, cSlots, down) : EndOfStretch(i + 1, cSlots, up);
        }
        stretches.fDown[stretches.count] = fDown;
        stretches.starts[stretches.count++] = start;
        start = i;  // slot i starts the next stretch
    } while (start < cSlots);
    stretches.starts[stretches.count] = cSlots;
    return stretches;
}

// Merges the stretches of ppvFrom into address order, a pair at a time,
// between ppvFrom and ppvSpare; gives whichever of the two ends up holding
// them.
void** MergeStretches(Stretches stretches, void** ppvFrom, void** ppvSpare) noexcept {
    const auto lower = [](const void* pvA, const void* pvB) { return AddressOf(pvA) < AddressOf(pvB); };
    for (std::size_t k = 0; k < stretches.count; ++k) {
        if (stretches.fDown[k]) {
            std::reverse(ppvFrom + stretches.starts[k], ppvFrom + stretches.starts[k + 1]);
        }
    }
    void** ppvTo = ppvSpare;
    while (stretches.count > 1) {
        std::size_t cMerged = 0;
        for (std::size_t k = 0; k < stretches.count; k += 2) {
            const std::size_t first = stretches.starts[k];
            const std::size_t middle = stretches.starts[std::min(k + 1, stretches.count)];
            const std::size_t last = stretches.starts[std::min(k + 2, stretches.count)];
            std::merge(ppvFrom + first, ppvFrom + middle, ppvFrom + middle, ppvFrom + last, ppvTo + first, lower);
            stretches.starts[cMerged++] = first;
        }
        stretches.starts[cMerged] = stretches.starts[stretches.count];
        stretches.count = cMerged;
        std::swap(ppvFrom, ppvTo);
    }
    return ppvFrom;
}

// The address bits in which the slots differ.
std::uintptr_t VaryingBits(void* const* ppvSlots, std::size_t cSlots) noexcept {
    std::uintptr_t any = 0;
    std::uintptr_t all = ~std::uintptr_t{0};
    for (std::size_t i = 0; i < cSlots; ++i) {
        any |= AddressOf(ppvSlots[i]);
        all &= AddressOf(ppvSlots[i]);
    }
    return any & ~all;
}

// Sorts the slots of ppvFrom by address, radix sorted on the address bits
// that vary, between ppvFrom and ppvSpare; gives whichever of the two ends
// up holding them.
void** RadixSort(void** ppvFrom, void** ppvSpare, std::size_t cSlots) noexcept {
    constexpr int kDigitBits = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
    const std::uintptr_t varying = VaryingBits(ppvFrom, cSlots);
    void** ppvTo = ppvSpare;
    std::array<std::size_t, kBuckets> starts{};
    const int cBits = static_cast<int>(std::bit_width(varying));
    for (int shift = std::countr_zero(varying); shift < cBits; shift += kDigitBits) {
        const auto digitOf = [shift](const void* pv) { return (AddressOf(pv) >> shift) & (kBuckets - 1); };
        starts.fill(0);
        for (std::size_t i = 0; i < cSlots; ++i) {
            ++starts[digitOf(ppvFrom[i])];
        }
        std::size_t next = 0;
        for (std::size_t& start : starts) {
            next += std::exchange(start, next);
        }
        for (std::size_t i = 0; i < cSlots; ++i) {
            ppvTo[starts[digitOf(ppvFrom[i])]++] = ppvFrom[i];
        }
        std::swap(ppvFrom, ppvTo);
    }
    return ppvFrom;
}

}  // namespace

void** OrderAddresses(void** ppvSlots, void** ppvSpare, std::size_t cSlots) noexcept {
    const Stretches stretches = FindStretches(ppvSlots, cSlots);
    if (stretches.count == 1) {
        if (!stretches.fDown[0]) {
            return ppvSlots;
        }
        std::reverse_copy(ppvSlots, ppvSlots + cSlots, ppvSpare);  // one pass: no swap in place, nor a copy after
        return ppvSpare;
    }
    return stretches.count != 0 ? MergeStretches(stretches, ppvSlots, ppvSpare) : RadixSort(ppvSlots, ppvSpare, cSlots);
}

}  // namespace automation::detail
