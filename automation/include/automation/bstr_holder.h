// SPDX-License-Identifier: MIT
/// @file
/// BstrHolder, a scoped owner of one Automation string with a narrow copy.
/// Its conversions raise _com_error (automation/status_error.h, included
/// here). C++17 or later.
#pragma once

#include <array>
#include <cstddef>

#include "automation/automation.h"
#include "automation/status_error.h"

/// Holds at most one Automation string; a new holder is empty.
///
/// Narrow text is converted through the ANSI code page (UTF-8). The narrow
/// copy that GetNarrow yields is made on the first request and kept until the
/// next assignment; one of fewer than 64 bytes (its NUL included) is kept
/// inside the holder, a longer one is allocated. Pointers it yields are
/// borrowed: valid until the next assignment or the holder's end, and a move
/// or a swap counts as an assignment to both holders (a narrow copy kept
/// inside a holder goes to the new owner as a copy in its own buffer).
///
/// A conversion that fails raises _com_error with the failing HRESULT
/// (E_OUTOFMEMORY when memory runs out, HRESULT_NO_UNICODE_TRANSLATION for text
/// that is not valid in its encoding). A failed assignment leaks nothing and
/// leaves the holder as it was.
class AUTOMATION_API BstrHolder {
public:
    /// An empty holder.
    BstrHolder() noexcept = default;
    /// A holder of a copy of other's string.
    BstrHolder(const BstrHolder& other);
    /// Takes other's string; other is left empty.
    BstrHolder(BstrHolder&& other) noexcept;
    /// Frees what the holder held and keeps a copy of other's string.
    BstrHolder& operator=(const BstrHolder& other);
    /// Frees what the holder held and takes other's string.
    BstrHolder& operator=(BstrHolder&& other) noexcept;
    /// Frees the string and its narrow copy.
    ~BstrHolder();

    /// Frees what the holder held and keeps a conversion of the NUL-terminated
    /// narrow text; null leaves the holder empty.
    BstrHolder& operator=(const char* pszText);

    /// Frees what the holder held and keeps a copy of the NUL-terminated wide
    /// string; null leaves the holder empty. The holder's own string is fine.
    BstrHolder& operator=(const OLECHAR* pwszText);

    /// The wide string, null when empty.
    BSTR GetBSTR() const noexcept { return m_bstr; }

    /// The narrow copy, null when empty.
    const char* GetNarrow() const;

    /// The number of code units held; 0 when empty.
    UINT Length() const noexcept { return SysStringLen(m_bstr); }

    /// Exchanges what the two hold, narrow copies included.
    friend AUTOMATION_API void swap(BstrHolder& a, BstrHolder& b) noexcept;

private:
    /// Big enough for the texts a holder usually meets (names, numbers, short
    /// phrases), so that their narrow copies need no allocation.
    static constexpr std::size_t inline_narrow_size = 64;

    void replace(BSTR bstrNew) noexcept;
    void free_narrow() const noexcept;
    bool narrow_is_inline() const noexcept { return m_narrow == m_inline_narrow.data(); }
    void take_narrow_of(BstrHolder& other) noexcept;

    BSTR m_bstr = nullptr;
    /// Null, m_inline_narrow.data(), or an allocated copy.
    mutable char* m_narrow = nullptr;
    mutable std::array<char, inline_narrow_size> m_inline_narrow{};
};
