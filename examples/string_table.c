/* SPDX-License-Identifier: MIT */
/* A first program against the layer, in C: a table of three key/value pairs
 * kept as Automation strings in a 3 x 2 safe array of variants, read back and
 * compared with the UTF-8 text it was made from.
 *
 * Exit status 0 when every cell and bound is as stored, 1 otherwise, with
 * what differed on stderr. */
#include <automation/automation.h>

#include <stdio.h>
#include <string.h>

enum { kRows = 3, kColumns = 2, kDims = 2 };

/* Lower bounds other than 0, so that a program indexing from 0 would fail. */
static const SAFEARRAYBOUND kBounds[kDims] = {{kRows, 1}, {kColumns, 0}};

/* Text beyond ASCII, one character outside the 16-bit range: the layer's
 * strings are UTF-16, so this crosses a conversion both ways. */
static const char* const kTable[kRows][kColumns] = {
    {"language", "français"},
    {"city", "Kraków"},
    {"greeting", "こんにちは 🙂"},
};

static const char* const kProgram = "string_table.c";

/* The Automation string for UTF-8 text; null if the text is malformed or
 * memory runs out. */
static BSTR bstr_from_utf8(const char* text) {
    /* With -1 the count includes the NUL, which the BSTR provides itself. */
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, NULL, 0);
    if (units == 0) {
        return NULL;
    }
    BSTR result = SysAllocStringLen(NULL, (UINT)units - 1U);
    if (result != NULL && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, result, units) == 0) {
        SysFreeString(result);
        return NULL;
    }
    return result;
}

static void cell_indices(int row, int column, LONG indices[kDims]) {
    indices[0] = kBounds[0].lLbound + row;
    indices[1] = kBounds[1].lLbound + column;
}

static int store_table(SAFEARRAY* psa) {
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            LONG indices[kDims];
            cell_indices(row, column, indices);
            VARIANT cell;
            VariantInit(&cell);
            cell.vt = VT_BSTR;
            cell.bstrVal = bstr_from_utf8(kTable[row][column]);
            if (cell.bstrVal == NULL) {
                fprintf(stderr, "%s: cannot convert \"%s\" (error %u)\n", kProgram, kTable[row][column],
                        GetLastError());
                return 0;
            }
            HRESULT hr = SafeArrayPutElement(psa, indices, &cell);
            /* The array stored its own copy; ours is still ours to free. */
            VariantClear(&cell);
            if (FAILED(hr)) {
                fprintf(stderr, "%s: storing cell (%d, %d) failed: 0x%08X\n", kProgram, indices[0], indices[1],
                        (unsigned)hr);
                return 0;
            }
        }
    }
    return 1;
}

/* Returns the number of differences found in one cell: 0 or 1. */
static int check_cell(SAFEARRAY* psa, int row, int column) {
    LONG indices[kDims];
    cell_indices(row, column, indices);
    VARIANT cell;
    HRESULT hr = SafeArrayGetElement(psa, indices, &cell);
    if (FAILED(hr)) {
        fprintf(stderr, "%s: reading cell (%d, %d) failed: 0x%08X\n", kProgram, indices[0], indices[1], (unsigned)hr);
        return 1;
    }
    /* Big enough for the table; a longer string fails the conversion
     * (ERROR_INSUFFICIENT_BUFFER) rather than being cut. */
    char text[64] = "";
    int converted = 0;
    if (cell.vt == VT_BSTR) {
        converted =
            WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, cell.bstrVal, -1, text, (int)sizeof text, NULL, NULL);
    }
    VARTYPE type = cell.vt;
    /* What SafeArrayGetElement gives belongs to the caller. */
    VariantClear(&cell);
    const char* expected = kTable[row][column];
    if (type != VT_BSTR || converted == 0 || strcmp(text, expected) != 0) {
        fprintf(stderr, "%s: cell (%d, %d): expected string \"%s\", got type %u text \"%s\"\n", kProgram, indices[0],
                indices[1], expected, (unsigned)type, text);
        return 1;
    }
    return 0;
}

/* Returns the number of differences found in the array's shape. */
static int check_bounds(SAFEARRAY* psa) {
    int differences = 0;
    if (SafeArrayGetDim(psa) != kDims) {
        fprintf(stderr, "%s: expected %d dimensions, got %u\n", kProgram, kDims, SafeArrayGetDim(psa));
        ++differences;
    }
    for (UINT dim = 1; dim <= kDims; ++dim) {
        LONG lower = 0;
        LONG upper = 0;
        LONG expected_lower = kBounds[dim - 1].lLbound;
        LONG expected_upper = expected_lower + (LONG)kBounds[dim - 1].cElements - 1;
        if (FAILED(SafeArrayGetLBound(psa, dim, &lower)) || FAILED(SafeArrayGetUBound(psa, dim, &upper)) ||
            lower != expected_lower || upper != expected_upper) {
            fprintf(stderr, "%s: dimension %u: expected %d..%d, got %d..%d\n", kProgram, dim, expected_lower,
                    expected_upper, lower, upper);
            ++differences;
        }
    }
    /* One row past the end is refused, not read from outside the array. */
    LONG past_end[kDims];
    cell_indices(kRows, 0, past_end);
    VARIANT cell;
    HRESULT hr = SafeArrayGetElement(psa, past_end, &cell);
    if (hr != DISP_E_BADINDEX) {
        fprintf(stderr, "%s: reading past the last row gave 0x%08X, expected DISP_E_BADINDEX\n", kProgram,
                (unsigned)hr);
        if (SUCCEEDED(hr)) {
            VariantClear(&cell);
        }
        ++differences;
    }
    return differences;
}

static int check_cells(SAFEARRAY* psa) {
    int differences = 0;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            differences += check_cell(psa, row, column);
        }
    }
    return differences;
}

int main(void) {
    SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, kDims, kBounds);
    if (psa == NULL) {
        fprintf(stderr, "%s: SafeArrayCreate failed\n", kProgram);
        return 1;
    }
    int differences = store_table(psa) ? check_bounds(psa) + check_cells(psa) : 1;
    /* Frees every string still held in the cells. */
    HRESULT hr = SafeArrayDestroy(psa);
    if (FAILED(hr)) {
        fprintf(stderr, "%s: SafeArrayDestroy failed: 0x%08X\n", kProgram, (unsigned)hr);
        ++differences;
    }
    if (differences != 0) {
        return 1;
    }
    printf("%s: %d cells checked\n", kProgram, kRows * kColumns);
    return 0;
}
