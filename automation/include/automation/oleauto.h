/* The flat Automation interface: safe arrays, variants, Automation strings,
 * text conversion through the ANSI code page, and the kernel's Sleep.
 *
 * This system has no Automation libraries, so this layer provides them with
 * the platform's names, widths and parameter order. Code written against it
 * reads like code written against the platform. The header is plain C (C11
 * or later) and C++ (C++17 or later); every function has C linkage, so C
 * programs and dlsym reach it by its plain name.
 *
 * Guarantees beyond the platform's documentation:
 *  - A bad argument gets a status, never undefined behaviour: a null array,
 *    index vector or variant pointer gives E_INVALIDARG, an index outside its
 *    dimension or a dimension number outside 1..count gives DISP_E_BADINDEX.
 *  - An out-parameter is left untouched when the call fails.
 *  - Allocation failure is reported (null, E_OUTOFMEMORY) and leaks nothing.
 *  - The ANSI code page is UTF-8, fixed; conversion is strict, never lossy.
 */
#ifndef AUTOMATION_OLEAUTO_H
#define AUTOMATION_OLEAUTO_H

/* The header is C as much as C++: typedefs, C headers and (void). */
/* NOLINTBEGIN(modernize-use-using, modernize-deprecated-headers, modernize-redundant-void-arg) */

#include <stdint.h>

#ifdef __cplusplus
#define AUTOMATION_NOEXCEPT noexcept
#define AUTOMATION_BEGIN_C extern "C" {
#define AUTOMATION_END_C }
#else
#include <uchar.h>
#define AUTOMATION_NOEXCEPT
#define AUTOMATION_BEGIN_C
#define AUTOMATION_END_C
#endif

/* What a shared build of the layer exports; everything else stays hidden. */
#define AUTOMATION_API __attribute__((visibility("default")))

/* -------------------------------------------------------------------------
 * Base types
 * ------------------------------------------------------------------------- */
typedef int32_t HRESULT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef uint32_t DWORD;
typedef uint16_t USHORT;
typedef int32_t BOOL;
typedef uint16_t VARTYPE;
typedef char16_t OLECHAR;
typedef char16_t WCHAR;
typedef OLECHAR* BSTR;
typedef const OLECHAR* LPCOLESTR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef BOOL* LPBOOL;

/* -------------------------------------------------------------------------
 * Status codes, usable in C and in switch labels
 * ------------------------------------------------------------------------- */
#define S_OK ((HRESULT)0)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000A)
#define DISP_E_BADINDEX ((HRESULT)0x8002000B)

/* Error codes of the text conversions, read back with GetLastError. */
#define ERROR_SUCCESS 0U
#define ERROR_OUTOFMEMORY 14U
#define ERROR_INVALID_PARAMETER 87U
#define ERROR_INSUFFICIENT_BUFFER 122U
#define ERROR_ARITHMETIC_OVERFLOW 534U
#define ERROR_INVALID_FLAGS 1004U
#define ERROR_NO_UNICODE_TRANSLATION 1113U

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

/* Maps a system error code into the HRESULT space (facility 7); 0 stays 0.
 * A constant expression for a constant argument. */
#define HRESULT_FROM_WIN32(dwError) \
    ((DWORD)(dwError) == 0U ? S_OK : (HRESULT)(((DWORD)(dwError)&0xFFFFU) | (7U << 16) | 0x80000000U))

/* The status of text that is not valid in its encoding: 0x80070459. */
#define HRESULT_NO_UNICODE_TRANSLATION ((HRESULT)0x80070459)

AUTOMATION_BEGIN_C

/* -------------------------------------------------------------------------
 * Variants
 * ------------------------------------------------------------------------- */
#define VT_EMPTY ((VARTYPE)0)
#define VT_I4 ((VARTYPE)3)
#define VT_BSTR ((VARTYPE)8)
#define VT_VARIANT ((VARTYPE)12)

/* A tagged value. The layer stores and copies VT_EMPTY, VT_I4 and VT_BSTR;
 * any other tag is refused with DISP_E_BADVARTYPE. */
typedef struct VARIANT {
    VARTYPE vt;
    USHORT wReserved1;
    USHORT wReserved2;
    USHORT wReserved3;
    union {
        int64_t llVal;
        LONG lVal;
        BSTR bstrVal;
    };
} VARIANT;
typedef VARIANT VARIANTARG;

/* Leaves the variant empty (VT_EMPTY). Does nothing for null. */
AUTOMATION_API void VariantInit(VARIANTARG* pvarg) AUTOMATION_NOEXCEPT;

/* Frees what the variant owns (its string) and leaves it empty.
 * E_INVALIDARG for null; DISP_E_BADVARTYPE, variant untouched, for a tag the
 * layer does not know. */
AUTOMATION_API HRESULT VariantClear(VARIANTARG* pvarg) AUTOMATION_NOEXCEPT;

/* -------------------------------------------------------------------------
 * Automation strings
 * -------------------------------------------------------------------------
 * A BSTR points at 16-bit code units preceded by their length and followed by
 * a NUL. Every allocation is a separate copy; two strings never share storage.
 * A null BSTR counts as the empty string where a length is asked. */

/* Copies a NUL-terminated string. Null for null input or when memory runs out. */
AUTOMATION_API BSTR SysAllocString(const OLECHAR* psz) AUTOMATION_NOEXCEPT;

/* Copies cch code units, embedded NULs included; a null pch gives cch zero
 * units. Null when memory runs out or the length cannot be represented. */
AUTOMATION_API BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) AUTOMATION_NOEXCEPT;

/* Frees a string from SysAllocString or SysAllocStringLen. Null is ignored. */
AUTOMATION_API void SysFreeString(BSTR bstrString) AUTOMATION_NOEXCEPT;

/* The number of code units, not counting the terminating NUL; 0 for null. */
AUTOMATION_API UINT SysStringLen(BSTR pbstr) AUTOMATION_NOEXCEPT;

/* -------------------------------------------------------------------------
 * Safe arrays
 * ------------------------------------------------------------------------- */
typedef struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
} SAFEARRAYBOUND;

/* The descriptor is the layer's own; callers hold it by pointer only. */
typedef struct SAFEARRAY SAFEARRAY;
typedef SAFEARRAY* LPSAFEARRAY;

/* A new array whose cells are all VT_EMPTY. rgsabound[0] describes
 * dimension 1. Supports element type VT_VARIANT. Null, with nothing leaked,
 * for zero dimensions, another element type, a dimension whose last index
 * (lLbound + cElements - 1) is not a LONG, or a size that overflows or cannot
 * be allocated. A dimension may have zero elements, at any lower bound. */
AUTOMATION_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound) AUTOMATION_NOEXCEPT;

/* Stores a copy of *pv (a VARIANT) in the cell; a string is copied anew and
 * what the cell held before is freed. rgIndices gives one index per
 * dimension, dimension 1 first. The caller's variant stays the caller's. */
AUTOMATION_API HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, const void* pv) AUTOMATION_NOEXCEPT;

/* Copies the cell into *pv (a VARIANT, overwritten as it stands); the copy,
 * with a new copy of its string, belongs to the caller. The array is unchanged. */
AUTOMATION_API HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv) AUTOMATION_NOEXCEPT;

/* The number of dimensions; 0 for null. */
AUTOMATION_API UINT SafeArrayGetDim(SAFEARRAY* psa) AUTOMATION_NOEXCEPT;

/* The inclusive lowest or highest index of dimension nDim (counted from 1).
 * The highest index of a dimension with no elements is its lower bound minus
 * one: DISP_E_OVERFLOW, *plUbound untouched, when that is not a LONG. */
AUTOMATION_API HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) AUTOMATION_NOEXCEPT;

/* Frees every string held in the cells, then the array. S_OK for null. */
AUTOMATION_API HRESULT SafeArrayDestroy(SAFEARRAY* psa) AUTOMATION_NOEXCEPT;

/* -------------------------------------------------------------------------
 * Text conversion
 * ------------------------------------------------------------------------- */
/* Both code pages mean UTF-8 here: the ANSI code page is UTF-8, fixed. */
#define CP_ACP 0U
#define CP_UTF8 65001U
#define MB_ERR_INVALID_CHARS 0x00000008U
#define WC_ERR_INVALID_CHARS 0x00000080U

/* Converts cbMultiByte bytes (-1: up to and including the NUL) of UTF-8 into
 * UTF-16. With cchWideChar 0, returns the size needed and writes nothing.
 * Returns 0 on failure, with GetLastError telling why:
 * ERROR_NO_UNICODE_TRANSLATION for malformed input (never replaced),
 * ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER, ERROR_INVALID_FLAGS,
 * ERROR_ARITHMETIC_OVERFLOW for a result longer than INT_MAX units.
 * On failure the output buffer is left untouched. */
AUTOMATION_API int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                       LPWSTR lpWideCharStr, int cchWideChar) AUTOMATION_NOEXCEPT;

/* Converts UTF-16 into UTF-8 with the same conventions. An unpaired
 * surrogate is ERROR_NO_UNICODE_TRANSLATION. No default character is ever
 * used: *lpUsedDefaultChar, when given, is set to 0 on success. */
AUTOMATION_API int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                       LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                       LPBOOL lpUsedDefaultChar) AUTOMATION_NOEXCEPT;

/* The calling thread's last error code, set by the conversions. */
AUTOMATION_API DWORD GetLastError(void) AUTOMATION_NOEXCEPT;
AUTOMATION_API void SetLastError(DWORD dwErrCode) AUTOMATION_NOEXCEPT;

/* -------------------------------------------------------------------------
 * Kernel
 * ------------------------------------------------------------------------- */
/* Returns once at least dwMilliseconds have passed. */
AUTOMATION_API void Sleep(DWORD dwMilliseconds) AUTOMATION_NOEXCEPT;

AUTOMATION_END_C

/* NOLINTEND(modernize-use-using, modernize-deprecated-headers, modernize-redundant-void-arg) */

#endif /* AUTOMATION_OLEAUTO_H */
