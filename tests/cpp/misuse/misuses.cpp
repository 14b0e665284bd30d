// SPDX-License-Identifier: MIT
// Misuses the C++ types refuse at compile time, one for each MISUSE_*
// macro (tests/cpp/misuse/CMakeLists.txt compiles this file once per
// case and greps the diagnostic for the reason); with none defined, the
// proper uses beside them, which must compile.
#include <optional>
#include <string_view>

#include "automation/safe_array.hpp"
#include "automation/string.hpp"
#include "automation/variant.hpp"

using automation::SafeArray;
using automation::String;
using automation::Variant;

int Uses() {
    SafeArray<double> array{{2, 0}};
    const SafeArray<double>& constant = array;
    auto view = array.lock();
    view[0] = 1.0;
    const auto readOnly = constant.lock();
    SafeArray<double> copy = array.copy();
    Variant value = 22;
    VARIANT raw{};
    value.attach(std::move(raw));
    String text(u"text");
    const bool fLess = text < String(u"a");
    const auto units = value.to<String>();
#if defined(MISUSE_LOCK_A_TEMPORARY)
    auto dangling = array.copy().lock();  // the copy ends, locked, at the end of the statement
#elif defined(MISUSE_COPY_A_VIEW)
    auto second = view;
#elif defined(MISUSE_COPY_AN_ARRAY)
    SafeArray<double> implicitCopy = array;
#elif defined(MISUSE_ARRAY_OF_CHAR)
    SafeArray<char> characters;
#elif defined(MISUSE_ARRAY_OF_BOOL)
    SafeArray<bool> flags;
#elif defined(MISUSE_VARIANT_OF_A_POINTER)
    int number = 0;
    Variant pointer(&number);  // would be a bool
#elif defined(MISUSE_GET_A_TYPE_NOT_HELD)
    (void)value.get<char>();
#elif defined(MISUSE_CONVERT_TO_A_VIEW)
    (void)value.to<std::u16string_view>();
#elif defined(MISUSE_ATTACH_AN_LVALUE)
    VARIANT borrowed{};
    value.attach(borrowed);  // both would own it
#elif defined(MISUSE_ORDER_STRING_BY_UNITS)
    (void)(text < std::u16string_view(u"a"));
#elif defined(MISUSE_WRITE_THROUGH_A_CONST_VIEW)
    readOnly[0] = 2.0;
#elif defined(MISUSE_STRING_OF_NULL)
    String none(nullptr);
#endif
    return static_cast<int>(view.size() + readOnly.size() + copy.size() + units.size()) + (fLess ? 1 : 0);
}
