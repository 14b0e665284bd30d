// SPDX-License-Identifier: MIT
#include "report/array_report.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <ios>
#include <iostream>
#include <optional>
#include <ostream>
#include <string_view>

#if defined(__GLIBCXX__)
#include <cxxabi.h>  // abi::__forced_unwind, the unwinding of a cancelled thread
#endif

#include "automation/bstr_holder.h"

namespace {

// Sets badbit without raising ios_base::failure, whatever exceptions os
// asks for.
void SetBadQuietly(std::ostream& os) {
    const std::ios_base::iostate exceptions = os.exceptions();
    os.exceptions(std::ios_base::goodbit);
    os.setstate(std::ios_base::badbit);
    try {
        os.exceptions(exceptions);
    } catch (...) {
        // The ios_base::failure raised for the badbit just set: the mask is
        // back, and the exception to raise, if any, is the buffer's own.
    }
}

// Hands text to the stream's buffer as the stream's own write does, without
// the call through it: nothing on a stream that is not good, badbit when the
// buffer takes less, and when it throws, badbit with the exception passed on
// only if the stream asks for exceptions on badbit.
void PutToBuffer(std::ostream& os, std::string_view text) {
    const std::ostream::sentry ok(os);
    if (!ok) {
        return;
    }
    const auto cb = static_cast<std::streamsize>(text.size());
    std::streamsize cbPut = 0;
    try {
        cbPut = os.rdbuf()->sputn(text.data(), cb);
#if defined(__GLIBCXX__)
    } catch (const abi::__forced_unwind&) {
        // A thread being cancelled always goes on.
        SetBadQuietly(os);
        throw;
#endif
    } catch (...) {
        SetBadQuietly(os);
        if ((os.exceptions() & std::ios_base::badbit) != 0) {
            throw;
        }
        return;
    }
    if (cbPut != cb) {
        os.setstate(std::ios_base::badbit);
    }
}

// Gathers a line and hands it to the stream's buffer in one piece, then
// flushes it. Numbers are formatted here, not through the stream's locale. A
// line too long for the buffer goes out in pieces, the same bytes in the same
// order, still with one flush.
class LineWriter {
public:
    explicit LineWriter(std::ostream& os) noexcept : m_os(os) {}

    LineWriter& operator<<(std::string_view text) {
        if (text.empty()) {
            return *this;  // an empty view may hold a null pointer, which memcpy must not see
        }
        if (text.size() > m_line.size() - m_cbUsed) {
            WritePending();
            if (text.size() > m_line.size()) {
                Write(text);
                return *this;
            }
        }
        std::memcpy(m_line.data() + m_cbUsed, text.data(), text.size());
        m_cbUsed += text.size();
        return *this;
    }

    LineWriter& operator<<(std::int64_t value) {
        std::array<char, 24> digits{};
        const std::to_chars_result result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
        return *this << std::string_view(digits.data(), static_cast<std::size_t>(result.ptr - digits.data()));
    }

    void EndLine() {
        *this << std::string_view("\n");
        WritePending();
        m_os.flush();
    }

private:
    void Write(std::string_view text) { PutToBuffer(m_os, text); }

    void WritePending() {
        Write(std::string_view(m_line.data(), m_cbUsed));
        m_cbUsed = 0;
    }

    static constexpr std::size_t kLineBufferSize = 256;

    std::ostream& m_os;
    std::array<char, kLineBufferSize> m_line{};
    std::size_t m_cbUsed = 0;
};

// The upper bound is 64-bit: that of a dimension with no elements from the
// lowest LONG is one below it, which the layer cannot give as a LONG.
struct Bounds {
    LONG lower;
    std::int64_t upper;

    std::int64_t ElementCount() const noexcept { return upper - lower + 1; }
};

std::optional<Bounds> ReadBounds(SAFEARRAY* psa, UINT nDim) noexcept {
    LONG lower = 0;
    LONG upper = 0;
    if (FAILED(SafeArrayGetLBound(psa, nDim, &lower))) {
        return std::nullopt;
    }
    const HRESULT hr = SafeArrayGetUBound(psa, nDim, &upper);
    if (hr == DISP_E_OVERFLOW) {
        return Bounds{lower, std::int64_t{lower} - 1};
    }
    if (FAILED(hr)) {
        return std::nullopt;
    }
    return Bounds{lower, upper};
}

// A cell copy fetched from the array, released when its row ends, also when
// an exception passes.
class FetchedCell {
public:
    FetchedCell() noexcept { VariantInit(&m_var); }
    FetchedCell(const FetchedCell&) = delete;
    FetchedCell(FetchedCell&&) = delete;
    FetchedCell& operator=(const FetchedCell&) = delete;
    FetchedCell& operator=(FetchedCell&&) = delete;
    ~FetchedCell() { VariantClear(&m_var); }

    VARIANT* Get() noexcept { return &m_var; }

private:
    VARIANT m_var{};
};

// The line written in place of row j when its cell [j, column] gives no string.
// Built from pieces, so it allocates nothing, even when memory has run out.
void WriteCellNote(LineWriter& out, LONG j, LONG column, std::string_view why, std::string_view detail = {}) {
    out << std::int64_t{j} << ".) cell [" << std::int64_t{j} << ", " << std::int64_t{column} << "] " << why << detail;
    out.EndLine();
}

// Fetches cell [j, column] into cell and copies its string into holder.
// A cell that yields no string gets its note line instead, and false.
bool FetchString(SAFEARRAY* psa, LONG j, LONG column, FetchedCell& cell, BstrHolder& holder, LineWriter& out) {
    const std::array<LONG, 2> rgIndices{j, column};
    const HRESULT hr = SafeArrayGetElement(psa, rgIndices.data(), cell.Get());
    if (FAILED(hr)) {
        WriteCellNote(out, j, column, "cannot be fetched: ", _com_error(hr).what());
        return false;
    }
    if (cell.Get()->vt != VT_BSTR) {
        WriteCellNote(out, j, column, "holds no string");
        return false;
    }
    holder = cell.Get()->bstrVal;
    return true;
}

// A null string reads as the empty string.
const char* NarrowOf(const BstrHolder& holder) {
    const char* psz = holder.GetNarrow();
    return psz == nullptr ? "" : psz;
}

void PrintRow(SAFEARRAY* psa, LONG j, LineWriter& out) {
    BstrHolder key;
    BstrHolder value;
    // Declared after the holders, so the fetched copies are released first.
    FetchedCell keyCell;
    FetchedCell valueCell;
    if (!FetchString(psa, j, 0, keyCell, key, out) || !FetchString(psa, j, 1, valueCell, value, out)) {
        return;
    }
    const char* pszKey = NarrowOf(key);
    const char* pszValue = NarrowOf(value);
    out << std::int64_t{j} << ".) " << pszKey << ": " << pszValue;
    out.EndLine();
}

// Why the rows of psa cannot be listed, or nothing if they can.
std::optional<std::string_view> WhyRowsCannotBeListed(SAFEARRAY* psa, UINT cDims) {
    if (psa == nullptr) {
        return "SafeArray psa is null; no rows listed.";
    }
    if (cDims != 2) {
        return "SafeArray psa is not two-dimensional; no rows listed.";
    }
    // The cells are fetched into variants: an array of anything else would be
    // copied over them as raw bytes.
    VARTYPE vt = VT_EMPTY;
    if (FAILED(SafeArrayGetVartype(psa, &vt)) || vt != VT_VARIANT) {
        return "SafeArray psa does not hold variants; no rows listed.";
    }
    const std::optional<Bounds> columns = ReadBounds(psa, 2);
    if (!columns || columns->lower > 0 || columns->upper < 1) {
        return "Dimension 2 of SafeArray psa does not cover indices 0 and 1; no rows listed.";
    }
    return std::nullopt;
}

}  // namespace

void PrintSafeArray(SAFEARRAY* psa) { PrintSafeArray(psa, std::cout); }

void PrintSafeArray(SAFEARRAY* psa, std::ostream& os) {
    LineWriter out(os);
    const UINT cDims = SafeArrayGetDim(psa);
    out << "SafeArray psa has " << std::int64_t{cDims} << " dimensions.";
    out.EndLine();
    for (UINT i = 1; i <= cDims; ++i) {
        const std::optional<Bounds> bounds = ReadBounds(psa, i);
        if (bounds) {
            out << "Dimension " << std::int64_t{i} << " of SafeArray psa has " << bounds->ElementCount()
                << " elements.";
            out.EndLine();
        }
    }
    if (const std::optional<std::string_view> why = WhyRowsCannotBeListed(psa, cDims)) {
        out << *why;
        out.EndLine();
        return;
    }
    const std::optional<Bounds> rows = ReadBounds(psa, 1);
    if (!rows) {
        return;
    }
    // 64-bit, so that a dimension ending at the largest LONG still ends the loop.
    for (std::int64_t j = rows->lower; j <= rows->upper; ++j) {
        PrintRow(psa, static_cast<LONG>(j), out);
    }
}
