// Sequences of safe-array operations decoded from the input, checked against
// a plain model: a map from index vector to cell. Every status, every bound
// and every fetched value must be as the model says, an injected allocation
// failure must surface exactly where it hits, and nothing may be left alive.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "automation/oleauto.h"
#include "automation/testing.h"
#include "fuzz_input.h"

namespace {

using fuzzing::FuzzInput;
using fuzzing::Require;

constexpr long double kLargestArrayTried = 1024.0L * 1024;  // bytes of cells

struct ModelCell {
    VARTYPE vt = VT_EMPTY;
    LONG lVal = 0;
    std::optional<std::u16string> text;  // nothing: a null string
};

struct Slot {
    SAFEARRAY* psa = nullptr;
    std::vector<SAFEARRAYBOUND> bounds;
    std::map<std::vector<LONG>, ModelCell> cells;  // absent: VT_EMPTY
};

bool FailureHit(bool fPendingBefore) { return fPendingBefore && !automation::testing::FailurePending(); }

void Destroy(Slot& slot) {
    Require(SafeArrayDestroy(slot.psa) == S_OK);
    slot = Slot{};
}

void Create(Slot& slot, FuzzInput& in) {
    Destroy(slot);
    const VARTYPE vt = in.Byte() % 16 == 0 ? VT_BSTR : VT_VARIANT;
    std::vector<SAFEARRAYBOUND> bounds(in.Byte() % 5);
    bool fRepresentable = true;
    long double cbCells = sizeof(VARIANT);
    for (SAFEARRAYBOUND& bound : bounds) {
        bound.cElements = in.ElementCount();
        bound.lLbound = in.LowerBound();
        // A dimension with no elements has no index to represent.
        const std::int64_t last = std::int64_t{bound.lLbound} + bound.cElements - 1;
        fRepresentable = fRepresentable && (bound.cElements == 0 || last <= INT_MAX);
        cbCells *= bound.cElements;
    }
    // Cells alone above the heap's ceiling: the block cannot be allocated,
    // whether or not its size even fits in a size_t.
    const bool fTooLarge = cbCells > static_cast<long double>(fuzzing::kAllocationCeiling);
    const bool fExpectNull = vt != VT_VARIANT || bounds.empty() || !fRepresentable || fTooLarge;
    if (!fExpectNull && cbCells > kLargestArrayTried) {
        return;  // could be allocated, but too large to create and destroy in a fuzzing run
    }
    const bool fPending = automation::testing::FailurePending();
    SAFEARRAY* psa = SafeArrayCreate(vt, static_cast<UINT>(bounds.size()), bounds.data());
    if (fExpectNull) {
        Require(psa == nullptr);
        return;
    }
    Require((psa == nullptr) == FailureHit(fPending));
    if (psa != nullptr) {
        slot.psa = psa;
        slot.bounds = bounds;
    }
}

// An index vector for the slot's array: each index near its dimension's
// bounds, so that both valid and invalid ones come up.
std::vector<LONG> Indices(const Slot& slot, FuzzInput& in) {
    std::vector<LONG> indices(slot.bounds.empty() ? 1 : slot.bounds.size());
    for (std::size_t d = 0; d < indices.size(); ++d) {
        const std::int64_t lower = d < slot.bounds.size() ? slot.bounds[d].lLbound : 0;
        const std::int64_t offset = static_cast<std::int64_t>(in.Byte() % 12) - 1;
        indices[d] = static_cast<LONG>(std::clamp<std::int64_t>(lower + offset, INT_MIN, INT_MAX));
    }
    return indices;
}

bool InBounds(const Slot& slot, const std::vector<LONG>& indices) {
    for (std::size_t d = 0; d < slot.bounds.size(); ++d) {
        const std::int64_t relative = std::int64_t{indices[d]} - slot.bounds[d].lLbound;
        if (relative < 0 || relative >= std::int64_t{slot.bounds[d].cElements}) {
            return false;
        }
    }
    return true;
}

void Put(Slot& slot, FuzzInput& in) {
    const std::vector<LONG> indices = Indices(slot, in);
    const std::uint8_t kind = in.Byte() % 6;
    ModelCell cell;
    std::u16string text;
    VARIANT var;
    VariantInit(&var);
    BSTR bstr = nullptr;
    switch (kind) {
        case 0:
            break;
        case 1:
            var.vt = cell.vt = VT_I4;
            var.lVal = cell.lVal = static_cast<LONG>(in.U32());
            break;
        case 2:
            var.vt = cell.vt = VT_BSTR;
            var.bstrVal = nullptr;
            break;
        case 3:
            var.vt = VT_VARIANT;  // not a type a cell can hold
            break;
        default:
            text = in.Units();
            {
                const bool fPending = automation::testing::FailurePending();
                bstr = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
                if (bstr == nullptr) {
                    Require(FailureHit(fPending));  // the armed failure hit the fuzzer's own copy
                    return;
                }
            }
            var.vt = cell.vt = VT_BSTR;
            var.bstrVal = bstr;
            cell.text = text;
            break;
    }
    const bool fNullIndices = in.Byte() % 32 == 0;
    const bool fPending = automation::testing::FailurePending();
    const HRESULT hr = SafeArrayPutElement(slot.psa, fNullIndices ? nullptr : indices.data(), &var);
    if (slot.psa == nullptr || fNullIndices) {
        Require(hr == E_INVALIDARG);
    } else if (!InBounds(slot, indices)) {
        Require(hr == DISP_E_BADINDEX);
    } else if (kind == 3) {
        Require(hr == DISP_E_BADVARTYPE);
    } else if (FailureHit(fPending)) {
        Require(hr == E_OUTOFMEMORY && bstr != nullptr);
    } else {
        Require(hr == S_OK);
        slot.cells[indices] = cell;
    }
    Require(var.bstrVal == bstr || kind != 4);
    SysFreeString(bstr);
}

void Get(Slot& slot, FuzzInput& in) {
    const std::vector<LONG> indices = Indices(slot, in);
    VARIANT var;
    VariantInit(&var);
    var.vt = VT_I4;
    var.lVal = 0x5EED;
    const bool fPending = automation::testing::FailurePending();
    const HRESULT hr = SafeArrayGetElement(slot.psa, indices.data(), &var);
    const bool fHit = FailureHit(fPending);
    if (slot.psa == nullptr) {
        Require(hr == E_INVALIDARG);
    } else if (!InBounds(slot, indices)) {
        Require(hr == DISP_E_BADINDEX);
    } else if (fHit) {
        const auto it = slot.cells.find(indices);
        Require(hr == E_OUTOFMEMORY && it != slot.cells.end() && it->second.text.has_value());
    } else {
        Require(hr == S_OK);
        const auto it = slot.cells.find(indices);
        const ModelCell expected = it == slot.cells.end() ? ModelCell{} : it->second;
        Require(var.vt == expected.vt);
        if (expected.vt == VT_I4) {
            Require(var.lVal == expected.lVal);
        } else if (expected.vt == VT_BSTR && !expected.text) {
            Require(var.bstrVal == nullptr);
        } else if (expected.vt == VT_BSTR) {
            Require(var.bstrVal != nullptr && std::u16string(var.bstrVal, SysStringLen(var.bstrVal)) == *expected.text);
        }
        Require(VariantClear(&var) == S_OK && var.vt == VT_EMPTY);
        return;
    }
    Require(var.vt == VT_I4 && var.lVal == 0x5EED);
}

void QueryBounds(const Slot& slot, FuzzInput& in) {
    const UINT nDim = in.Byte() % (slot.bounds.size() + 2);
    const bool fNullOut = in.Byte() % 32 == 0;
    LONG lLower = 0x5EED;
    LONG lUpper = 0x5EED;
    const HRESULT hrLower = SafeArrayGetLBound(slot.psa, nDim, fNullOut ? nullptr : &lLower);
    const HRESULT hrUpper = SafeArrayGetUBound(slot.psa, nDim, fNullOut ? nullptr : &lUpper);
    Require(SafeArrayGetDim(slot.psa) == slot.bounds.size());
    if (hrUpper == DISP_E_OVERFLOW) {
        // Only the upper bound of an empty dimension from the lowest LONG is not a LONG.
        const SAFEARRAYBOUND& bound = slot.bounds.at(nDim - 1);
        Require(hrLower == S_OK && lLower == INT_MIN && bound.lLbound == INT_MIN && bound.cElements == 0);
        Require(lUpper == 0x5EED);
        return;
    }
    Require(hrLower == hrUpper);
    if (slot.psa == nullptr || fNullOut) {
        Require(hrLower == E_INVALIDARG);
    } else if (nDim < 1 || nDim > slot.bounds.size()) {
        Require(hrLower == DISP_E_BADINDEX);
    } else {
        const SAFEARRAYBOUND& bound = slot.bounds[nDim - 1];
        Require(hrLower == S_OK && lLower == bound.lLbound);
        Require(std::int64_t{lUpper} == std::int64_t{bound.lLbound} + bound.cElements - 1);
        return;
    }
    Require(lLower == 0x5EED && lUpper == 0x5EED);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const automation::testing::LiveCounts before = automation::testing::Live();
    FuzzInput in(data, size);
    std::array<Slot, 2> slots;
    for (int cOperations = 0; !in.Empty() && cOperations < 512; ++cOperations) {
        const std::uint8_t op = in.Byte();
        Slot& slot = slots[(op >> 4) % slots.size()];
        switch (op % 8) {
            case 0:
                Create(slot, in);
                break;
            case 1:
            case 2:
                Put(slot, in);
                break;
            case 3:
            case 4:
                Get(slot, in);
                break;
            case 5:
                QueryBounds(slot, in);
                break;
            case 6:
                Destroy(slot);
                break;
            default:
                automation::testing::FailAllocation(1 + in.Byte() % 3);
                break;
        }
    }
    automation::testing::FailAllocation(0);
    for (Slot& slot : slots) {
        Destroy(slot);
    }
    Require(automation::testing::Live() == before);
    return 0;
}
