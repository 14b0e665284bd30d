// SPDX-License-Identifier: MIT
// Mapping the pages of a large zeroed block before its first touch.
//
// The C allocator serves a block of kMapPagesAheadFrom bytes or more from
// a fresh mapping of its own, as C allocators do for large blocks; the
// kernel maps its pages one fault at a time as they are first touched, and
// a first touch that reads maps the shared zero page, to be replaced on the
// first write by another fault. For a block its owner will read and write
// all through, asking for every page writable at once costs the kernel one
// pass instead.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace automation::detail {

inline constexpr std::size_t kMapPagesAheadFrom = std::size_t{32} << 20;

// A hint, never a failure: the whole pages of [pv, pv + cb) are mapped
// writable now when cb is at least kMapPagesAheadFrom and the kernel takes
// MADV_POPULATE_WRITE; otherwise they fault in on first touch as they
// always did. The contents are unchanged either way.
inline void MapPagesAhead(void* pv, std::size_t cb) noexcept {
#ifdef MADV_POPULATE_WRITE
    if (pv == nullptr || cb < kMapPagesAheadFrom) {
        return;
    }
    static const auto cbPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t cbLead = (cbPage - reinterpret_cast<std::uintptr_t>(pv) % cbPage) % cbPage;
    // cb is far larger than a page, so cbLead leaves whole pages to map.
    const std::size_t cbWhole = (cb - cbLead) / cbPage * cbPage;
    madvise(static_cast<std::byte*>(pv) + cbLead, cbWhole, MADV_POPULATE_WRITE);
#else
    static_cast<void>(pv);
    static_cast<void>(cb);
#endif
}

}  // namespace automation::detail
