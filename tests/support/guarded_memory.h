// SPDX-License-Identifier: MIT
// Memory next to a page no one may touch, so that a read or write past the
// memory's end, or before its start, faults in every build.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace testsupport {

class GuardedMemory {
public:
    enum class Guard { kAfter, kBefore };

    // cb zeroed bytes that end where the guard page begins (kAfter), or
    // begin where it ends (kBefore).
    GuardedMemory(std::size_t cb, Guard guard) {
        const auto cbPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        m_cbMapped = (cb + cbPage - 1) / cbPage * cbPage + cbPage;
        void* pv = mmap(nullptr, m_cbMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pv == MAP_FAILED) {
            return;
        }
        m_pbMapped = static_cast<std::byte*>(pv);
        std::byte* pbGuard = guard == Guard::kAfter ? m_pbMapped + m_cbMapped - cbPage : m_pbMapped;
        if (mprotect(pbGuard, cbPage, PROT_NONE) == 0) {
            m_pbData = guard == Guard::kAfter ? pbGuard - cb : pbGuard + cbPage;
        }
    }
    GuardedMemory(const GuardedMemory&) = delete;
    GuardedMemory& operator=(const GuardedMemory&) = delete;
    GuardedMemory(GuardedMemory&&) = delete;
    GuardedMemory& operator=(GuardedMemory&&) = delete;
    ~GuardedMemory() {
        if (m_pbMapped != nullptr) {
            munmap(m_pbMapped, m_cbMapped);
        }
    }

    // Null when the memory could not be had.
    std::byte* Data() const { return m_pbData; }

private:
    std::byte* m_pbMapped = nullptr;
    std::size_t m_cbMapped = 0;
    std::byte* m_pbData = nullptr;
};

}  // namespace testsupport
