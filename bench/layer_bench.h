// SPDX-License-Identifier: MIT
// What more than one of the layer's benchmark files uses.
#pragma once

#include <string>

namespace {

std::u16string Widen(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

}  // namespace
