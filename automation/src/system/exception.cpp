// SPDX-License-Identifier: MIT
// _com_error's out-of-line parts. what() is its first virtual function not
// defined inline, so the class's virtual table and type information are
// emitted here, once, in the library, and every program that catches the
// exception sees one type.
#include "automation/status_error.h"

#include <cstdio>

_com_error::_com_error(HRESULT hr) noexcept : m_hr(hr) {
    std::snprintf(m_message.data(), m_message.size(), "Automation error 0x%08X", static_cast<unsigned>(hr));
}

const char* _com_error::what() const noexcept { return m_message.data(); }
