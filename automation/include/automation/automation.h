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
#ifndef AUTOMATION_AUTOMATION_H
#define AUTOMATION_AUTOMATION_H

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
 * -------------------------------------------------------------------------
 * LONG is 32 bits, as on the platform; a long is 64 bits here and is not a
 * LONG. OLECHAR is char16_t; wchar_t is 32 bits here. */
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

#define TRUE 1
#define FALSE 0
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

/* A wide literal: OLESTR("text") is u"text". */
#define OLESTR(text) u##text

/* The platform's forms of these types use nameless structs inside unions,
 * which standard C++ lacks and every compiler here accepts. */
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wnested-anon-types"
#pragma clang diagnostic ignored "-Wgnu-anonymous-struct"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif

/* Currency: a 64-bit integer scaled by 10,000. */
typedef union CY {
    struct {
        ULONG Lo;
        LONG Hi;
    };
    LONGLONG int64;
} CY;

/* A 96-bit integer with a sign and a power-of-ten scale (0 to 28). */
typedef struct DECIMAL {
    USHORT wReserved;
    union {
        struct {
            BYTE scale;
            BYTE sign; /* 0x80: negative */
        };
        USHORT signscale;
    };
    ULONG Hi32;
    union {
        struct {
            ULONG Lo32;
            ULONG Mid32;
        };
        ULONGLONG Lo64;
    };
} DECIMAL;

#define DECIMAL_NEG ((BYTE)0x80)

/* -------------------------------------------------------------------------
 * Status codes, usable in C and in switch labels
 * ------------------------------------------------------------------------- */
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_POINTER ((HRESULT)0x80004003)
#define E_FAIL ((HRESULT)0x80004005)
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000A)
#define DISP_E_BADINDEX ((HRESULT)0x8002000B)
#define DISP_E_ARRAYISLOCKED ((HRESULT)0x8002000D)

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

/* Maps a system error code e (an ERROR_* above, or one GetLastError gives)
 * into the HRESULT space: a failure of facility 7 whose code is e's low 16
 * bits, 0x8007xxxx; 0 stays S_OK. A constant expression for a constant
 * argument. */
#define HRESULT_FROM_ERROR(dwError) \
    ((DWORD)(dwError) == 0U ? S_OK : (HRESULT)(((DWORD)(dwError)&0xFFFFU) | (7U << 16) | 0x80000000U))

/* The status of text that is not valid in its encoding: 0x80070459. */
#define HRESULT_NO_UNICODE_TRANSLATION ((HRESULT)0x80070459)

AUTOMATION_BEGIN_C

typedef struct SAFEARRAY SAFEARRAY;
typedef SAFEARRAY* LPSAFEARRAY;

/* -------------------------------------------------------------------------
 * Variants
 * ------------------------------------------------------------------------- */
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
#define VT_RECORD ((VARTYPE)36)
#define VT_ARRAY ((VARTYPE)0x2000)
#define VT_BYREF ((VARTYPE)0x4000)
#define VT_TYPEMASK ((VARTYPE)0x0FFF)

/* A tagged value, 24 bytes with the value at offset 8, as on the platform's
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
typedef struct VARIANT VARIANT;
struct VARIANT {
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
                void* rgpvReserved[2]; /* the size of the platform's record form */
            };
        };
        DECIMAL decVal;
    };
};
typedef VARIANT VARIANTARG;

#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

/* The platform's accessors. X is a pointer to a VARIANT. */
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

/* Leaves the variant empty (VT_EMPTY). Does nothing for null. */
AUTOMATION_API void VariantInit(VARIANTARG* pvarg) AUTOMATION_NOEXCEPT;

/* Frees what the variant owns (its string or its array) and leaves it empty;
 * a by-reference variant frees nothing. E_INVALIDARG for null;
 * DISP_E_BADVARTYPE for a tag the layer does not know, and
 * DISP_E_ARRAYISLOCKED for an array that is locked (or holds a locked one):
 * the variant is then left untouched. */
AUTOMATION_API HRESULT VariantClear(VARIANTARG* pvarg) AUTOMATION_NOEXCEPT;

/* Makes *pvargDest a copy of *pvargSrc: a string is copied anew, an array
 * deeply, a by-reference variant's pointer as it is. What the destination
 * held is released; copying a variant onto itself changes nothing.
 * E_INVALIDARG for a null pointer; DISP_E_BADVARTYPE for an unknown tag in
 * either; E_OUTOFMEMORY; DISP_E_ARRAYISLOCKED if the destination holds a
 * locked array. On failure the destination is left untouched. */
AUTOMATION_API HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) AUTOMATION_NOEXCEPT;

/* As VariantCopy, but a by-reference source gives a copy of what it points
 * at (VT_BYREF | VT_I4 gives VT_I4; VT_BYREF | VT_VARIANT a copy of that
 * variant, itself copied the same way). A null reference, or a by-reference
 * variant pointing at another VT_BYREF | VT_VARIANT, is E_INVALIDARG. The
 * destination may be the source. */
AUTOMATION_API HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) AUTOMATION_NOEXCEPT;

/* -------------------------------------------------------------------------
 * Automation strings
 * -------------------------------------------------------------------------
 * A BSTR points at 16-bit code units preceded by their length in bytes and
 * followed by a NUL unit. Every allocation is a separate copy; two strings
 * never share storage. A null BSTR counts as the empty string where a length
 * is asked. */

/* Copies a NUL-terminated string. Null for null input or when memory runs out. */
AUTOMATION_API BSTR SysAllocString(const OLECHAR* psz) AUTOMATION_NOEXCEPT;

/* Copies cch code units, embedded NULs included; a null pch gives cch zero
 * units. Null when memory runs out or the length cannot be represented. */
AUTOMATION_API BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) AUTOMATION_NOEXCEPT;

/* A string of cb bytes copied from psz (zero bytes for a null psz), for
 * binary data or narrow text kept in a BSTR. A NUL byte and a NUL unit
 * follow the bytes, also when cb is odd. SysStringByteLen gives cb back,
 * SysStringLen cb / 2. Null when memory runs out or cb is too large. */
AUTOMATION_API BSTR SysAllocStringByteLen(LPCSTR psz, UINT cb) AUTOMATION_NOEXCEPT;

/* Replaces *pbstr with a copy of the NUL-terminated psz (a null psz leaves a
 * null string) and frees the old one; psz may point into *pbstr. TRUE on
 * success; FALSE, *pbstr unchanged, for a null pbstr or when memory runs out. */
AUTOMATION_API INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) AUTOMATION_NOEXCEPT;

/* The same with cch units copied from pch (zero units for a null pch). */
AUTOMATION_API INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* pch, UINT cch) AUTOMATION_NOEXCEPT;

/* Frees a string from any of the allocators above. Null is ignored. A
 * short string's block is kept for the thread's next string of its size,
 * except in a layer built with AddressSanitizer or run under valgrind,
 * where every block is freed at once so that the tool reports a use after
 * free or a second free. */
AUTOMATION_API void SysFreeString(BSTR bstrString) AUTOMATION_NOEXCEPT;

/* The number of code units, not counting the terminating NUL; 0 for null. */
AUTOMATION_API UINT SysStringLen(BSTR pbstr) AUTOMATION_NOEXCEPT;

/* The number of bytes, not counting the terminating NUL; 0 for null. */
AUTOMATION_API UINT SysStringByteLen(BSTR bstr) AUTOMATION_NOEXCEPT;

/* -------------------------------------------------------------------------
 * Safe arrays
 * ------------------------------------------------------------------------- */
typedef struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
} SAFEARRAYBOUND;

/* Feature flags (fFeatures). */
#define FADF_AUTO ((USHORT)0x0001)      /* the data is on the stack: never freed */
#define FADF_STATIC ((USHORT)0x0002)    /* the data is static: never freed */
#define FADF_EMBEDDED ((USHORT)0x0004)  /* the data is inside a structure: never freed */
#define FADF_FIXEDSIZE ((USHORT)0x0010) /* the array may not be resized */
#define FADF_RECORD ((USHORT)0x0020)
#define FADF_HAVEIID ((USHORT)0x0040)
#define FADF_HAVEVARTYPE ((USHORT)0x0080) /* made by the layer: SafeArrayGetVartype knows the element type */
#define FADF_BSTR ((USHORT)0x0100)        /* the elements are BSTRs, owned */
#define FADF_UNKNOWN ((USHORT)0x0200)
#define FADF_DISPATCH ((USHORT)0x0400)
#define FADF_VARIANT ((USHORT)0x0800) /* the elements are VARIANTs, owned */

/* The descriptor, in the platform's form. rgsabound holds one bound per
 * dimension, in reverse: rgsabound[0] describes the last dimension given at
 * creation, rgsabound[cDims - 1] dimension 1. The data is column-major: the
 * first index varies fastest, so the element at indices (i1, ..., in) lies at
 *   (i1 - lb1) + n1 * ((i2 - lb2) + n2 * (...))
 * elements from pvData, where dimension k has lower bound lbk and nk
 * elements. Walk pvData only between SafeArrayAccessData and
 * SafeArrayUnaccessData, or with the array otherwise locked. */
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};

/* Element types of arrays, with their sizes: VT_I1, VT_UI1 (1 byte); VT_I2,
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
 * the arrays and elements, and the same stack at any depth.
 *
 * A descriptor the caller built (on the stack, in static storage, inside a
 * structure) is taken by every call but SafeArrayDestroy and
 * SafeArrayDestroyDescriptor, which free descriptors the layer made. The
 * layer reads its own bookkeeping, kept just before the descriptors it
 * makes, only where FADF_HAVEVARTYPE says the descriptor is the layer's and
 * in those two calls; the caller's own descriptor must not set it. */

/* A new array whose elements are all zero (VT_EMPTY variants, null strings).
 * rgsabound[0] describes dimension 1. Sets FADF_HAVEVARTYPE and, for strings
 * and variants, FADF_BSTR or FADF_VARIANT. Null, with nothing leaked, for
 * zero dimensions (or more than 65,535), an element type not listed above, a
 * dimension whose last index (lLbound + cElements - 1) is not a LONG, or a
 * size that overflows or cannot be allocated. A dimension may have zero
 * elements, at any lower bound. */
AUTOMATION_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound) AUTOMATION_NOEXCEPT;

/* A new one-dimensional array of cElements from lLbound, as SafeArrayCreate. */
AUTOMATION_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) AUTOMATION_NOEXCEPT;

/* A descriptor of cDims dimensions with every field zero but cDims, and no
 * data; the caller fills in the bounds, cbElements and fFeatures, then calls
 * SafeArrayAllocData. E_INVALIDARG for cDims 0 or above 65,535. */
AUTOMATION_API HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut) AUTOMATION_NOEXCEPT;

/* The same with cbElements, fFeatures and the element type set for vt;
 * DISP_E_BADVARTYPE for an element type not listed above. */
AUTOMATION_API HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut) AUTOMATION_NOEXCEPT;

/* Allocates zeroed data for the bounds in the descriptor. E_INVALIDARG if the
 * array has data already, cbElements is 0 (or not the element size of
 * FADF_BSTR or FADF_VARIANT), fFeatures names interface pointers or records,
 * or a dimension's last index is not a LONG; E_OUTOFMEMORY. */
AUTOMATION_API HRESULT SafeArrayAllocData(SAFEARRAY* psa) AUTOMATION_NOEXCEPT;

/* Frees the strings and variants held in the elements, then the data, and
 * leaves pvData null. Data the array does not own (FADF_AUTO, FADF_STATIC,
 * FADF_EMBEDDED) is released element by element, zeroed and kept. */
AUTOMATION_API HRESULT SafeArrayDestroyData(SAFEARRAY* psa) AUTOMATION_NOEXCEPT;

/* Frees the descriptor; data the array still owns is destroyed with it, so
 * nothing is leaked. S_OK for null. */
AUTOMATION_API HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa) AUTOMATION_NOEXCEPT;

/* Destroys the data, then the descriptor. S_OK for null. */
AUTOMATION_API HRESULT SafeArrayDestroy(SAFEARRAY* psa) AUTOMATION_NOEXCEPT;

/* The number of dimensions; 0 for null. */
AUTOMATION_API UINT SafeArrayGetDim(SAFEARRAY* psa) AUTOMATION_NOEXCEPT;

/* The size of one element in bytes; 0 for null. */
AUTOMATION_API UINT SafeArrayGetElemsize(SAFEARRAY* psa) AUTOMATION_NOEXCEPT;

/* The element type: the one given at creation, or, for a descriptor made
 * without one, VT_BSTR or VT_VARIANT from fFeatures. E_INVALIDARG when the
 * array does not say. */
AUTOMATION_API HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) AUTOMATION_NOEXCEPT;

/* The inclusive lowest or highest index of dimension nDim (counted from 1;
 * 1 is the first bound given at creation). The highest index of a
 * dimension with no elements is its lower bound minus one: DISP_E_OVERFLOW
 * when that is not a LONG (a lower bound of the lowest LONG). */
AUTOMATION_API HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) AUTOMATION_NOEXCEPT;

/* Adds or removes a lock. E_UNEXPECTED to unlock an unlocked array, or to
 * lock one already locked 4,294,967,295 times. */
AUTOMATION_API HRESULT SafeArrayLock(SAFEARRAY* psa) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT SafeArrayUnlock(SAFEARRAY* psa) AUTOMATION_NOEXCEPT;

/* Locks the array and gives its data; SafeArrayUnaccessData unlocks it.
 * E_UNEXPECTED, with no lock taken and *ppvData untouched, when the array
 * has no data (a descriptor given bounds but no SafeArrayAllocData). */
AUTOMATION_API HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) AUTOMATION_NOEXCEPT;

/* The address of the element at rgIndices (dimension 1 first), for a
 * caller that holds a lock. E_UNEXPECTED when the array has no data. */
AUTOMATION_API HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* rgIndices, void** ppvData) AUTOMATION_NOEXCEPT;

/* Stores a copy of the element pv gives at rgIndices (dimension 1 first)
 * and releases what was there: for an array of strings pv is the BSTR
 * itself (null stores a null string), copied anew; for an array of variants
 * a VARIANT*, copied as VariantCopy does; otherwise a pointer to
 * cbElements bytes. The caller's element stays the caller's. E_UNEXPECTED
 * when the array has no data; the statuses of VariantCopy. */
AUTOMATION_API HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, const void* pv) AUTOMATION_NOEXCEPT;

/* Copies the element at rgIndices into *pv (a BSTR for an array of strings,
 * a VARIANT for one of variants, cbElements bytes otherwise), overwritten
 * as it stands; the copy belongs to the caller. The array is unchanged. */
AUTOMATION_API HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv) AUTOMATION_NOEXCEPT;

/* A deep copy: the same element type, features (less FADF_AUTO, FADF_STATIC
 * and FADF_EMBEDDED: the copy owns its data), bounds and elements, every
 * string and variant its own; unlocked. A null psa gives a null copy. The
 * copy is one block with its data, or, of a descriptor without
 * FADF_HAVEVARTYPE, a descriptor with its data apart. */
AUTOMATION_API HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) AUTOMATION_NOEXCEPT;

/* Replaces the elements of psaTarget with deep copies of those of
 * psaSource. E_INVALIDARG unless both have data, the same number of
 * dimensions, the same element counts in each and the same kind and size of
 * element. */
AUTOMATION_API HRESULT SafeArrayCopyData(SAFEARRAY* psaSource, SAFEARRAY* psaTarget) AUTOMATION_NOEXCEPT;

/* Gives the last dimension given at creation (rgsabound[0], whose elements
 * lie at the end of the data) the new bound: what still fits is kept,
 * strings and variants that fall off are released, new elements start zero.
 * E_INVALIDARG for an array with FADF_FIXEDSIZE or data it does not own, or
 * a new last index that is not a LONG; E_OUTOFMEMORY. */
AUTOMATION_API HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* psaboundNew) AUTOMATION_NOEXCEPT;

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
 * Text conversion paths
 * ------------------------------------------------------------------------- */
/* The conversions (MultiByteToWideChar, WideCharToMultiByte and BstrHolder's)
 * run on one of these paths. Every path gives the same results; they differ
 * only in speed. The layer starts on the fastest this processor has; a
 * program may choose another, for instance to compare them or to test the
 * portable one on any machine. The portable path is plain C and always
 * there; the others are x86-64's, each where the processor has its
 * instructions and the layer was built with them (a build configured with
 * AUTOMATION_PORTABLE_CONVERSION has the portable path alone). */
/* In C++ the type is an int's width too, so that any int a caller passes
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

/* Nonzero when this processor and this build have the path; 0 for a value
 * that is no path. */
AUTOMATION_API BOOL AutomationHasConversionPath(AUTOMATION_CONVERSION_PATH path) AUTOMATION_NOEXCEPT;

/* Makes every conversion from now on, on any thread, take the path: S_OK;
 * E_NOTIMPL where this processor or this build lacks it, and E_INVALIDARG for
 * a value that is no path, both leaving the path in use as it was. A
 * conversion already running finishes on the path it started on. */
AUTOMATION_API HRESULT AutomationUseConversionPath(AUTOMATION_CONVERSION_PATH path) AUTOMATION_NOEXCEPT;

/* The path the conversions take now. */
AUTOMATION_API AUTOMATION_CONVERSION_PATH AutomationConversionPath(void) AUTOMATION_NOEXCEPT;

/* The fastest path this processor and this build have: the one the layer
 * starts on. */
AUTOMATION_API AUTOMATION_CONVERSION_PATH AutomationBestConversionPath(void) AUTOMATION_NOEXCEPT;

/* -------------------------------------------------------------------------
 * Kernel
 * ------------------------------------------------------------------------- */
/* Returns once at least dwMilliseconds have passed. */
AUTOMATION_API void Sleep(DWORD dwMilliseconds) AUTOMATION_NOEXCEPT;

AUTOMATION_END_C

/* NOLINTEND(modernize-use-using, modernize-deprecated-headers, modernize-redundant-void-arg) */

#endif /* AUTOMATION_AUTOMATION_H */
