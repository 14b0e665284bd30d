// The flat Automation interface: safe arrays, variants, Automation strings,
// text conversion through the ANSI code page, and the kernel's Sleep.
//
// This system has no Automation libraries, so this layer provides them with
// the platform's names, widths and parameter order. Code written against it
// reads like code written against the platform.
//
// Guarantees beyond the platform's documentation:
//  - A bad argument gets a status, never undefined behaviour: a null array,
//    index vector or variant pointer gives E_INVALIDARG, an index outside its
//    dimension or a dimension number outside 1..count gives DISP_E_BADINDEX.
//  - An out-parameter is left untouched when the call fails.
//  - Allocation failure is reported (null, E_OUTOFMEMORY) and leaks nothing.
//  - The ANSI code page is UTF-8, fixed; conversion is strict, never lossy.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Base types
// ---------------------------------------------------------------------------
using HRESULT = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using USHORT = std::uint16_t;
using BOOL = std::int32_t;
using VARTYPE = std::uint16_t;
using OLECHAR = char16_t;
using WCHAR = char16_t;
using BSTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPBOOL = BOOL*;

// ---------------------------------------------------------------------------
// Status codes
// ---------------------------------------------------------------------------
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057U);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000EU);
inline constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008U);
inline constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000BU);

// Error codes of the text conversions, read back with GetLastError.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_ARITHMETIC_OVERFLOW = 534;
inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

constexpr bool SUCCEEDED(HRESULT hr) noexcept { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) noexcept { return hr < 0; }

// Maps a system error code into the HRESULT space (facility 7).
constexpr HRESULT HRESULT_FROM_WIN32(DWORD dwError) noexcept {
    if (dwError == ERROR_SUCCESS) {
        return S_OK;
    }
    return static_cast<HRESULT>((dwError & 0xFFFFU) | (7U << 16) | 0x80000000U);
}

// The status of text that is not valid in its encoding: 0x80070459.
inline constexpr HRESULT HRESULT_NO_UNICODE_TRANSLATION = HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);

// ---------------------------------------------------------------------------
// Variants
// ---------------------------------------------------------------------------
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_VARIANT = 12;

// A tagged value. The layer stores and copies VT_EMPTY, VT_I4 and VT_BSTR;
// any other tag is refused with DISP_E_BADVARTYPE.
struct VARIANT {
    VARTYPE vt;
    USHORT wReserved1;
    USHORT wReserved2;
    USHORT wReserved3;
    union {
        std::int64_t llVal;
        LONG lVal;
        BSTR bstrVal;
    };
};
using VARIANTARG = VARIANT;

// Leaves the variant empty (VT_EMPTY). Does nothing for null.
void VariantInit(VARIANTARG* pvarg) noexcept;

// Frees what the variant owns (its string) and leaves it empty.
// E_INVALIDARG for null; DISP_E_BADVARTYPE, variant untouched, for a tag the
// layer does not know.
HRESULT VariantClear(VARIANTARG* pvarg) noexcept;

// ---------------------------------------------------------------------------
// Automation strings
// ---------------------------------------------------------------------------
// A BSTR points at 16-bit code units preceded by their length and followed by
// a NUL. Every allocation is a separate copy; two strings never share storage.
// A null BSTR counts as the empty string where a length is asked.

// Copies a NUL-terminated string. Null for null input or when memory runs out.
BSTR SysAllocString(const OLECHAR* psz) noexcept;

// Copies cch code units, embedded NULs included; a null pch gives cch zero
// units. Null when memory runs out or the length cannot be represented.
BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) noexcept;

// Frees a string from SysAllocString or SysAllocStringLen. Null is ignored.
void SysFreeString(BSTR bstrString) noexcept;

// The number of code units, not counting the terminating NUL; 0 for null.
UINT SysStringLen(BSTR pbstr) noexcept;

// ---------------------------------------------------------------------------
// Safe arrays
// ---------------------------------------------------------------------------
struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

// The descriptor is the layer's own; callers hold it by pointer only.
struct SAFEARRAY;
using LPSAFEARRAY = SAFEARRAY*;

// A new array whose cells are all VT_EMPTY. rgsabound[0] describes
// dimension 1. Supports element type VT_VARIANT. Null, with nothing leaked,
// for zero dimensions, another element type, a dimension whose last index
// (lLbound + cElements - 1) is not a LONG, or a size that overflows or cannot
// be allocated. A dimension may have zero elements.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound) noexcept;

// Stores a copy of *pv (a VARIANT) in the cell; a string is copied anew and
// what the cell held before is freed. rgIndices gives one index per
// dimension, dimension 1 first. The caller's variant stays the caller's.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, const void* pv) noexcept;

// Copies the cell into *pv (a VARIANT, overwritten as it stands); the copy,
// with a new copy of its string, belongs to the caller. The array is unchanged.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv) noexcept;

// The number of dimensions; 0 for null.
UINT SafeArrayGetDim(SAFEARRAY* psa) noexcept;

// The inclusive lowest or highest index of dimension nDim (counted from 1).
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) noexcept;
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) noexcept;

// Frees every string held in the cells, then the array. S_OK for null.
HRESULT SafeArrayDestroy(SAFEARRAY* psa) noexcept;

// ---------------------------------------------------------------------------
// Text conversion
// ---------------------------------------------------------------------------
// Both code pages mean UTF-8 here: the ANSI code page is UTF-8, fixed.
inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

// Converts cbMultiByte bytes (-1: up to and including the NUL) of UTF-8 into
// UTF-16. With cchWideChar 0, returns the size needed and writes nothing.
// Returns 0 on failure, with GetLastError telling why:
// ERROR_NO_UNICODE_TRANSLATION for malformed input (never replaced),
// ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER, ERROR_INVALID_FLAGS.
// On failure the output buffer is left untouched.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar) noexcept;

// Converts UTF-16 into UTF-8 with the same conventions. An unpaired
// surrogate is ERROR_NO_UNICODE_TRANSLATION. No default character is ever
// used: *lpUsedDefaultChar, when given, is set to 0 on success.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) noexcept;

// The calling thread's last error code, set by the conversions.
DWORD GetLastError() noexcept;
void SetLastError(DWORD dwErrCode) noexcept;

// ---------------------------------------------------------------------------
// Kernel
// ---------------------------------------------------------------------------
// Returns once at least dwMilliseconds have passed.
void Sleep(DWORD dwMilliseconds) noexcept;
