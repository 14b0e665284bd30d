// SPDX-License-Identifier: MIT
// Code as it is written for the classic interface, run on the layer
// unchanged: plain calls, HRESULT checks, the V_ accessors and the
// descriptor's own fields.
// Only the final checks use the test framework.
#include <gtest/gtest.h>

#include <string>

#include "automation/automation.h"
#include "automation/testing.h"

namespace {

using automation::testing::Live;

// Takes the length from the string itself, so characters after an embedded null are kept. The
// caller still owns bstr. Null and empty both come back as an empty text, so a test that cares
// about the difference compares the pointer.
std::u16string TextOf(BSTR bstr) {
    if (bstr == nullptr) {
        return {};
    }
    return {bstr, SysStringLen(bstr)};
}

// ---------------------------------------------------------------------------
// A matrix filled through its descriptor
// ---------------------------------------------------------------------------

LONG MatrixValue(LONG lRow, LONG lColumn) { return 100 * lRow + lColumn; }

// Fills a two-dimensional VT_I4 array in the order its data lies: the
// first index (the row) varies fastest, and the descriptor keeps the
// bounds last dimension first.
HRESULT FillMatrix(SAFEARRAY* psa) {
    // The loop below writes LONGs at addresses it works out itself, so the shape and the element
    // size must be right first. No lock is held yet, and returning here leaves nothing to undo.
    if (SafeArrayGetDim(psa) != 2 || SafeArrayGetElemsize(psa) != sizeof(LONG)) {
        return E_INVALIDARG;
    }
    void* pvData = nullptr;
    // Locks the array as well as giving the address of its data. The lock must be given back by
    // SafeArrayUnaccessData, so the code between the two has no early return.
    HRESULT hr = SafeArrayAccessData(psa, &pvData);
    if (FAILED(hr)) {
        return hr;
    }
    // The rows were given first and so stand last in the descriptor: index 1 of two. Swapping
    // these two lines would fill the matrix transposed.
    const SAFEARRAYBOUND* pRows = &psa->rgsabound[1];
    const SAFEARRAYBOUND* pColumns = &psa->rgsabound[0];
    BYTE* pbData = static_cast<BYTE*>(pvData);
    for (ULONG iColumn = 0; iColumn < pColumns->cElements; iColumn++) {
        for (ULONG iRow = 0; iRow < pRows->cElements; iRow++) {
            // A whole column of rows lies before the next column. With 3 rows, row 3 of column -1
            // has iRow 2 and iColumn 1, so it is element 2 + 1 * 3 = 5, at byte 20, and receives
            // 100 * 3 - 1 = 299.
            LONG* plElement = reinterpret_cast<LONG*>(pbData + static_cast<size_t>(iRow + iColumn * pRows->cElements) *
                                                                   psa->cbElements);
            *plElement =
                MatrixValue(pRows->lLbound + static_cast<LONG>(iRow), pColumns->lLbound + static_cast<LONG>(iColumn));
        }
    }
    // Ending the access can fail too, and its result becomes the result of the whole fill.
    hr = SafeArrayUnaccessData(psa);
    return hr;
}

TEST(PortedCode, FillsAMatrixThroughItsDescriptorAndReadsItBackByIndex) {
    SAFEARRAYBOUND rgsabound[2];
    rgsabound[0].lLbound = 1;  // 3 rows, 1 to 3
    rgsabound[0].cElements = 3;
    rgsabound[1].lLbound = -2;  // 4 columns, -2 to 1
    rgsabound[1].cElements = 4;
    SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, rgsabound);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(psa->cDims, 2);
    EXPECT_EQ(psa->cbElements, sizeof(LONG));
    EXPECT_EQ(psa->cLocks, 0U);
    // The array records its element type, which SafeArrayGetVartype reads back below. The string
    // and variant flags must be clear, since plain numbers own nothing that has to be freed with
    // the array.
    EXPECT_NE(psa->fFeatures & FADF_HAVEVARTYPE, 0);
    EXPECT_EQ(psa->fFeatures & (FADF_BSTR | FADF_VARIANT), 0);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_I4);

    // The descriptor holds the bounds in reverse; the calls count dimensions from the first given.
    EXPECT_EQ(psa->rgsabound[1].lLbound, 1);
    EXPECT_EQ(psa->rgsabound[1].cElements, 3U);
    EXPECT_EQ(psa->rgsabound[0].lLbound, -2);
    EXPECT_EQ(psa->rgsabound[0].cElements, 4U);
    // Dimensions are counted from 1 here, and cDims - nDim turns the number into a place in the
    // reversed descriptor: dimension 1 is at index 1 and dimension 2 at index 0.
    for (UINT nDim = 1; nDim <= SafeArrayGetDim(psa); nDim++) {
        const SAFEARRAYBOUND* pBound = &psa->rgsabound[psa->cDims - nDim];
        LONG lLower = 0;
        LONG lUpper = 0;
        EXPECT_EQ(SafeArrayGetLBound(psa, nDim, &lLower), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(psa, nDim, &lUpper), S_OK);
        EXPECT_EQ(lLower, pBound->lLbound) << "dimension " << nDim;
        // The upper bound is the last valid index, not one past it: for the columns, -2 + 4 - 1 =
        // 1.
        EXPECT_EQ(lUpper, pBound->lLbound + static_cast<LONG>(pBound->cElements) - 1) << "dimension " << nDim;
    }

    ASSERT_EQ(FillMatrix(psa), S_OK);
    EXPECT_EQ(psa->cLocks, 0U) << "the access is over";

    // Holding a lock keeps the data from being moved or freed while addresses into it are
    // compared. Reading elements by index is still allowed under it.
    HRESULT hr = SafeArrayLock(psa);
    ASSERT_EQ(hr, S_OK);
    for (LONG lRow = 1; lRow <= 3; lRow++) {
        for (LONG lColumn = -2; lColumn <= 1; lColumn++) {
            // Indices go in the order the bounds were given, row first, which is the opposite of
            // the order in rgsabound.
            LONG rgIndices[2] = {lRow, lColumn};
            LONG lValue = 0;
            hr = SafeArrayGetElement(psa, rgIndices, &lValue);
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(lValue, MatrixValue(lRow, lColumn));
            void* pvElement = nullptr;
            hr = SafeArrayPtrOfIndex(psa, rgIndices, &pvElement);
            EXPECT_EQ(hr, S_OK);
            // The same arithmetic as in FillMatrix, worked out from the known bounds. Row 2 of
            // column 0 is (2 - 1) + 3 * (0 + 2) = 7, so it lies 28 bytes in and holds 200.
            const LONG lOffset = (lRow - 1) + 3 * (lColumn + 2);
            EXPECT_EQ(pvElement, static_cast<BYTE*>(psa->pvData) + lOffset * sizeof(LONG));
            EXPECT_EQ(*static_cast<LONG*>(pvElement), MatrixValue(lRow, lColumn));
        }
    }
    EXPECT_EQ(SafeArrayUnlock(psa), S_OK);

    // A store through PutElement shows at the address the arithmetic gives.
    LONG rgIndices[2] = {3, -2};
    const LONG lNew = -1;
    EXPECT_EQ(SafeArrayPutElement(psa, rgIndices, &lNew), S_OK);
    LONG* plData = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, reinterpret_cast<void**>(&plData)), S_OK);
    EXPECT_EQ(plData[2], -1) << "row 3 is the third element of column -2, the first";
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
    rgIndices[0] = 4;  // one row past the last
    // A value the matrix does not hold, so the check after the refused fetch can tell that the
    // output was left alone.
    LONG lValue = 12345;
    EXPECT_EQ(SafeArrayGetElement(psa, rgIndices, &lValue), DISP_E_BADINDEX);
    EXPECT_EQ(lValue, 12345);

    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

// ---------------------------------------------------------------------------
// A vector of names, resized
// ---------------------------------------------------------------------------

const OLECHAR* const g_rgszNames[] = {OLESTR("Ondra"), OLESTR("Pelkis"), OLESTR("Toronto"), OLESTR("Canada"),
                                      OLESTR("Occupational Therapist")};
// Counted from the table, so the loops follow when a name is added. The live string count expected
// after StoreNames is written out as 5 and has to be changed by hand.
constexpr ULONG kNames = sizeof g_rgszNames / sizeof g_rgszNames[0];

// Stops at the first failure and leaves the names stored so far in the array. The caller owns psa
// either way and frees them by destroying it.
HRESULT StoreNames(SAFEARRAY* psa) {
    for (LONG i = 0; i < static_cast<LONG>(kNames); i++) {
        BSTR bstrName = SysAllocString(g_rgszNames[i]);
        if (bstrName == nullptr) {
            return E_OUTOFMEMORY;
        }
        // For strings the BSTR itself is passed, not its address as with the numbers above. Since
        // the array makes its own copy, the temporary is freed on the next line whether or not the
        // store succeeded.
        const HRESULT hr = SafeArrayPutElement(psa, &i, bstrName);  // the array keeps a copy
        SysFreeString(bstrName);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

TEST(PortedCode, KeepsNamesInAStringVectorAndResizesIt) {
    // The counts of live objects are taken before anything is made, so the comparison at the end
    // shows both a leak and one free too many.
    const auto before = Live();
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, kNames);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(psa->cDims, 1);
    EXPECT_NE(psa->fFeatures & FADF_BSTR, 0);
    EXPECT_EQ(psa->cbElements, sizeof(BSTR));
    ASSERT_EQ(StoreNames(psa), S_OK);
    // Five strings remain, the array's copies; the temporaries that StoreNames allocated are gone
    // already.
    EXPECT_EQ(Live().strings, before.strings + 5);

    for (LONG i = 0; i < static_cast<LONG>(kNames); i++) {
        BSTR bstrName = nullptr;
        // The fetched string is a new copy that belongs to the caller, so each round of the loop
        // has to free it.
        EXPECT_EQ(SafeArrayGetElement(psa, &i, &bstrName), S_OK);
        EXPECT_EQ(TextOf(bstrName), g_rgszNames[i]);
        SysFreeString(bstrName);
    }

    // Shrink to two: the three strings that fall off are freed.
    SAFEARRAYBOUND sabNew = {2, 0};
    EXPECT_EQ(SafeArrayRedim(psa, &sabNew), S_OK);
    EXPECT_EQ(Live().strings, before.strings + 2);
    LONG lUpper = 0;
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &lUpper), S_OK);
    EXPECT_EQ(lUpper, 1);

    // Grow to four: the new elements are null strings.
    sabNew.cElements = 4;
    // The count of live strings does not change, because a null element needs no allocation. The
    // two names kept from the shrink must survive the growth.
    EXPECT_EQ(SafeArrayRedim(psa, &sabNew), S_OK);
    EXPECT_EQ(Live().strings, before.strings + 2);
    BSTR* rgbstr = nullptr;
    HRESULT hr = SafeArrayAccessData(psa, reinterpret_cast<void**>(&rgbstr));
    ASSERT_EQ(hr, S_OK);
    // These pointers are the array's own strings, read in place, so unlike fetched ones they must
    // not be freed here.
    EXPECT_EQ(TextOf(rgbstr[0]), u"Ondra");
    EXPECT_EQ(TextOf(rgbstr[1]), u"Pelkis");
    EXPECT_EQ(rgbstr[2], nullptr);
    EXPECT_EQ(rgbstr[3], nullptr);
    hr = SafeArrayUnaccessData(psa);
    EXPECT_EQ(hr, S_OK);
    LONG lIndex = 3;
    BSTR bstrFetched = SysAllocString(OLESTR("overwritten"));
    BSTR bstrOld = bstrFetched;
    // The fetch overwrites the pointer without freeing what it held. bstrOld keeps the old string
    // reachable so that it can be freed below; without it the final count would be one string too
    // high.
    EXPECT_EQ(SafeArrayGetElement(psa, &lIndex, &bstrFetched), S_OK);
    EXPECT_EQ(bstrFetched, nullptr) << "a null element fetches as a null string";
    SysFreeString(bstrOld);

    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    EXPECT_EQ(Live(), before);
}

// ---------------------------------------------------------------------------
// A table of rows, each an array in a variant, copied as a whole
// ---------------------------------------------------------------------------

// Row i holds i + 2 numbers from 1: 10 * i + 1, 10 * i + 2, ...
HRESULT BuildTable(ULONG cRows, VARIANT* pvarTable) {
    // pvarTable is written only once the table is complete, so on failure the caller's variant is
    // left as it was and there is nothing in it to clear.
    SAFEARRAY* psaRows = SafeArrayCreateVector(VT_VARIANT, 0, cRows);
    if (psaRows == nullptr) {
        return E_OUTOFMEMORY;
    }
    HRESULT hr = S_OK;
    for (LONG i = 0; i < static_cast<LONG>(cRows) && SUCCEEDED(hr); i++) {
        // The rows count from 1 while the outer array counts from 0. Row 2 gets 4 elements, at
        // indices 1 to 4, with the values 21, 22, 23 and 24.
        SAFEARRAY* psaRow = SafeArrayCreateVector(VT_I4, 1, static_cast<ULONG>(i) + 2);
        if (psaRow == nullptr) {
            hr = E_OUTOFMEMORY;
            break;
        }
        for (LONG j = 1; j <= i + 2 && SUCCEEDED(hr); j++) {
            const LONG lValue = 10 * i + j;
            hr = SafeArrayPutElement(psaRow, &j, &lValue);
        }
        VARIANT varRow;
        VariantInit(&varRow);
        V_VT(&varRow) = VT_ARRAY | VT_I4;
        // From here the variant owns the row, and clearing it is what frees the array. A separate
        // SafeArrayDestroy would free it twice.
        V_ARRAY(&varRow) = psaRow;
        if (SUCCEEDED(hr)) {
            hr = SafeArrayPutElement(psaRows, &i, &varRow);  // a deep copy
        }
        // Runs after a failed store as well as a good one: the outer array holds its own copy of
        // the row, so the working one has to go in both cases.
        VariantClear(&varRow);
    }
    if (FAILED(hr)) {
        // Destroying the outer array also frees the rows already stored in it.
        SafeArrayDestroy(psaRows);
        return hr;
    }
    // VariantInit does not free earlier contents, so the caller passes a variant that owns
    // nothing. The table is then handed over without a copy, and psaRows must not be destroyed
    // afterwards.
    VariantInit(pvarTable);
    V_VT(pvarTable) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(pvarTable) = psaRows;
    return S_OK;
}

TEST(PortedCode, CopiesATableOfArraysHeldInAVariantDeeply) {
    const auto before = Live();
    VARIANT varTable;
    ASSERT_EQ(BuildTable(3, &varTable), S_OK);
    // Four arrays are left, the outer one and three rows, since BuildTable freed its working rows
    // as it went.
    EXPECT_EQ(Live().arrays, before.arrays + 4);
    SAFEARRAY* rgpsaOriginalRows[3] = {};
    VARIANT* rgvarOriginal = nullptr;
    ASSERT_EQ(SafeArrayAccessData(V_ARRAY(&varTable), reinterpret_cast<void**>(&rgvarOriginal)), S_OK);
    for (int i = 0; i < 3; i++) {
        // Only the addresses are kept, for comparison. They are still meaningful after the
        // original is cleared, because the copy is made while the original rows exist and so
        // cannot reuse their memory.
        rgpsaOriginalRows[i] = V_ARRAY(&rgvarOriginal[i]);
    }
    EXPECT_EQ(SafeArrayUnaccessData(V_ARRAY(&varTable)), S_OK);

    VARIANT varCopy;
    VariantInit(&varCopy);
    HRESULT hr = VariantCopy(&varCopy, &varTable);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(V_VT(&varCopy), VT_ARRAY | VT_VARIANT);
    EXPECT_NE(V_ARRAY(&varCopy), V_ARRAY(&varTable));
    EXPECT_EQ(Live().arrays, before.arrays + 8);
    // The original is cleared before the copy is read, so a copy that shared any row with it would
    // show in the count or in the values below.
    hr = VariantClear(&varTable);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(V_VT(&varTable), VT_EMPTY);
    EXPECT_EQ(Live().arrays, before.arrays + 4);

    SAFEARRAY* psaRows = V_ARRAY(&varCopy);
    // Starting at -1 means that the loop over the rows does not run at all if the bound cannot be
    // read.
    LONG lRowsUpper = -1;
    EXPECT_EQ(SafeArrayGetUBound(psaRows, 1, &lRowsUpper), S_OK);
    EXPECT_EQ(lRowsUpper, 2);
    VARIANT* rgvarRows = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psaRows, reinterpret_cast<void**>(&rgvarRows)), S_OK);
    for (LONG i = 0; i <= lRowsUpper; i++) {
        VARIANT* pvarRow = &rgvarRows[i];
        ASSERT_EQ(V_VT(pvarRow), VT_ARRAY | VT_I4);
        SAFEARRAY* psaRow = V_ARRAY(pvarRow);
        EXPECT_NE(psaRow, rgpsaOriginalRows[i]) << "row " << i << " is the copy's own";
        LONG lLower = 0;
        LONG lUpper = 0;
        EXPECT_EQ(SafeArrayGetLBound(psaRow, 1, &lLower), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(psaRow, 1, &lUpper), S_OK);
        EXPECT_EQ(lLower, 1);
        // Row i starts at 1 and has i + 2 elements, so its upper bound is 1 + (i + 2) - 1 = i + 2.
        EXPECT_EQ(lUpper, i + 2);
        for (LONG j = lLower; j <= lUpper; j++) {
            LONG lValue = 0;
            EXPECT_EQ(SafeArrayGetElement(psaRow, &j, &lValue), S_OK);
            EXPECT_EQ(lValue, 10 * i + j) << "row " << i << ", element " << j;
        }
    }
    EXPECT_EQ(SafeArrayUnaccessData(psaRows), S_OK);

    // An element fetched from the copy is a copy again.
    LONG lIndex = 1;
    VARIANT varRow;
    VariantInit(&varRow);
    EXPECT_EQ(SafeArrayGetElement(psaRows, &lIndex, &varRow), S_OK);
    EXPECT_EQ(V_VT(&varRow), VT_ARRAY | VT_I4);
    EXPECT_NE(V_ARRAY(&varRow), V_ARRAY(&rgvarRows[1]));
    EXPECT_EQ(VariantClear(&varRow), S_OK);

    EXPECT_EQ(VariantClear(&varCopy), S_OK);
    EXPECT_EQ(Live(), before);
}

// ---------------------------------------------------------------------------
// Arguments passed by reference
// ---------------------------------------------------------------------------

// Reads a number however it is passed, as a method given VARIANTARGs does.
HRESULT GetLongArgument(const VARIANTARG* pvarArg, LONG* plValue) {
    VARIANT varValue;
    VariantInit(&varValue);
    HRESULT hr = VariantCopyInd(&varValue, pvarArg);
    if (FAILED(hr)) {
        return hr;
    }
    // No conversion is tried: a VT_I2 is refused just as a string is. The copy may own memory by
    // now, as it does for a string, so it is cleared before returning.
    if (V_VT(&varValue) != VT_I4) {
        VariantClear(&varValue);
        return DISP_E_TYPEMISMATCH;
    }
    *plValue = V_I4(&varValue);
    // A VT_I4 owns nothing, so the copy needs no clearing on this path.
    return S_OK;
}

// Replaces the caller's string through a VT_BYREF | VT_BSTR argument.
HRESULT SetStringArgument(VARIANTARG* pvarArg, const OLECHAR* pszValue) {
    // Both the exact type and the pointer are checked, because the next call writes through that
    // pointer.
    if (V_VT(pvarArg) != (VT_BYREF | VT_BSTR) || V_BSTRREF(pvarArg) == nullptr) {
        return DISP_E_TYPEMISMATCH;
    }
    // The call puts a new string in the caller's variable and frees the old one, so the number of
    // live strings stays the same. It reports success as a BOOL, which is turned into an HRESULT
    // here.
    return SysReAllocString(V_BSTRREF(pvarArg), pszValue) != FALSE ? S_OK : E_OUTOFMEMORY;
}

TEST(PortedCode, ReadsAndWritesArgumentsPassedByReference) {
    const auto before = Live();
    LONG lLocal = 1234;
    VARIANT varLong;
    VariantInit(&varLong);
    V_VT(&varLong) = VT_BYREF | VT_I4;
    // The variant holds the address of lLocal and not its value, so lLocal must outlive the uses
    // of varLong.
    V_I4REF(&varLong) = &lLocal;
    EXPECT_EQ(*V_I4REF(&varLong), 1234);
    *V_I4REF(&varLong) = 99;  // writes the caller's variable
    EXPECT_EQ(lLocal, 99);
    LONG lValue = 0;
    EXPECT_EQ(GetLongArgument(&varLong, &lValue), S_OK);
    EXPECT_EQ(lValue, 99);

    VARIANT varInner;
    VariantInit(&varInner);
    V_VT(&varInner) = VT_I4;
    V_I4(&varInner) = -7;
    VARIANT varOuter;
    VariantInit(&varOuter);
    V_VT(&varOuter) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&varOuter) = &varInner;
    EXPECT_EQ(GetLongArgument(&varOuter, &lValue), S_OK);
    EXPECT_EQ(lValue, -7);
    V_VARIANTREF(&varOuter) = &varLong;  // a variant that is itself a reference
    // Two references are followed here, from varOuter to varLong and from there to lLocal, which
    // holds 99 by now.
    EXPECT_EQ(GetLongArgument(&varOuter, &lValue), S_OK);
    EXPECT_EQ(lValue, 99);

    BSTR bstrLocal = SysAllocString(OLESTR("Toronto"));
    VARIANT varString;
    VariantInit(&varString);
    V_VT(&varString) = VT_BYREF | VT_BSTR;
    V_BSTRREF(&varString) = &bstrLocal;
    EXPECT_EQ(*V_BSTRREF(&varString), bstrLocal);
    lValue = 5;
    EXPECT_EQ(GetLongArgument(&varString, &lValue), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(lValue, 5);
    EXPECT_EQ(Live().strings, before.strings + 1) << "the mismatched copy was freed";
    EXPECT_EQ(SetStringArgument(&varString, OLESTR("Ottawa")), S_OK);
    EXPECT_EQ(TextOf(bstrLocal), u"Ottawa") << "the caller sees the new string";
    EXPECT_EQ(Live().strings, before.strings + 1);

    // A copy of what the reference reaches is the copy's own.
    VARIANT varCopy;
    VariantInit(&varCopy);
    EXPECT_EQ(VariantCopyInd(&varCopy, &varString), S_OK);
    EXPECT_EQ(V_VT(&varCopy), VT_BSTR);
    EXPECT_NE(V_BSTR(&varCopy), bstrLocal);
    EXPECT_EQ(TextOf(V_BSTR(&varCopy)), u"Ottawa");
    EXPECT_EQ(VariantClear(&varCopy), S_OK);

    // Clearing a reference frees nothing of the caller's.
    EXPECT_EQ(VariantClear(&varString), S_OK);
    EXPECT_EQ(V_VT(&varString), VT_EMPTY);
    EXPECT_EQ(TextOf(bstrLocal), u"Ottawa");
    EXPECT_EQ(Live().strings, before.strings + 1);

    // A VT_BYREF | VT_VARIANT argument dereferenced where it lies.
    VARIANT varName;
    VariantInit(&varName);
    V_VT(&varName) = VT_BSTR;
    // The variant takes over the string without a copy, so from here clearing varName is what
    // frees it, and bstrLocal must not be freed as well.
    V_BSTR(&varName) = bstrLocal;
    V_VARIANTREF(&varOuter) = &varName;
    EXPECT_EQ(V_VT(V_VARIANTREF(&varOuter)), VT_BSTR);
    // Source and destination are the same variant: the reference is replaced by a copy of what it
    // pointed to. varName keeps its own string, which is why two are live afterwards.
    EXPECT_EQ(VariantCopyInd(&varOuter, &varOuter), S_OK);
    EXPECT_EQ(V_VT(&varOuter), VT_BSTR);
    EXPECT_NE(V_BSTR(&varOuter), bstrLocal);
    EXPECT_EQ(TextOf(V_BSTR(&varOuter)), u"Ottawa");
    EXPECT_EQ(Live().strings, before.strings + 2);
    EXPECT_EQ(VariantClear(&varOuter), S_OK);
    EXPECT_EQ(VariantClear(&varName), S_OK);  // frees bstrLocal, which it held
    EXPECT_EQ(Live(), before);

    V_VT(&varLong) = VT_BYREF | VT_I4;
    V_I4REF(&varLong) = nullptr;
    lValue = 5;
    // A null reference is reported as an error and not followed, and the caller's value stays at
    // 5.
    EXPECT_EQ(GetLongArgument(&varLong, &lValue), E_INVALIDARG);
    EXPECT_EQ(lValue, 5);
}

// ---------------------------------------------------------------------------
// Locks
// ---------------------------------------------------------------------------

TEST(PortedCode, ALockKeepsAnArrayFromBeingDestroyedOrResized) {
    const auto before = Live();
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 4);
    ASSERT_NE(psa, nullptr);
    HRESULT hr = SafeArrayLock(psa);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(psa->cLocks, 1U);
    // The refusal must come before anything is freed, since the array is used again below.
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    SAFEARRAYBOUND sabNew = {8, 0};
    EXPECT_EQ(SafeArrayRedim(psa, &sabNew), DISP_E_ARRAYISLOCKED);
    // A refused resize must leave the old bound in the descriptor; a count of 8 over data for 4
    // elements would let indices run past the end.
    EXPECT_EQ(psa->rgsabound[0].cElements, 4U);
    EXPECT_EQ(Live().arrays, before.arrays + 1);

    // Still whole and usable while locked.
    LONG lIndex = 3;
    const LONG lStored = 77;
    // The lock protects the array's size and place, not its contents, so elements can still be
    // stored.
    EXPECT_EQ(SafeArrayPutElement(psa, &lIndex, &lStored), S_OK);
    EXPECT_EQ(static_cast<LONG*>(psa->pvData)[3], 77);

    EXPECT_EQ(SafeArrayUnlock(psa), S_OK);
    // An unlock without a matching lock is an error and leaves the count at 0, so a later lock
    // still counts from the right number.
    EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED) << "it was locked once";
    EXPECT_EQ(psa->cLocks, 0U);

    // Access to the data is a lock too.
    void* pvData = nullptr;
    // Calls to SafeArrayAccessData and SafeArrayUnaccessData must be paired as lock and unlock
    // are, or the array could not be destroyed at the end.
    EXPECT_EQ(SafeArrayAccessData(psa, &pvData), S_OK);
    EXPECT_EQ(pvData, psa->pvData);
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);

    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    EXPECT_EQ(Live(), before);
}

}  // namespace
