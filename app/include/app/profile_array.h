// SPDX-License-Identifier: MIT
// The profile array: one person's profile as a 4 x 2 safe array of variants,
// a key in column 0 and its value in column 1 of each row.
#pragma once

#include "automation/automation.h"

// A new profile array, owned by the caller, who releases it with
// SafeArrayDestroy. Null when the array cannot be created. A store or text
// conversion that fails destroys the partial array and raises _com_error
// with the failing status.
SAFEARRAY* BuildProfileArray();
