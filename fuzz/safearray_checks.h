// SPDX-License-Identifier: MIT
// What the safe-array fuzzer's operations share: tracing, a watch on each
// call and the outcome the model allows it, a lock for reading an array's
// data, and the checks of a descriptor, its elements and the arrays held in
// them against the model (safearray_model.h), each a Require that aborts on
// a mismatch.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "automation/testing.h"
#include "fuzz_input.h"
#include "layer_fixtures.h"
#include "safearray_model.h"

namespace fuzzing::safearray {

using automation::testing::FailurePending;
using automation::testing::Live;
using automation::testing::LiveCounts;
using testsupport::LoadBstr;
using namespace fuzzing::model;  // the model's types and rules, by their short names

constexpr LONG kUntouched = 0x5EED;

// ---------------------------------------------------------------------------
// Observing calls
// ---------------------------------------------------------------------------

// With SAFEARRAY_FUZZER_TRACE set, every operation and every status checked
// is written to stderr, to read a finding's input as the calls it makes.
bool IsTracing();
void TraceOperation(const char* name, std::size_t iSlot);
void TraceArray(const char* what, const ModelArray& m);

// One call under watch: whether the armed allocation failure hit it, and
// what was alive before it, which a call that fails must leave as it was.
class Watch {
public:
    Watch() : m_fPending(FailurePending()), m_live(Live()) {}

    bool Hit() const { return m_fPending && !FailurePending(); }
    void RequireNothingChanged() const { Require(Live() == m_live); }

private:
    bool m_fPending;
    LiveCounts m_live;
};

// What the model allows a call to give: one of the refusals that apply, or,
// when none does, success, unless the injected failure hit it: E_OUTOFMEMORY.
class Outcome {
public:
    void RefuseIf(bool fApplies, HRESULT hr) {
        if (fApplies) {
            m_refusals.push_back(hr);
        }
    }
    bool Refused() const { return !m_refusals.empty(); }

    // Whether the call succeeded, so that the model must follow it; a call
    // that failed must have changed nothing alive.
    bool Check(HRESULT hr, const Watch& watch) const;

private:
    std::vector<HRESULT> m_refusals;
};

// A lock held while the fuzzer reads an array's data, as callers must.
class ReadLock {
public:
    explicit ReadLock(SAFEARRAY* psa) : m_psa(psa) { Require(SafeArrayLock(psa) == S_OK); }
    ~ReadLock() { Require(SafeArrayUnlock(m_psa) == S_OK); }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;
    ReadLock(ReadLock&&) = delete;
    ReadLock& operator=(ReadLock&&) = delete;

private:
    SAFEARRAY* m_psa;
};

inline std::byte* ElementIn(const SAFEARRAY* psa, std::size_t offset) {
    return static_cast<std::byte*>(psa->pvData) + offset * psa->cbElements;
}

// The bytes of a value: what is stored and copied, NaNs and padding included.
template <typename T>
std::array<std::uint8_t, sizeof(T)> BytesOf(const T& value) {
    std::array<std::uint8_t, sizeof(T)> bytes{};
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

inline VARIANT LoadVariant(const std::byte* pb) {
    VARIANT var{};
    std::memcpy(&var, pb, sizeof var);
    return var;
}

VARIANT StoredVariant(SAFEARRAY* psa, std::size_t offset);

// ---------------------------------------------------------------------------
// Checking the layer against the model
// ---------------------------------------------------------------------------

void CheckText(BSTR bstr, const std::optional<std::u16string>& text);
void CheckVariant(const VARIANT& var, const ModelCell& cell, bool fDense);
void CheckElement(const std::byte* pb, const ModelArray& m, const ModelCell& cell, bool fDense);

// The element offset the descriptor gives: its bounds are stored in reverse.
std::size_t DescriptorOffset(const SAFEARRAY& sa, const std::vector<LONG>& indices);

void CheckDescriptor(SAFEARRAY* psa, const ModelArray& m);

// The descriptor, then the elements: every one of a small array, and of a
// large one those the model holds and a few others, which must be zero.
void CheckArray(SAFEARRAY* psa, const ModelArray& m, bool fDense);

// A copy shares nothing with its original: not a string, not an array.
void RequireDistinct(const VARIANT& copy, const VARIANT& original, const ModelCell& cell);
void RequireDistinctArrays(SAFEARRAY* psaCopy, SAFEARRAY* psaOriginal, const ModelArray& m);

}  // namespace fuzzing::safearray
