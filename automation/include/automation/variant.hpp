// SPDX-License-Identifier: MIT
/// automation::Variant, the owner of one VARIANT, and the value types that
/// name what a variant holds where a C++ type alone would not say. C++20.
///
///   automation::Variant age = 22;                  // VT_I4
///   automation::Variant name = "Ondra";            // VT_BSTR, from UTF-8
///   automation::Variant when = automation::Date{45000.5};
///   double years = age.to<double>();               // VariantChangeType
///   std::string text = age.to<std::string>();      // "22"
///   if (name.is<std::u16string_view>()) { std::u16string_view units = name.get<std::u16string_view>(); }
///   age.visit([](auto value) { /* value is std::int32_t here */ });
///   VariantCopy(some_variant_ptr, age.get());      // the flat handle
///
/// Copies are deep (VariantCopy), moves leave the source empty, the end
/// clears (VariantClear). A Variant is laid out as a VARIANT, so a span of
/// Variants is an array of VARIANTs (as_flat), and the cells of an array of
/// variants are Variants. Failures raise _com_error with their status; the
/// Variant is then as it was.
#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "automation/automation.h"
#include "automation/status.hpp"
#include "automation/string.hpp"

namespace automation {

/// VT_EMPTY and VT_NULL as values.
struct Empty {
    /// Every Empty is the same.
    friend bool operator==(Empty, Empty) noexcept = default;
};
/// @copydoc Empty
struct Null {
    /// Every Null is the same.
    friend bool operator==(Null, Null) noexcept = default;
};
/// VT_DATE: days since 1899-12-30, a type of its own so that it is not a double.
struct Date {
    /// The DATE.
    DATE value;
    /// Equal when their DATEs are.
    friend bool operator==(Date, Date) noexcept = default;
};
/// VT_ERROR: a status held as a value.
struct ErrorCode {
    /// The status.
    SCODE value;
    /// Equal when their statuses are.
    friend bool operator==(ErrorCode, ErrorCode) noexcept = default;
};
/// VT_BOOL as it is stored (-1 or 0), for arrays of booleans; a variant
/// takes a bool as well.
enum class VariantBool : VARIANT_BOOL { kFalse = VARIANT_FALSE, kTrue = VARIANT_TRUE };

class Variant;

namespace detail {

template <class T>
concept Character = std::same_as<T, char> || std::same_as<T, wchar_t> || std::same_as<T, char8_t> ||
    std::same_as<T, char16_t> || std::same_as<T, char32_t>;

/// An integer of any width; characters are text, not numbers, and bool is VT_BOOL.
template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !Character<T>;

template <Integer T>
consteval VARTYPE integer_vartype() {
    constexpr bool fSigned = std::is_signed_v<T>;
    if constexpr (sizeof(T) == 1) {
        return fSigned ? VT_I1 : VT_UI1;
    } else if constexpr (sizeof(T) == 2) {
        return fSigned ? VT_I2 : VT_UI2;
    } else if constexpr (sizeof(T) == 4) {
        return fSigned ? VT_I4 : VT_UI4;
    } else {
        static_assert(sizeof(T) == 8, "integers are of 1, 2, 4 or 8 bytes");
        return fSigned ? VT_I8 : VT_UI8;
    }
}

template <class T>
consteval VARTYPE vartype_for() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::same_as<U, bool> || std::same_as<U, VariantBool>) {
        return VT_BOOL;
    } else if constexpr (Integer<U>) {
        return integer_vartype<U>();
    } else if constexpr (std::same_as<U, float>) {
        return VT_R4;
    } else if constexpr (std::same_as<U, double>) {
        return VT_R8;
    } else if constexpr (std::same_as<U, CY>) {
        return VT_CY;
    } else if constexpr (std::same_as<U, DECIMAL>) {
        return VT_DECIMAL;
    } else if constexpr (std::same_as<U, Date>) {
        return VT_DATE;
    } else if constexpr (std::same_as<U, ErrorCode>) {
        return VT_ERROR;
    } else if constexpr (std::same_as<U, String>) {
        return VT_BSTR;
    } else if constexpr (std::same_as<U, Variant>) {
        return VT_VARIANT;
    } else if constexpr (std::same_as<U, Null>) {
        return VT_NULL;
    } else if constexpr (std::same_as<U, Empty>) {
        return VT_EMPTY;
    } else {
        return VT_ILLEGAL;
    }
}

}  // namespace detail

/// The tag of a variant that holds a T, and of an array whose elements are
/// Ts; VT_ILLEGAL for a type the layer does not hold.
template <class T>
inline constexpr VARTYPE vartype_of = detail::vartype_for<T>();

/// A value a variant holds in place: no string, no variant.
template <class T>
concept PlainValue = vartype_of<T>
!= VT_ILLEGAL&& vartype_of<T> != VT_BSTR&& vartype_of<T> != VT_VARIANT;

namespace detail {

/// Where a variant keeps its value: the decimal overlays the whole variant,
/// every other value starts at offset 8.
inline void* value_of(VARIANT& var) noexcept { return &var.llVal; }

template <PlainValue T>
void store(VARIANT& var, const T& value) noexcept {
    constexpr VARTYPE vt = vartype_of<T>;
    if constexpr (vt == VT_DECIMAL) {
        var.decVal = value;
    } else if constexpr (std::same_as<T, bool>) {
        var.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    } else if constexpr (vt != VT_EMPTY && vt != VT_NULL) {
        std::memcpy(value_of(var), &value, sizeof value);  // of the width and form its tag has
    }
    var.vt = vt;
}

/// The value of type T at pv, where a variant or a reference keeps it.
template <class T>
T read(const void* pv) noexcept {
    if constexpr (std::same_as<T, bool>) {
        VARIANT_BOOL b = 0;
        std::memcpy(&b, pv, sizeof b);
        return b != VARIANT_FALSE;
    } else if constexpr (std::same_as<T, std::u16string_view>) {
        BSTR bstr = nullptr;
        std::memcpy(&bstr, pv, sizeof bstr);
        return {bstr != nullptr ? bstr : u"", SysStringLen(bstr)};
    } else if constexpr (std::same_as<T, Empty> || std::same_as<T, Null>) {
        return T{};
    } else if constexpr (std::same_as<T, DECIMAL>) {
        DECIMAL dec{};
        std::memcpy(&dec, pv, sizeof dec);
        dec.wReserved = 0;  // where a variant keeps its tag, held or referenced alike
        return dec;
    } else {
        T value{};
        std::memcpy(&value, pv, sizeof value);
        return value;
    }
}

template <class T>
T load(const VARIANT& var) noexcept {
    if constexpr (std::same_as<T, DECIMAL>) {
        return read<T>(&var.decVal);  // the decimal overlays the tag
    } else {
        return read<T>(&var.llVal);
    }
}

template <class T>
concept Readable = PlainValue<T> || std::same_as<T, String> || std::same_as<T, std::u16string_view>;

template <class T>
consteval VARTYPE readable_vartype() {
    if constexpr (std::same_as<T, std::u16string_view>) {
        return VT_BSTR;
    } else {
        return vartype_of<T>;
    }
}

}  // namespace detail

/// An owner of one VARIANT: copy is deep (VariantCopy), move steals,
/// destruction clears. Laid out as a VARIANT, so that a span of them can
/// be passed where an array of VARIANT is expected.
class Variant {
public:
    Variant() noexcept = default;

    /// The value types, each under its own tag: the integers by their width
    /// and sign, float VT_R4, double VT_R8, bool VT_BOOL, CY, DECIMAL, Date,
    /// ErrorCode, Null and Empty.
    template <PlainValue T>
    Variant(const T& value) noexcept {  // NOLINT(*-explicit-*): a value is a variant
        detail::store(m_var, value);
    }
    /// VT_BSTR: UTF-16 copied, UTF-8 converted, a String copied or taken.
    /// @{
    Variant(std::u16string_view text) : Variant(String(text)) {}                 // NOLINT(*-explicit-*)
    Variant(std::string_view utf8) : Variant(String(utf8)) {}                    // NOLINT(*-explicit-*)
    Variant(const std::u16string& text) : Variant(std::u16string_view(text)) {}  // NOLINT(*-explicit-*)
    Variant(const std::string& utf8) : Variant(std::string_view(utf8)) {}        // NOLINT(*-explicit-*)
    /// @}
    /// NUL-terminated, not null.
    /// @{
    Variant(const OLECHAR* psz) : Variant(std::u16string_view(psz)) {}  // NOLINT(*-explicit-*)
    Variant(const char* psz) : Variant(std::string_view(psz)) {}        // NOLINT(*-explicit-*)
    /// @}
    /// A copy of text, or text itself.
    /// @{
    Variant(const String& text) : Variant(String(text)) {}  // NOLINT(*-explicit-*)
    Variant(String&& text) noexcept {                       // NOLINT(*-explicit-*)
        m_var.vt = VT_BSTR;
        m_var.bstrVal = text.detach();
    }
    /// @}
    /// Any other pointer would become a bool: refused.
    template <class T>
    Variant(T*) = delete;
    Variant(std::nullptr_t) = delete;

    /// A deep copy (VariantCopy), or what other held, other left empty.
    /// @{
    Variant(const Variant& other) { throw_if_failed(VariantCopy(&m_var, &other.m_var)); }
    Variant(Variant&& other) noexcept : m_var(other.m_var) { other.m_var.vt = VT_EMPTY; }
    /// @}
    /// The same for assignment; what this held is cleared.
    /// @{
    Variant& operator=(const Variant& other) {
        Variant copy(other);
        swap(*this, copy);
        return *this;
    }
    Variant& operator=(Variant&& other) noexcept {
        Variant taken(std::move(other));
        swap(*this, taken);
        return *this;
    }
    /// @}
    /// A variant that holds a locked array is not cleared (VariantClear
    /// refuses it): unlock the array first.
    ~Variant() { VariantClear(&m_var); }

    /// The flat handle, still owned by this Variant.
    VARIANT* get() noexcept { return &m_var; }
    /// @copydoc get()
    const VARIANT* get() const noexcept { return &m_var; }
    /// Takes what var holds, leaving var empty; what this Variant held is
    /// cleared first (DISP_E_ARRAYISLOCKED, nothing changed, for a locked array).
    void attach(VARIANT&& var) {
        throw_if_failed(VariantClear(&m_var));
        m_var = var;
        var.vt = VT_EMPTY;
    }
    /// Gives up what it holds: the caller clears it; this Variant is empty.
    [[nodiscard]] VARIANT detach() noexcept {
        const VARIANT var = m_var;
        m_var.vt = VT_EMPTY;
        return var;
    }
    /// For a call that writes a variant into a VARIANT*: cleared first.
    VARIANT* out() {
        throw_if_failed(VariantClear(&m_var));
        return &m_var;
    }

    /// The tag it holds (VT_BYREF included).
    VARTYPE type() const noexcept { return m_var.vt; }

    /// Whether it holds a T, exactly (a reference to one is not one);
    /// std::u16string_view and String both ask for VT_BSTR.
    template <class T>
    bool is() const noexcept {
        static_assert(detail::Readable<T>, "not a type a Variant holds");
        return m_var.vt == detail::readable_vartype<T>();
    }

    /// The value held, which must be a T exactly: DISP_E_TYPEMISMATCH
    /// otherwise. std::u16string_view borrows the string held, String copies
    /// its bytes (a null string stays null).
    template <class T>
    T get() const {
        static_assert(detail::Readable<T>, "not a type a Variant holds");
        if (!is<T>()) {
            throw _com_error(DISP_E_TYPEMISMATCH);
        }
        if constexpr (std::same_as<T, String>) {
            VARIANT copy{};
            throw_if_failed(VariantCopy(&copy, &m_var));  // every byte, an odd last one included
            String text;
            text.attach(copy.bstrVal);
            return text;
        } else {
            return detail::load<T>(m_var);
        }
    }

    /// The value converted to a T by VariantChangeType (its flags, its
    /// statuses: DISP_E_OVERFLOW, DISP_E_TYPEMISMATCH...); std::string is the
    /// text as UTF-8.
    template <class T>
    T to(USHORT wFlags = 0) const {
        static_assert(!std::same_as<T, std::u16string_view>,
                      "to<std::u16string_view>() would borrow from a temporary: use to<String>()");
        if constexpr (std::same_as<T, std::string>) {
            return to<String>(wFlags).to_utf8();
        } else {
            static_assert(detail::Readable<T>, "not a type a Variant converts to");
            VARIANT result{};
            throw_if_failed(VariantChangeType(&result, &m_var, wFlags, vartype_of<T>));
            if constexpr (std::same_as<T, String>) {
                String text;
                text.attach(result.bstrVal);
                return text;
            } else {
                return detail::load<T>(result);
            }
        }
    }

    /// Calls f with the value held, read through a reference: Empty, Null,
    /// std::int8_t to std::uint64_t (VT_INT as std::int32_t, VT_UINT as
    /// std::uint32_t), float, double, CY, Date, bool, ErrorCode, DECIMAL, or
    /// std::u16string_view (borrowed). Every call of f must return the same
    /// type. DISP_E_TYPEMISMATCH for an array, E_INVALIDARG for a null
    /// reference.
    template <class F>
    decltype(auto) visit(F&& f) const {
        const VARIANT* pvar = &m_var;
        if (pvar->vt == (VT_BYREF | VT_VARIANT)) {
            pvar = pvar->pvarVal;
            if (pvar == nullptr || pvar->vt == (VT_BYREF | VT_VARIANT)) {
                throw _com_error(E_INVALIDARG);
            }
        }
        const bool fByRef = (pvar->vt & VT_BYREF) != 0;
        if (fByRef && pvar->byref == nullptr) {
            throw _com_error(E_INVALIDARG);
        }
        const VARTYPE vt = pvar->vt & ~VT_BYREF;
        const void* pv = &pvar->llVal;
        if (fByRef) {
            pv = pvar->byref;
        } else if (vt == VT_DECIMAL) {
            pv = &pvar->decVal;  // every value held lies at offset 8 but a decimal, which overlays the tag
        }
        return visit_value(vt, pv, std::forward<F>(f));
    }

    /// By value, through VarCmp: numbers across their types, strings by code
    /// point, a string above every number; unordered when either is null.
    /// DISP_E_TYPEMISMATCH for arrays and error codes.
    friend bool operator==(const Variant& left, const Variant& right) { return compare(left, right) == VARCMP_EQ; }
    /// @copydoc operator==
    friend std::partial_ordering operator<=>(const Variant& left, const Variant& right) {
        switch (compare(left, right)) {
            case VARCMP_LT:
                return std::partial_ordering::less;
            case VARCMP_EQ:
                return std::partial_ordering::equivalent;
            case VARCMP_GT:
                return std::partial_ordering::greater;
            default:
                return std::partial_ordering::unordered;
        }
    }

    /// Exchanges what the two hold.
    friend void swap(Variant& a, Variant& b) noexcept { std::swap(a.m_var, b.m_var); }

private:
    static HRESULT compare(const Variant& left, const Variant& right) {
        // VarCmp reads its operands only.
        // NOLINTBEGIN(cppcoreguidelines-pro-type-const-cast)
        const HRESULT hr =
            VarCmp(const_cast<VARIANT*>(&left.m_var), const_cast<VARIANT*>(&right.m_var), LOCALE_INVARIANT, 0);
        // NOLINTEND(cppcoreguidelines-pro-type-const-cast)
        throw_if_failed(hr);
        return hr;
    }

    template <class F>
    static decltype(auto) visit_value(VARTYPE vt, const void* pv, F&& f) {
        switch (vt) {
            case VT_EMPTY:
                return std::invoke(std::forward<F>(f), Empty{});
            case VT_NULL:
                return std::invoke(std::forward<F>(f), Null{});
            case VT_I1:
                return std::invoke(std::forward<F>(f), detail::read<std::int8_t>(pv));
            case VT_UI1:
                return std::invoke(std::forward<F>(f), detail::read<std::uint8_t>(pv));
            case VT_I2:
                return std::invoke(std::forward<F>(f), detail::read<std::int16_t>(pv));
            case VT_UI2:
                return std::invoke(std::forward<F>(f), detail::read<std::uint16_t>(pv));
            case VT_I4:
            case VT_INT:
                return std::invoke(std::forward<F>(f), detail::read<std::int32_t>(pv));
            case VT_UI4:
            case VT_UINT:
                return std::invoke(std::forward<F>(f), detail::read<std::uint32_t>(pv));
            case VT_I8:
                return std::invoke(std::forward<F>(f), detail::read<std::int64_t>(pv));
            case VT_UI8:
                return std::invoke(std::forward<F>(f), detail::read<std::uint64_t>(pv));
            case VT_R4:
                return std::invoke(std::forward<F>(f), detail::read<float>(pv));
            case VT_R8:
                return std::invoke(std::forward<F>(f), detail::read<double>(pv));
            case VT_CY:
                return std::invoke(std::forward<F>(f), detail::read<CY>(pv));
            case VT_DATE:
                return std::invoke(std::forward<F>(f), detail::read<Date>(pv));
            case VT_BOOL:
                return std::invoke(std::forward<F>(f), detail::read<bool>(pv));
            case VT_ERROR:
                return std::invoke(std::forward<F>(f), detail::read<ErrorCode>(pv));
            case VT_DECIMAL:
                return std::invoke(std::forward<F>(f), detail::read<DECIMAL>(pv));
            case VT_BSTR:
                return std::invoke(std::forward<F>(f), detail::read<std::u16string_view>(pv));
            default:
                throw _com_error((vt & VT_ARRAY) != 0 ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE);
        }
    }

    VARIANT m_var{};
};

static_assert(sizeof(Variant) == sizeof(VARIANT) && alignof(Variant) == alignof(VARIANT) &&
                  std::is_standard_layout_v<Variant>,
              "a Variant is laid out as a VARIANT");

/// Variants (a span, an array, a vector) as the array of VARIANTs a flat
/// call takes: the same storage, no copy.
template <std::ranges::contiguous_range R>
requires std::ranges::sized_range<R> && std::same_as<std::ranges::range_value_t<R>, Variant>
auto as_flat(R&& variants) noexcept {
    using Cell = std::remove_reference_t<std::ranges::range_reference_t<R>>;
    using Flat = std::conditional_t<std::is_const_v<Cell>, const VARIANT, VARIANT>;
    return std::span<Flat>(reinterpret_cast<Flat*>(std::ranges::data(variants)), std::ranges::size(variants));
}

}  // namespace automation
