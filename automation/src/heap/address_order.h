// SPDX-License-Identifier: MIT
// Putting block addresses in address order, for the string cache: a batch
// of strings freed in any order is then handed out again in memory order.
#pragma once

#include <cstddef>

namespace automation::detail {

// Puts the cSlots addresses at ppvSlots in increasing order, in place.
// Slots that run through memory one way already are left as they are; in
// a few stretches, each one way or the other (as an array's strings freed
// column by column are), they are merged stretch by stretch; in any other
// order they are radix sorted on the address bits that vary, in linear
// time. It needs room for as many pointers again, from the C allocator;
// when that cannot be had, the slots stay as they are: the order only
// speeds things up.
void OrderAddresses(void** ppvSlots, std::size_t cSlots) noexcept;

}  // namespace automation::detail
