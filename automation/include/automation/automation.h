/* SPDX-License-Identifier: MIT */
/** @file
 * The flat Automation interface: safe arrays, variants, Automation strings,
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
#ifndef AUTOMATION_AUTOMATION_H
#define AUTOMATION_AUTOMATION_H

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
 * LONG is 32 bits, as on the platform; a long is 64 bits here and is not a
 * LONG. OLECHAR is char16_t; wchar_t is 32 bits here. */
/** The base types, with the platform's names and widths. */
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

/** The platform's forms of these types use nameless structs inside unions,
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

/* -------------------------------------------------------------------------
 * Variants
 * ------------------------------------------------------------------------- */
/** The variant types (VARTYPE), with their classic values. */
/** @{ */
#define VT_EMPTY ((VARTYPE)0)
#define VT_NULL ((VARTYPE)1)
#define VT_I2 ((VARTYPE)2)
#define VT_I4 ((VARTYPE)3)
#define VT_R4 ((VARTYPE)4)
#define VT_R8 ((VARTYPE)5)
#define VT_CY ((VARTYPE)6)
#define VT_DATE ((VARTYPE)7)
#define VT_BSTR ((VARTYPE)8)
#define VT_DISPATCH ((VARTYPE)9)
#define VT_ERROR ((VARTYPE)10)
#define VT_BOOL ((VARTYPE)11)
#define VT_VARIANT ((VARTYPE)12)
#define VT_UNKNOWN ((VARTYPE)13)
#define VT_DECIMAL ((VARTYPE)14)
#define VT_I1 ((VARTYPE)16)
#define VT_UI1 ((VARTYPE)17)
#define VT_UI2 ((VARTYPE)18)
#define VT_UI4 ((VARTYPE)19)
#define VT_I8 ((VARTYPE)20)
#define VT_UI8 ((VARTYPE)21)
#define VT_INT ((VARTYPE)22)
#define VT_UINT ((VARTYPE)23)
/** Tags of the classic set that name objects, pointers or property-set
 * types: no variant or array of the layer holds them (DISP_E_BADVARTYPE). */
/** @{ */
#define VT_VOID ((VARTYPE)24)
#define VT_HRESULT ((VARTYPE)25)
#define VT_PTR ((VARTYPE)26)
#define VT_SAFEARRAY ((VARTYPE)27)
#define VT_CARRAY ((VARTYPE)28)
#define VT_USERDEFINED ((VARTYPE)29)
#define VT_LPSTR ((VARTYPE)30)
#define VT_LPWSTR ((VARTYPE)31)
#define VT_RECORD ((VARTYPE)36)
#define VT_INT_PTR ((VARTYPE)37)
#define VT_UINT_PTR ((VARTYPE)38)
#define VT_FILETIME ((VARTYPE)64)
#define VT_BLOB ((VARTYPE)65)
#define VT_STREAM ((VARTYPE)66)
#define VT_STORAGE ((VARTYPE)67)
#define VT_STREAMED_OBJECT ((VARTYPE)68)
#define VT_STORED_OBJECT ((VARTYPE)69)
#define VT_BLOB_OBJECT ((VARTYPE)70)
#define VT_CF ((VARTYPE)71)
#define VT_CLSID ((VARTYPE)72)
#define VT_VERSIONED_STREAM ((VARTYPE)73)
#define VT_BSTR_BLOB ((VARTYPE)0x0FFF)
#define VT_VECTOR ((VARTYPE)0x1000)
#define VT_ARRAY ((VARTYPE)0x2000)
#define VT_BYREF ((VARTYPE)0x4000)
#define VT_RESERVED ((VARTYPE)0x8000)
#define VT_ILLEGAL ((VARTYPE)0xFFFF)
#define VT_ILLEGALMASKED ((VARTYPE)0x0FFF)
#define VT_TYPEMASK ((VARTYPE)0x0FFF)
/** @} */
/** @} */

/** A tagged value, 24 bytes with the value at offset 8, as on the platform's
 * 64-bit form; decVal overlays the whole variant, its wReserved the tag.
 *
 * The layer stores, copies and clears:
 *  - VT_EMPTY, VT_NULL, and the value types VT_I1, VT_UI1, VT_I2, VT_UI2,
 *    VT_I4, VT_UI4, VT_INT, VT_UINT, VT_I8, VT_UI8, VT_R4, VT_R8, VT_CY,
 *    VT_DATE, VT_BOOL, VT_ERROR, VT_DECIMAL and VT_BSTR (an owned string);
 *  - VT_ARRAY | t for those value types and VT_VARIANT: the variant owns the
 *    array (parray); clearing destroys it, copying copies it deeply;
 *  - VT_BYREF | t for the value types, VT_VARIANT and VT_ARRAY | t: the
 *    variant borrows what the pointer points at; copying copies the pointer,
 *    clearing frees nothing.
 * Any other tag (interface pointers and records among them: there is no
 * object model here) is refused with DISP_E_BADVARTYPE. */
/** @{ */
typedef struct tagVARIANT VARIANT;
struct tagVARIANT {
    union {
        struct {
            VARTYPE vt;
            WORD wReserved1;
            WORD wReserved2;
            WORD wReserved3;
            union {
                LONGLONG llVal;
                LONG lVal;
                BYTE bVal;
                SHORT iVal;
                FLOAT fltVal;
                DOUBLE dblVal;
                VARIANT_BOOL boolVal;
                SCODE scode;
                CY cyVal;
                DATE date;
                BSTR bstrVal;
                SAFEARRAY* parray;
                BYTE* pbVal;
                SHORT* piVal;
                LONG* plVal;
                LONGLONG* pllVal;
                FLOAT* pfltVal;
                DOUBLE* pdblVal;
                VARIANT_BOOL* pboolVal;
                SCODE* pscode;
                CY* pcyVal;
                DATE* pdate;
                BSTR* pbstrVal;
                SAFEARRAY** pparray;
                VARIANT* pvarVal;
                void* byref;
                CHAR cVal;
                USHORT uiVal;
                ULONG ulVal;
                ULONGLONG ullVal;
                INT intVal;
                UINT uintVal;
                DECIMAL* pdecVal;
                CHAR* pcVal;
                USHORT* puiVal;
                ULONG* pulVal;
                ULONGLONG* pullVal;
                INT* pintVal;
                UINT* puintVal;
                void* rgpvReserved[2]; /**< the size of the platform's record form */
            };
        };
        DECIMAL decVal;
    };
};
typedef VARIANT VARIANTARG;    /**< A variant passed as an argument. */
typedef VARIANT* LPVARIANT;    /**< A pointer to a VARIANT. */
typedef VARIANT* LPVARIANTARG; /**< A pointer to a VARIANTARG. */
/** @} */

#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

/** The platform's accessors. X is a pointer to a VARIANT. */
/** @{ */
#define V_VT(X) ((X)->vt)
#define V_ISARRAY(X) ((V_VT(X) & VT_ARRAY) != 0)
#define V_ISBYREF(X) ((V_VT(X) & VT_BYREF) != 0)
#define V_BYREF(X) ((X)->byref)
#define V_UI1(X) ((X)->bVal)
#define V_UI1REF(X) ((X)->pbVal)
#define V_I1(X) ((X)->cVal)
#define V_I1REF(X) ((X)->pcVal)
#define V_I2(X) ((X)->iVal)
#define V_I2REF(X) ((X)->piVal)
#define V_UI2(X) ((X)->uiVal)
#define V_UI2REF(X) ((X)->puiVal)
#define V_I4(X) ((X)->lVal)
#define V_I4REF(X) ((X)->plVal)
#define V_UI4(X) ((X)->ulVal)
#define V_UI4REF(X) ((X)->pulVal)
#define V_I8(X) ((X)->llVal)
#define V_I8REF(X) ((X)->pllVal)
#define V_UI8(X) ((X)->ullVal)
#define V_UI8REF(X) ((X)->pullVal)
#define V_INT(X) ((X)->intVal)
#define V_INTREF(X) ((X)->pintVal)
#define V_UINT(X) ((X)->uintVal)
#define V_UINTREF(X) ((X)->puintVal)
#define V_R4(X) ((X)->fltVal)
#define V_R4REF(X) ((X)->pfltVal)
#define V_R8(X) ((X)->dblVal)
#define V_R8REF(X) ((X)->pdblVal)
#define V_BOOL(X) ((X)->boolVal)
#define V_BOOLREF(X) ((X)->pboolVal)
#define V_ERROR(X) ((X)->scode)
#define V_ERRORREF(X) ((X)->pscode)
#define V_CY(X) ((X)->cyVal)
#define V_CYREF(X) ((X)->pcyVal)
#define V_DATE(X) ((X)->date)
#define V_DATEREF(X) ((X)->pdate)
#define V_BSTR(X) ((X)->bstrVal)
#define V_BSTRREF(X) ((X)->pbstrVal)
#define V_ARRAY(X) ((X)->parray)
#define V_ARRAYREF(X) ((X)->pparray)
#define V_DECIMAL(X) ((X)->decVal)
#define V_DECIMALREF(X) ((X)->pdecVal)
#define V_VARIANTREF(X) ((X)->pvarVal)
/** @} */

/** Leaves the variant empty (VT_EMPTY). Does nothing for null. */
AUTOMATION_API void VariantInit(VARIANTARG* pvarg) AUTOMATION_NOEXCEPT;

/** Frees what the variant owns (its string or its array) and leaves it empty;
 * a by-reference variant frees nothing. E_INVALIDARG for null;
 * DISP_E_BADVARTYPE for a tag the layer does not know, and
 * DISP_E_ARRAYISLOCKED for an array that is locked (or holds a locked one):
 * the variant is then left untouched. */
AUTOMATION_API HRESULT VariantClear(VARIANTARG* pvarg) AUTOMATION_NOEXCEPT;

/** Makes *pvargDest a copy of *pvargSrc: a string is copied anew, an array
 * deeply, a by-reference variant's pointer as it is. What the destination
 * held is released; copying a variant onto itself changes nothing.
 * E_INVALIDARG for a null pointer; DISP_E_BADVARTYPE for an unknown tag in
 * either; E_OUTOFMEMORY; DISP_E_ARRAYISLOCKED if the destination holds a
 * locked array. On failure the destination is left untouched. */
AUTOMATION_API HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) AUTOMATION_NOEXCEPT;

/** As VariantCopy, but a by-reference source gives a copy of what it points
 * at (VT_BYREF | VT_I4 gives VT_I4; VT_BYREF | VT_VARIANT a copy of that
 * variant, itself copied the same way). A null reference, or a by-reference
 * variant pointing at another VT_BYREF | VT_VARIANT, is E_INVALIDARG. The
 * destination may be the source. */
AUTOMATION_API HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) AUTOMATION_NOEXCEPT;

/* -------------------------------------------------------------------------
 * Decimal and currency arithmetic
 * -------------------------------------------------------------------------
 * A DECIMAL is (-1)^sign * mantissa / 10^scale, the mantissa the 96-bit
 * unsigned integer Hi32:Lo64, the scale 0 to 28. An input whose scale is
 * above 28, whose wReserved is nonzero or whose sign has bits other than
 * DECIMAL_NEG is E_INVALIDARG, as is a null pointer. A result is exact when
 * it fits in 96 bits at some scale up to 28; otherwise it is rounded half to
 * even at the largest scale at which it fits (1/3 gives 28 threes), and one
 * whose integer part needs more than 96 bits is DISP_E_OVERFLOW. A zero
 * result has no sign; negative zero compares equal to zero. The result may
 * be an operand; on failure it is left as it was.
 *
 * Scales of exact results: a sum or difference has the larger of the two
 * scales, a product the sum of the scales (each reduced only as far as the
 * result needs to fit), an exact quotient the smallest scale that holds it
 * (trailing zeros stripped: 1.00 / 1 is 1, 1 / 4 is 0.25); an inexact
 * quotient has the largest scale that fits, its digits as rounded. */

/** Sum, difference, product and quotient. DISP_E_OVERFLOW when the integer
 * part of the result needs more than 96 bits; VarDecDiv gives
 * DISP_E_DIVBYZERO for a zero divisor (of any scale or sign). */
/** @{ */
AUTOMATION_API HRESULT VarDecAdd(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT VarDecSub(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT VarDecMul(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT VarDecDiv(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult) AUTOMATION_NOEXCEPT;
/** @} */

/** VARCMP_LT, VARCMP_EQ or VARCMP_GT as the left value is below, equal to or
 * above the right one, whatever their scales (1.0 equals 1); E_INVALIDARG
 * for a null or invalid operand. */
AUTOMATION_API HRESULT VarDecCmp(LPDECIMAL pdecLeft, LPDECIMAL pdecRight) AUTOMATION_NOEXCEPT;

/** The value rounded half to even to cDecimals places (2.5 gives 2, 3.5
 * gives 4); a value with no more places than cDecimals is copied as it is.
 * E_INVALIDARG for a negative cDecimals. */
AUTOMATION_API HRESULT VarDecRound(LPDECIMAL pdecIn, int cDecimals, LPDECIMAL pdecResult) AUTOMATION_NOEXCEPT;

/** The value negated (zero stays unsigned), its absolute value, its integer
 * part truncated toward zero (VarDecFix: -1.5 gives -1) and the greatest
 * integer not above it (VarDecInt: -1.5 gives -2); Fix and Int give scale 0. */
/** @{ */
AUTOMATION_API HRESULT VarDecNeg(LPDECIMAL pdecIn, LPDECIMAL pdecResult) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT VarDecAbs(LPDECIMAL pdecIn, LPDECIMAL pdecResult) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT VarDecFix(LPDECIMAL pdecIn, LPDECIMAL pdecResult) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT VarDecInt(LPDECIMAL pdecIn, LPDECIMAL pdecResult) AUTOMATION_NOEXCEPT;
/** @} */

/** Currency: int64 counts of 1/10,000. The sum, and the product rounded half
 * to even to 4 places; DISP_E_OVERFLOW when the result is not a CY, and
 * E_INVALIDARG for a null result pointer, which is left as it was on
 * failure. */
/** @{ */
AUTOMATION_API HRESULT VarCyAdd(CY cyLeft, CY cyRight, LPCY pcyResult) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT VarCyMul(CY cyLeft, CY cyRight, LPCY pcyResult) AUTOMATION_NOEXCEPT;
/** @} */

/** VARCMP_LT, VARCMP_EQ or VARCMP_GT. */
AUTOMATION_API HRESULT VarCyCmp(CY cyLeft, CY cyRight) AUTOMATION_NOEXCEPT;

/** The value rounded half to even to cDecimals places (4 or more: as it is);
 * E_INVALIDARG for a negative cDecimals, DISP_E_OVERFLOW when the rounded
 * value is not a CY. */
AUTOMATION_API HRESULT VarCyRound(CY cyIn, int cDecimals, LPCY pcyResult) AUTOMATION_NOEXCEPT;

/* -------------------------------------------------------------------------
 * Automation strings
 * -------------------------------------------------------------------------
 * A BSTR points at 16-bit code units preceded by their length in bytes and
 * followed by a NUL unit. Every allocation is a separate copy; two strings
 * never share storage. A null BSTR counts as the empty string where a length
 * is asked. */

/** Copies a NUL-terminated string. Null for null input or when memory runs out. */
AUTOMATION_API BSTR SysAllocString(const OLECHAR* psz) AUTOMATION_NOEXCEPT;

/** Copies cch code units, embedded NULs included; a null pch gives cch zero
 * units. Null when memory runs out or the length cannot be represented. */
AUTOMATION_API BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) AUTOMATION_NOEXCEPT;

/** A string of cb bytes copied from psz (zero bytes for a null psz), for
 * binary data or narrow text kept in a BSTR. A NUL byte and a NUL unit
 * follow the bytes, also when cb is odd. SysStringByteLen gives cb back,
 * SysStringLen cb / 2. Null when memory runs out or cb is too large. */
AUTOMATION_API BSTR SysAllocStringByteLen(LPCSTR psz, UINT cb) AUTOMATION_NOEXCEPT;

/** Replaces *pbstr with a copy of the NUL-terminated psz (a null psz leaves a
 * null string) and frees the old one; psz may point into *pbstr. TRUE on
 * success; FALSE, *pbstr unchanged, for a null pbstr or when memory runs out. */
AUTOMATION_API INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) AUTOMATION_NOEXCEPT;

/** The same with cch units copied from pch (zero units for a null pch). */
AUTOMATION_API INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* pch, UINT cch) AUTOMATION_NOEXCEPT;

/** Frees a string from any of the allocators above. Null is ignored. A
 * short string's block is kept for the thread's next string of its size,
 * except in a layer built with AddressSanitizer or run under valgrind's
 * memcheck, where every block is freed at once so that the tool reports a use after
 * free or a second free. */
AUTOMATION_API void SysFreeString(BSTR bstrString) AUTOMATION_NOEXCEPT;

/** The number of code units, not counting the terminating NUL; 0 for null. */
AUTOMATION_API UINT SysStringLen(BSTR pbstr) AUTOMATION_NOEXCEPT;

/** The number of bytes, not counting the terminating NUL; 0 for null. */
AUTOMATION_API UINT SysStringByteLen(BSTR bstr) AUTOMATION_NOEXCEPT;

/* -------------------------------------------------------------------------
 * Comparing and joining Automation strings
 * -------------------------------------------------------------------------
 * The layer has one locale, the invariant one: every LCID (0, the defaults,
 * LOCALE_INVARIANT, any other) compares the same way, and none is refused. */
/** A locale identifier; every one is the invariant locale here. */
typedef DWORD LCID;

/** The locales ported code names; each is the invariant one here. */
/** @{ */
#define LOCALE_INVARIANT ((LCID)0x007F)
#define LOCALE_USER_DEFAULT ((LCID)0x0400)
#define LOCALE_SYSTEM_DEFAULT ((LCID)0x0800)
/** @} */

/** What VarBstrCmp returns. VARCMP_NULL is for variants holding VT_NULL;
 * VarBstrCmp, which takes strings, never returns it. */
/** @{ */
#define VARCMP_LT ((HRESULT)0)
#define VARCMP_EQ ((HRESULT)1)
#define VARCMP_GT ((HRESULT)2)
#define VARCMP_NULL ((HRESULT)3)
/** @} */

/** VarBstrCmp's flags, with the platform's values. NORM_IGNORECASE is the only
 * one that changes the result. The others are taken and do nothing, since
 * the invariant comparison by code point has nothing for them to ignore or
 * reorder: NORM_IGNORENONSPACE (nonspacing marks still count),
 * NORM_IGNORESYMBOLS (symbols and punctuation still count),
 * NORM_IGNOREKANATYPE (hiragana and katakana stay distinct),
 * NORM_IGNOREWIDTH (full-width and half-width forms stay distinct),
 * NORM_IGNOREKASHIDA (the Arabic tatweel still counts) and SORT_STRINGSORT
 * (hyphens and apostrophes already sort as the symbols they are). Any other
 * bit is refused with E_INVALIDARG. */
/** @{ */
#define NORM_IGNORECASE 0x00000001U
#define NORM_IGNORENONSPACE 0x00000002U
#define NORM_IGNORESYMBOLS 0x00000004U
#define SORT_STRINGSORT 0x00001000U
#define NORM_IGNOREKANATYPE 0x00010000U
#define NORM_IGNOREWIDTH 0x00020000U
#define NORM_IGNOREKASHIDA 0x00040000U
/** @} */

/** Compares two strings: VARCMP_LT, VARCMP_EQ or VARCMP_GT as bstrLeft is
 * less than, equal to or greater than bstrRight; E_INVALIDARG for a flag
 * not listed above. Lengths come from the prefix, so embedded NULs count
 * (a string of one NUL unit is greater than the empty string); a null BSTR
 * equals the empty string. The order is by code point: a surrogate pair
 * counts as the code point it encodes (U+FFFF is less than U+10000), an
 * unpaired surrogate as its own value, and a string that is a prefix of the
 * other is the lesser. With NORM_IGNORECASE each code point of both is first
 * replaced by its simple case folding (statuses C and S of CaseFolding.txt,
 * Unicode 15.0.0): one code point for one, so U+03C2 matches U+03C3, the
 * Kelvin sign U+212A matches 'k', U+1E9E matches U+00DF but U+00DF does not
 * match "ss", and U+0130 folds to itself (its foldings are F and T only).
 * A string whose byte length is odd (made by SysAllocStringByteLen) holds
 * bytes, not text: when either string's byte length is odd, both are
 * compared byte by byte in memory order as unsigned bytes, the shorter
 * first where one is a prefix of the other, and NORM_IGNORECASE does
 * nothing. */
AUTOMATION_API HRESULT VarBstrCmp(BSTR bstrLeft, BSTR bstrRight, LCID lcid, ULONG dwFlags) AUTOMATION_NOEXCEPT;

/** A new string of bstrLeft's bytes followed by bstrRight's (a null BSTR
 * counts as empty; embedded NULs are kept, and a byte length that is odd
 * joins byte by byte) into *pbstrResult, which the caller frees; the result
 * is never null, an empty string for two empty ones. E_INVALIDARG for a null
 * pbstrResult; E_OUTOFMEMORY, *pbstrResult untouched, when memory runs out
 * or the result would be longer than a string can hold. */
AUTOMATION_API HRESULT VarBstrCat(BSTR bstrLeft, BSTR bstrRight, LPBSTR pbstrResult) AUTOMATION_NOEXCEPT;

/* -------------------------------------------------------------------------
 * Safe arrays
 * ------------------------------------------------------------------------- */
/** The bounds of one dimension of a safe array. */
typedef struct tagSAFEARRAYBOUND {
    ULONG cElements; /**< the number of elements */
    LONG lLbound;    /**< the lowest index */
} SAFEARRAYBOUND;
/** A pointer to a dimension's bounds. */
typedef SAFEARRAYBOUND* LPSAFEARRAYBOUND;

/** Feature flags (fFeatures). */
/** @{ */
#define FADF_AUTO ((USHORT)0x0001)        /**< the data is on the stack: never freed */
#define FADF_STATIC ((USHORT)0x0002)      /**< the data is static: never freed */
#define FADF_EMBEDDED ((USHORT)0x0004)    /**< the data is inside a structure: never freed */
#define FADF_FIXEDSIZE ((USHORT)0x0010)   /**< the array may not be resized */
#define FADF_RECORD ((USHORT)0x0020)      /**< the elements are records (refused here) */
#define FADF_HAVEIID ((USHORT)0x0040)     /**< the descriptor carries an interface identifier (refused here) */
#define FADF_HAVEVARTYPE ((USHORT)0x0080) /**< made by the layer: SafeArrayGetVartype knows the element type */
#define FADF_BSTR ((USHORT)0x0100)        /**< the elements are BSTRs, owned */
#define FADF_UNKNOWN ((USHORT)0x0200)     /**< the elements are interface pointers (refused here) */
#define FADF_DISPATCH ((USHORT)0x0400)    /**< the elements are dispatch pointers (refused here) */
#define FADF_VARIANT ((USHORT)0x0800)     /**< the elements are VARIANTs, owned */
/** @} */

/** The descriptor, in the platform's form. rgsabound holds one bound per
 * dimension, in reverse: rgsabound[0] describes the last dimension given at
 * creation, rgsabound[cDims - 1] dimension 1. The data is column-major: the
 * first index varies fastest, so the element at indices (i1, ..., in) lies at
 *   (i1 - lb1) + n1 * ((i2 - lb2) + n2 * (...))
 * elements from pvData, where dimension k has lower bound lbk and nk
 * elements. Walk pvData only between SafeArrayAccessData and
 * SafeArrayUnaccessData, or with the array otherwise locked. */
struct tagSAFEARRAY {
    USHORT cDims;                /**< the number of dimensions, 1 to 64 */
    USHORT fFeatures;            /**< FADF_* flags: what the elements are, who owns the data */
    ULONG cbElements;            /**< the size of one element in bytes */
    ULONG cLocks;                /**< how many locks are held; a locked array is not destroyed or resized */
    void* pvData;                /**< the elements, column-major */
    SAFEARRAYBOUND rgsabound[1]; /**< one bound per dimension, the last dimension first */
};

/** Element types of arrays, with their sizes: VT_I1, VT_UI1 (1 byte); VT_I2,
 * VT_UI2, VT_BOOL (2); VT_I4, VT_UI4, VT_INT, VT_UINT, VT_R4, VT_ERROR (4);
 * VT_I8, VT_UI8, VT_R8, VT_CY, VT_DATE (8); VT_DECIMAL (16); VT_BSTR (a
 * pointer, the string owned by the array); VT_VARIANT (sizeof(VARIANT), the
 * variant owned). Interface pointers and records are refused: DISP_E_BADVARTYPE,
 * or a null array from the creators. So are the elements of a descriptor
 * whose fFeatures say FADF_BSTR or FADF_VARIANT but whose cbElements is not
 * that element's size: they are neither copied nor released.
 *
 * Every call below gives E_INVALIDARG for a null array or pointer argument
 * it needs, DISP_E_BADINDEX for an index outside its dimension or a
 * dimension number outside 1..cDims, and leaves out-parameters, elements and
 * the array untouched when it fails. Locks protect data in use: destroying,
 * destroying the data of, or resizing an array that is locked, or that holds
 * (in a variant) an array that is locked, gives DISP_E_ARRAYISLOCKED and
 * changes nothing. Arrays may be nested in variants as deep as memory
 * allows: checking, copying and destroying them take time in proportion to
 * the arrays and elements, and the same stack at any depth. No array may
 * hold itself, in one of its variants or in an array nested there (only a
 * parray written by hand can make one so): the walks over it never end.
 *
 * A descriptor the caller built (on the stack, in static storage, inside a
 * structure) is taken by every call but SafeArrayDestroy and
 * SafeArrayDestroyDescriptor, which free descriptors the layer made. The
 * layer reads its own bookkeeping, kept just before the descriptors it
 * makes, only where FADF_HAVEVARTYPE says the descriptor is the layer's and
 * in those two calls; the caller's own descriptor must not set it. */

/** A new array whose elements are all zero (VT_EMPTY variants, null strings).
 * rgsabound[0] describes dimension 1. Sets FADF_HAVEVARTYPE and, for strings
 * and variants, FADF_BSTR or FADF_VARIANT. Null, with nothing leaked, for
 * zero dimensions (or more than 65,535), an element type not listed above, a
 * dimension whose last index (lLbound + cElements - 1) is not a LONG, or a
 * size that overflows or cannot be allocated. A dimension may have zero
 * elements, at any lower bound. */
AUTOMATION_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound) AUTOMATION_NOEXCEPT;

/** A new one-dimensional array of cElements from lLbound, as SafeArrayCreate. */
AUTOMATION_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) AUTOMATION_NOEXCEPT;

/** A descriptor of cDims dimensions with every field zero but cDims, and no
 * data; the caller fills in the bounds, cbElements and fFeatures, then calls
 * SafeArrayAllocData. E_INVALIDARG for cDims 0 or above 65,535. */
AUTOMATION_API HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut) AUTOMATION_NOEXCEPT;

/** The same with cbElements, fFeatures and the element type set for vt;
 * DISP_E_BADVARTYPE for an element type not listed above. */
AUTOMATION_API HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut) AUTOMATION_NOEXCEPT;

/** Allocates zeroed data for the bounds in the descriptor. E_INVALIDARG if the
 * array has data already, cbElements is 0 (or not the element size of
 * FADF_BSTR or FADF_VARIANT), fFeatures names interface pointers or records,
 * or a dimension's last index is not a LONG; E_OUTOFMEMORY. */
AUTOMATION_API HRESULT SafeArrayAllocData(SAFEARRAY* psa) AUTOMATION_NOEXCEPT;

/** Frees the strings and variants held in the elements, then the data, and
 * leaves pvData null. Data the array does not own (FADF_AUTO, FADF_STATIC,
 * FADF_EMBEDDED) is released element by element, zeroed and kept. */
AUTOMATION_API HRESULT SafeArrayDestroyData(SAFEARRAY* psa) AUTOMATION_NOEXCEPT;

/** Frees the descriptor; data the array still owns is destroyed with it, so
 * nothing is leaked. S_OK for null. */
AUTOMATION_API HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa) AUTOMATION_NOEXCEPT;

/** Destroys the data, then the descriptor. S_OK for null. */
AUTOMATION_API HRESULT SafeArrayDestroy(SAFEARRAY* psa) AUTOMATION_NOEXCEPT;

/** The number of dimensions; 0 for null. */
AUTOMATION_API UINT SafeArrayGetDim(SAFEARRAY* psa) AUTOMATION_NOEXCEPT;

/** The size of one element in bytes; 0 for null. */
AUTOMATION_API UINT SafeArrayGetElemsize(SAFEARRAY* psa) AUTOMATION_NOEXCEPT;

/** The element type: the one given at creation, or, for a descriptor made
 * without one, VT_BSTR or VT_VARIANT from fFeatures. E_INVALIDARG when the
 * array does not say. */
AUTOMATION_API HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) AUTOMATION_NOEXCEPT;

/** The inclusive lowest or highest index of dimension nDim (counted from 1;
 * 1 is the first bound given at creation). The highest index of a
 * dimension with no elements is its lower bound minus one: DISP_E_OVERFLOW
 * when that is not a LONG (a lower bound of the lowest LONG). */
/** @{ */
AUTOMATION_API HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) AUTOMATION_NOEXCEPT;
/** @} */

/** Adds or removes a lock. E_UNEXPECTED to unlock an unlocked array, or to
 * lock one already locked 4,294,967,295 times. */
/** @{ */
AUTOMATION_API HRESULT SafeArrayLock(SAFEARRAY* psa) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT SafeArrayUnlock(SAFEARRAY* psa) AUTOMATION_NOEXCEPT;
/** @} */

/** Locks the array and gives its data; SafeArrayUnaccessData unlocks it.
 * E_UNEXPECTED, with no lock taken and *ppvData untouched, when the array
 * has no data (a descriptor given bounds but no SafeArrayAllocData). */
/** @{ */
AUTOMATION_API HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) AUTOMATION_NOEXCEPT;
/** @} */

/** The address of the element at rgIndices (dimension 1 first), for a
 * caller that holds a lock. E_UNEXPECTED when the array has no data. */
AUTOMATION_API HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* rgIndices, void** ppvData) AUTOMATION_NOEXCEPT;

/** Stores a copy of the element pv gives at rgIndices (dimension 1 first)
 * and releases what was there: for an array of strings pv is the BSTR
 * itself (null stores a null string), copied anew; for an array of variants
 * a VARIANT*, copied as VariantCopy does; otherwise a pointer to
 * cbElements bytes. The caller's element stays the caller's. E_UNEXPECTED
 * when the array has no data; the statuses of VariantCopy. */
AUTOMATION_API HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, const void* pv) AUTOMATION_NOEXCEPT;

/** Copies the element at rgIndices into *pv (a BSTR for an array of strings,
 * a VARIANT for one of variants, cbElements bytes otherwise), overwritten
 * as it stands; the copy belongs to the caller. The array is unchanged. */
AUTOMATION_API HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv) AUTOMATION_NOEXCEPT;

/** A deep copy: the same element type, features (less FADF_AUTO, FADF_STATIC
 * and FADF_EMBEDDED: the copy owns its data), bounds and elements, every
 * string and variant its own; unlocked. A null psa gives a null copy. The
 * copy is one block with its data, or, of a descriptor without
 * FADF_HAVEVARTYPE, a descriptor with its data apart. */
AUTOMATION_API HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) AUTOMATION_NOEXCEPT;

/** Replaces the elements of psaTarget with deep copies of those of
 * psaSource. E_INVALIDARG unless both have data, the same number of
 * dimensions, the same element counts in each and the same kind and size of
 * element. */
AUTOMATION_API HRESULT SafeArrayCopyData(SAFEARRAY* psaSource, SAFEARRAY* psaTarget) AUTOMATION_NOEXCEPT;

/** Pins an array: its descriptor, and its data where the array owns it
 * (not FADF_AUTO, FADF_STATIC or FADF_EMBEDDED), so that destroying it
 * releases the elements but frees the memory only at the last release.
 * *ppDataToRelease receives the data pinned (to give SafeArrayReleaseData),
 * or null when the data was not pinned. E_INVALIDARG for null pointers;
 * E_OUTOFMEMORY when the pin cannot be recorded, nothing pinned. The data
 * of an array destroyed while pinned is zero until it is freed. */
AUTOMATION_API HRESULT SafeArrayAddRef(SAFEARRAY* psa, PVOID* ppDataToRelease) AUTOMATION_NOEXCEPT;

/** Takes off one pin that SafeArrayAddRef put on the data (as it gave it)
 * or on the descriptor; the last frees what a destroy left to it. A pointer
 * that is not pinned, or null, is ignored. */
/** @{ */
AUTOMATION_API void SafeArrayReleaseData(PVOID pData) AUTOMATION_NOEXCEPT;
AUTOMATION_API void SafeArrayReleaseDescriptor(SAFEARRAY* psa) AUTOMATION_NOEXCEPT;
/** @} */

/** Gives the last dimension given at creation (rgsabound[0], whose elements
 * lie at the end of the data) the new bound: what still fits is kept,
 * strings and variants that fall off are released, new elements start zero.
 * E_INVALIDARG for an array with FADF_FIXEDSIZE or data it does not own, or
 * a new last index that is not a LONG; E_OUTOFMEMORY. */
AUTOMATION_API HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* psaboundNew) AUTOMATION_NOEXCEPT;

/** A new string of the bytes of a one-dimensional array of VT_UI1, as
 * SysAllocStringByteLen makes it (a NUL byte and unit follow; an odd count
 * stays odd), into *pbstr, which the caller frees. A descriptor the caller
 * filled in, which names no element type, is taken when its elements are
 * one plain byte each. E_INVALIDARG for a null pointer, another element type
 * (VT_I1 among them) or another number of dimensions; E_UNEXPECTED for an
 * array with elements but no data; E_OUTOFMEMORY when memory runs out or
 * there are more bytes than a string can hold. *pbstr is untouched when the
 * call fails. */
AUTOMATION_API HRESULT BstrFromVector(SAFEARRAY* psa, BSTR* pbstr) AUTOMATION_NOEXCEPT;

/** A new one-dimensional array of VT_UI1 from lower bound 0 holding the
 * string's bytes (SysStringByteLen of them: a null string gives an array of
 * no elements) into *ppsa, which the caller destroys. E_INVALIDARG for a
 * null ppsa; E_OUTOFMEMORY, *ppsa untouched, when memory runs out or the
 * string has more than 2,147,483,648 bytes (the last index is a LONG). */
AUTOMATION_API HRESULT VectorFromBstr(BSTR bstr, SAFEARRAY** ppsa) AUTOMATION_NOEXCEPT;

/* -------------------------------------------------------------------------
 * Coercion
 * -------------------------------------------------------------------------
 * The layer has one locale, the invariant one: every LCID reads and writes
 * numbers with '.' before the fraction (',' between groups accepted when
 * reading), dates as docs/porting.md says, and English words. */

/** VariantChangeType's flags. VARIANT_ALPHABOOL and VARIANT_LOCALBOOL write
 * a boolean as "True" or "False" (else "-1" or "0"); VARIANT_NOVALUEPROP,
 * VARIANT_NOUSEROVERRIDE, VARIANT_CALENDAR_GREGORIAN and VARIANT_USE_NLS
 * change nothing here (no objects, no user settings, the one calendar);
 * VARIANT_CALENDAR_HIJRI and VARIANT_CALENDAR_THAI are refused, as is any
 * other bit (E_INVALIDARG). */
/** @{ */
#define VARIANT_NOVALUEPROP ((USHORT)0x01)
#define VARIANT_ALPHABOOL ((USHORT)0x02)
#define VARIANT_NOUSEROVERRIDE ((USHORT)0x04)
#define VARIANT_CALENDAR_HIJRI ((USHORT)0x08)
#define VARIANT_LOCALBOOL ((USHORT)0x10)
#define VARIANT_CALENDAR_THAI ((USHORT)0x20)
#define VARIANT_CALENDAR_GREGORIAN ((USHORT)0x40)
#define VARIANT_USE_NLS ((USHORT)0x80)
/** @} */

/** Converts *pvarSrc (read through VT_BYREF) to a value of type vt in
 * *pvargDest, which may be the source; what the destination held is
 * released once the result stands, and on any failure it is left exactly
 * as it was. The types: VT_EMPTY, VT_NULL, VT_I1 to VT_UI8, VT_INT,
 * VT_UINT, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BOOL, VT_ERROR, VT_DECIMAL and
 * VT_BSTR; the same type copies. DISP_E_OVERFLOW for a value the target
 * cannot hold (nothing is truncated or wrapped), DISP_E_TYPEMISMATCH for
 * text that does not parse, for a null source (but to VT_NULL or VT_EMPTY)
 * and for arrays, DISP_E_BADVARTYPE for another type, E_INVALIDARG for null
 * pointers or refused flags. docs/porting.md gives every rule. */
/** @{ */
AUTOMATION_API HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags,
                                           VARTYPE vt) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                                         VARTYPE vt) AUTOMATION_NOEXCEPT;
/** @} */

/** Compares two variants by value (read through their references):
 * VARCMP_LT, VARCMP_EQ or VARCMP_GT as `*pvarLeft` is below, equal to or
 * above `*pvarRight`, and VARCMP_NULL when either is VT_NULL. Numbers (the
 * integers, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BOOL as -1 or 0, VT_DECIMAL,
 * and VT_EMPTY as 0) compare by value across their types: exactly, or as
 * doubles where either is floating point or a date (a NaN above every
 * number). Two strings compare as VarBstrCmp with lcid and dwFlags (the
 * NORM_* flags, refused alike for any types), an empty variant beside a
 * string as the empty string, and a string is above every number.
 * DISP_E_TYPEMISMATCH for arrays and VT_ERROR, DISP_E_BADVARTYPE for a type
 * the layer does not hold, E_INVALIDARG for null pointers, a null
 * reference or refused flags. */
AUTOMATION_API HRESULT VarCmp(LPVARIANT pvarLeft, LPVARIANT pvarRight, LCID lcid, ULONG dwFlags) AUTOMATION_NOEXCEPT;

/** The typed conversions: `Var<To>From<From>` for every pair of I1, UI1, I2,
 * UI2, I4, UI4, I8, UI8, Int (INT), Uint (UINT), R4, R8, Cy, Date, Bool and
 * Dec, with Str (a NUL-terminated text: strIn, lcid, dwFlags) as a source
 * and Bstr (a new string for the caller: lcid, dwFlags, pbstrOut) as a
 * target. Each converts by VariantChangeType's rules, writes its output
 * only on success, and gives E_INVALIDARG for a null pointer or refused
 * flags. A boolean becomes "True" or "False" as text. The flags, with their
 * classic values: VAR_TIMEVALUEONLY and VAR_DATEVALUEONLY keep only the
 * time or the date of a date read or written as text (not both at once);
 * VAR_VALIDDATE, VAR_LOCALBOOL, VAR_FORMAT_NOSUBSTITUTE, VAR_FOURDIGITYEARS
 * (years always have four digits), VAR_CALENDAR_GREGORIAN and
 * LOCALE_NOUSEROVERRIDE change nothing; VAR_CALENDAR_HIJRI,
 * VAR_CALENDAR_THAI and any other bit are refused. */
/** @{ */
#define VAR_TIMEVALUEONLY 0x00000001U
#define VAR_DATEVALUEONLY 0x00000002U
#define VAR_VALIDDATE 0x00000004U
#define VAR_CALENDAR_HIJRI 0x00000008U
#define VAR_LOCALBOOL 0x00000010U
#define VAR_FORMAT_NOSUBSTITUTE 0x00000020U
#define VAR_FOURDIGITYEARS 0x00000040U
#define VAR_CALENDAR_THAI 0x00000080U
#define VAR_CALENDAR_GREGORIAN 0x00000100U
#define LOCALE_NOUSEROVERRIDE 0x80000000U
/** @} */

/* Their declarations, written from the typed conversions' table. */
#include "automation/typed_conversions.gen.h"

/* -------------------------------------------------------------------------
 * Dates
 * -------------------------------------------------------------------------
 * A DATE counts days since 1899-12-30 00:00, its fraction the time of day;
 * before that day the fraction still counts forward from the start of the
 * day, so -1.25 is 1899-12-29 06:00. The calendar is the proleptic
 * Gregorian one, from 100-01-01 00:00:00 (-657434.0; its later times run
 * toward -657435.0) to 9999-12-31 23:59:59 (just below 2958466.0). */

/** A date and time in its fields, as the date calls read and write them. */
typedef struct _SYSTEMTIME { /* NOLINT(bugprone-reserved-identifier): the classic tag */
    WORD wYear;              /**< 100 to 9999 */
    WORD wMonth;             /**< 1 to 12 */
    WORD wDayOfWeek;         /**< 0 Sunday to 6 Saturday */
    WORD wDay;               /**< 1 to the month's last day */
    WORD wHour;              /**< 0 to 23 */
    WORD wMinute;            /**< 0 to 59 */
    WORD wSecond;            /**< 0 to 59 */
    WORD wMilliseconds;      /**< 0 to 999 */
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

/** The DATE of a date and time; TRUE, or FALSE with *pvtime unchanged for a
 * field out of its range (a year outside 100 to 9999, a day the month does
 * not have, milliseconds above 999) or a null pointer. wDayOfWeek is not
 * read; wMilliseconds is checked and then dropped, as the classic call does,
 * so the DATE is to the second. */
AUTOMATION_API INT SystemTimeToVariantTime(const SYSTEMTIME* lpSystemTime, DOUBLE* pvtime) AUTOMATION_NOEXCEPT;

/** The date and time of a DATE, rounded to the nearest second, with its day
 * of the week and wMilliseconds 0; TRUE, or FALSE with *lpSystemTime
 * unchanged for a DATE outside the range above (or one that rounds past
 * it), not a number, or a null pointer. */
AUTOMATION_API INT VariantTimeToSystemTime(DOUBLE vtime, SYSTEMTIME* lpSystemTime) AUTOMATION_NOEXCEPT;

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

/* -------------------------------------------------------------------------
 * Kernel
 * ------------------------------------------------------------------------- */
/** Returns once at least dwMilliseconds have passed. */
AUTOMATION_API void Sleep(DWORD dwMilliseconds) AUTOMATION_NOEXCEPT;

/* -------------------------------------------------------------------------
 * The layer's own: its allocator, its string cache, and a hook on Sleep
 * ------------------------------------------------------------------------- */
/** What a block the layer asks its allocator for will hold. */
typedef enum AUTOMATION_BLOCK_KIND {
    AUTOMATION_BLOCK_STRING = 0,     /**< an Automation string: length prefix, text and NUL */
    AUTOMATION_BLOCK_ARRAY = 1,      /**< a safe array's descriptor, with its data when made whole */
    AUTOMATION_BLOCK_ARRAY_DATA = 2, /**< array data allocated apart from its descriptor */
    AUTOMATION_BLOCK_BUFFER = 3      /**< a narrow copy a string holder makes of a long string */
} AUTOMATION_BLOCK_KIND;

/** The allocator every block the layer hands out comes from, and goes back
 * to: strings, arrays, array data and the holders' narrow copies. pfnAllocate
 * is as malloc, pfnAllocateZeroed as calloc of cb bytes, pfnFree as free;
 * each is given pvContext and the kind of block. The layer never asks for
 * 0 bytes and never frees null. A block must be aligned as malloc aligns
 * (alignof(max_align_t)); null means memory ran out, and the call that asked
 * fails with E_OUTOFMEMORY (or a null string) as it would without memory.
 *
 * The string cache keeps freed short strings per thread and hands them out
 * again without asking the allocator, which then sees only the strings the
 * cache could not serve, and sees cached blocks as alive. With
 * AUTOMATION_ALLOCATOR_EVERY_STRING in dwFlags, the cache steps aside for
 * the rest of the process, so that the allocator sees every string made and
 * freed (as a counting or failure-injecting allocator wants).
 *
 * The methods are called on whichever thread needs a block, and may call
 * back into the layer: a free that logs with a string may make and free
 * one. The layer is done with a block before it hands it to pfnFree (it is
 * off the cache, and the layer reads and writes it no more), so pfnFree may
 * poison or reuse it at once. While the cache gives a thread's blocks back
 * (AutomationFlushStringCache, AutomationSetAllocator, the thread's exit),
 * the strings made and freed on that thread skip the cache, so a flush
 * leaves it empty. A method may be called again from inside itself (a
 * string it frees may go straight back to pfnFree), so one that makes or
 * frees strings must stop calling back at some depth. The one call the
 * methods may not make is AutomationSetAllocator, which returns
 * E_ILLEGAL_METHOD_CALL from inside them. */
typedef struct AUTOMATION_ALLOCATOR {
    void* (*pfnAllocate)(void* pvContext, size_t cb, AUTOMATION_BLOCK_KIND kind);       /**< as malloc */
    void* (*pfnAllocateZeroed)(void* pvContext, size_t cb, AUTOMATION_BLOCK_KIND kind); /**< as calloc */
    void (*pfnFree)(void* pvContext, void* pv, AUTOMATION_BLOCK_KIND kind);             /**< as free */
    void* pvContext; /**< given to each of the three */
    DWORD dwFlags;   /**< 0, or AUTOMATION_ALLOCATOR_EVERY_STRING */
} AUTOMATION_ALLOCATOR;

/** In AUTOMATION_ALLOCATOR's dwFlags: the string cache steps aside for the
 * rest of the process, so that the allocator sees every string. */
#define AUTOMATION_ALLOCATOR_EVERY_STRING 0x1U

/** Makes *pAllocator (copied) the layer's allocator; null restores the C
 * allocator. Allowed only while nothing the layer made from the allocator in
 * use is alive: the call first gives the calling thread's cached strings
 * back, and then returns E_ILLEGAL_METHOD_CALL, nothing changed, if any
 * block of that allocator is still out (another thread's cached strings
 * among them, until that thread exits). The blocks of an installed
 * allocator are counted; the C allocator's are not, so that the layer's own
 * paths pay nothing for the seam, and the layer leaves the C allocator only
 * before it has made its first block. E_ILLEGAL_METHOD_CALL too for
 * AUTOMATION_ALLOCATOR_EVERY_STRING once the string cache has begun to
 * cache. E_INVALIDARG for a missing method or an unknown flag. Call it while
 * no other thread is in the layer; from inside the allocator's own methods
 * it returns E_ILLEGAL_METHOD_CALL. */
AUTOMATION_API HRESULT AutomationSetAllocator(const AUTOMATION_ALLOCATOR* pAllocator) AUTOMATION_NOEXCEPT;

/** Whether freed short strings are cached in this process: not in a layer
 * built without the cache or with AddressSanitizer, not under memcheck, and
 * not once an allocator with AUTOMATION_ALLOCATOR_EVERY_STRING was installed
 * before the cache began. */
AUTOMATION_API BOOL AutomationStringCacheInUse(void) AUTOMATION_NOEXCEPT;

/** The blocks the calling thread's cache holds, and their bytes (either
 * pointer may be null). */
AUTOMATION_API void AutomationStringCacheHoldings(LONGLONG* pcBlocks, LONGLONG* pcbBytes) AUTOMATION_NOEXCEPT;

/** Gives every block the calling thread's cache holds back to the allocator
 * (a thread's cache is given back by itself when the thread exits). The
 * allocator's free may call back into the layer meanwhile: the strings made
 * and freed there skip the cache, and a flush from inside does nothing more,
 * so the cache is empty when the call returns. */
AUTOMATION_API void AutomationFlushStringCache(void) AUTOMATION_NOEXCEPT;

/** The most bytes of blocks one thread's cache holds (0 while the process does not cache),
 * and a new bound: 0 restores the default of 128 MiB; a lower bound applies
 * as caches grow, what a cache holds already stays. E_INVALIDARG for a
 * negative bound. */
/** @{ */
AUTOMATION_API LONGLONG AutomationStringCacheLimit(void) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT AutomationSetStringCacheLimit(LONGLONG cbPerThread) AUTOMATION_NOEXCEPT;
/** @} */

/** Called on entry to Sleep with its argument; Sleep waits only when the hook
 * returns nonzero. Null restores the plain Sleep. For programs that must not
 * wait in a test, or that log their waits. */
/** @{ */
typedef BOOL (*AUTOMATION_SLEEP_HOOK)(DWORD dwMilliseconds);
AUTOMATION_API void AutomationSetSleepHook(AUTOMATION_SLEEP_HOOK pfnHook) AUTOMATION_NOEXCEPT;
/** @} */

AUTOMATION_END_C

/* NOLINTEND(modernize-use-using, modernize-deprecated-headers, modernize-redundant-void-arg) */

#endif /**< AUTOMATION_AUTOMATION_H */
