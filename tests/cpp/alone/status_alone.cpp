// SPDX-License-Identifier: MIT
// status.hpp compiles alone, first in its translation unit, and brings the
// exception without the string holder: the C++20 owners need nothing of
// BstrHolder, and a header below them must not include one above.
#include "automation/status.hpp"

#include <type_traits>

class BstrHolder;

namespace alone {

template <class T, class = void>
struct IsComplete : std::false_type {};
template <class T>
struct IsComplete<T, std::void_t<decltype(sizeof(T))>> : std::true_type {};

static_assert(!IsComplete<BstrHolder>::value, "status.hpp includes bstr_holder.h");
static_assert(std::is_base_of_v<std::exception, _com_error>, "status.hpp declares the exception it raises");

void RaiseOnFailure(HRESULT hr) { automation::throw_if_failed(hr); }

}  // namespace alone
