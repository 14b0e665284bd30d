// SPDX-License-Identifier: MIT
#include "app/profile_array.h"

#include <array>

#include "automation/bstr_holder.h"

namespace {

struct ProfileRow {
    const char* pszKey;
    const char* pszValue;
};

// A row's position here is its index in dimension 1, so the row count must not exceed the 4 that
// BuildProfileArray gives that dimension; a fifth row would be stored at index 4 and raise
// DISP_E_BADINDEX.
constexpr std::array<ProfileRow, 4> kProfileRows{{
    {"Name", "Ondra Pelkis"},
    {"Age", "22"},
    {"Profession", "Occupational Therapist"},
    {"Hometown", "Toronto, Canada"},
}};

void PutOrRaise(SAFEARRAY* psa, const LONG* rgIndices, VARIANT* pvar) {
    const HRESULT hr = SafeArrayPutElement(psa, rgIndices, pvar);
    if (FAILED(hr)) {
        throw _com_error(hr);
    }
}

// Stores every row. The staging variants borrow the holders' strings and
// are never cleared: the array keeps copies of its own.
void FillProfileRows(SAFEARRAY* psa) {
    BstrHolder keyHolder;
    BstrHolder valueHolder;
    VARIANT varKey{};
    VARIANT varValue{};
    VariantInit(&varKey);
    VariantInit(&varValue);
    varKey.vt = VT_BSTR;
    varValue.vt = VT_BSTR;

    std::array<LONG, 2> rgIndices{};
    for (LONG r = 0; r < static_cast<LONG>(kProfileRows.size()); ++r) {
        // Resets the column to 0, which the previous pass left at 1; for r = 2 the two stores go
        // to {2, 0} and {2, 1}.
        rgIndices = {r, 0};
        const ProfileRow& row = kProfileRows[static_cast<std::size_t>(r)];
        keyHolder = row.pszKey;
        valueHolder = row.pszValue;
        // Fetched again for each row, after the assignments, since a pointer taken earlier may not
        // outlive the holder's change of text.
        varKey.bstrVal = keyHolder.GetBSTR();
        varValue.bstrVal = valueHolder.GetBSTR();
        PutOrRaise(psa, rgIndices.data(), &varKey);
        rgIndices[1] = 1;
        PutOrRaise(psa, rgIndices.data(), &varValue);
    }
}

}  // namespace

SAFEARRAY* BuildProfileArray() {
    std::array<SAFEARRAYBOUND, 2> rgsabound{{
        {4, 0},  // dimension 1: the rows
        {2, 0},  // dimension 2: key and value
    }};
    SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, 2, rgsabound.data());
    if (psa == nullptr) {
        return nullptr;
    }
    try {
        FillProfileRows(psa);
    } catch (...) {
        // Also releases the string copies already stored, so a failure in a later row leaks
        // nothing.
        SafeArrayDestroy(psa);
        throw;
    }
    return psa;
}
