// SPDX-License-Identifier: MIT
// BstrHolder's members compiled into the layer (automation/bstr_holder.h).
#include "automation/bstr_holder.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "automation/string.hpp"
#include "heap/layer_heap.h"
#include "strings/bstr_alloc.h"

// A thin adapter over automation::String: its text comes through String's
// conversion and its narrow copy through the one to_utf8() uses, both over
// the public conversion calls. Two allocations are the layer's own: a long
// text's string is not zeroed before the conversion writes it (a tenth of
// a 64 KiB conversion), and a narrow copy is a block of its own kind
// (AUTOMATION_BLOCK_BUFFER), as a program's allocator and the test
// instruments see it.

namespace {

// A new string of the units, as String makes one.
BSTR CopyOf(std::u16string_view units) { return automation::String(units).detach(); }

char* AllocateNarrow(std::size_t cb) {
    auto* psz = static_cast<char*>(automation::detail::AllocateBlock(AUTOMATION_BLOCK_BUFFER, cb + 1));
    if (psz == nullptr) {
        throw _com_error(E_OUTOFMEMORY);
    }
    return psz;
}

}  // namespace

BstrHolder::BstrHolder(const BstrHolder& other)
    : m_bstr(other.m_bstr == nullptr ? nullptr : CopyOf({other.m_bstr, other.Length()})) {}

BstrHolder::BstrHolder(BstrHolder&& other) noexcept : m_bstr(std::exchange(other.m_bstr, nullptr)) {
    take_narrow_of(other);
}

BstrHolder& BstrHolder::operator=(const BstrHolder& other) {
    BstrHolder copy(other);
    swap(*this, copy);
    return *this;
}

BstrHolder& BstrHolder::operator=(BstrHolder&& other) noexcept {
    BstrHolder taken(std::move(other));
    swap(*this, taken);
    return *this;
}

BstrHolder::~BstrHolder() { replace(nullptr); }

BstrHolder& BstrHolder::operator=(const char* pszText) {
    replace(pszText == nullptr ? nullptr
                               : automation::detail::bstr_from_utf8(pszText, automation::detail::AllocateBstr));
    return *this;
}

BstrHolder& BstrHolder::operator=(const OLECHAR* pwszText) {
    // The copy is made before the old string is freed: pwszText may be it.
    BSTR bstrCopy = nullptr;
    if (pwszText != nullptr) {
        bstrCopy = CopyOf(pwszText);
    }
    replace(bstrCopy);
    return *this;
}

const char* BstrHolder::GetNarrow() const {
    if (m_narrow == nullptr && m_bstr != nullptr) {
        // Inside the holder when it fits with its NUL; a failure places nothing.
        m_narrow = automation::detail::utf8_into({m_bstr, Length()}, m_inline_narrow, [this](std::size_t cb) {
            return cb < m_inline_narrow.size() ? m_inline_narrow.data() : AllocateNarrow(cb);
        });
    }
    return m_narrow;
}

// An allocated copy changes hands; one inside a holder stays where it is, so
// the holder that takes it gets its own copy of the bytes.
void swap(BstrHolder& a, BstrHolder& b) noexcept {
    const bool fInlineInA = a.narrow_is_inline();
    const bool fInlineInB = b.narrow_is_inline();
    std::swap(a.m_bstr, b.m_bstr);
    std::swap(a.m_narrow, b.m_narrow);
    std::swap(a.m_inline_narrow, b.m_inline_narrow);
    if (fInlineInA) {
        b.m_narrow = b.m_inline_narrow.data();
    }
    if (fInlineInB) {
        a.m_narrow = a.m_inline_narrow.data();
    }
}

// Called on a holder with no narrow copy; leaves other with none.
void BstrHolder::take_narrow_of(BstrHolder& other) noexcept {
    if (other.narrow_is_inline()) {
        m_inline_narrow = other.m_inline_narrow;
        m_narrow = m_inline_narrow.data();
    } else {
        m_narrow = other.m_narrow;
    }
    other.m_narrow = nullptr;
}

void BstrHolder::replace(BSTR bstrNew) noexcept {
    free_narrow();
    SysFreeString(m_bstr);
    m_bstr = bstrNew;
}

void BstrHolder::free_narrow() const noexcept {
    if (!narrow_is_inline()) {
        automation::detail::FreeBlock(AUTOMATION_BLOCK_BUFFER, m_narrow);
    }
    m_narrow = nullptr;
}
