/* SPDX-License-Identifier: MIT */
/** @file
 * Text conversion between UTF-8 and UTF-16, the thread's last error, and
 * the conversion paths the layer may take. */
#ifndef AUTOMATION_TEXT_H
#define AUTOMATION_TEXT_H

/* C as much as C++: typedefs, C headers and (void). */
/* NOLINTBEGIN(modernize-use-using, modernize-deprecated-headers, modernize-redundant-void-arg) */

#include "automation/types.h"

AUTOMATION_BEGIN_C

/* -------------------------------------------------------------------------
 * Text conversion
 * ------------------------------------------------------------------------- */
/** Both code pages mean UTF-8 here: the ANSI code page is UTF-8, fixed. */
/** @{ */
#define CP_ACP 0U
#define CP_UTF8 65001U
#define MB_ERR_INVALID_CHARS 0x00000008U
#define WC_ERR_INVALID_CHARS 0x00000080U
/** @} */

/** Converts cbMultiByte bytes (-1: up to and including the NUL) of UTF-8 into
 * UTF-16. With cchWideChar 0, returns the size needed and writes nothing.
 * Returns 0 on failure, with GetLastError telling why:
 * ERROR_NO_UNICODE_TRANSLATION for malformed input (never replaced),
 * ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER, ERROR_INVALID_FLAGS,
 * ERROR_ARITHMETIC_OVERFLOW for a result longer than INT_MAX units.
 * On failure the output buffer is left untouched. */
AUTOMATION_API int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                       LPWSTR lpWideCharStr, int cchWideChar) AUTOMATION_NOEXCEPT;

/** Converts UTF-16 into UTF-8 with the same conventions. An unpaired
 * surrogate is ERROR_NO_UNICODE_TRANSLATION. No default character is ever
 * used: *lpUsedDefaultChar, when given, is set to 0 on success. */
AUTOMATION_API int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                       LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                       LPBOOL lpUsedDefaultChar) AUTOMATION_NOEXCEPT;

/** The calling thread's last error code, set by the conversions. */
/** @{ */
AUTOMATION_API DWORD GetLastError(void) AUTOMATION_NOEXCEPT;
AUTOMATION_API void SetLastError(DWORD dwErrCode) AUTOMATION_NOEXCEPT;
/** @} */

/* -------------------------------------------------------------------------
 * Text conversion paths
 * ------------------------------------------------------------------------- */
/** The conversions (MultiByteToWideChar, WideCharToMultiByte and BstrHolder's)
 * run on one of these paths. Every path gives the same results; they differ
 * only in speed. The layer starts on the fastest this processor has; a
 * program may choose another, for instance to compare them or to test the
 * portable one on any machine. The portable path is plain C and always
 * there; the others are x86-64's, each where the processor has its
 * instructions and the layer was built with them (a build configured with
 * AUTOMATION_PORTABLE_CONVERSION has the portable path alone). */
/** In C++ the type is an int's width too, so that any int a caller passes
 * is a value of it, for the calls below to refuse. */
/* clang-format off */
typedef enum AUTOMATION_CONVERSION_PATH
#ifdef __cplusplus
    : int
#endif
{
    AUTOMATION_CONVERSION_PORTABLE = 0,
    AUTOMATION_CONVERSION_SSE2 = 1,
    AUTOMATION_CONVERSION_AVX2 = 2,
    AUTOMATION_CONVERSION_AVX512 = 3
} AUTOMATION_CONVERSION_PATH;
/* clang-format on */

/** Nonzero when this processor and this build have the path; 0 for a value
 * that is no path. */
AUTOMATION_API BOOL AutomationHasConversionPath(AUTOMATION_CONVERSION_PATH path) AUTOMATION_NOEXCEPT;

/** Makes every conversion from now on, on any thread, take the path: S_OK;
 * E_NOTIMPL where this processor or this build lacks it, and E_INVALIDARG for
 * a value that is no path, both leaving the path in use as it was. A
 * conversion already running finishes on the path it started on. */
AUTOMATION_API HRESULT AutomationUseConversionPath(AUTOMATION_CONVERSION_PATH path) AUTOMATION_NOEXCEPT;

/** The path the conversions take now. */
AUTOMATION_API AUTOMATION_CONVERSION_PATH AutomationConversionPath(void) AUTOMATION_NOEXCEPT;

/** The fastest path this processor and this build have: the one the layer
 * starts on. */
AUTOMATION_API AUTOMATION_CONVERSION_PATH AutomationBestConversionPath(void) AUTOMATION_NOEXCEPT;

AUTOMATION_END_C

/* NOLINTEND(modernize-use-using, modernize-deprecated-headers, modernize-redundant-void-arg) */

#endif /**< AUTOMATION_TEXT_H */
