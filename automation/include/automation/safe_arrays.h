/* SPDX-License-Identifier: MIT */
/** @file
 * Safe arrays: their descriptor and features, making and destroying them,
 * their bounds, elements and pins, and strings as byte vectors. */
#ifndef AUTOMATION_SAFE_ARRAYS_H
#define AUTOMATION_SAFE_ARRAYS_H

/* C as much as C++: typedefs, C headers and (void). */
/* NOLINTBEGIN(modernize-use-using, modernize-deprecated-headers, modernize-redundant-void-arg) */

#include "automation/types.h"
#include "automation/variants.h"

AUTOMATION_BEGIN_C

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

/** The descriptor, in the classic interface's form. rgsabound holds one bound per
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

AUTOMATION_END_C

/* NOLINTEND(modernize-use-using, modernize-deprecated-headers, modernize-redundant-void-arg) */

#endif /**< AUTOMATION_SAFE_ARRAYS_H */
