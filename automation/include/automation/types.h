/* SPDX-License-Identifier: MIT */
/** @file
 * The flat interface's base: the C and C++ linkage and export macros, the
 * base types with the classic names and widths, the statuses and the
 * macros that take them apart, and the calls that name a status and the
 * library's version. Every other flat header includes it. */
#ifndef AUTOMATION_TYPES_H
#define AUTOMATION_TYPES_H

/** The header is C as much as C++: typedefs, C headers and (void). */
/* NOLINTBEGIN(modernize-use-using, modernize-deprecated-headers, modernize-redundant-void-arg) */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
/** What the functions promise C++ callers: they never throw. */
#define AUTOMATION_NOEXCEPT noexcept
/** Opens C linkage around the declarations, in C++. */
#define AUTOMATION_BEGIN_C extern "C" {
/** Closes it. */
#define AUTOMATION_END_C }
#else
#include <uchar.h>
#define AUTOMATION_NOEXCEPT
#define AUTOMATION_BEGIN_C
#define AUTOMATION_END_C
#endif

/** What a shared build of the layer exports; everything else stays hidden. */
#define AUTOMATION_API __attribute__((visibility("default")))

/* AUTOMATION_VERSION and its three parts. */
#include "automation/version.h"

/* -------------------------------------------------------------------------
 * Base types
 * -------------------------------------------------------------------------
 * LONG is 32 bits, as in the classic interface; a long is 64 bits here and is not a
 * LONG. OLECHAR is char16_t; wchar_t is 32 bits here. */
/** The base types, with the classic interface's names and widths. */
/** @{ */
typedef int32_t HRESULT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t INT;
typedef uint32_t UINT;
typedef uint32_t DWORD;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef char CHAR;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef float FLOAT;
typedef double DOUBLE;
typedef int32_t BOOL;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
typedef int32_t SCODE;
typedef double DATE;
typedef char16_t OLECHAR;
typedef char16_t WCHAR;
typedef OLECHAR* BSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef BOOL* LPBOOL;
typedef void* PVOID;
typedef BSTR* LPBSTR;
/** @} */

/** Guarded: another header may have defined them first, to the same values. */
/** @{ */
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)
/** @} */

/** A wide literal: OLESTR("text") is u"text". */
#define OLESTR(text) u##text

/** The classic interface's forms of these types use nameless structs inside unions,
 * which standard C++ lacks and every compiler here accepts. */
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wnested-anon-types"
#pragma clang diagnostic ignored "-Wgnu-anonymous-struct"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif

/** Currency: a 64-bit integer scaled by 10,000. */
/** @{ */
typedef union tagCY {
    struct {
        ULONG Lo; /**< the low 32 bits */
        LONG Hi;  /**< the high 32 bits */
    };
    LONGLONG int64; /**< the value times 10,000 */
} CY;
typedef CY* LPCY; /**< A pointer to a CY. */
/** @} */

/** A 96-bit integer with a sign and a power-of-ten scale (0 to 28). */
/** @{ */
typedef struct tagDEC {
    USHORT wReserved; /**< the tag's place in a variant */
    union {
        struct {
            BYTE scale; /**< the power of ten the mantissa is divided by, 0 to 28 */
            BYTE sign;  /**< 0x80: negative */
        };
        USHORT signscale; /**< scale and sign together */
    };
    ULONG Hi32; /**< the mantissa's high 32 bits */
    union {
        struct {
            ULONG Lo32;  /**< the mantissa's low 32 bits */
            ULONG Mid32; /**< the mantissa's middle 32 bits */
        };
        ULONGLONG Lo64; /**< the mantissa's low 64 bits */
    };
} DECIMAL;
typedef DECIMAL* LPDECIMAL; /**< A pointer to a DECIMAL. */
/** @} */

/** DECIMAL's sign for a negative value. */
#define DECIMAL_NEG ((BYTE)0x80)

/* -------------------------------------------------------------------------
 * Status codes, usable in C and in switch labels
 * ------------------------------------------------------------------------- */
/** The statuses, with their classic values. */
/** @{ */
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_ABORT ((HRESULT)0x80004004)
#define E_FAIL ((HRESULT)0x80004005)
#define E_ILLEGAL_METHOD_CALL ((HRESULT)0x8000000E)
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)
#define E_ACCESSDENIED ((HRESULT)0x80070005)
#define E_HANDLE ((HRESULT)0x80070006)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define DISP_E_UNKNOWNINTERFACE ((HRESULT)0x80020001)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003)
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006)
#define DISP_E_NONAMEDARGS ((HRESULT)0x80020007)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000A)
#define DISP_E_BADINDEX ((HRESULT)0x8002000B)
#define DISP_E_UNKNOWNLCID ((HRESULT)0x8002000C)
#define DISP_E_ARRAYISLOCKED ((HRESULT)0x8002000D)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000E)
#define DISP_E_PARAMNOTOPTIONAL ((HRESULT)0x8002000F)
#define DISP_E_BADCALLEE ((HRESULT)0x80020010)
#define DISP_E_NOTACOLLECTION ((HRESULT)0x80020011)
#define DISP_E_DIVBYZERO ((HRESULT)0x80020012)
/** @} */

/** A status's parts: bit 31 the severity, bits 16 to 28 the facility, the
 * low 16 bits the code. */
/** @{ */
#define SEVERITY_SUCCESS 0
#define SEVERITY_ERROR 1
#define FACILITY_NULL 0
#define FACILITY_DISPATCH 2
#define FACILITY_ITF 4
/** @} */
/** The facility of a system error code mapped by HRESULT_FROM_ERROR. */
/** @{ */
#define FACILITY_ERROR_CODE 7
#define HRESULT_CODE(hr) ((int)(((DWORD)(hr)) & 0xFFFFU))
#define HRESULT_FACILITY(hr) ((int)((((DWORD)(hr)) >> 16) & 0x1FFFU))
#define HRESULT_SEVERITY(hr) ((int)((((DWORD)(hr)) >> 31) & 0x1U))
#define SCODE_CODE(sc) HRESULT_CODE(sc)
#define SCODE_FACILITY(sc) HRESULT_FACILITY(sc)
#define SCODE_SEVERITY(sc) HRESULT_SEVERITY(sc)
#define MAKE_HRESULT(sev, fac, code) ((HRESULT)((((DWORD)(sev)) << 31) | (((DWORD)(fac)) << 16) | ((DWORD)(code))))
#define MAKE_SCODE(sev, fac, code) ((SCODE)MAKE_HRESULT(sev, fac, code))
/** @} */

/** Error codes of the text conversions, read back with GetLastError. */
/** @{ */
#define ERROR_SUCCESS 0U
#define ERROR_OUTOFMEMORY 14U
#define ERROR_INVALID_PARAMETER 87U
#define ERROR_INSUFFICIENT_BUFFER 122U
#define ERROR_ARITHMETIC_OVERFLOW 534U
#define ERROR_INVALID_FLAGS 1004U
#define ERROR_NO_UNICODE_TRANSLATION 1113U
/** @} */

/** Whether a status is a success (SUCCEEDED) or a failure (FAILED). */
/** @{ */
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
/** @} */

/** Maps a system error code e (an ERROR_* above, or one GetLastError gives)
 * into the HRESULT space: a failure of facility 7 whose code is e's low 16
 * bits, 0x8007xxxx; 0 stays S_OK. A constant expression for a constant
 * argument. */
#define HRESULT_FROM_ERROR(dwError) \
    ((DWORD)(dwError) == 0U         \
         ? S_OK                     \
         : (HRESULT)(((DWORD)(dwError)&0xFFFFU) | ((DWORD)FACILITY_ERROR_CODE << 16) | 0x80000000U))

/** The status of text that is not valid in its encoding: 0x80070459. */
#define HRESULT_NO_UNICODE_TRANSLATION ((HRESULT)0x80070459)

AUTOMATION_BEGIN_C

/** The text of a status this header names: its name, a colon and what it
 * means ("DISP_E_OVERFLOW: out of present range"), in static storage; null
 * for any other value. */
AUTOMATION_API const char* AutomationStatusText(HRESULT hr) AUTOMATION_NOEXCEPT;

/** The version of the library the program runs with: its major version
 * times 10000, plus its minor version times 100, plus its patch version,
 * as AUTOMATION_VERSION gives the header's (10304 for 1.3.4). */
AUTOMATION_API ULONG AutomationVersion(void) AUTOMATION_NOEXCEPT;

/** A safe array's descriptor (see struct tagSAFEARRAY). */
/** @{ */
typedef struct tagSAFEARRAY SAFEARRAY;
typedef SAFEARRAY* LPSAFEARRAY; /**< A pointer to one. */
/** @} */

AUTOMATION_END_C

/* NOLINTEND(modernize-use-using, modernize-deprecated-headers, modernize-redundant-void-arg) */

#endif /**< AUTOMATION_TYPES_H */
