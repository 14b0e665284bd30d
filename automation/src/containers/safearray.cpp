// SPDX-License-Identifier: MIT
// The public safe-array calls, but for the pins (pins.cpp), over the block
// layout (array_block.h), the shape and the element lookup
// (array_index.h), the element kinds (element_kind.h) and the ownership of
// what elements hold (ownership.h). Strings come from the strings room,
// blocks from the heap room.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "automation/automation.h"
#include "containers/array_block.h"
#include "containers/array_index.h"
#include "containers/element_kind.h"
#include "containers/element_types.h"
#include "containers/ownership.h"
#include "containers/pins.h"
#include "heap/layer_heap.h"
#include "heap/pages_ahead.h"

// The public calls stand outside the namespace; the room's internals by their short names.
using namespace automation::detail;

namespace {

// The layer reads a string or variant element before it writes one (storing
// a value releases the old one first), so each page of a large array of
// them, zeroed and not yet touched, would fault twice as it is filled: for
// the shared zero page, then for a page of its own. Such data has its pages
// mapped at once; plain data is written without a look and keeps its pages
// unmapped until they are touched.
void MapElementPagesAhead(const SAFEARRAY& sa, std::size_t cbData) noexcept {
    const ElementKind kind = KindOf(sa);
    if (kind == ElementKind::kString || kind == ElementKind::kVariant) {
        MapPagesAhead(sa.pvData, cbData);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation and destruction
// ---------------------------------------------------------------------------

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound) noexcept {
    const std::size_t cbElement = ElementTypeSize(vt);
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
    if (ElementTypeSize(vt) == 0) {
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
    void* pvData = AllocateDataApart(*cbData);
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
    const HRESULT hr = CheckArrayReleasable(*psa);
    if (FAILED(hr)) {
        return hr;
    }
    ReleaseData(*psa, Origin::kUnknown);
    return S_OK;
}

HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa) noexcept {
    if (psa == nullptr) {
        return S_OK;
    }
    const bool fOwnsData = psa->pvData != nullptr && (psa->fFeatures & kDataNotOwned) == 0;
    const HRESULT hr = fOwnsData ? CheckArrayReleasable(*psa) : (IsLocked(*psa) ? DISP_E_ARRAYISLOCKED : S_OK);
    if (FAILED(hr)) {
        return hr;
    }
    if (fOwnsData) {
        DestroyArrayTree(psa);
    } else {
        FreeArrayBlock(psa);
    }
    return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) noexcept {
    if (psa == nullptr) {
        return S_OK;
    }
    const HRESULT hr = CheckArrayReleasable(*psa);
    if (FAILED(hr)) {
        return hr;
    }
    DestroyArrayTree(psa);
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

namespace {

// The size of most plain elements (doubles, dates, currency, 64-bit
// integers), which the element calls give FindElement and the copy as a
// constant.
constexpr std::size_t kCommonSize = 8;

// Whether the features name plain elements: no strings, variants or
// objects, so that an element is its bytes alone. On a little-endian
// machine the features are read with the descriptor's first eight bytes,
// which FindElement's test of the count and the size reads too, so that
// the two tests share the read.
bool HasPlainElements(const SAFEARRAY& sa) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        static_assert(offsetof(SAFEARRAY, fFeatures) == 2 && sizeof sa.fFeatures == 2, "the features' place");
        std::uint64_t head = 0;
        std::memcpy(&head, &sa, sizeof head);
        return (static_cast<std::uint32_t>(head) & std::uint32_t{kNotPlainElements} << 16) == 0;
    } else {
        return (sa.fFeatures & kNotPlainElements) == 0;
    }
}

}  // namespace

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* rgIndices, void** ppvData) noexcept {
    // The array tested on its own: in one condition with the other two
    // pointers, the tests make a slower call.
    if (psa == nullptr) {
        return E_INVALIDARG;
    }
    if (rgIndices == nullptr || ppvData == nullptr) {
        return E_INVALIDARG;
    }
    if (psa->pvData == nullptr) {
        return E_UNEXPECTED;
    }
    std::byte* pbElement = FindElement<kCommonSize, OtherSizes::kInline>(*psa, rgIndices);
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
// made apart would only be copied again), with the old value kept aside
// and released once the copy stands: storing an element into itself is
// safe, and a failed copy leaves the element as it was.
HRESULT PutVariant(VARIANT& dest, const VARIANT& src) noexcept {
    HRESULT hr = CheckVariantReleasable(dest);
    if (FAILED(hr)) {
        return hr;
    }
    const VARIANT old = dest;
    hr = CopyVariant(&dest, src);
    if (FAILED(hr)) {
        return hr;
    }
    DropVariant(old);
    return S_OK;
}

// Stores a copy of the string or variant at pv over the element at
// pbElement, of an array of kind `kind`, whose checks have passed.
// Flattened, so that the copy and the release run as one function.
[[gnu::noinline, gnu::flatten]] HRESULT PutOwnedCopy(ElementKind kind, std::byte* pbElement, const void* pv) noexcept {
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

// Stores a copy of the string or variant at pv over the element at the
// index vector; the array's elements are not plain. Over a variant that
// owns nothing, one that owns nothing is its bytes and any other is copied
// straight in.
// Out of line, so that plain elements do not pay for strings and variants.
[[gnu::noinline]] HRESULT PutOwningElement(SAFEARRAY& sa, const LONG* rgIndices, const void* pv) noexcept {
    const ElementKind named = NamedKindOf(sa);
    if (pv == nullptr && named != ElementKind::kString) {
        return E_INVALIDARG;
    }
    if (named == ElementKind::kObject) {
        return DISP_E_BADVARTYPE;
    }
    if (sa.pvData == nullptr) {
        return E_UNEXPECTED;
    }
    const ElementKind kind = KindOf(sa);
    if (kind == ElementKind::kObject) {
        return DISP_E_BADVARTYPE;  // strings or variants of a size not theirs
    }
    std::byte* pbElement = kind == ElementKind::kVariant ? FindElement<sizeof(VARIANT)>(sa, rgIndices)
                                                         : FindElement<sizeof(BSTR)>(sa, rgIndices);
    if (pbElement == nullptr) {
        return DISP_E_BADINDEX;
    }
    if (kind == ElementKind::kVariant && OwnsNothing(VariantAt(pbElement).vt)) {
        const VARIANT& src = *static_cast<const VARIANT*>(pv);
        if (OwnsNothing(src.vt)) {
            MoveFixed<sizeof(VARIANT)>(pbElement, pv);
            return S_OK;
        }
        // src owns something, so it is not the element; the element owns
        // nothing to release, and a copy that fails leaves it as it was.
        return CopyVariant(&VariantAt(pbElement), src);
    }
    return PutOwnedCopy(kind, pbElement, pv);
}

// Copies the element at pbElement, of an array whose elements are not
// plain, into pv; the index vector reached it.
// Flattened, so that the copy runs as one function.
[[gnu::noinline, gnu::flatten]] HRESULT GetOwnedCopy(const SAFEARRAY& sa, const LONG* rgIndices,
                                                     const std::byte* pbElement, void* pv) noexcept {
    const ElementKind kind = KindOf(sa);
    // Far from the end of a long run, the next elements are most often the
    // next asked for: their string is on its way while this one is copied.
    // Reading another element of the array is the caller's to allow, as an
    // array is used by one thread at a time and every element is valid.
    if ((kind == ElementKind::kString || kind == ElementKind::kVariant) &&
        ElementsAfterInFirstDimension(sa, rgIndices) >= kPrefetchFrom) {
        PrefetchOwnedString<Intent::kRead>(kind, pbElement + kPrefetchDistance * sa.cbElements);
    }
    return CopyElement(kind, sa.cbElements, static_cast<std::byte*>(pv), pbElement);
}

// Copies the string or variant at the index vector into pv; the array's
// elements are not plain. A variant that owns nothing is its bytes.
// Out of line, so that plain elements do not pay for strings and variants.
[[gnu::noinline]] HRESULT GetOwningElement(const SAFEARRAY& sa, const LONG* rgIndices, void* pv) noexcept {
    if (rgIndices == nullptr || pv == nullptr) {
        return E_INVALIDARG;
    }
    if (sa.pvData == nullptr) {
        return E_UNEXPECTED;
    }
    if (sa.cbElements == sizeof(VARIANT)) {
        const std::byte* pbElement = FindElement<sizeof(VARIANT)>(sa, rgIndices);
        if (pbElement == nullptr) {
            return DISP_E_BADINDEX;
        }
        // The tag before the kind: a variant that owns a string, the most
        // common, needs no look at the kind here.
        if (OwnsNothing(VariantAt(pbElement).vt) && KindOf(sa) == ElementKind::kVariant) {
            MoveFixed<sizeof(VARIANT)>(pv, pbElement);
            return S_OK;
        }
        return GetOwnedCopy(sa, rgIndices, pbElement, pv);
    }
    // Strings; objects, of any size, are walked out of line, for the index
    // check that comes before GetOwnedCopy refuses them.
    const std::byte* pbElement = FindElement<sizeof(BSTR), OtherSizes::kOutOfLine>(sa, rgIndices);
    if (pbElement == nullptr) {
        return DISP_E_BADINDEX;
    }
    return GetOwnedCopy(sa, rgIndices, pbElement, pv);
}

}  // namespace

// A plain element is its bytes: the calls check the array, the index
// vector and each index, and copy them; strings and variants are copied
// and released by calls of their own.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, const void* pv) noexcept {
    if (psa == nullptr || rgIndices == nullptr) {
        return E_INVALIDARG;
    }
    // Laid out apart, so that plain elements run straight through.
    if (!HasPlainElements(*psa)) [[unlikely]] {
        return PutOwningElement(*psa, rgIndices, pv);
    }
    if (pv == nullptr) {
        return E_INVALIDARG;
    }
    if (psa->pvData == nullptr) {
        return E_UNEXPECTED;
    }
    const auto put = [pv](std::byte* pbElement, std::size_t cb) {
        if (pbElement == nullptr) {
            return DISP_E_BADINDEX;
        }
        MovePlainElement(pbElement, pv, cb);
        return S_OK;
    };
    return FindElement<kCommonSize, OtherSizes::kInline>(*psa, rgIndices, put);
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv) noexcept {
    if (psa == nullptr) {
        return E_INVALIDARG;
    }
    // Laid out apart, so that plain elements run straight through.
    if (!HasPlainElements(*psa)) [[unlikely]] {
        return GetOwningElement(*psa, rgIndices, pv);
    }
    if (rgIndices == nullptr || pv == nullptr) {
        return E_INVALIDARG;
    }
    if (psa->pvData == nullptr) {
        return E_UNEXPECTED;
    }
    const auto get = [pv](const std::byte* pbElement, std::size_t cb) {
        if (pbElement == nullptr) {
            return DISP_E_BADINDEX;
        }
        MovePlainElement(pv, pbElement, cb);
        return S_OK;
    };
    return FindElement<kCommonSize, OtherSizes::kInline>(*psa, rgIndices, get);
}

// ---------------------------------------------------------------------------
// Copies and resizing
// ---------------------------------------------------------------------------

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) noexcept {
    if (ppsaOut == nullptr) {
        return E_INVALIDARG;
    }
    return CopyArrayTree(psa, ppsaOut);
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
    void* pvCopies = AllocateZeroedBlock(AUTOMATION_BLOCK_ARRAY_DATA, cbData);
    if (pvCopies == nullptr) {
        return E_OUTOFMEMORY;
    }
    hr = CopyElements(*psaSource, static_cast<std::byte*>(pvCopies), cElements);
    if (SUCCEEDED(hr)) {
        ReleaseElements(*psaTarget, 0, cElements);
        std::memcpy(psaTarget->pvData, pvCopies, cbData);
    }
    FreeBlock(AUTOMATION_BLOCK_ARRAY_DATA, pvCopies);
    return hr;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* psaboundNew) noexcept {
    if (psa == nullptr || psaboundNew == nullptr || psa->cDims == 0) {
        return E_INVALIDARG;
    }
    const HRESULT hrLocked = CheckArrayReleasable(*psa);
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
        void* pvNew = AllocateDataApart(*cbNew);
        if (pvNew == nullptr && *cNew > cOld) {
            return E_OUTOFMEMORY;
        }
        if (*cNew < cOld) {
            ReleaseElements(*psa, *cNew, cOld);
        }
        if (pvNew != nullptr) {
            std::memcpy(pvNew, psa->pvData, (*cNew < cOld ? *cNew : cOld) * psa->cbElements);
            // The elements moved are the new data's now: none stays behind in
            // the old, which a pin may keep.
            LetGoOfData(*psa, Origin::kUnknown, cOld * psa->cbElements);
            psa->pvData = pvNew;
            MapElementPagesAhead(*psa, *cbNew);
        }
        // A smaller block that cannot be had changes nothing: the old one keeps
        // the elements that remain, and the released ones are zero.
    }
    psa->rgsabound[0] = *psaboundNew;
    return S_OK;
}
