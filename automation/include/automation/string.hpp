// SPDX-License-Identifier: MIT
/// automation::String, the owner of one Automation string (BSTR). C++20.
///
///   automation::String name("Kraków");              // from UTF-8
///   automation::String greeting(u"Hello, ");        // from UTF-16
///   greeting += name;                               // VarBstrCat
///   std::u16string_view units = greeting;           // borrowed, no copy
///   std::string text = greeting.to_utf8();
///   SysStringLen(greeting.get());                   // the flat handle
///
/// A new String is null, which counts as empty, as a null BSTR does. Copies
/// are deep (of the same bytes, an odd byte length included), moves leave
/// the source null. Every failure raises _com_error with its status:
/// E_OUTOFMEMORY, HRESULT_NO_UNICODE_TRANSLATION for text that is not valid
/// UTF-8 or UTF-16; the String is then as it was.
#pragma once

#include <array>
#include <climits>
#include <compare>
#include <cstddef>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "automation/automation.h"
#include "automation/status.hpp"

namespace automation {

namespace detail {

/// Texts of at most this many bytes (from UTF-8) or units (to UTF-8) are
/// converted in one pass into a stack buffer that holds their worst case,
/// then copied into storage of the exact size; longer ones are measured
/// first (validated and counted), then converted into it. Either way text
/// that does not convert allocates nothing.
inline constexpr std::size_t short_text = 128;

/// The status of the conversion that has just failed.
[[noreturn]] inline void raise_conversion_error() { throw _com_error(HRESULT_FROM_ERROR(GetLastError())); }

/// A new string of the units at pch: E_OUTOFMEMORY.
inline BSTR allocate_units(const OLECHAR* pch, std::size_t cch) {
    BSTR bstr = cch > UINT_MAX ? nullptr : SysAllocStringLen(pch, static_cast<UINT>(cch));
    if (bstr == nullptr) {
        throw _com_error(E_OUTOFMEMORY);
    }
    return bstr;
}

/// A new string of cch units, zeros until a conversion writes them.
struct ZeroedUnits {
    /// Null when memory runs out.
    BSTR operator()(UINT cch) const noexcept { return SysAllocStringLen(nullptr, cch); }
};

/// UTF-8 text as a new string of its exact length, strictly:
/// HRESULT_NO_UNICODE_TRANSLATION for malformed text, E_OUTOFMEMORY. A long
/// text's string comes from allocate(cch), null when memory runs out; the
/// conversion writes every unit of it.
template <class Allocate = ZeroedUnits>
BSTR bstr_from_utf8(std::string_view text, Allocate allocate = {}) {
    if (text.size() > INT_MAX) {
        throw _com_error(E_OUTOFMEMORY);  // more than one conversion takes
    }
    const int cb = static_cast<int>(text.size());
    if (text.size() <= short_text) {
        std::array<OLECHAR, short_text> units;  // NOLINT(*-member-init): written before it is read
        const int cch = cb == 0 ? 0
                                : MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), cb, units.data(),
                                                      static_cast<int>(units.size()));
        if (cch == 0 && cb != 0) {
            raise_conversion_error();
        }
        return allocate_units(units.data(), static_cast<std::size_t>(cch));
    }
    const int cch = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), cb, nullptr, 0);
    if (cch == 0) {
        raise_conversion_error();
    }
    BSTR bstr = allocate(static_cast<UINT>(cch));
    if (bstr == nullptr) {
        throw _com_error(E_OUTOFMEMORY);
    }
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), cb, bstr, cch);  // measured: valid, fits
    return bstr;
}

/// The UTF-8 form of units, and a NUL after it, written where place(cb)
/// says: storage for cb bytes and the NUL. Returns that storage. Units whose
/// worst case fits room with its NUL are converted straight into it, which
/// is then returned. An unpaired surrogate raises
/// HRESULT_NO_UNICODE_TRANSLATION before place is called, so a failure
/// leaves nothing placed (a conversion writes only valid text).
template <class Place>
char* utf8_into(std::u16string_view units, std::span<char> room, Place&& place) {
    if (units.size() > INT_MAX) {
        throw _com_error(E_OUTOFMEMORY);  // more than one conversion takes
    }
    const int cch = static_cast<int>(units.size());
    // A unit becomes at most three bytes (a surrogate pair four).
    if (3 * units.size() < room.size()) {
        const int cb = cch == 0 ? 0
                                : WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(), cch, room.data(),
                                                      static_cast<int>(room.size() - 1), nullptr, nullptr);
        if (cb == 0 && cch != 0) {
            raise_conversion_error();
        }
        room[static_cast<std::size_t>(cb)] = '\0';
        return room.data();
    }
    if (units.size() <= short_text) {
        std::array<char, 3 * short_text> bytes;  // NOLINT(*-member-init): written before it is read
        const int cb = cch == 0 ? 0
                                : WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(), cch, bytes.data(),
                                                      static_cast<int>(bytes.size()), nullptr, nullptr);
        if (cb == 0 && cch != 0) {
            raise_conversion_error();
        }
        char* out = std::forward<Place>(place)(static_cast<std::size_t>(cb));
        std::memcpy(out, bytes.data(), static_cast<std::size_t>(cb));
        out[cb] = '\0';
        return out;
    }
    const int cb = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(), cch, nullptr, 0, nullptr, nullptr);
    if (cb == 0) {
        raise_conversion_error();
    }
    char* out = std::forward<Place>(place)(static_cast<std::size_t>(cb));
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(), cch, out, cb, nullptr, nullptr);  // measured
    out[cb] = '\0';
    return out;
}

}  // namespace detail

/// An owner of one Automation string (BSTR): copies keep the exact bytes,
/// moves take the string, destruction frees it. Laid out as a BSTR.
class String {
public:
    String() noexcept = default;
    /// Copies the units, embedded NULs included.
    explicit String(std::u16string_view text) : m_bstr(allocate_text(text)) {}
    /// Converts UTF-8 text, strictly (malformed text is refused).
    explicit String(std::string_view utf8) : m_bstr(detail::bstr_from_utf8(utf8)) {}
    String(std::nullptr_t) = delete;  // a null pointer is no text; String() is the null string

    /// A copy of other's bytes, or other's string, other left null.
    /// @{
    String(const String& other) : m_bstr(copy_of(other.m_bstr)) {}
    String(String&& other) noexcept : m_bstr(std::exchange(other.m_bstr, nullptr)) {}
    /// @}
    /// The same for assignment; what this held is freed.
    /// @{
    String& operator=(const String& other) {
        String copy(other);
        swap(*this, copy);
        return *this;
    }
    String& operator=(String&& other) noexcept {
        String taken(std::move(other));
        swap(*this, taken);
        return *this;
    }
    /// @}
    ~String() { SysFreeString(m_bstr); }

    /// The flat handle, still owned by this String; null when null.
    BSTR get() const noexcept { return m_bstr; }
    /// Takes ownership of bstr, freeing what was held (unless it is bstr).
    void attach(BSTR bstr) noexcept {
        if (bstr != m_bstr) {
            SysFreeString(std::exchange(m_bstr, bstr));
        }
    }
    /// Gives up ownership: the caller frees the string; this String is null.
    [[nodiscard]] BSTR detach() noexcept { return std::exchange(m_bstr, nullptr); }
    /// For a call that writes a new string into a BSTR*: frees what was held
    /// first, so that nothing leaks when the call overwrites it.
    BSTR* out() noexcept {
        SysFreeString(std::exchange(m_bstr, nullptr));
        return &m_bstr;
    }

    /// The units, borrowed: valid until this String changes or ends. A
    /// string of odd byte length shows its whole units only.
    operator std::u16string_view() const noexcept { return view(); }  // NOLINT(*-explicit-*): a borrowed view
    /// The same, by name.
    std::u16string_view view() const noexcept { return {c_str(), size()}; }
    /// Never null: the empty text for a null string.
    const OLECHAR* c_str() const noexcept { return m_bstr != nullptr ? m_bstr : u""; }
    /// The number of whole UTF-16 units.
    std::size_t size() const noexcept { return SysStringLen(m_bstr); }
    /// Whether it holds no byte (a null string is empty).
    bool empty() const noexcept { return SysStringByteLen(m_bstr) == 0; }

    /// The text as UTF-8; an unpaired surrogate raises
    /// HRESULT_NO_UNICODE_TRANSLATION.
    std::string to_utf8() const {
        std::string text;
        if (!empty()) {
            // The NUL goes where the string keeps its own.
            detail::utf8_into(view(), {}, [&text](std::size_t cb) {
                text.resize(cb);
                return text.data();
            });
        }
        return text;
    }

    /// Joined by VarBstrCat: the bytes of both, a null side counting as
    /// empty; the result is never null.
    String& operator+=(const String& other) {
        attach(join(m_bstr, other.m_bstr));
        return *this;
    }
    /// @copydoc operator+=
    friend String operator+(const String& left, const String& right) {
        String joined;
        joined.m_bstr = join(left.m_bstr, right.m_bstr);
        return joined;
    }

    /// Equal when their bytes are (null equals empty). Ordered as VarBstrCmp
    /// orders two strings of the same kind: texts (an even byte length) by
    /// code point (a surrogate pair as the code point it encodes), bytes (an
    /// odd byte length) byte by byte; every text comes before all bytes.
    friend bool operator==(const String& left, const String& right) noexcept { return left.bytes() == right.bytes(); }
    /// @copydoc operator==
    friend std::strong_ordering operator<=>(const String& left, const String& right) noexcept {
        // VarBstrCmp compares a text with bytes byte by byte, which is no
        // order together with texts by code point: {00 01} < {00 02 03} <
        // {01 00} < {00 01}. Apart, each kind is a total order.
        const bool fLeftBytes = SysStringByteLen(left.m_bstr) % 2 != 0;
        const bool fRightBytes = SysStringByteLen(right.m_bstr) % 2 != 0;
        if (fLeftBytes != fRightBytes) {
            return fLeftBytes ? std::strong_ordering::greater : std::strong_ordering::less;
        }
        // With no flags, VarBstrCmp cannot fail.
        const HRESULT order = VarBstrCmp(left.m_bstr, right.m_bstr, LOCALE_INVARIANT, 0);
        if (order == VARCMP_LT) {
            return std::strong_ordering::less;
        }
        return order == VARCMP_EQ ? std::strong_ordering::equal : std::strong_ordering::greater;
    }
    /// Against units that are not a string: equal when the units are.
    friend bool operator==(const String& left, std::u16string_view right) noexcept {
        return SysStringByteLen(left.m_bstr) % 2 == 0 && left.view() == right;
    }
    /// Refused: u16string_view orders by code unit, a String by code point;
    /// make a String of the other side to order the two.
    friend std::strong_ordering operator<=>(const String& left, std::u16string_view right) = delete;

    /// Every byte, the odd last one included.
    std::string_view bytes() const noexcept {
        return {reinterpret_cast<const char*>(c_str()), SysStringByteLen(m_bstr)};
    }

    /// Exchanges the two strings.
    friend void swap(String& a, String& b) noexcept { std::swap(a.m_bstr, b.m_bstr); }

private:
    static BSTR allocate_text(std::u16string_view text) { return detail::allocate_units(text.data(), text.size()); }

    static BSTR copy_of(BSTR bstr) {
        if (bstr == nullptr) {
            return nullptr;
        }
        BSTR copy = SysAllocStringByteLen(reinterpret_cast<const char*>(bstr), SysStringByteLen(bstr));
        if (copy == nullptr) {
            throw _com_error(E_OUTOFMEMORY);
        }
        return copy;
    }

    static BSTR join(BSTR left, BSTR right) {
        BSTR joined = nullptr;
        throw_if_failed(VarBstrCat(left, right, &joined));
        return joined;
    }

    BSTR m_bstr = nullptr;
};

static_assert(sizeof(String) == sizeof(BSTR) && std::is_standard_layout_v<String>,
              "a String is laid out as a BSTR, so that an array of strings can be seen as Strings");

}  // namespace automation

namespace std {

/// Hashes a String's bytes, as == compares them.
template <>
struct hash<automation::String> {
    /// The hash of text's bytes.
    size_t operator()(const automation::String& text) const noexcept { return hash<string_view>{}(text.bytes()); }
};

}  // namespace std
