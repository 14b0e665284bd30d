#include "automation/bstr_holder.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "bstr_layout.h"
#include "layer_heap.h"
#include "utf.h"

namespace {

using automation::detail::BlockKind;

[[noreturn]] void Raise(HRESULT hr) { throw _com_error(hr); }

BSTR CopyOrRaise(const OLECHAR* pch, UINT cch) {
    BSTR bstr = SysAllocStringLen(pch, cch);
    if (bstr == nullptr) {
        Raise(E_OUTOFMEMORY);
    }
    return bstr;
}

// Short texts are converted in one pass into a stack buffer and then copied
// into an allocation of the exact size; long ones are measured first and
// converted in place, so every string still takes one allocation.
constexpr std::size_t kShortText = 128;

BSTR ConvertNarrow(const char* pszText) {
    const std::size_t cb = std::strlen(pszText);
    if (cb <= kShortText) {
        std::array<char16_t, kShortText> rgwch;  // NOLINT(*-member-init): written before it is read
        const std::optional<std::size_t> cch = automation::detail::ConvertUtf8ToUtf16(pszText, cb, rgwch.data());
        if (!cch) {
            Raise(HRESULT_NO_UNICODE_TRANSLATION);
        }
        return CopyOrRaise(rgwch.data(), static_cast<UINT>(*cch));
    }
    // Counted without validating, converted with: invalid text frees the
    // string. The conversion stays inside it even then, because every
    // sequence it accepts writes exactly the units the count gave it.
    const std::size_t cch = automation::detail::CountUtf16UnitsUnchecked(pszText, cb);
    if (cch > automation::detail::kMaxBstrLength) {
        Raise(E_OUTOFMEMORY);
    }
    BSTR bstr = automation::detail::AllocateBstr(static_cast<UINT>(cch));
    if (bstr == nullptr) {
        Raise(E_OUTOFMEMORY);
    }
    if (automation::detail::ConvertUtf8ToUtf16(pszText, cb, bstr) != cch) {
        SysFreeString(bstr);
        Raise(HRESULT_NO_UNICODE_TRANSLATION);
    }
    return bstr;
}

char* AllocateNarrow(std::size_t cb) {
    auto* psz = static_cast<char*>(automation::detail::AllocateBlock(BlockKind::kBuffer, cb + 1));
    if (psz == nullptr) {
        Raise(E_OUTOFMEMORY);
    }
    psz[cb] = '\0';
    return psz;
}

char* ConvertWide(BSTR bstr) {
    const UINT cch = SysStringLen(bstr);
    if (cch <= kShortText) {
        std::array<char, 3 * kShortText> rgch;  // NOLINT(*-member-init): written before it is read
        const std::optional<std::size_t> cb = automation::detail::ConvertUtf16ToUtf8(bstr, cch, rgch.data());
        if (!cb) {
            Raise(HRESULT_NO_UNICODE_TRANSLATION);
        }
        char* psz = AllocateNarrow(*cb);
        std::memcpy(psz, rgch.data(), *cb);
        return psz;
    }
    // As in ConvertNarrow: counted without validating, converted with.
    const std::size_t cb = automation::detail::CountUtf8BytesUnchecked(bstr, cch);
    char* psz = AllocateNarrow(cb);
    if (automation::detail::ConvertUtf16ToUtf8(bstr, cch, psz) != cb) {
        automation::detail::FreeBlock(BlockKind::kBuffer, psz);
        Raise(HRESULT_NO_UNICODE_TRANSLATION);
    }
    return psz;
}

}  // namespace

_com_error::_com_error(HRESULT hr) noexcept : m_hr(hr) {
    std::snprintf(m_szMessage.data(), m_szMessage.size(), "Automation error 0x%08X", static_cast<unsigned>(hr));
}

BstrHolder::BstrHolder(const BstrHolder& other)
    : m_bstr(other.m_bstr == nullptr ? nullptr : CopyOrRaise(other.m_bstr, other.Length())) {}

BstrHolder::BstrHolder(BstrHolder&& other) noexcept
    : m_bstr(std::exchange(other.m_bstr, nullptr)), m_pszNarrow(std::exchange(other.m_pszNarrow, nullptr)) {}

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
        m_pszNarrow = ConvertWide(m_bstr);
    }
    return m_pszNarrow;
}

void swap(BstrHolder& a, BstrHolder& b) noexcept {
    std::swap(a.m_bstr, b.m_bstr);
    std::swap(a.m_pszNarrow, b.m_pszNarrow);
}

void BstrHolder::Replace(BSTR bstrNew) noexcept {
    FreeNarrow();
    SysFreeString(m_bstr);
    m_bstr = bstrNew;
}

void BstrHolder::FreeNarrow() const noexcept {
    automation::detail::FreeBlock(BlockKind::kBuffer, m_pszNarrow);
    m_pszNarrow = nullptr;
}
