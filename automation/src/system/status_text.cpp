// SPDX-License-Identifier: MIT
// The text of each status the layer's header names, for messages and logs.
#include <algorithm>
#include <iterator>

#include "automation/automation.h"

namespace {

// One row of the lookup table below, keyed by hr; pszText points at a string literal, so rows own
// nothing.
struct StatusText {
    HRESULT hr;
    const char* pszText;
};

// In the order of their values (as unsigned), for a binary search.
constexpr StatusText kTexts[] = {
    {S_OK, "S_OK: success"},
    {S_FALSE, "S_FALSE: success, with nothing done"},
    {E_ILLEGAL_METHOD_CALL, "E_ILLEGAL_METHOD_CALL: a call made at a time it is not allowed"},
    {E_NOTIMPL, "E_NOTIMPL: not implemented"},
    {E_NOINTERFACE, "E_NOINTERFACE: no such interface"},
    {E_POINTER, "E_POINTER: an invalid pointer"},
    {E_ABORT, "E_ABORT: the operation was aborted"},
    {E_FAIL, "E_FAIL: an unspecified failure"},
    {E_UNEXPECTED, "E_UNEXPECTED: an unexpected failure"},
    {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE: unknown interface"},
    {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND: member not found"},
    {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND: parameter not found"},
    {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH: type mismatch"},
    {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME: unknown name"},
    {DISP_E_NONAMEDARGS, "DISP_E_NONAMEDARGS: no named arguments"},
    {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE: bad variable type"},
    {DISP_E_EXCEPTION, "DISP_E_EXCEPTION: an exception occurred"},
    {DISP_E_OVERFLOW, "DISP_E_OVERFLOW: out of present range"},
    {DISP_E_BADINDEX, "DISP_E_BADINDEX: invalid index"},
    {DISP_E_UNKNOWNLCID, "DISP_E_UNKNOWNLCID: unknown locale"},
    {DISP_E_ARRAYISLOCKED, "DISP_E_ARRAYISLOCKED: the array is locked"},
    {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT: invalid number of parameters"},
    {DISP_E_PARAMNOTOPTIONAL, "DISP_E_PARAMNOTOPTIONAL: parameter not optional"},
    {DISP_E_BADCALLEE, "DISP_E_BADCALLEE: invalid callee"},
    {DISP_E_NOTACOLLECTION, "DISP_E_NOTACOLLECTION: not a collection"},
    {DISP_E_DIVBYZERO, "DISP_E_DIVBYZERO: division by zero"},
    {E_ACCESSDENIED, "E_ACCESSDENIED: access denied"},
    {E_HANDLE, "E_HANDLE: an invalid handle"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY: out of memory"},
    {E_INVALIDARG, "E_INVALIDARG: an invalid argument"},
    {HRESULT_NO_UNICODE_TRANSLATION, "HRESULT_NO_UNICODE_TRANSLATION: text not valid in its encoding"},
};

// Compares as unsigned because failure codes have the top bit set: as signed HRESULTs they are
// negative and would sort before S_OK, while the table lists them after S_FALSE.
constexpr bool ByValue(const StatusText& a, const StatusText& b) {
    return static_cast<DWORD>(a.hr) < static_cast<DWORD>(b.hr);
}

// A row added out of order stops the build here instead of making some lookups miss. Equal
// neighbours still pass, and the search would then find the first of them.
static_assert(std::is_sorted(std::begin(kTexts), std::end(kTexts), ByValue), "the search needs them in order");

}  // namespace

// Returns null for a status that has no row, so callers need a fallback; otherwise the text has
// static lifetime and must not be freed.
const char* AutomationStatusText(HRESULT hr) noexcept {
    const StatusText key{hr, nullptr};
    const auto* found = std::lower_bound(std::begin(kTexts), std::end(kTexts), key, ByValue);
    // lower_bound gives the first row not below hr, which for an unlisted status is the next
    // higher row or the end. For hr 2 it stops at the row after S_FALSE, whose hr differs, so the
    // result is null. The end test comes first because the end must not be read.
    return found != std::end(kTexts) && found->hr == hr ? found->pszText : nullptr;
}
