// SPDX-License-Identifier: MIT
// GetLastError and SetLastError: one error code per thread, set by the
// calls that report failure through it (the text conversions).
#include "automation/automation.h"

namespace {

thread_local DWORD t_dwLastError = ERROR_SUCCESS;

}  // namespace

DWORD GetLastError() noexcept { return t_dwLastError; }

void SetLastError(DWORD dwErrCode) noexcept { t_dwLastError = dwErrCode; }
