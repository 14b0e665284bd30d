// SPDX-License-Identifier: MIT
// MultiByteToWideChar and WideCharToMultiByte: each checks its arguments,
// converts on the path in use (driver.h) and turns the verdict into a
// count or the thread's last error. Nothing here allocates.

#include <climits>
#include <cstring>
#include <string>

#include "automation/automation.h"
#include "text/driver.h"

namespace {

int FailWith(DWORD dwError) noexcept {
    SetLastError(dwError);
    return 0;
}

bool IsAnsiCodePage(UINT codePage) noexcept { return codePage == CP_ACP || codePage == CP_UTF8; }

// What both directions check before touching the text: 0 when the call is
// well formed, else the error to report.
DWORD CheckConversionCall(UINT codePage, DWORD dwFlags, DWORD dwAllowedFlags, const void* pvInput, int cInput,
                          const void* pvOutput, int cOutput) noexcept {
    if (!IsAnsiCodePage(codePage)) {
        return ERROR_INVALID_PARAMETER;
    }
    if ((dwFlags & ~dwAllowedFlags) != 0) {
        return ERROR_INVALID_FLAGS;
    }
    if (pvInput == nullptr || cInput == 0 || cInput < -1 || cOutput < 0 || (pvOutput == nullptr && cOutput != 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}

// The engine validates and counts, and writes only a valid text whose
// whole result fits: a failed call leaves the output buffer as it was.
// cOutput is at most INT_MAX, so a result that fits is an int.
int Finish(automation::detail::Counted result, int cOutput) noexcept {
    if (result.verdict != automation::detail::Verdict::kDone) {
        return FailWith(ERROR_NO_UNICODE_TRANSLATION);
    }
    const std::size_t cNeeded = result.count;
    if (cNeeded > static_cast<std::size_t>(INT_MAX)) {
        return FailWith(ERROR_ARITHMETIC_OVERFLOW);
    }
    if (cOutput != 0 && cNeeded > static_cast<std::size_t>(cOutput)) {
        return FailWith(ERROR_INSUFFICIENT_BUFFER);
    }
    return static_cast<int>(cNeeded);
}

}  // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar) noexcept {
    const DWORD dwError = CheckConversionCall(CodePage, dwFlags, MB_ERR_INVALID_CHARS, lpMultiByteStr, cbMultiByte,
                                              lpWideCharStr, cchWideChar);
    if (dwError != ERROR_SUCCESS) {
        return FailWith(dwError);
    }
    const std::size_t cb = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<std::size_t>(cbMultiByte);
    return Finish(
        automation::detail::Utf8ToUtf16(lpMultiByteStr, cb, lpWideCharStr, static_cast<std::size_t>(cchWideChar)),
        cchWideChar);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR /*lpDefaultChar*/, LPBOOL lpUsedDefaultChar) noexcept {
    const DWORD dwError = CheckConversionCall(CodePage, dwFlags, WC_ERR_INVALID_CHARS, lpWideCharStr, cchWideChar,
                                              lpMultiByteStr, cbMultiByte);
    if (dwError != ERROR_SUCCESS) {
        return FailWith(dwError);
    }
    const std::size_t cch = cchWideChar == -1 ? std::char_traits<char16_t>::length(lpWideCharStr) + 1
                                              : static_cast<std::size_t>(cchWideChar);
    const int cbResult = Finish(
        automation::detail::Utf16ToUtf8(lpWideCharStr, cch, lpMultiByteStr, static_cast<std::size_t>(cbMultiByte)),
        cbMultiByte);
    if (cbResult != 0 && lpUsedDefaultChar != nullptr) {
        *lpUsedDefaultChar = 0;
    }
    return cbResult;
}
