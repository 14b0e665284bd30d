// SPDX-License-Identifier: MIT
/// automation::SafeArray<T>, the owner of one safe array whose elements are
/// Ts, and its locked view. C++20.
///
///   automation::SafeArray<double> samples{{1000, 0}};        // 1,000 from index 0
///   automation::SafeArray<automation::Variant> table{{4, 0}, {2, 0}};
///   table(3, 1) = "Toronto";                                 // dimension 1 first
///   automation::SafeArray<automation::String> names(std::vector{u"b"sv, u"a"sv});
///   {
///       auto view = names.lock();                            // SafeArrayAccessData
///       std::ranges::sort(view);                             // a span of Strings
///   }                                                        // SafeArrayUnaccessData
///   SafeArrayGetUBound(table.get(), 1, &upper);              // the flat handle
///
/// The element type is T's tag (vartype_of<T>): the integers, float,
/// double, CY, DECIMAL, Date, ErrorCode, VariantBool (VT_BOOL), String
/// (VT_BSTR) and Variant (VT_VARIANT); an array of another type is refused
/// when attached (DISP_E_BADVARTYPE). Indices come in the classic order,
/// dimension 1 first, each from its lower bound; the data is column-major.
/// A SafeArray is not copied by accident: copy() makes the deep copy.
///
/// A locked array stays where it is: lock() takes no temporary, a view is
/// neither copied nor moved, and moving, detaching, replacing or resizing
/// a locked array raises DISP_E_ARRAYISLOCKED with nothing changed. An
/// array destroyed while locked stops the program, as a second free does.
/// Other failures raise _com_error with their status (E_OUTOFMEMORY,
/// DISP_E_BADINDEX from at()); the array is then as it was.
#pragma once

#include <climits>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <iterator>
#include <ranges>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "automation/automation.h"
#include "automation/status.hpp"
#include "automation/string.hpp"
#include "automation/variant.hpp"

namespace automation {

/// One dimension: {count, lower}, its element count and lowest index.
using Bound = SAFEARRAYBOUND;

/// A type whose values an array holds as its elements, of the element's
/// size: every value type but bool (a VT_BOOL element is a VariantBool),
/// and strings and variants.
template <class T>
concept ArrayElement = !std::is_const_v<T> && !std::is_volatile_v<T> && vartype_of<T> != VT_ILLEGAL &&
                       vartype_of<T> != VT_EMPTY && vartype_of<T> != VT_NULL && !std::same_as<T, bool>;

namespace detail {

inline std::size_t element_count(const SAFEARRAY& sa) noexcept {
    std::size_t count = 1;
    for (USHORT k = 0; k < sa.cDims; ++k) {
        count *= sa.rgsabound[k].cElements;
    }
    return count;
}

/// The element of indices (dimension 1 first) in data order: rgsabound
/// holds the dimensions in reverse, the first index varies fastest.
inline std::size_t element_offset(const SAFEARRAY& sa, std::span<const LONG> indices) noexcept {
    std::size_t offset = 0;
    for (std::size_t k = indices.size(); k-- > 0;) {
        const SAFEARRAYBOUND& bound = sa.rgsabound[sa.cDims - 1 - k];
        offset = offset * bound.cElements + static_cast<std::size_t>(static_cast<std::int64_t>(indices[k]) -
                                                                     static_cast<std::int64_t>(bound.lLbound));
    }
    return offset;
}

/// A range whose values make Ts, one each.
template <class R, class T>
concept SourceOf = std::ranges::forward_range<R> && std::constructible_from<T, std::ranges::range_reference_t<R>>;

[[noreturn]] inline void stop_on_destroying_a_locked_array() noexcept {
    std::fputs("automation::SafeArray: an array destroyed while locked (DISP_E_ARRAYISLOCKED)\n", stderr);
    std::abort();
}

}  // namespace detail

/// An owner of one safe array whose elements are T (see below).
template <class T>
class SafeArray;

/// Two dimensions of a locked array as a grid: (i, j) with their lower
/// bounds, unchecked; column j is contiguous.
template <class T>
class Grid {
public:
    /// The element at (i, j), each from its lower bound.
    T& operator()(LONG i, LONG j) const noexcept {
        return m_data[offset(i, m_rows) + m_rows.cElements * offset(j, m_columns)];
    }
    /// Column j, contiguous.
    std::span<T> column(LONG j) const noexcept {
        return {m_data + m_rows.cElements * offset(j, m_columns), m_rows.cElements};
    }
    /// Dimension 1 and dimension 2.
    const Bound& rows() const noexcept { return m_rows; }
    /// @copydoc rows
    const Bound& columns() const noexcept { return m_columns; }

private:
    template <class>
    friend class Locked;

    Grid(T* pData, const SAFEARRAY& sa) noexcept : m_data(pData), m_rows(sa.rgsabound[1]), m_columns(sa.rgsabound[0]) {}
    /// In 64 bits: an index and its lower bound may be 2^32 - 1 apart.
    static std::size_t offset(LONG i, const Bound& bound) noexcept {
        return static_cast<std::size_t>(std::int64_t{i} - bound.lLbound);
    }

    T* m_data;
    Bound m_rows;
    Bound m_columns;
};

/// An array locked (SafeArrayAccessData) for as long as the view lives, and
/// its elements as a contiguous range: a std::span<T> in data order.
template <class T>
class [[nodiscard]] Locked {
public:
    /// A view is not copied or moved: it unlocks once, where it ends.
    /// @{
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    Locked(Locked&&) = delete;
    Locked& operator=(Locked&&) = delete;
    /// @}
    /// Unlocks the array.
    ~Locked() { SafeArrayUnaccessData(m_psa); }

    /// The elements in data order, as a span.
    /// @{
    std::span<T> span() const noexcept { return {m_data, m_count}; }
    operator std::span<T>() const noexcept { return span(); }  // NOLINT(*-explicit-*): the view is the span
    T* begin() const noexcept { return m_data; }
    T* end() const noexcept { return m_data + m_count; }
    T* data() const noexcept { return m_data; }
    std::size_t size() const noexcept { return m_count; }
    bool empty() const noexcept { return m_count == 0; }
    T& operator[](std::size_t i) const noexcept { return m_data[i]; }
    /// @}

    /// The element at indices, dimension 1 first, from the lower bounds;
    /// unchecked, as operator[] is.
    template <std::convertible_to<LONG>... I>
    T& operator()(I... indices) const noexcept {
        const LONG rgIndices[] = {static_cast<LONG>(indices)...};
        return m_data[detail::element_offset(*m_psa, rgIndices)];
    }

    /// Two dimensions as a grid; E_INVALIDARG for another number.
    Grid<T> view2d() const {
        if (m_psa->cDims != 2) {
            throw _com_error(E_INVALIDARG);
        }
        return Grid<T>(m_data, *m_psa);
    }

private:
    template <class>
    friend class SafeArray;

    explicit Locked(SAFEARRAY* psa) : m_psa(psa), m_data(access(psa)), m_count(detail::element_count(*psa)) {}

    static T* access(SAFEARRAY* psa) {
        void* pv = nullptr;
        throw_if_failed(SafeArrayAccessData(psa, &pv));
        return static_cast<T*>(pv);
    }

    SAFEARRAY* m_psa;
    T* m_data;
    std::size_t m_count;
};

template <class T>
/// An owner of one safe array whose elements are T, checked on attach: a
/// wrong-typed array is refused with DISP_E_BADVARTYPE. Made from bounds or
/// a range; elements by index with the lower bounds honoured, checked by
/// at(); lock() gives a locked view over the data.
class SafeArray {
    static_assert(ArrayElement<T>, "SafeArray<T>: T is not an element type the layer holds (VT_BOOL is VariantBool)");

public:
    /// The element type, its C++ form and its tag.
    /// @{
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;
    static constexpr VARTYPE element_vartype = vartype_of<T>;
    /// @}

    /// Null: no array.
    SafeArray() noexcept = default;
    /// Zero elements (0, null strings, empty variants) in each dimension's
    /// bounds, dimension 1 first. E_INVALIDARG for no dimension or one whose
    /// last index is not a LONG; E_OUTOFMEMORY.
    SafeArray(std::initializer_list<Bound> bounds) : m_psa(create({bounds.begin(), bounds.size()})) {}
    /// The same, from a span of bounds.
    explicit SafeArray(std::span<const Bound> bounds) : m_psa(create(bounds)) {}
    /// One dimension from lower, holding the values of a range, each made a T.
    /// (No SafeArray is a range of its elements' sources, so this takes no SafeArray.)
    template <detail::SourceOf<T> R>
    explicit SafeArray(R&& values, LONG lower = 0)  // NOLINT(bugprone-forwarding-reference-overload)
        : SafeArray({Bound{count_of(values), lower}}) {
        T* pElement = data();
        for (auto&& value : values) {
            *pElement++ = T(std::forward<decltype(value)>(value));
        }
    }

    SafeArray(const SafeArray&) = delete;
    SafeArray& operator=(const SafeArray&) = delete;
    /// A locked array stays where it is: DISP_E_ARRAYISLOCKED.
    // NOLINTNEXTLINE(performance-noexcept-move-constructor,bugprone-exception-escape)
    SafeArray(SafeArray&& other) : m_psa(other.release()) {}
    /// The same for assignment.
    // NOLINTNEXTLINE(performance-noexcept-move-constructor,bugprone-exception-escape)
    SafeArray& operator=(SafeArray&& other) {
        if (this != &other) {
            refuse_if_locked(other.m_psa);
            destroy();
            m_psa = std::exchange(other.m_psa, nullptr);
        }
        return *this;
    }
    ~SafeArray() {
        if (SafeArrayDestroy(m_psa) == DISP_E_ARRAYISLOCKED) {
            detail::stop_on_destroying_a_locked_array();
        }
    }

    /// The flat handle, still owned by this SafeArray; null when null.
    SAFEARRAY* get() const noexcept { return m_psa; }
    /// Whether it holds an array.
    explicit operator bool() const noexcept { return m_psa != nullptr; }

    /// Takes ownership of psa (null makes this SafeArray null) once it has
    /// proved to hold Ts: DISP_E_BADVARTYPE otherwise, psa still the caller's.
    void attach(SAFEARRAY* psa) {
        if (psa == m_psa) {
            return;
        }
        refuse_if_other_type(psa);
        destroy();
        m_psa = psa;
    }
    /// Gives up ownership: the caller destroys the array.
    [[nodiscard]] SAFEARRAY* detach() { return release(); }

    /// For a call that writes a new array into a SAFEARRAY**: destroys what
    /// was held first, and checks what the call wrote when the statement ends
    /// (DISP_E_BADVARTYPE, the array destroyed and this SafeArray null, when
    /// it holds no Ts).
    class [[nodiscard]] Out {
    public:
        Out(const Out&) = delete;
        Out& operator=(const Out&) = delete;
        Out(Out&&) = delete;
        Out& operator=(Out&&) = delete;
        // Raises at the end of the statement that made it, never while
        // another exception is on its way.
        ~Out() noexcept(false) {  // NOLINT(bugprone-exception-escape)
            SAFEARRAY* psa = std::exchange(m_owner.m_psa, nullptr);
            if (std::uncaught_exceptions() > m_uncaught) {
                m_owner.m_psa = psa;  // another failure is on its way; keep what was written
                return;
            }
            if (of_other_type(psa)) {
                SafeArrayDestroy(psa);
                throw _com_error(DISP_E_BADVARTYPE);
            }
            m_owner.m_psa = psa;
        }
        /// The out-parameter the flat call writes.
        operator SAFEARRAY**() const noexcept { return &m_owner.m_psa; }  // NOLINT(*-explicit-*): the parameter

    private:
        friend class SafeArray;
        explicit Out(SafeArray& owner) noexcept : m_owner(owner), m_uncaught(std::uncaught_exceptions()) {}
        SafeArray& m_owner;
        int m_uncaught;
    };
    /// Destroys what it held and gives a SAFEARRAY** for a flat call to fill; the element type is checked when the
    /// statement ends.
    Out out() {
        destroy();
        return Out(*this);
    }

    /// The number of dimensions; 0 when null.
    UINT dims() const noexcept { return SafeArrayGetDim(m_psa); }
    /// Dimension dim, from 1 (the first given at creation); DISP_E_BADINDEX
    /// for a dimension it does not have.
    Bound bound(UINT dim) const {
        if (m_psa == nullptr || dim == 0 || dim > m_psa->cDims) {
            throw _com_error(DISP_E_BADINDEX);
        }
        return m_psa->rgsabound[m_psa->cDims - dim];
    }
    /// Elements in every dimension.
    std::size_t size() const noexcept { return m_psa == nullptr ? 0 : detail::element_count(*m_psa); }
    /// Whether it holds no element.
    bool empty() const noexcept { return size() == 0; }

    /// The elements in data order. Like a vector's, valid until the array
    /// is resized, replaced or destroyed.
    T* data() noexcept { return m_psa == nullptr ? nullptr : static_cast<T*>(m_psa->pvData); }
    /// @copydoc data()
    const T* data() const noexcept { return m_psa == nullptr ? nullptr : static_cast<const T*>(m_psa->pvData); }
    /// Iterators over the elements in data order.
    /// @{
    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + size(); }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + size(); }
    /// @}

    /// The element at indices, dimension 1 first, each from its lower
    /// bound; unchecked, as a vector's operator[] is.
    template <std::convertible_to<LONG>... I>
    T& operator()(I... indices) noexcept {
        const LONG rgIndices[] = {static_cast<LONG>(indices)...};
        return data()[detail::element_offset(*m_psa, rgIndices)];
    }
    /// The same, const.
    template <std::convertible_to<LONG>... I>
    const T& operator()(I... indices) const noexcept {
        const LONG rgIndices[] = {static_cast<LONG>(indices)...};
        return data()[detail::element_offset(*m_psa, rgIndices)];
    }
    /// Checked: DISP_E_BADINDEX for an index outside its bounds or a count
    /// of indices other than the array's dimensions.
    template <std::convertible_to<LONG>... I>
    T& at(I... indices) {
        const LONG rgIndices[] = {static_cast<LONG>(indices)...};
        return *static_cast<T*>(pointer_to(rgIndices));
    }
    /// The same, const.
    template <std::convertible_to<LONG>... I>
    const T& at(I... indices) const {
        const LONG rgIndices[] = {static_cast<LONG>(indices)...};
        return *static_cast<const T*>(pointer_to(rgIndices));
    }

    /// Locked while the view lives. Not of a temporary, which would be
    /// destroyed, locked, at the end of the statement.
    Locked<T> lock() & { return Locked<T>(m_psa); }
    /// @copydoc lock() &
    Locked<const T> lock() const& { return Locked<const T>(m_psa); }
    Locked<T> lock() && = delete;
    Locked<const T> lock() const&& = delete;

    /// Copies of the elements in data order (strings and variants deep).
    std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

    /// The last dimension given at creation takes the new bound, keeping
    /// what fits (SafeArrayRedim): DISP_E_ARRAYISLOCKED, E_INVALIDARG for a
    /// fixed-size array, E_OUTOFMEMORY.
    void resize(Bound last) { throw_if_failed(SafeArrayRedim(m_psa, &last)); }

    /// A deep copy (SafeArrayCopy): every string and variant its own.
    SafeArray copy() const {
        SafeArray copied;
        throw_if_failed(SafeArrayCopy(m_psa, &copied.m_psa));
        return copied;
    }

    /// Exchanges the two arrays.
    friend void swap(SafeArray& a, SafeArray& b) noexcept { std::swap(a.m_psa, b.m_psa); }

private:
    static SAFEARRAY* create(std::span<const Bound> bounds) {
        if (bounds.empty() || bounds.size() > USHRT_MAX) {
            throw _com_error(E_INVALIDARG);
        }
        for (const Bound& bound : bounds) {
            if (std::int64_t{bound.lLbound} + bound.cElements - 1 > LONG{INT32_MAX}) {
                throw _com_error(E_INVALIDARG);
            }
        }
        SAFEARRAY* psa = SafeArrayCreate(element_vartype, static_cast<UINT>(bounds.size()), bounds.data());
        if (psa == nullptr) {
            throw _com_error(E_OUTOFMEMORY);
        }
        return psa;
    }

    template <class R>
    static ULONG count_of(R& values) {
        const auto count = std::ranges::distance(values);
        if (count < 0 || static_cast<std::uint64_t>(count) > ULONG{UINT32_MAX}) {
            throw _com_error(E_INVALIDARG);
        }
        return static_cast<ULONG>(count);
    }

    static bool of_other_type(SAFEARRAY* psa) noexcept {
        VARTYPE vt = VT_EMPTY;
        return psa != nullptr &&
               (FAILED(SafeArrayGetVartype(psa, &vt)) || vt != element_vartype || psa->cbElements != sizeof(T));
    }
    static void refuse_if_other_type(SAFEARRAY* psa) {
        if (of_other_type(psa)) {
            throw _com_error(DISP_E_BADVARTYPE);
        }
    }
    static void refuse_if_locked(const SAFEARRAY* psa) {
        if (psa != nullptr && psa->cLocks != 0) {
            throw _com_error(DISP_E_ARRAYISLOCKED);
        }
    }

    /// Gives up the array, which must not be locked.
    SAFEARRAY* release() {
        refuse_if_locked(m_psa);
        return std::exchange(m_psa, nullptr);
    }
    /// Destroys the array, which must not be locked (nor hold a locked one).
    void destroy() {
        throw_if_failed(SafeArrayDestroy(m_psa));
        m_psa = nullptr;
    }

    void* pointer_to(std::span<const LONG> indices) const {
        if (m_psa == nullptr || indices.size() != m_psa->cDims) {
            throw _com_error(DISP_E_BADINDEX);
        }
        void* pv = nullptr;
        throw_if_failed(SafeArrayPtrOfIndex(m_psa, indices.data(), &pv));
        return pv;
    }

    SAFEARRAY* m_psa = nullptr;
};

}  // namespace automation
