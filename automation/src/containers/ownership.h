// SPDX-License-Identifier: MIT
// Ownership of what values hold: copying, releasing and the lock check,
// for strings, variants and arrays alike, shared by the variant calls and
// the safe-array calls. Arrays nested in variants may go as deep as memory
// allows: every walk over them is linear and takes the same stack at any
// depth.
#pragma once

#include <cstddef>
#include <cstring>

#include "automation/automation.h"
#include "containers/array_block.h"
#include "containers/element_kind.h"
#include "containers/element_types.h"
#include "strings/bstr_alloc.h"

namespace automation::detail {

// Makes *pDest a copy of src (a string copied anew, an array deeply, a
// reference as it is), overwriting *pDest as it stands. DISP_E_BADVARTYPE
// or E_OUTOFMEMORY leave *pDest as it was.
HRESULT CopyVariant(VARIANT* pDest, const VARIANT& src) noexcept;

// Whether the variant owns an array, which the layer copies and frees with
// it: one the layer made, as the caller gave it over to the variant.
inline bool OwnsAnArray(const VARIANT& var) noexcept {
    return (var.vt & (VT_ARRAY | VT_BYREF)) == VT_ARRAY && var.parray != nullptr && IsKnownVariantType(var.vt);
}

// Whether SafeArrayDestroy may run on psa: DISP_E_ARRAYISLOCKED when it, or
// an array held in one of its variants, is locked. Takes the same stack
// however deep arrays are nested in variants.
HRESULT CheckArrayReleasable(const SAFEARRAY& sa) noexcept;

// Whether elements [first, last) of sa may be released: none of them a
// variant owning a locked array, or one that holds one, at any depth.
HRESULT CheckElementsReleasable(const SAFEARRAY& sa, std::size_t first, std::size_t last) noexcept;

// Destroys an array the layer made, with every array nested in its
// variants, once CheckArrayReleasable has passed; null does nothing. Takes
// the same stack however deep the nesting.
void DestroyArrayTree(SAFEARRAY* psa) noexcept;

// Whether ReleaseVariant may run: DISP_E_ARRAYISLOCKED when the variant
// owns an array that is locked or holds one that is. Unknown tags pass:
// there is nothing the layer could free for them. Inline, as it runs over
// every element of an array being destroyed: for all but variants owning
// arrays it is one test of the tag.
inline HRESULT CheckVariantReleasable(const VARIANT& var) noexcept {
    return OwnsAnArray(var) ? CheckArrayReleasable(*var.parray) : S_OK;
}

// Frees the string the variant owns and gives the array it owns, or null,
// for the caller to free; leaves the variant's bytes as they are. Call only
// after CheckVariantReleasable has passed.
inline SAFEARRAY* DropVariantButItsArray(const VARIANT& var) noexcept {
    if (var.vt == VT_BSTR) {
        SysFreeString(var.bstrVal);
        return nullptr;
    }
    return OwnsAnArray(var) ? var.parray : nullptr;
}

// Frees what the variant owns and leaves its bytes as they are, for a
// variant about to be overwritten or freed. The same precondition.
inline void DropVariant(const VARIANT& var) noexcept { DestroyArrayTree(DropVariantButItsArray(var)); }

// Frees what the variant owns and leaves it empty. The same precondition.
inline void ReleaseVariant(VARIANT& var) noexcept {
    DropVariant(var);
    VariantInit(&var);
}

// Lets go of the cb bytes of data an array is giving up, whose elements
// are released or now held elsewhere, as PlaceOfData says: data apart is
// freed, or, pinned, zeroed for its last release; data inside the
// descriptor's block stays with the block, zeroed where a pin may keep the
// block; any other is zeroed and not freed. The caller then points pvData
// elsewhere, or keeps the caller's own.
void LetGoOfData(const SAFEARRAY& sa, Origin origin, std::size_t cb) noexcept;

// Releases every element of sa and frees the data it owns, with the arrays
// its variants own; data it does not own is zeroed and kept. The caller has
// checked that nothing is locked.
void ReleaseData(SAFEARRAY& sa, Origin origin) noexcept;

// Releases elements [first, last) of sa, leaving them zero. The same
// precondition.
void ReleaseElements(const SAFEARRAY& sa, std::size_t first, std::size_t last) noexcept;

// Copies one element of an array of this kind into pbDest, overwritten as
// it stands; the copy is the caller's. Objects: DISP_E_BADVARTYPE. Inline:
// it is most of what fetching an element costs.
inline HRESULT CopyElement(ElementKind kind, std::size_t cb, std::byte* pbDest, const std::byte* pbSrc) noexcept {
    switch (kind) {
        case ElementKind::kString: {
            const BSTR bstrSrc = LoadBstr(pbSrc);
            const BSTR bstrCopy = DuplicateBstr(bstrSrc);
            if (bstrCopy == nullptr && bstrSrc != nullptr) {
                return E_OUTOFMEMORY;
            }
            StoreBstr(pbDest, bstrCopy);
            return S_OK;
        }
        case ElementKind::kVariant:
            return CopyVariant(&VariantAt(pbDest), *reinterpret_cast<const VARIANT*>(pbSrc));
        case ElementKind::kPlain:
            std::memmove(pbDest, pbSrc, cb);
            return S_OK;
        case ElementKind::kObject:
            break;
    }
    return DISP_E_BADVARTYPE;  // interface pointers cannot be copied without an object model
}

// Copies the first cElements elements of sa, deeply, into zeroed storage
// at pbDest; on failure releases what it copied and leaves pbDest zeroed.
HRESULT CopyElements(const SAFEARRAY& sa, std::byte* pbDest, std::size_t cElements) noexcept;

// A deep copy of the array, or null for null; on failure nothing is left
// and *ppsaOut is untouched.
HRESULT CopyArrayTree(const SAFEARRAY* psa, SAFEARRAY** ppsaOut) noexcept;

}  // namespace automation::detail
