// SPDX-License-Identifier: MIT
// A first program against the layer, in C++: a table of three key/value
// pairs kept as Automation strings in a 3 x 2 safe array of variants, read
// back and compared with the UTF-8 text it was made from. BstrHolder does the
// conversions and frees the strings; the array and the variants read back
// have small owners of their own, so that no way out of main leaks.
//
// Exit status 0 when every cell and bound is as stored, 1 otherwise, with
// what differed on stderr.
#include <automation/automation.h>
#include <automation/bstr_holder.h>

#include <array>
#include <iostream>
#include <memory>
#include <string_view>

namespace {

constexpr std::string_view kProgram = "string_table.cpp";
constexpr int kRows = 3;
constexpr int kColumns = 2;
constexpr UINT kDims = 2;

// Lower bounds other than 0, so that a program indexing from 0 would fail.
constexpr std::array<SAFEARRAYBOUND, kDims> kBounds{{{kRows, 1}, {kColumns, 0}}};

// Text beyond ASCII, one character outside the 16-bit range: the layer's
// strings are UTF-16, so this crosses a conversion both ways.
constexpr std::array<std::array<const char*, kColumns>, kRows> kTable{{
    {"language", "français"},
    {"city", "Kraków"},
    {"greeting", "こんにちは 🙂"},
}};

struct SafeArrayDestroyer {
    void operator()(SAFEARRAY* psa) const noexcept { SafeArrayDestroy(psa); }
};
using SafeArrayPtr = std::unique_ptr<SAFEARRAY, SafeArrayDestroyer>;

// A variant that owns what it holds, as one read from an array does.
class OwnedVariant {
public:
    OwnedVariant() noexcept { VariantInit(&m_var); }
    OwnedVariant(const OwnedVariant&) = delete;
    OwnedVariant(OwnedVariant&&) = delete;
    OwnedVariant& operator=(const OwnedVariant&) = delete;
    OwnedVariant& operator=(OwnedVariant&&) = delete;
    ~OwnedVariant() { VariantClear(&m_var); }

    VARIANT* get() noexcept { return &m_var; }

private:
    VARIANT m_var{};
};

using Indices = std::array<LONG, kDims>;

Indices CellIndices(int row, int column) { return {kBounds[0].lLbound + row, kBounds[1].lLbound + column}; }

std::ostream& operator<<(std::ostream& out, const Indices& indices) {
    return out << '(' << indices[0] << ", " << indices[1] << ')';
}

void StoreTable(SAFEARRAY* psa) {
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            BstrHolder text;
            text = kTable[row][column];
            VARIANT cell;
            VariantInit(&cell);
            cell.vt = VT_BSTR;
            // Lent, not given: the array stores its own copy, the holder frees this one.
            cell.bstrVal = text.GetBSTR();
            const Indices indices = CellIndices(row, column);
            const HRESULT hr = SafeArrayPutElement(psa, indices.data(), &cell);
            if (FAILED(hr)) {
                throw _com_error(hr);
            }
        }
    }
}

// Returns the number of differences found in one cell: 0 or 1.
int CheckCell(SAFEARRAY* psa, int row, int column) {
    const Indices indices = CellIndices(row, column);
    OwnedVariant cell;
    const HRESULT hr = SafeArrayGetElement(psa, indices.data(), cell.get());
    if (FAILED(hr)) {
        throw _com_error(hr);
    }
    BstrHolder text;
    if (cell.get()->vt == VT_BSTR) {
        text = cell.get()->bstrVal;
    }
    const std::string_view expected = kTable[row][column];
    const char* narrow = text.GetNarrow();
    if (cell.get()->vt != VT_BSTR || narrow == nullptr || expected != narrow) {
        std::cerr << kProgram << ": cell " << indices << ": expected string \"" << expected << "\", got type "
                  << cell.get()->vt << " text \"" << (narrow != nullptr ? narrow : "") << "\"\n";
        return 1;
    }
    return 0;
}

// Returns the number of differences found in the array's shape.
int CheckBounds(SAFEARRAY* psa) {
    int differences = 0;
    if (SafeArrayGetDim(psa) != kDims) {
        std::cerr << kProgram << ": expected " << kDims << " dimensions, got " << SafeArrayGetDim(psa) << '\n';
        ++differences;
    }
    for (UINT dim = 1; dim <= kDims; ++dim) {
        LONG lower = 0;
        LONG upper = 0;
        const LONG expectedLower = kBounds[dim - 1].lLbound;
        const LONG expectedUpper = expectedLower + static_cast<LONG>(kBounds[dim - 1].cElements) - 1;
        if (FAILED(SafeArrayGetLBound(psa, dim, &lower)) || FAILED(SafeArrayGetUBound(psa, dim, &upper)) ||
            lower != expectedLower || upper != expectedUpper) {
            std::cerr << kProgram << ": dimension " << dim << ": expected " << expectedLower << ".." << expectedUpper
                      << ", got " << lower << ".." << upper << '\n';
            ++differences;
        }
    }
    // One row past the end is refused, not read from outside the array.
    OwnedVariant cell;
    const HRESULT hr = SafeArrayGetElement(psa, CellIndices(kRows, 0).data(), cell.get());
    if (hr != DISP_E_BADINDEX) {
        std::cerr << kProgram << ": reading past the last row gave " << _com_error(hr).what()
                  << ", expected DISP_E_BADINDEX\n";
        ++differences;
    }
    return differences;
}

int CheckTable() {
    const SafeArrayPtr array(SafeArrayCreate(VT_VARIANT, kDims, kBounds.data()));
    if (!array) {
        throw _com_error(E_OUTOFMEMORY);
    }
    StoreTable(array.get());
    int differences = CheckBounds(array.get());
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            differences += CheckCell(array.get(), row, column);
        }
    }
    return differences;
}

}  // namespace

int main() {
    try {
        if (CheckTable() != 0) {
            return 1;
        }
    } catch (const _com_error& error) {
        std::cerr << kProgram << ": " << error.what() << '\n';
        return 1;
    }
    std::cout << kProgram << ": " << kRows * kColumns << " cells checked\n";
    return 0;
}
