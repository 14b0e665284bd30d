// SPDX-License-Identifier: MIT
// The safe-array fuzzer's tracing, and its checks of the layer's arrays
// against the model.
#include "safearray_checks.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "fuzz_input.h"
#include "safearray_model.h"

namespace fuzzing::safearray {

namespace {

constexpr std::size_t kDenseCheckLimit = 4096;  // larger arrays are checked at their cells and a few others

void TraceStatus(HRESULT hr, bool fHit, bool fRefused) {
    if (IsTracing()) {
        // HRESULT is signed, so the cast gives %X the unsigned value it expects; E_INVALIDARG
        // prints as 0x80070057.
        std::fprintf(stderr, "  -> 0x%08X%s%s\n", static_cast<unsigned>(hr), fHit ? " (injected failure hit)" : "",
                     fRefused ? " (model: refused)" : "");
    }
}

// Whether the value's bytes are those the model keeps first in a cell.
template <typename T>
bool HoldsBytes(const T& value, const std::array<std::uint8_t, kMostElementBytes>& bytes) {
    static_assert(sizeof(T) <= kMostElementBytes);
    const std::array<std::uint8_t, sizeof(T)> actual = BytesOf(value);
    return std::equal(actual.begin(), actual.end(), bytes.begin());
}

}  // namespace

// ---------------------------------------------------------------------------
// Observing calls
// ---------------------------------------------------------------------------

bool IsTracing() {
    // The environment is read once, on the first call, so a later change has no effect. Only the
    // variable's presence counts: an empty value turns tracing on too.
    static const bool fTracing = std::getenv("SAFEARRAY_FUZZER_TRACE") != nullptr;
    return fTracing;
}

void TraceOperation(const char* name, std::size_t iSlot) {
    if (IsTracing()) {
        std::fprintf(stderr, "%s slot %zu\n", name, iSlot);
    }
}

void TraceArray(const char* what, const ModelArray& m) {
    if (!IsTracing()) {
        return;
    }
    std::fprintf(stderr, "  %s: vt %u, features 0x%04X, %u-byte elements, %u locks, %s data, bounds", what, m.vtCreated,
                 m.features, m.cbElements, m.cLocks, m.fHasData ? "with" : "no");
    // Each pair is element count, then lower bound: {3, 1} covers indices 1 to 3.
    for (const SAFEARRAYBOUND& bound : m.bounds) {
        std::fprintf(stderr, " {%u, %d}", bound.cElements, bound.lLbound);
    }
    std::fprintf(stderr, ", %zu cells set\n", m.cells.size());
}

// Judges a call's status and returns true only if it was accepted and succeeded. A refused call
// must give one of m_refusals, or E_OUTOFMEMORY if the injected failure was hit. An accepted call
// that hit the failure must report E_OUTOFMEMORY, so a swallowed failure is a finding. Otherwise
// the status must be exactly S_OK; another success code such as S_FALSE does not pass.
bool Outcome::Check(HRESULT hr, const Watch& watch) const {
    const bool fHit = watch.Hit();
    TraceStatus(hr, fHit, Refused());
    if (Refused()) {
        Require(std::find(m_refusals.begin(), m_refusals.end(), hr) != m_refusals.end() ||
                (fHit && hr == E_OUTOFMEMORY));
    } else if (fHit) {
        Require(hr == E_OUTOFMEMORY);
    } else {
        Require(hr == S_OK);
        return true;
    }
    // Both failing outcomes arrive here, refused and out of memory: neither may leave a change
    // behind.
    watch.RequireNothingChanged();
    return false;
}

VARIANT StoredVariant(SAFEARRAY* psa, std::size_t offset) {
    // Lives until the return value has been built, so the element is read under the lock.
    const ReadLock lock(psa);
    return LoadVariant(ElementIn(psa, offset));
}

// ---------------------------------------------------------------------------
// Checking the layer against the model
// ---------------------------------------------------------------------------

void CheckText(BSTR bstr, const std::optional<std::u16string>& text) {
    // No text means a null BSTR, which is kept apart from an empty string: that one must be
    // non-null with length 0.
    if (!text) {
        Require(bstr == nullptr);
        return;
    }
    Require(bstr != nullptr && SysStringLen(bstr) == text->size());
    // Built from pointer and length, so NULs inside the text are compared as well. The terminator
    // lies just past the counted length and is checked separately.
    Require(std::u16string(bstr, text->size()) == *text && bstr[text->size()] == u'\0');
}

// The type is checked first because it decides which member of the union may be read.
void CheckVariant(const VARIANT& var, const ModelCell& cell, bool fDense) {
    Require(var.vt == cell.vt);
    switch (var.vt) {
        case VT_EMPTY:
        case VT_NULL:
            return;
        case VT_I4:
            Require(HoldsBytes(var.lVal, cell.bytes));
            return;
        case VT_R8:
            // Compared as bytes, since == on doubles would reject a NaN stored correctly and take
            // -0.0 for 0.0.
            Require(HoldsBytes(var.dblVal, cell.bytes));
            return;
        case VT_BSTR:
            CheckText(var.bstrVal, cell.text);
            return;
        default:
            break;
    }
    // Whatever type is left must be an array. The model's list is empty exactly when the pointer
    // is null, which makes front() valid below, where the check recurses through CheckArray.
    Require((var.vt & VT_ARRAY) != 0 && (var.parray == nullptr) == cell.array.empty());
    if (var.parray != nullptr) {
        CheckArray(var.parray, cell.array.front(), fDense);
    }
}

void CheckElement(const std::byte* pb, const ModelArray& m, const ModelCell& cell, bool fDense) {
    switch (KindOf(m)) {
        case Kind::kPlain:
            Require(std::memcmp(pb, cell.bytes.data(), m.cbElements) == 0);
            return;
        case Kind::kString:
            CheckText(LoadBstr(pb), cell.text);
            return;
        case Kind::kVariant:
            CheckVariant(LoadVariant(pb), cell, fDense);
            return;
    }
}

// Turns indices, leftmost dimension first, into an element offset with the first index varying
// fastest. For bounds {3, 1} and {2, 0}, indices (2, 1) give (2 - 1) * 1 + (1 - 0) * 3 = 4. There
// must be an index for each dimension, none below its lower bound, or the cast to size_t wraps.
std::size_t DescriptorOffset(const SAFEARRAY& sa, const std::vector<LONG>& indices) {
    const SAFEARRAYBOUND* rgsabound = sa.rgsabound;
    std::size_t offset = 0;
    std::size_t stride = 1;
    for (std::size_t k = 0; k < sa.cDims; ++k) {
        const SAFEARRAYBOUND& bound = rgsabound[sa.cDims - 1 - k];
        // Widened before subtracting: INT_MAX minus a lower bound of -8 does not fit a LONG.
        offset += static_cast<std::size_t>(std::int64_t{indices[k]} - bound.lLbound) * stride;
        stride *= bound.cElements;
    }
    return offset;
}

void CheckDescriptor(SAFEARRAY* psa, const ModelArray& m) {
    Require(std::size_t{psa->cDims} == m.bounds.size() && psa->fFeatures == m.features);
    Require(psa->cbElements == m.cbElements && psa->cLocks == m.cLocks);
    Require((psa->pvData != nullptr) == m.fHasData);
    const SAFEARRAYBOUND* rgsabound = psa->rgsabound;
    for (std::size_t d = 0; d < m.bounds.size(); ++d) {
        // The descriptor stores its bounds rightmost dimension first, the model leftmost first.
        const SAFEARRAYBOUND& stored = rgsabound[m.bounds.size() - 1 - d];
        Require(stored.cElements == m.bounds[d].cElements && stored.lLbound == m.bounds[d].lLbound);
    }
    Require(std::size_t{SafeArrayGetDim(psa)} == m.bounds.size() && SafeArrayGetElemsize(psa) == m.cbElements);
    // A marker value, so that a failed SafeArrayGetVartype can be seen to have left its output
    // alone.
    VARTYPE vt = kUntouched;
    const HRESULT hr = SafeArrayGetVartype(psa, &vt);
    const std::optional<VARTYPE> expected = VartypeOf(m);
    Require(expected ? hr == S_OK && vt == *expected : hr == E_INVALIDARG && vt == kUntouched);
}

void CheckArray(SAFEARRAY* psa, const ModelArray& m, bool fDense) {
    Require(psa != nullptr);
    CheckDescriptor(psa, m);
    if (!m.fHasData) {
        Require(m.cells.empty());
        return;
    }
    // Taken only after CheckDescriptor has compared cLocks with the model.
    const ReadLock lock(psa);
    const std::size_t count = CountOf(m);
    if (fDense && count <= kDenseCheckLimit) {
        // The cells are ordered by offset, so checking the last one bounds them all.
        Require(m.cells.empty() || m.cells.rbegin()->first < count);
        for (std::size_t offset = 0; offset < count; ++offset) {
            CheckElement(ElementIn(psa, offset), m, CellAt(m, offset), fDense);
        }
        return;
    }
    for (const auto& [offset, cell] : m.cells) {
        Require(offset < count);
        CheckElement(ElementIn(psa, offset), m, cell, fDense);
    }
    // Offsets the model holds nothing at, each once: checking a held array
    // again would make nested checks grow with the power of the depth.
    const std::array<std::size_t, 3> samples{0, count / 2, count - 1};
    // With no elements, count - 1 has wrapped around; the test on count keeps that sample from
    // being used.
    for (std::size_t i = 0; i < samples.size() && count > 0; ++i) {
        // Small arrays repeat samples: a count of 2 gives 0, 1, 1, and the second 1 is skipped.
        const bool fSeen = std::find(samples.begin(), samples.begin() + i, samples[i]) != samples.begin() + i;
        if (!fSeen && m.cells.count(samples[i]) == 0) {
            CheckElement(ElementIn(psa, samples[i]), m, ModelCell{}, fDense);
        }
    }
}

void RequireDistinct(const VARIANT& copy, const VARIANT& original, const ModelCell& cell) {
    // Null strings are left out, as copy and original then share the same null pointer; empty ones
    // must still be separate allocations.
    if (cell.vt == VT_BSTR && cell.text) {
        Require(copy.bstrVal != original.bstrVal);
    }
    if (!cell.array.empty()) {
        RequireDistinctArrays(copy.parray, original.parray, cell.array.front());
    }
}

// Checks that a copy is deep: descriptors, data blocks, strings and nested arrays must all have
// addresses of their own. CheckArray compares contents and would not notice sharing.
void RequireDistinctArrays(SAFEARRAY* psaCopy, SAFEARRAY* psaOriginal, const ModelArray& m) {
    Require(psaCopy != psaOriginal && (!m.fHasData || psaCopy->pvData != psaOriginal->pvData));
    // Plain elements hold no pointers to follow, so separate data blocks are enough.
    if (!m.fHasData || KindOf(m) == Kind::kPlain) {
        return;
    }
    const ReadLock lockCopy(psaCopy);
    const ReadLock lockOriginal(psaOriginal);
    for (const auto& [offset, cell] : m.cells) {
        if (KindOf(m) == Kind::kString) {
            Require(LoadBstr(ElementIn(psaCopy, offset)) != LoadBstr(ElementIn(psaOriginal, offset)));
        } else {
            RequireDistinct(LoadVariant(ElementIn(psaCopy, offset)), LoadVariant(ElementIn(psaOriginal, offset)), cell);
        }
    }
}

}  // namespace fuzzing::safearray
