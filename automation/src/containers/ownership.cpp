// SPDX-License-Identifier: MIT
// Who owns what among strings, variants and arrays, and how each is
// copied, released and checked for locks. Arrays nested in variants are
// walked on a list, not on the stack (see below).
#include "containers/ownership.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "containers/array_block.h"
#include "containers/array_index.h"
#include "containers/element_kind.h"
#include "containers/pins.h"
#include "strings/bstr_alloc.h"

namespace automation::detail {
namespace {

// Whether any of the variant elements [first, last) owns an array: the
// tags' bits together first, with no branch per element, as most arrays
// hold none and one test then says so; only where some tag has the array
// bit are they looked at one by one, for one that is not by reference.
// The array's elements are variants (KindOf), so of a variant's size.
bool AnyOwnsAnArray(const SAFEARRAY& sa, std::size_t first, std::size_t last) noexcept {
    const VARIANT* const pvar = &VariantAt(ElementAt(sa, 0));
    unsigned vtAll = 0;
    for (std::size_t i = first; i < last; ++i) {
        vtAll |= pvar[i].vt;
    }
    if ((vtAll & VT_ARRAY) == 0) {
        return false;
    }
    for (std::size_t i = first; i < last; ++i) {
        if ((pvar[i].vt & (VT_ARRAY | VT_BYREF)) == VT_ARRAY) {
            return true;
        }
    }
    return false;
}

// Whether the array is one of variants of which some own arrays.
bool HoldsArrays(const SAFEARRAY& sa) noexcept {
    return sa.pvData != nullptr && KindOf(sa) == ElementKind::kVariant && AnyOwnsAnArray(sa, 0, ElementCountOf(sa));
}

// ---------------------------------------------------------------------------
// Arrays nested in variants
//
// A variant element may own an array whose variants own arrays in turn, as
// deep as the caller nests them. The walks over such a tree (the lock
// check, destroying, copying) keep the arrays they have still to visit on a
// list chained through the arrays' prefixes, not on the stack: each walk is
// linear in the arrays and elements it visits, and takes the same stack at
// any depth. Only arrays owned by a variant join a list, and those are the
// layer's: the array a walk starts from may be the caller's, and is visited
// first without joining it.
// ---------------------------------------------------------------------------

void Push(SAFEARRAY*& psaList, SAFEARRAY* psa) noexcept {
    PrefixOf(*psa).psaNext = psaList;
    psaList = psa;
}

SAFEARRAY* Pop(SAFEARRAY*& psaList) noexcept {
    SAFEARRAY* psa = psaList;
    psaList = PrefixOf(*psa).psaNext;
    return psa;
}

// Puts the arrays that variant elements [first, last) own on the list.
void PushOwnedArrays(const SAFEARRAY& sa, std::size_t first, std::size_t last, SAFEARRAY*& psaList) noexcept {
    for (std::size_t i = first; i < last; ++i) {
        const VARIANT& var = VariantAt(ElementAt(sa, i));
        if (OwnsAnArray(var)) {
            Push(psaList, var.parray);
        }
    }
}

// Frees what one element owns and leaves its bytes as they are, for an
// element whose storage is overwritten, freed or cleared next. An array a
// variant owns joins the list, for FreeArrays to free.
void DropElement(ElementKind kind, const std::byte* pbElement, SAFEARRAY*& psaToFree) noexcept {
    switch (kind) {
        case ElementKind::kString:
            SysFreeString(LoadBstr(pbElement));
            return;
        case ElementKind::kVariant:
            if (SAFEARRAY* psa = DropVariantButItsArray(VariantAt(pbElement)); psa != nullptr) {
                Push(psaToFree, psa);
            }
            return;
        case ElementKind::kPlain:
        case ElementKind::kObject:
            return;
    }
}

// The same, leaving an element that owned something zero: a null string,
// an empty variant.
void ReleaseElement(ElementKind kind, std::byte* pbElement, SAFEARRAY*& psaToFree) noexcept {
    DropElement(kind, pbElement, psaToFree);
    if (kind == ElementKind::kString) {
        StoreBstr(pbElement, nullptr);
    } else if (kind == ElementKind::kVariant) {
        VariantInit(&VariantAt(pbElement));
    }
}

// Drops the cElements elements of cb bytes at pbData, all of one kind.
// The data's place and size are passed, not read from the descriptor:
// pushing an array on the list writes memory that could be the
// descriptor's.
template <ElementKind kind>
void DropElements(const std::byte* pbData, std::size_t cb, std::size_t cElements, SAFEARRAY*& psaToFree) noexcept {
    const std::size_t cPrefetched = cElements >= kPrefetchFrom ? cElements - kPrefetchDistance : 0;
    for (std::size_t i = 0; i < cPrefetched; ++i) {
        PrefetchOwnedString<Intent::kWrite>(kind, pbData + (i + kPrefetchDistance) * cb);
        DropElement(kind, pbData + i * cb, psaToFree);
    }
    for (std::size_t i = cPrefetched; i < cElements; ++i) {
        DropElement(kind, pbData + i * cb, psaToFree);
    }
}

// Releases every element and frees the data the array owns; data it does
// not own is zeroed and kept. Arrays the variants own join the list. The
// caller has checked that nothing is locked.
void ReleaseDataInto(SAFEARRAY& sa, Origin origin, SAFEARRAY*& psaToFree) noexcept {
    if (sa.pvData == nullptr) {
        return;
    }
    const std::size_t cElements = ElementCountOf(sa);
    const ElementKind kind = KindOf(sa);
    if (kind == ElementKind::kString) {
        DropElements<ElementKind::kString>(ElementAt(sa, 0), sa.cbElements, cElements, psaToFree);
    } else if (kind == ElementKind::kVariant) {
        DropElements<ElementKind::kVariant>(ElementAt(sa, 0), sa.cbElements, cElements, psaToFree);
    }
    if ((sa.fFeatures & kDataNotOwned) != 0) {
        std::memset(sa.pvData, 0, cElements * sa.cbElements);
        return;
    }
    LetGoOfData(sa, origin, cElements * sa.cbElements);
    sa.pvData = nullptr;
}

// Frees the arrays on the list, each with what it owns; the arrays their
// variants own join the list as they are met.
void FreeArrays(SAFEARRAY* psaToFree) noexcept {
    while (psaToFree != nullptr) {
        SAFEARRAY* psa = Pop(psaToFree);
        ReleaseDataInto(*psa, Origin::kLayer, psaToFree);
        FreeArrayBlock(psa);
    }
}

// Cuts the variants [first, last) of a copy off the source's arrays they
// borrow: each keeps its tag and a null array, which owns nothing.
void CutBorrowedArrays(const SAFEARRAY& copy, std::size_t first, std::size_t last) noexcept {
    for (std::size_t i = first; i < last; ++i) {
        VARIANT& var = VariantAt(ElementAt(copy, i));
        if (OwnsAnArray(var)) {
            var.parray = nullptr;
        }
    }
}

// Copies the first cElements elements of sa into zeroed storage at pbDest,
// but for the arrays that variants own: the copies borrow those from the
// source, for OwnBorrowedArrays to copy. On failure releases what it
// copied and leaves pbDest zeroed.
HRESULT CopyElementsBorrowingArrays(const SAFEARRAY& sa, std::byte* pbDest, std::size_t cElements) noexcept {
    const ElementKind kind = KindOf(sa);
    if (kind == ElementKind::kPlain) {
        std::memcpy(pbDest, sa.pvData, cElements * sa.cbElements);
        return S_OK;
    }
    for (std::size_t i = 0; i < cElements; ++i) {
        std::byte* pbCopy = pbDest + i * sa.cbElements;
        const std::byte* pbElement = ElementAt(sa, i);
        if (kind == ElementKind::kVariant && OwnsAnArray(VariantAt(pbElement))) {
            std::memcpy(pbCopy, pbElement, sizeof(VARIANT));
            continue;
        }
        const HRESULT hr = CopyElement(kind, sa.cbElements, pbCopy, pbElement);
        if (FAILED(hr)) {
            SAFEARRAY copied = sa;
            copied.pvData = pbDest;
            if (kind == ElementKind::kVariant) {
                CutBorrowedArrays(copied, 0, i);
            }
            ReleaseElements(copied, 0, i);
            return hr;
        }
    }
    return S_OK;
}

HRESULT CopyArrayBorrowingArrays(const SAFEARRAY& sa, SAFEARRAY** ppsaOut) noexcept;

// Makes the arrays that the first cElements variants of copy borrow from
// the source its own: each is copied in turn and put in its place, and the
// arrays nested in that copy wait on the list for theirs. On failure every
// array still borrowed is cut off, so that copy can be released as it
// stands. copy may be a view of elements on their own, off the list.
HRESULT OwnBorrowedArrays(const SAFEARRAY& copy, std::size_t cElements) noexcept {
    if (copy.pvData == nullptr || KindOf(copy) != ElementKind::kVariant || !AnyOwnsAnArray(copy, 0, cElements)) {
        return S_OK;
    }
    SAFEARRAY* psaToFill = nullptr;
    const SAFEARRAY* psaFilling = &copy;
    for (;;) {
        for (std::size_t i = 0; i < cElements; ++i) {
            VARIANT& var = VariantAt(ElementAt(*psaFilling, i));
            if (!OwnsAnArray(var)) {
                continue;
            }
            SAFEARRAY* psaNested = nullptr;
            const HRESULT hr = CopyArrayBorrowingArrays(*var.parray, &psaNested);
            if (FAILED(hr)) {
                CutBorrowedArrays(*psaFilling, i, cElements);
                while (psaToFill != nullptr) {
                    const SAFEARRAY& waiting = *Pop(psaToFill);
                    CutBorrowedArrays(waiting, 0, ElementCountOf(waiting));
                }
                return hr;
            }
            var.parray = psaNested;
            if (HoldsArrays(*psaNested)) {
                Push(psaToFill, psaNested);
            }
        }
        if (psaToFill == nullptr) {
            return S_OK;
        }
        psaFilling = Pop(psaToFill);
        cElements = ElementCountOf(*psaFilling);
    }
}

// A copy of sa whose variants borrow the arrays that sa's own (see
// OwnBorrowedArrays); *ppsaOut is set only on success.
HRESULT CopyArrayBorrowingArrays(const SAFEARRAY& sa, SAFEARRAY** ppsaOut) noexcept {
    if (NamedKindOf(sa) == ElementKind::kObject) {
        return DISP_E_BADVARTYPE;
    }
    const bool fHasData = sa.pvData != nullptr;
    const std::optional<std::size_t> cbData = fHasData ? DataBytesOf(sa) : std::optional<std::size_t>(0);
    if (!cbData) {
        return E_OUTOFMEMORY;
    }
    // The copy keeps the source's features, so it has FADF_HAVEVARTYPE, and
    // an element type to record, only where the source has them; without
    // it, later calls cannot tell data inside the copy's block from data
    // apart, so such a copy's data is a block of its own.
    const bool fRecordsType = HasPrefix(sa, Origin::kUnknown);
    const bool fInlineData = fHasData && fRecordsType;
    SAFEARRAY* psaCopy = AllocateArrayBlock(sa.cDims, fInlineData, *cbData);
    if (psaCopy == nullptr) {
        return E_OUTOFMEMORY;
    }
    void* pvData = psaCopy->pvData;
    if (fHasData && !fInlineData) {
        pvData = AllocateDataApart(*cbData);
        if (pvData == nullptr) {
            FreeArrayBlock(psaCopy);
            return E_OUTOFMEMORY;
        }
    }
    std::memcpy(psaCopy, &sa, DescriptorBytes(sa.cDims));
    if (fRecordsType) {
        PrefixOf(*psaCopy).vt = PrefixOf(sa).vt;
    }
    psaCopy->fFeatures = static_cast<USHORT>(sa.fFeatures & ~kDataNotOwned);
    psaCopy->cLocks = 0;
    psaCopy->pvData = pvData;
    if (fHasData) {
        const HRESULT hr = CopyElementsBorrowingArrays(sa, static_cast<std::byte*>(pvData), ElementCountOf(sa));
        if (FAILED(hr)) {
            if (!fInlineData) {
                FreeData(pvData, *cbData);
            }
            FreeArrayBlock(psaCopy);
            return hr;
        }
    }
    *ppsaOut = psaCopy;
    return S_OK;
}

// Stores src at *pDest with bstr as its value, moving the variant in its
// three 8-byte words: callers have often just stored the value alone (or
// the layer has, into a variant it is about to copy), and a wider read
// across that store is slow. src may be *pDest.
void StoreWithValue(VARIANT* pDest, const VARIANT& src, BSTR bstr) noexcept {
    constexpr std::size_t kWord = 8;
    static_assert(sizeof(VARIANT) == 3 * kWord && offsetof(VARIANT, bstrVal) == kWord);
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::memcpy(&head, &src, kWord);
    std::memcpy(&tail, reinterpret_cast<const std::byte*>(&src) + 2 * kWord, kWord);
    auto* pbDest = reinterpret_cast<std::byte*>(pDest);
    std::memcpy(pbDest, &head, kWord);
    std::memcpy(pbDest + kWord, &bstr, kWord);
    std::memcpy(pbDest + 2 * kWord, &tail, kWord);
}

}  // namespace

// Whether elements [first, last) may be released: none of them a variant
// owning a locked array, or one that holds one, at any depth.
HRESULT CheckElementsReleasable(const SAFEARRAY& sa, std::size_t first, std::size_t last) noexcept {
    if (KindOf(sa) != ElementKind::kVariant || !AnyOwnsAnArray(sa, first, last)) {
        return S_OK;
    }
    SAFEARRAY* psaToCheck = nullptr;
    PushOwnedArrays(sa, first, last, psaToCheck);
    while (psaToCheck != nullptr) {
        const SAFEARRAY& nested = *Pop(psaToCheck);
        if (IsLocked(nested)) {
            return DISP_E_ARRAYISLOCKED;  // the rest of the list is left as it is: its links are scratch
        }
        if (HoldsArrays(nested)) {
            PushOwnedArrays(nested, 0, ElementCountOf(nested), psaToCheck);
        }
    }
    return S_OK;
}

// Out of line: the flattened element calls reach it only for arrays in variants.
[[gnu::noinline]] HRESULT CheckArrayReleasable(const SAFEARRAY& sa) noexcept {
    if (IsLocked(sa)) {
        return DISP_E_ARRAYISLOCKED;
    }
    return sa.pvData == nullptr ? S_OK : CheckElementsReleasable(sa, 0, ElementCountOf(sa));
}

void DestroyArrayTree(SAFEARRAY* psa) noexcept {
    if (psa != nullptr) {
        SAFEARRAY* psaToFree = nullptr;
        Push(psaToFree, psa);
        FreeArrays(psaToFree);
    }
}

void LetGoOfData(const SAFEARRAY& sa, Origin origin, std::size_t cb) noexcept {
    switch (PlaceOfData(sa, origin)) {
        case DataPlace::kApart:
            FreeData(sa.pvData, cb);
            return;
        case DataPlace::kInBlock:
            if (AnyPins()) {
                std::memset(sa.pvData, 0, cb);  // the block may outlive the array's use of it, pinned
            }
            return;
        case DataPlace::kCallers:
        case DataPlace::kUnrecorded:
            std::memset(sa.pvData, 0, cb);  // not the layer's to free: no element a reader could follow stays
            return;
        case DataPlace::kNone:
            return;
    }
}

void ReleaseData(SAFEARRAY& sa, Origin origin) noexcept {
    SAFEARRAY* psaToFree = nullptr;
    ReleaseDataInto(sa, origin, psaToFree);
    FreeArrays(psaToFree);
}

// Releases elements [first, last) of sa, leaving them zero.
void ReleaseElements(const SAFEARRAY& sa, std::size_t first, std::size_t last) noexcept {
    const ElementKind kind = KindOf(sa);
    if (kind == ElementKind::kPlain || kind == ElementKind::kObject) {
        return;
    }
    SAFEARRAY* psaToFree = nullptr;
    for (std::size_t i = first; i < last; ++i) {
        ReleaseElement(kind, ElementAt(sa, i), psaToFree);
    }
    FreeArrays(psaToFree);
}

// Copies the first cElements elements of sa into zeroed storage at pbDest,
// deeply; on failure releases what it copied and leaves pbDest zeroed.
HRESULT CopyElements(const SAFEARRAY& sa, std::byte* pbDest, std::size_t cElements) noexcept {
    HRESULT hr = CopyElementsBorrowingArrays(sa, pbDest, cElements);
    if (FAILED(hr)) {
        return hr;
    }
    SAFEARRAY copied = sa;
    copied.pvData = pbDest;
    hr = OwnBorrowedArrays(copied, cElements);
    if (FAILED(hr)) {
        ReleaseElements(copied, 0, cElements);
    }
    return hr;
}

HRESULT CopyArrayTree(const SAFEARRAY* psa, SAFEARRAY** ppsaOut) noexcept {
    if (psa == nullptr) {
        *ppsaOut = nullptr;
        return S_OK;
    }
    SAFEARRAY* psaCopy = nullptr;
    HRESULT hr = CopyArrayBorrowingArrays(*psa, &psaCopy);
    if (FAILED(hr)) {
        return hr;
    }
    hr = OwnBorrowedArrays(*psaCopy, psaCopy->pvData == nullptr ? 0 : ElementCountOf(*psaCopy));
    if (FAILED(hr)) {
        DestroyArrayTree(psaCopy);
        return hr;
    }
    *ppsaOut = psaCopy;
    return S_OK;
}

namespace {

// Every variant but a string: an array is copied whole, anything else is
// its bytes.
// Out of line, so that copying a string does not pay for the other types.
[[gnu::noinline]] HRESULT CopyVariantSlowly(VARIANT* pDest, const VARIANT& src) noexcept {
    if (!IsKnownVariantType(src.vt)) {
        return DISP_E_BADVARTYPE;
    }
    VARIANT copy = src;
    if ((src.vt & (VT_ARRAY | VT_BYREF)) == VT_ARRAY) {
        const HRESULT hr = CopyArrayTree(src.parray, &copy.parray);
        if (FAILED(hr)) {
            return hr;
        }
    }
    *pDest = copy;
    return S_OK;
}

}  // namespace

HRESULT CopyVariant(VARIANT* pDest, const VARIANT& src) noexcept {
    if (src.vt != VT_BSTR) {
        return CopyVariantSlowly(pDest, src);
    }
    // The string first, then the variant's bytes straight to the
    // destination: no copy of the variant to read back in between.
    const BSTR bstrCopy = DuplicateBstr(src.bstrVal);
    if (bstrCopy == nullptr && src.bstrVal != nullptr) {
        return E_OUTOFMEMORY;
    }
    StoreWithValue(pDest, src, bstrCopy);
    return S_OK;
}

}  // namespace automation::detail
