/*
 * Both conversions ask for the path in use on every call, so a newly chosen path takes effect from
 * the next conversion.
 */
#include "conversion/driver.h"

namespace automation::detail {

Counted Utf8ToUtf16(const char* pch, std::size_t cb, char16_t* pwchOut, std::size_t cchOut) noexcept {
    return Drive(Kernels().toUtf16, pch, cb, pwchOut, cchOut);
}

Counted Utf16ToUtf8(const char16_t* pwch, std::size_t cch, char* pchOut, std::size_t cbOut) noexcept {
    return Drive(Kernels().toUtf8, pwch, cch, pchOut, cbOut);
}

}  // namespace automation::detail
