// The values room: safe arrays, variants, the element-type table and the
// ownership of what they hold (ownership.h: copying, releasing and the lock
// check, for strings, variants and arrays alike). This file holds the
// public safe-array calls. It uses the strings room for the strings it
// copies and frees, and the heap room for its blocks.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "automation/automation.h"
#include "heap/layer_heap.h"
#include "heap/pages_ahead.h"
#include "strings/bstr_layout.h"
#include "values/element_types.h"
#include "values/ownership.h"

// An array is one block: a prefix of the layer's own, the descriptor with
// its bounds, then, for arrays made whole (SafeArrayCreate, SafeArrayCopy),
// the data. Data allocated later (SafeArrayAllocData, a resize) is a block
// of its own.
//
// Only a descriptor the layer made has the prefix. One the caller built (on
// the stack, in static storage, inside a structure) has none, and the bytes
// before it are not to be read: the prefix is read only where
// FADF_HAVEVARTYPE says the layer made the descriptor, and by the calls
// that free a descriptor, which must be the layer's.

namespace {

using automation::detail::BlockKind;

// What the platform's descriptor has no field for, written when the block
// is made: the element type given at creation, and whether the block holds
// the data too, for the number of dimensions it was made with. What to free
// is decided from this record, never from the descriptor's fields, which
// the caller may have changed. psaNext chains the arrays nested in
// variants that a walk has still to visit (see below).
struct alignas(16) ArrayPrefix {
    SAFEARRAY* psaNext;
    VARTYPE vt;
    USHORT cDimsMade;
    bool fInlineData;
};
static_assert(sizeof(ArrayPrefix) == 16, "the prefix is as small as the descriptor's alignment allows");

// Who made the descriptor, as far as the call knows: a call that frees the
// descriptor knows it is the layer's.
enum class Origin { kUnknown, kTheLayers };

constexpr UINT kMaxDims = std::numeric_limits<USHORT>::max();
constexpr std::size_t kDataAlignment = 16;
constexpr USHORT kDataNotOwned = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;
constexpr USHORT kObjectElements = FADF_UNKNOWN | FADF_DISPATCH | FADF_RECORD;

enum class ElementKind { kPlain, kString, kVariant, kObject };

constexpr std::size_t RoundUp(std::size_t cb, std::size_t alignment) noexcept {
    return (cb + alignment - 1) / alignment * alignment;
}

constexpr std::size_t DescriptorBytes(UINT cDims) noexcept {
    return offsetof(SAFEARRAY, rgsabound) + std::size_t{cDims} * sizeof(SAFEARRAYBOUND);
}

constexpr std::size_t InlineDataOffset(UINT cDims) noexcept {
    return RoundUp(sizeof(ArrayPrefix) + DescriptorBytes(cDims), kDataAlignment);
}

ArrayPrefix& PrefixOf(const SAFEARRAY& sa) noexcept {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): the prefix is the layer's own bookkeeping
    return *reinterpret_cast<ArrayPrefix*>(reinterpret_cast<std::byte*>(const_cast<SAFEARRAY*>(&sa)) -
                                           sizeof(ArrayPrefix));
}

bool HasPrefix(const SAFEARRAY& sa, Origin origin) noexcept {
    return origin == Origin::kTheLayers || (sa.fFeatures & FADF_HAVEVARTYPE) != 0;
}

// Whether pvData is the data inside the array's own block. Only blocks that
// say FADF_HAVEVARTYPE at birth hold their data (see SafeArrayCopy).
bool HoldsInlineData(const SAFEARRAY& sa, Origin origin) noexcept {
    if (!HasPrefix(sa, origin)) {
        return false;
    }
    const ArrayPrefix& prefix = PrefixOf(sa);
    return prefix.fInlineData &&
           sa.pvData == reinterpret_cast<const std::byte*>(&prefix) + InlineDataOffset(prefix.cDimsMade);
}

// What fFeatures say the elements are.
ElementKind NamedKindOf(const SAFEARRAY& sa) noexcept {
    // The arrays the layer makes name one kind alone; the order of the
    // tests below settles descriptors filled in by hand that name several.
    const auto bits = static_cast<USHORT>(sa.fFeatures & (kObjectElements | FADF_BSTR | FADF_VARIANT));
    if (bits == FADF_VARIANT) {
        return ElementKind::kVariant;
    }
    if ((bits & kObjectElements) != 0) {
        return ElementKind::kObject;
    }
    if ((bits & FADF_BSTR) != 0) {
        return ElementKind::kString;
    }
    return ElementKind::kPlain;  // FADF_VARIANT alone was the first test
}

// What the layer handles the elements as: what fFeatures say, except that
// strings and variants whose element size is not theirs (a descriptor the
// caller filled in) count as objects, neither copied nor released, where
// reading them at their own size would run past the elements the caller
// gave.
ElementKind KindOf(const SAFEARRAY& sa) noexcept {
    const ElementKind kind = NamedKindOf(sa);
    if ((kind == ElementKind::kString && sa.cbElements != sizeof(BSTR)) ||
        (kind == ElementKind::kVariant && sa.cbElements != sizeof(VARIANT))) {
        return ElementKind::kObject;
    }
    return kind;
}

// Data the array frees itself: not the caller's, and not inside the block.
bool OwnsSeparateData(const SAFEARRAY& sa, Origin origin) noexcept {
    if (sa.pvData == nullptr || (sa.fFeatures & kDataNotOwned) != 0) {
        return false;
    }
    return !HoldsInlineData(sa, origin);
}

// Every index of the dimension, including the last, must be a LONG.
bool HasRepresentableIndices(const SAFEARRAYBOUND& bound) noexcept {
    return bound.cElements == 0 ||
           std::int64_t{bound.lLbound} + bound.cElements - 1 <= std::numeric_limits<LONG>::max();
}

bool HasRepresentableIndices(UINT cDims, const SAFEARRAYBOUND* rgsabound) noexcept {
    for (UINT d = 0; d < cDims; ++d) {
        if (!HasRepresentableIndices(rgsabound[d])) {
            return false;
        }
    }
    return true;
}

// The number of elements, or nothing if it overflows. A dimension with no
// elements makes the array empty whatever the others hold, so it is looked
// for before anything is multiplied.
std::optional<std::size_t> CountElements(UINT cDims, const SAFEARRAYBOUND* rgsabound) noexcept {
    for (UINT d = 0; d < cDims; ++d) {
        if (rgsabound[d].cElements == 0) {
            return 0;
        }
    }
    std::size_t cElements = 1;
    for (UINT d = 0; d < cDims; ++d) {
        if (__builtin_mul_overflow(cElements, std::size_t{rgsabound[d].cElements}, &cElements)) {
            return std::nullopt;
        }
    }
    return cElements;
}

std::optional<std::size_t> MultiplyChecked(std::size_t a, std::size_t b) noexcept {
    std::size_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) {
        return std::nullopt;
    }
    return product;
}

// The element count of an array whose data exists: its bounds were checked
// when the data was allocated.
std::size_t ElementCountOf(const SAFEARRAY& sa) noexcept { return CountElements(sa.cDims, sa.rgsabound).value_or(0); }

std::byte* ElementAt(const SAFEARRAY& sa, std::size_t i) noexcept {
    return static_cast<std::byte*>(sa.pvData) + i * sa.cbElements;
}

BSTR LoadBstr(const std::byte* pb) noexcept {
    BSTR bstr = nullptr;
    std::memcpy(&bstr, pb, sizeof bstr);
    return bstr;
}

void StoreBstr(std::byte* pb, BSTR bstr) noexcept { std::memcpy(pb, &bstr, sizeof bstr); }

VARIANT& VariantAt(std::byte* pb) noexcept { return *reinterpret_cast<VARIANT*>(pb); }
const VARIANT& VariantAt(const std::byte* pb) noexcept { return *reinterpret_cast<const VARIANT*>(pb); }

// The element at the index vector (dimension 1 first, varying fastest), or
// null if an index is outside its dimension. cAfter is set to how many
// elements follow it in dimension 1: those next to it in memory.
//
// cDims is the array's own count; given as a constant, the walk unrolls.
[[gnu::always_inline]] inline std::byte* WalkDimensions(const SAFEARRAY& sa, UINT cDims, const LONG* rgIndices,
                                                        std::uint64_t& cAfter) noexcept {
    // Bounds are stored last dimension first, the slowest to vary first:
    // walking them up and the indices down folds each dimension into the
    // offset with one multiplication.
    std::size_t offset = 0;
    std::uint64_t cAfterInDimension = 0;
    for (UINT i = 0; i < cDims; ++i) {
        const SAFEARRAYBOUND& bound = sa.rgsabound[i];
        // Negative offsets wrap far above any count: one comparison for both ends.
        const auto relative = static_cast<std::uint64_t>(std::int64_t{rgIndices[cDims - 1 - i]} - bound.lLbound);
        if (relative >= bound.cElements) {
            return nullptr;
        }
        cAfterInDimension = bound.cElements - 1 - relative;
        offset = offset * bound.cElements + static_cast<std::size_t>(relative);
    }
    cAfter = cAfterInDimension;
    return ElementAt(sa, offset);
}

std::byte* FindElement(const SAFEARRAY& sa, const LONG* rgIndices, std::uint64_t& cAfter) noexcept {
    // Two dimensions, the rows and columns of nearly every array the
    // element calls see, walk unrolled.
    if (sa.cDims == 2) {
        return WalkDimensions(sa, 2, rgIndices, cAfter);
    }
    return WalkDimensions(sa, sa.cDims, rgIndices, cAfter);
}

std::byte* FindElement(const SAFEARRAY& sa, const LONG* rgIndices) noexcept {
    std::uint64_t cAfter = 0;
    return FindElement(sa, rgIndices, cAfter);
}

// Dimension nDim (1: the first given at creation, stored last), or null.
const SAFEARRAYBOUND* FindBound(const SAFEARRAY* psa, UINT nDim) noexcept {
    if (nDim < 1 || nDim > psa->cDims) {
        return nullptr;
    }
    return &psa->rgsabound[psa->cDims - nDim];
}

bool IsLocked(const SAFEARRAY& sa) noexcept { return sa.cLocks != 0; }

// Whether any of the variant elements [first, last) owns an array: a scan
// of the tags alone, with no branch per element, as most arrays hold none.
bool AnyOwnsAnArray(const SAFEARRAY& sa, std::size_t first, std::size_t last) noexcept {
    bool fAny = false;
    for (std::size_t i = first; i < last; ++i) {
        fAny |= (VariantAt(ElementAt(sa, i)).vt & (VT_ARRAY | VT_BYREF)) == VT_ARRAY;
    }
    return fAny;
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
        if (automation::detail::OwnsAnArray(var)) {
            Push(psaList, var.parray);
        }
    }
}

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

HRESULT CheckAllElementsReleasable(const SAFEARRAY& sa) noexcept {
    return sa.pvData == nullptr ? S_OK : CheckElementsReleasable(sa, 0, ElementCountOf(sa));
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
            if (SAFEARRAY* psa = automation::detail::DropVariantButItsArray(VariantAt(pbElement)); psa != nullptr) {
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

// Freeing or copying a string reads its length, in memory the processor
// has not seen for as long as the array is large: asking for it this many
// elements ahead lets a walk over the elements run at its own speed.
// Smaller arrays' strings are mostly in the caches still.
constexpr std::size_t kPrefetchDistance = 16;
constexpr std::size_t kPrefetchFrom = 4096;

enum class Intent { kRead, kWrite };

template <Intent intent>
void PrefetchOwnedString(ElementKind kind, const std::byte* pbElement) noexcept {
    BSTR bstr = nullptr;
    if (kind == ElementKind::kString) {
        bstr = LoadBstr(pbElement);
    } else {
        const auto& var = *reinterpret_cast<const VARIANT*>(pbElement);
        bstr = var.vt == VT_BSTR ? var.bstrVal : nullptr;
    }
    if (bstr != nullptr) {
        __builtin_prefetch(reinterpret_cast<const std::byte*>(bstr) - automation::detail::kBstrPrefixBytes,
                           intent == Intent::kWrite ? 1 : 0);
    }
}

// Releases every element and frees the data the array owns; data it does
// not own is zeroed and kept. Arrays the variants own join the list. The
// caller has checked that nothing is locked.
void ReleaseData(SAFEARRAY& sa, Origin origin, SAFEARRAY*& psaToFree) noexcept {
    if (sa.pvData == nullptr) {
        return;
    }
    const std::size_t cElements = ElementCountOf(sa);
    const ElementKind kind = KindOf(sa);
    if (kind == ElementKind::kString || kind == ElementKind::kVariant) {
        const std::size_t cPrefetched = cElements >= kPrefetchFrom ? cElements - kPrefetchDistance : 0;
        for (std::size_t i = 0; i < cPrefetched; ++i) {
            PrefetchOwnedString<Intent::kWrite>(kind, ElementAt(sa, i + kPrefetchDistance));
            DropElement(kind, ElementAt(sa, i), psaToFree);
        }
        for (std::size_t i = cPrefetched; i < cElements; ++i) {
            DropElement(kind, ElementAt(sa, i), psaToFree);
        }
    }
    if ((sa.fFeatures & kDataNotOwned) != 0) {
        std::memset(sa.pvData, 0, cElements * sa.cbElements);
        return;
    }
    if (OwnsSeparateData(sa, origin)) {
        automation::detail::FreeBlock(BlockKind::kArrayData, sa.pvData);
    }
    sa.pvData = nullptr;
}

void FreeArrayBlock(SAFEARRAY* psa) noexcept;

// Frees the arrays on the list, each with what it owns; the arrays their
// variants own join the list as they are met.
void FreeArrays(SAFEARRAY* psaToFree) noexcept {
    while (psaToFree != nullptr) {
        SAFEARRAY* psa = Pop(psaToFree);
        ReleaseData(*psa, Origin::kTheLayers, psaToFree);
        FreeArrayBlock(psa);
    }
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

// Copies one element of an array of this kind; the copy is the caller's.
HRESULT CopyElement(ElementKind kind, std::size_t cb, std::byte* pbDest, const std::byte* pbSrc) noexcept {
    switch (kind) {
        case ElementKind::kString: {
            const BSTR bstrSrc = LoadBstr(pbSrc);
            BSTR bstrCopy = automation::detail::DuplicateBstr(bstrSrc);
            if (bstrSrc != nullptr && bstrCopy == nullptr) {
                return E_OUTOFMEMORY;
            }
            StoreBstr(pbDest, bstrCopy);
            return S_OK;
        }
        case ElementKind::kVariant:
            return automation::detail::CopyVariant(&VariantAt(pbDest), *reinterpret_cast<const VARIANT*>(pbSrc));
        case ElementKind::kPlain:
            std::memmove(pbDest, pbSrc, cb);
            return S_OK;
        case ElementKind::kObject:
            break;
    }
    return DISP_E_BADVARTYPE;  // interface pointers cannot be copied without an object model
}

// Cuts the variants [first, last) of a copy off the source's arrays they
// borrow: each keeps its tag and a null array, which owns nothing.
void CutBorrowedArrays(const SAFEARRAY& copy, std::size_t first, std::size_t last) noexcept {
    for (std::size_t i = first; i < last; ++i) {
        VARIANT& var = VariantAt(ElementAt(copy, i));
        if (automation::detail::OwnsAnArray(var)) {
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
        if (kind == ElementKind::kVariant && automation::detail::OwnsAnArray(VariantAt(pbElement))) {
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
            if (!automation::detail::OwnsAnArray(var)) {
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

// A zeroed block with a descriptor of cDims dimensions, and cbData bytes of
// data after it when fInlineData is set. Null when memory runs out.
SAFEARRAY* AllocateArrayBlock(UINT cDims, bool fInlineData, std::size_t cbData) noexcept {
    std::size_t cbBlock = sizeof(ArrayPrefix) + DescriptorBytes(cDims);
    if (fInlineData && __builtin_add_overflow(InlineDataOffset(cDims), cbData, &cbBlock)) {
        return nullptr;
    }
    void* pvBlock = automation::detail::AllocateZeroedBlock(BlockKind::kArray, cbBlock);
    if (pvBlock == nullptr) {
        return nullptr;
    }
    auto* pPrefix = static_cast<ArrayPrefix*>(pvBlock);
    pPrefix->cDimsMade = static_cast<USHORT>(cDims);
    pPrefix->fInlineData = fInlineData;
    auto* psa = reinterpret_cast<SAFEARRAY*>(static_cast<std::byte*>(pvBlock) + sizeof(ArrayPrefix));
    psa->cDims = static_cast<USHORT>(cDims);
    if (fInlineData) {
        psa->pvData = static_cast<std::byte*>(pvBlock) + InlineDataOffset(cDims);
    }
    return psa;
}

void FreeArrayBlock(SAFEARRAY* psa) noexcept { automation::detail::FreeBlock(BlockKind::kArray, &PrefixOf(*psa)); }

// The layer reads a string or variant element before it writes one (storing
// a value releases the old one first), so each page of a large array of
// them, zeroed and not yet touched, would fault twice as it is filled: for
// the shared zero page, then for a page of its own. Such data has its pages
// mapped at once; plain data is written without a look and keeps its pages
// unmapped until they are touched.
void MapElementPagesAhead(const SAFEARRAY& sa, std::size_t cbData) noexcept {
    const ElementKind kind = KindOf(sa);
    if (kind == ElementKind::kString || kind == ElementKind::kVariant) {
        automation::detail::MapPagesAhead(sa.pvData, cbData);
    }
}

void DescribeElementType(SAFEARRAY& sa, VARTYPE vt) noexcept {
    PrefixOf(sa).vt = vt;
    sa.fFeatures = automation::detail::FeaturesOfElementType(vt);
    sa.cbElements = static_cast<ULONG>(automation::detail::ElementTypeSize(vt));
}

// Whether the descriptor can have data: a known kind of element of the
// right size, and bounds whose indices are all LONGs.
bool CanHaveData(const SAFEARRAY& sa) noexcept {
    if (sa.cDims == 0 || sa.cbElements == 0 || KindOf(sa) == ElementKind::kObject) {
        return false;
    }
    return HasRepresentableIndices(sa.cDims, sa.rgsabound);
}

std::optional<std::size_t> DataBytesOf(const SAFEARRAY& sa) noexcept {
    const std::optional<std::size_t> cElements = CountElements(sa.cDims, sa.rgsabound);
    return cElements ? MultiplyChecked(*cElements, sa.cbElements) : std::nullopt;
}

// Whether the two arrays' data have the same shape and kind of element.
bool HaveSameShape(const SAFEARRAY& a, const SAFEARRAY& b) noexcept {
    if (a.cDims != b.cDims || a.cbElements != b.cbElements || KindOf(a) != KindOf(b)) {
        return false;
    }
    for (UINT d = 0; d < a.cDims; ++d) {
        if (a.rgsabound[d].cElements != b.rgsabound[d].cElements) {
            return false;
        }
    }
    return true;
}

}  // namespace

namespace automation::detail {

[[gnu::noinline]] HRESULT CheckArrayReleasable(const SAFEARRAY& sa) noexcept {
    return IsLocked(sa) ? DISP_E_ARRAYISLOCKED : CheckAllElementsReleasable(sa);
}

void DestroyArrayTree(SAFEARRAY* psa) noexcept {
    if (psa != nullptr) {
        SAFEARRAY* psaToFree = nullptr;
        Push(psaToFree, psa);
        FreeArrays(psaToFree);
    }
}

}  // namespace automation::detail

// ---------------------------------------------------------------------------
// Creation and destruction
// ---------------------------------------------------------------------------

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound) noexcept {
    const std::size_t cbElement = automation::detail::ElementTypeSize(vt);
    if (cbElement == 0 || cDims == 0 || cDims > kMaxDims || rgsabound == nullptr ||
        !HasRepresentableIndices(cDims, rgsabound)) {
        return nullptr;
    }
    const std::optional<std::size_t> cElements = CountElements(cDims, rgsabound);
    const std::optional<std::size_t> cbData = cElements ? MultiplyChecked(*cElements, cbElement) : std::nullopt;
    if (!cbData) {
        return nullptr;
    }
    SAFEARRAY* psa = AllocateArrayBlock(cDims, true, *cbData);
    if (psa == nullptr) {
        return nullptr;
    }
    DescribeElementType(*psa, vt);
    for (UINT d = 0; d < cDims; ++d) {
        psa->rgsabound[cDims - 1 - d] = rgsabound[d];
    }
    MapElementPagesAhead(*psa, *cbData);
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) noexcept {
    const SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut) noexcept {
    if (ppsaOut == nullptr || cDims == 0 || cDims > kMaxDims) {
        return E_INVALIDARG;
    }
    SAFEARRAY* psa = AllocateArrayBlock(cDims, false, 0);
    if (psa == nullptr) {
        return E_OUTOFMEMORY;
    }
    *ppsaOut = psa;
    return S_OK;
}

HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut) noexcept {
    if (ppsaOut == nullptr) {
        return E_INVALIDARG;
    }
    if (automation::detail::ElementTypeSize(vt) == 0) {
        return DISP_E_BADVARTYPE;
    }
    SAFEARRAY* psa = nullptr;
    const HRESULT hr = SafeArrayAllocDescriptor(cDims, &psa);
    if (FAILED(hr)) {
        return hr;
    }
    DescribeElementType(*psa, vt);
    *ppsaOut = psa;
    return S_OK;
}

HRESULT SafeArrayAllocData(SAFEARRAY* psa) noexcept {
    if (psa == nullptr || psa->pvData != nullptr || !CanHaveData(*psa)) {
        return E_INVALIDARG;
    }
    const std::optional<std::size_t> cbData = DataBytesOf(*psa);
    if (!cbData) {
        return E_OUTOFMEMORY;
    }
    void* pvData = automation::detail::AllocateZeroedBlock(BlockKind::kArrayData, *cbData);
    if (pvData == nullptr) {
        return E_OUTOFMEMORY;
    }
    psa->pvData = pvData;
    MapElementPagesAhead(*psa, *cbData);
    return S_OK;
}

HRESULT SafeArrayDestroyData(SAFEARRAY* psa) noexcept {
    if (psa == nullptr) {
        return E_INVALIDARG;
    }
    const HRESULT hr = automation::detail::CheckArrayReleasable(*psa);
    if (FAILED(hr)) {
        return hr;
    }
    SAFEARRAY* psaToFree = nullptr;
    ReleaseData(*psa, Origin::kUnknown, psaToFree);
    FreeArrays(psaToFree);
    return S_OK;
}

HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa) noexcept {
    if (psa == nullptr) {
        return S_OK;
    }
    const bool fOwnsData = psa->pvData != nullptr && (psa->fFeatures & kDataNotOwned) == 0;
    const HRESULT hr =
        fOwnsData ? automation::detail::CheckArrayReleasable(*psa) : (IsLocked(*psa) ? DISP_E_ARRAYISLOCKED : S_OK);
    if (FAILED(hr)) {
        return hr;
    }
    if (fOwnsData) {
        automation::detail::DestroyArrayTree(psa);
    } else {
        FreeArrayBlock(psa);
    }
    return S_OK;
}

[[gnu::flatten]] HRESULT SafeArrayDestroy(SAFEARRAY* psa) noexcept {
    if (psa == nullptr) {
        return S_OK;
    }
    const HRESULT hr = automation::detail::CheckArrayReleasable(*psa);
    if (FAILED(hr)) {
        return hr;
    }
    automation::detail::DestroyArrayTree(psa);
    return S_OK;
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

UINT SafeArrayGetDim(SAFEARRAY* psa) noexcept { return psa == nullptr ? 0 : psa->cDims; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) noexcept { return psa == nullptr ? 0 : psa->cbElements; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) noexcept {
    if (psa == nullptr || pvt == nullptr) {
        return E_INVALIDARG;
    }
    const USHORT fFeatures = psa->fFeatures;
    VARTYPE vt = VT_EMPTY;
    if ((fFeatures & FADF_HAVEVARTYPE) != 0) {
        vt = PrefixOf(*psa).vt;
    } else if ((fFeatures & FADF_BSTR) != 0) {
        vt = VT_BSTR;
    } else if ((fFeatures & FADF_VARIANT) != 0) {
        vt = VT_VARIANT;
    } else if ((fFeatures & FADF_UNKNOWN) != 0) {
        vt = VT_UNKNOWN;
    } else if ((fFeatures & FADF_DISPATCH) != 0) {
        vt = VT_DISPATCH;
    } else if ((fFeatures & FADF_RECORD) != 0) {
        vt = VT_RECORD;
    } else {
        return E_INVALIDARG;
    }
    *pvt = vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) noexcept {
    if (psa == nullptr || plLbound == nullptr) {
        return E_INVALIDARG;
    }
    const SAFEARRAYBOUND* pBound = FindBound(psa, nDim);
    if (pBound == nullptr) {
        return DISP_E_BADINDEX;
    }
    *plLbound = pBound->lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) noexcept {
    if (psa == nullptr || plUbound == nullptr) {
        return E_INVALIDARG;
    }
    const SAFEARRAYBOUND* pBound = FindBound(psa, nDim);
    if (pBound == nullptr) {
        return DISP_E_BADINDEX;
    }
    const std::int64_t upper = std::int64_t{pBound->lLbound} + pBound->cElements - 1;
    if (upper < std::numeric_limits<LONG>::min() || upper > std::numeric_limits<LONG>::max()) {
        return DISP_E_OVERFLOW;
    }
    *plUbound = static_cast<LONG>(upper);
    return S_OK;
}

// ---------------------------------------------------------------------------
// Locks and direct access
// ---------------------------------------------------------------------------

HRESULT SafeArrayLock(SAFEARRAY* psa) noexcept {
    if (psa == nullptr) {
        return E_INVALIDARG;
    }
    if (psa->cLocks == std::numeric_limits<ULONG>::max()) {
        return E_UNEXPECTED;
    }
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) noexcept {
    if (psa == nullptr) {
        return E_INVALIDARG;
    }
    if (psa->cLocks == 0) {
        return E_UNEXPECTED;
    }
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) noexcept {
    if (psa == nullptr || ppvData == nullptr) {
        return E_INVALIDARG;
    }
    // No data, no lock: a caller given S_OK would write through null.
    if (psa->pvData == nullptr) {
        return E_UNEXPECTED;
    }
    const HRESULT hr = SafeArrayLock(psa);
    if (FAILED(hr)) {
        return hr;
    }
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) noexcept { return SafeArrayUnlock(psa); }

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* rgIndices, void** ppvData) noexcept {
    if (psa == nullptr || rgIndices == nullptr || ppvData == nullptr) {
        return E_INVALIDARG;
    }
    if (psa->pvData == nullptr) {
        return E_UNEXPECTED;
    }
    std::byte* pbElement = FindElement(*psa, rgIndices);
    if (pbElement == nullptr) {
        return DISP_E_BADINDEX;
    }
    *ppvData = pbElement;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Elements
// ---------------------------------------------------------------------------

namespace {

// Stores a copy of src over the variant element dest, as every array the
// layer makes holds them. The copy goes straight into the element (a copy
// made apart would be read back whole while its stores are still in
// flight), with the old value kept aside and released once the copy
// stands: storing an element into itself is safe, and a failed copy leaves
// the element as it was.
HRESULT PutVariant(VARIANT& dest, const VARIANT& src) noexcept {
    HRESULT hr = automation::detail::CheckVariantReleasable(dest);
    if (FAILED(hr)) {
        return hr;
    }
    const VARIANT old = dest;
    hr = automation::detail::CopyVariant(&dest, src);
    if (FAILED(hr)) {
        return hr;
    }
    automation::detail::DropVariant(old);
    return S_OK;
}

}  // namespace

[[gnu::flatten]] HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, const void* pv) noexcept {
    if (psa == nullptr || rgIndices == nullptr) {
        return E_INVALIDARG;
    }
    const ElementKind named = NamedKindOf(*psa);
    if (pv == nullptr && named != ElementKind::kString) {
        return E_INVALIDARG;
    }
    if (named == ElementKind::kObject) {
        return DISP_E_BADVARTYPE;
    }
    if (psa->pvData == nullptr) {
        return E_UNEXPECTED;
    }
    const ElementKind kind = KindOf(*psa);
    if (kind == ElementKind::kObject) {
        return DISP_E_BADVARTYPE;  // strings or variants of a size not theirs
    }
    std::byte* pbElement = FindElement(*psa, rgIndices);
    if (pbElement == nullptr) {
        return DISP_E_BADINDEX;
    }
    if (kind == ElementKind::kPlain) {
        std::memmove(pbElement, pv, psa->cbElements);
        return S_OK;
    }
    if (kind == ElementKind::kVariant) {
        return PutVariant(VariantAt(pbElement), *static_cast<const VARIANT*>(pv));
    }
    // A string is passed as the BSTR itself. The copy is made before the old
    // element is released, so storing an element into itself is safe and a
    // failed copy leaves it as it was.
    const void* pvBstr = pv;
    alignas(BSTR) std::byte rgbCopy[sizeof(BSTR)] = {};
    const HRESULT hr = CopyElement(kind, sizeof(BSTR), rgbCopy, reinterpret_cast<const std::byte*>(&pvBstr));
    if (FAILED(hr)) {
        return hr;
    }
    SysFreeString(LoadBstr(pbElement));
    std::memcpy(pbElement, rgbCopy, sizeof(BSTR));
    return S_OK;
}

[[gnu::flatten]] HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv) noexcept {
    if (psa == nullptr || rgIndices == nullptr || pv == nullptr) {
        return E_INVALIDARG;
    }
    if (psa->pvData == nullptr) {
        return E_UNEXPECTED;
    }
    std::uint64_t cAfter = 0;
    const std::byte* pbElement = FindElement(*psa, rgIndices, cAfter);
    if (pbElement == nullptr) {
        return DISP_E_BADINDEX;
    }
    const ElementKind kind = KindOf(*psa);
    // Far from the end of a long run, the next elements are most often the
    // next asked for: their string is on its way while this one is copied.
    // Reading another element of the array is the caller's to allow, as an
    // array is used by one thread at a time and every element is valid.
    if (cAfter >= kPrefetchFrom && (kind == ElementKind::kString || kind == ElementKind::kVariant)) {
        PrefetchOwnedString<Intent::kRead>(kind, pbElement + kPrefetchDistance * psa->cbElements);
    }
    return CopyElement(kind, psa->cbElements, static_cast<std::byte*>(pv), pbElement);
}

// ---------------------------------------------------------------------------
// Copies and resizing
// ---------------------------------------------------------------------------

namespace {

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
        pvData = automation::detail::AllocateZeroedBlock(BlockKind::kArrayData, *cbData);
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
                automation::detail::FreeBlock(BlockKind::kArrayData, pvData);
            }
            FreeArrayBlock(psaCopy);
            return hr;
        }
    }
    *ppsaOut = psaCopy;
    return S_OK;
}

}  // namespace

[[gnu::noinline]] HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) noexcept {
    if (ppsaOut == nullptr) {
        return E_INVALIDARG;
    }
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
        automation::detail::DestroyArrayTree(psaCopy);
        return hr;
    }
    *ppsaOut = psaCopy;
    return S_OK;
}

HRESULT SafeArrayCopyData(SAFEARRAY* psaSource, SAFEARRAY* psaTarget) noexcept {
    if (psaSource == nullptr || psaTarget == nullptr || psaSource->pvData == nullptr || psaTarget->pvData == nullptr ||
        !HaveSameShape(*psaSource, *psaTarget)) {
        return E_INVALIDARG;
    }
    if (psaSource == psaTarget) {
        return S_OK;
    }
    const ElementKind kind = KindOf(*psaSource);
    if (kind == ElementKind::kObject) {
        return DISP_E_BADVARTYPE;
    }
    const std::size_t cElements = ElementCountOf(*psaSource);
    const std::size_t cbData = cElements * psaSource->cbElements;
    if (kind == ElementKind::kPlain) {
        std::memmove(psaTarget->pvData, psaSource->pvData, cbData);
        return S_OK;
    }
    HRESULT hr = CheckElementsReleasable(*psaTarget, 0, cElements);
    if (FAILED(hr) || cElements == 0) {
        return hr;
    }
    // The copies are made apart first, so a failure leaves the target as it was.
    void* pvCopies = automation::detail::AllocateZeroedBlock(BlockKind::kArrayData, cbData);
    if (pvCopies == nullptr) {
        return E_OUTOFMEMORY;
    }
    hr = CopyElements(*psaSource, static_cast<std::byte*>(pvCopies), cElements);
    if (SUCCEEDED(hr)) {
        ReleaseElements(*psaTarget, 0, cElements);
        std::memcpy(psaTarget->pvData, pvCopies, cbData);
    }
    automation::detail::FreeBlock(BlockKind::kArrayData, pvCopies);
    return hr;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* psaboundNew) noexcept {
    if (psa == nullptr || psaboundNew == nullptr || psa->cDims == 0) {
        return E_INVALIDARG;
    }
    const HRESULT hrLocked = automation::detail::CheckArrayReleasable(*psa);
    if (FAILED(hrLocked)) {
        return hrLocked;
    }
    if ((psa->fFeatures & (FADF_FIXEDSIZE | kDataNotOwned)) != 0 || !HasRepresentableIndices(*psaboundNew)) {
        return E_INVALIDARG;
    }
    if (psa->pvData == nullptr) {
        psa->rgsabound[0] = *psaboundNew;
        return S_OK;
    }
    // Every element of the last dimension is a run of `stride` elements, and
    // the runs lie in index order: resizing keeps or drops runs at the end.
    // The other dimensions' product may overflow where the array is empty
    // only through its last dimension; giving that one elements would then
    // ask for more than can be addressed.
    const std::optional<std::size_t> stride = CountElements(psa->cDims - 1U, psa->rgsabound + 1);
    const std::size_t cOld = ElementCountOf(*psa);
    const std::optional<std::size_t> cNew = psaboundNew->cElements == 0 ? std::optional<std::size_t>(0)
                                            : stride ? MultiplyChecked(*stride, psaboundNew->cElements)
                                                     : std::nullopt;
    const std::optional<std::size_t> cbNew = cNew ? MultiplyChecked(*cNew, psa->cbElements) : std::nullopt;
    if (!cbNew) {
        return E_OUTOFMEMORY;
    }
    if (*cNew != cOld) {
        void* pvNew = automation::detail::AllocateZeroedBlock(BlockKind::kArrayData, *cbNew);
        if (pvNew == nullptr && *cNew > cOld) {
            return E_OUTOFMEMORY;
        }
        if (*cNew < cOld) {
            ReleaseElements(*psa, *cNew, cOld);
        }
        if (pvNew != nullptr) {
            std::memcpy(pvNew, psa->pvData, (*cNew < cOld ? *cNew : cOld) * psa->cbElements);
            if (OwnsSeparateData(*psa, Origin::kUnknown)) {
                automation::detail::FreeBlock(BlockKind::kArrayData, psa->pvData);
            }
            psa->pvData = pvNew;
            MapElementPagesAhead(*psa, *cbNew);
        }
        // A smaller block that cannot be had changes nothing: the old one keeps
        // the elements that remain, and the released ones are zero.
    }
    psa->rgsabound[0] = *psaboundNew;
    return S_OK;
}
