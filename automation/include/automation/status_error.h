// SPDX-License-Identifier: MIT
/// @file
/// _com_error, the exception every C++ face of the layer raises for a failed
/// call: BstrHolder's conversions and the C++20 owners alike. C++17 or later.
#pragma once

#include <array>
#include <cstddef>
#include <exception>

#include "automation/automation.h"

/// A failed Automation operation, carrying its HRESULT. The message names the
/// status in hex, e.g. "Automation error 0x8007000E". Never allocates, so it
/// can be raised when memory has run out. Implemented in the layer, so that
/// its type information is one for every program and library that catches it.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the classic interface's name for it
class AUTOMATION_API _com_error : public std::exception {
public:
    /// The error of the failing status hr.
    explicit _com_error(HRESULT hr) noexcept;

    /// The failing status.
    HRESULT Error() const noexcept { return m_hr; }
    /// "Automation error 0x" and the status in hex.
    const char* what() const noexcept override;

private:
    static constexpr std::size_t message_size = 32;

    HRESULT m_hr;
    std::array<char, message_size> m_message{};
};
