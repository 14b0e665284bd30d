// SPDX-License-Identifier: MIT
// Making, copying and freeing Automation strings in their memory form
// (bstr_layout.h): the core of the string calls, for the rooms above that
// copy and free the strings they hold.
#pragma once

#include "automation/automation.h"

namespace automation::detail {

// A string of cch units whose contents the caller fills in; its NUL is set.
// Null when memory runs out or cch exceeds kMaxBstrLength.
BSTR AllocateBstr(UINT cch) noexcept;

// A string of cb bytes whose contents the caller fills in; every byte after
// them is zero, so a NUL byte and a NUL unit follow them. Null when memory
// runs out or cb exceeds kMaxBstrBytes.
BSTR AllocateBstrBytes(UINT cb) noexcept;

// A copy of bstr with the same byte length; null for null. Null also when
// memory runs out: tell the two apart by the argument.
BSTR DuplicateBstr(BSTR bstr) noexcept;

// Frees a string that is not null.
void FreeBstr(BSTR bstr) noexcept;

}  // namespace automation::detail
