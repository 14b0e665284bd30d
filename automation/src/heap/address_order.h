// SPDX-License-Identifier: MIT
// Putting block addresses in address order, for the string cache: a batch
// of strings freed in any order is then handed out again in memory order.
#pragma once

#include <cstddef>

namespace automation::detail {

// Puts the cSlots addresses at ppvSlots in increasing order, in ppvSlots
// or in ppvSpare, which has room for as many: gives the one that holds
// them. Slots that run through memory one way already are left as they
// are, or copied reversed into ppvSpare; in a few stretches, each one way
// or the other (as an array's strings freed column by column are), they
// are merged stretch by stretch; in any other order they are radix sorted
// on the address bits that vary, in linear time.
void** OrderAddresses(void** ppvSlots, void** ppvSpare, std::size_t cSlots) noexcept;

}  // namespace automation::detail
