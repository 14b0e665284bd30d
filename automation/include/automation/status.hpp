// SPDX-License-Identifier: MIT
/// The one way the C++ types over the layer report a failed flat call: a
/// _com_error (automation/status_error.h) carrying its HRESULT. C++20.
#pragma once

#include "automation/automation.h"
#include "automation/status_error.h"

namespace automation {

/// Raises _com_error(hr) for a failure; a success (S_OK, S_FALSE) returns.
inline void throw_if_failed(HRESULT hr) {
    if (FAILED(hr)) {
        throw _com_error(hr);
    }
}

}  // namespace automation
