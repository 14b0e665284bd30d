// SPDX-License-Identifier: MIT
#include "automation/bstr_holder.h"

#include <array>
#include <cstring>
#include <span>
#include <utility>

#include "heap/layer_heap.h"
#include "strings/bstr_alloc.h"
#include "strings/bstr_layout.h"
#include "text/driver.h"

namespace {

[[noreturn]] void Raise(HRESULT hr) { throw _com_error(hr); }

BSTR CopyOrRaise(const OLECHAR* pch, UINT cch) {
    BSTR bstr = SysAllocStringLen(pch, cch);
    if (bstr == nullptr) {
        Raise(E_OUTOFMEMORY);
    }
    return bstr;
}

// Short texts are converted in one call into a stack buffer that holds
// their worst case, then copied into an allocation of the exact size. Long
// ones are measured (validated and counted) first, so that invalid text
// allocates nothing and every string still takes one allocation, then
// converted into it. Both calls go to the conversion engine's driver.
constexpr std::size_t kShortText = 128;

// The length of a valid text's result; malformed text raises.
std::size_t CountOrRaise(automation::detail::Counted result) {
    if (result.verdict != automation::detail::Verdict::kDone) {
        Raise(HRESULT_NO_UNICODE_TRANSLATION);
    }
    return result.count;
}

BSTR ConvertNarrow(const char* pszText) {
    const std::size_t cb = std::strlen(pszText);
    if (cb <= kShortText) {
        std::array<char16_t, kShortText> rgwch;  // NOLINT(*-member-init): written before it is read
        const std::size_t cch = CountOrRaise(automation::detail::Utf8ToUtf16(pszText, cb, rgwch.data(), rgwch.size()));
        return CopyOrRaise(rgwch.data(), static_cast<UINT>(cch));
    }
    const std::size_t cch = CountOrRaise(automation::detail::Utf8ToUtf16(pszText, cb, nullptr, 0));
    if (cch > automation::detail::kMaxBstrLength) {
        Raise(E_OUTOFMEMORY);
    }
    BSTR bstr = automation::detail::AllocateBstr(static_cast<UINT>(cch));
    if (bstr == nullptr) {
        Raise(E_OUTOFMEMORY);
    }
    automation::detail::Utf8ToUtf16(pszText, cb, bstr, cch);  // the text measured: it is valid and fits
    return bstr;
}

char* AllocateNarrow(std::size_t cb) {
    auto* psz = static_cast<char*>(automation::detail::AllocateBlock(AUTOMATION_BLOCK_BUFFER, cb + 1));
    if (psz == nullptr) {
        Raise(E_OUTOFMEMORY);
    }
    psz[cb] = '\0';
    return psz;
}

// Where a narrow copy of cb bytes goes: the holder's own buffer when it fits
// with its NUL, otherwise a new allocation.
char* PlaceNarrow(const char* pch, std::size_t cb, std::span<char> rgchInline) {
    char* psz = cb < rgchInline.size() ? rgchInline.data() : AllocateNarrow(cb);
    std::memcpy(psz, pch, cb);
    psz[cb] = '\0';
    return psz;
}

// The narrow copy of bstr, in the holder's buffer rgchInline or allocated. A
// failure allocates nothing and leaves no copy (a kernel writes only valid
// text, and only what fits).
char* ConvertWide(BSTR bstr, std::span<char> rgchInline) {
    const UINT cch = SysStringLen(bstr);
    // A UTF-16 unit becomes at most three UTF-8 bytes (a surrogate pair four),
    // so a string this short is converted straight into the holder's buffer.
    if (3 * std::size_t{cch} < rgchInline.size()) {
        const std::size_t cb =
            CountOrRaise(automation::detail::Utf16ToUtf8(bstr, cch, rgchInline.data(), rgchInline.size() - 1));
        rgchInline[cb] = '\0';
        return rgchInline.data();
    }
    if (cch <= kShortText) {
        std::array<char, 3 * kShortText> rgch;  // NOLINT(*-member-init): written before it is read
        const std::size_t cb = CountOrRaise(automation::detail::Utf16ToUtf8(bstr, cch, rgch.data(), rgch.size()));
        return PlaceNarrow(rgch.data(), cb, rgchInline);
    }
    // As in ConvertNarrow: measured, then converted into the allocation. At
    // least a byte a unit: more than kShortText bytes, too many for the
    // holder's buffer.
    const std::size_t cb = CountOrRaise(automation::detail::Utf16ToUtf8(bstr, cch, nullptr, 0));
    char* psz = AllocateNarrow(cb);
    automation::detail::Utf16ToUtf8(bstr, cch, psz, cb);  // the text measured: it is valid and fits
    return psz;
}

}  // namespace

BstrHolder::BstrHolder(const BstrHolder& other)
    : m_bstr(other.m_bstr == nullptr ? nullptr : CopyOrRaise(other.m_bstr, other.Length())) {}

BstrHolder::BstrHolder(BstrHolder&& other) noexcept : m_bstr(std::exchange(other.m_bstr, nullptr)) {
    TakeNarrowOf(other);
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

BstrHolder::~BstrHolder() { Replace(nullptr); }

BstrHolder& BstrHolder::operator=(const char* pszText) {
    Replace(pszText == nullptr ? nullptr : ConvertNarrow(pszText));
    return *this;
}

BstrHolder& BstrHolder::operator=(const OLECHAR* pwszText) {
    // The copy is made before the old string is freed: pwszText may be it.
    BSTR bstrCopy = nullptr;
    if (pwszText != nullptr) {
        bstrCopy = SysAllocString(pwszText);
        if (bstrCopy == nullptr) {
            Raise(E_OUTOFMEMORY);
        }
    }
    Replace(bstrCopy);
    return *this;
}

const char* BstrHolder::GetNarrow() const {
    if (m_pszNarrow == nullptr && m_bstr != nullptr) {
        m_pszNarrow = ConvertWide(m_bstr, m_szInlineNarrow);
    }
    return m_pszNarrow;
}

// An allocated copy changes hands; one inside a holder stays where it is, so
// the holder that takes it gets its own copy of the bytes.
void swap(BstrHolder& a, BstrHolder& b) noexcept {
    const bool fInlineInA = a.NarrowIsInline();
    const bool fInlineInB = b.NarrowIsInline();
    std::swap(a.m_bstr, b.m_bstr);
    std::swap(a.m_pszNarrow, b.m_pszNarrow);
    std::swap(a.m_szInlineNarrow, b.m_szInlineNarrow);
    if (fInlineInA) {
        b.m_pszNarrow = b.m_szInlineNarrow.data();
    }
    if (fInlineInB) {
        a.m_pszNarrow = a.m_szInlineNarrow.data();
    }
}

// Called on a holder with no narrow copy; leaves other with none.
void BstrHolder::TakeNarrowOf(BstrHolder& other) noexcept {
    if (other.NarrowIsInline()) {
        m_szInlineNarrow = other.m_szInlineNarrow;
        m_pszNarrow = m_szInlineNarrow.data();
    } else {
        m_pszNarrow = other.m_pszNarrow;
    }
    other.m_pszNarrow = nullptr;
}

void BstrHolder::Replace(BSTR bstrNew) noexcept {
    FreeNarrow();
    SysFreeString(m_bstr);
    m_bstr = bstrNew;
}

void BstrHolder::FreeNarrow() const noexcept {
    if (!NarrowIsInline()) {
        automation::detail::FreeBlock(AUTOMATION_BLOCK_BUFFER, m_pszNarrow);
    }
    m_pszNarrow = nullptr;
}
