/* SPDX-License-Identifier: MIT */
/** @file
 * Variants: the VARTYPE tags, VARIANT and its V_ accessors, and the calls
 * that start, clear and copy one. */
#ifndef AUTOMATION_VARIANTS_H
#define AUTOMATION_VARIANTS_H

/* C as much as C++: typedefs, C headers and (void). */
/* NOLINTBEGIN(modernize-use-using, modernize-deprecated-headers, modernize-redundant-void-arg) */

#include "automation/types.h"

AUTOMATION_BEGIN_C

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

/** A tagged value, 24 bytes with the value at offset 8, as on the classic interface's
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
                void* rgpvReserved[2]; /**< the size of the classic interface's record form */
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

/** The classic interface's accessors. X is a pointer to a VARIANT. */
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

AUTOMATION_END_C

/* NOLINTEND(modernize-use-using, modernize-deprecated-headers, modernize-redundant-void-arg) */

#endif /**< AUTOMATION_VARIANTS_H */
