// SPDX-License-Identifier: MIT
// Which paths this processor and this build have (PathFor), and the
// fastest of them (BestConversionPath).
#include "text/conversion_path.h"

#include <initializer_list>

namespace automation::detail {
namespace {

#ifdef AUTOMATION_X86_PATHS
// __builtin_cpu_supports asks CPUID and, for AVX and AVX-512, whether the
// system saves their registers: a processor (or an emulator such as
// valgrind) that hides a feature gets the next path down.
// (g++'s builtin gives an int, clang++'s a bool, hence the casts.)
bool HasAvx2() noexcept {
    return static_cast<bool>(__builtin_cpu_supports("avx2")) && static_cast<bool>(__builtin_cpu_supports("bmi2")) &&
           static_cast<bool>(__builtin_cpu_supports("popcnt"));
}

bool HasAvx512() noexcept {
    return HasAvx2() && static_cast<bool>(__builtin_cpu_supports("avx512f")) &&
           static_cast<bool>(__builtin_cpu_supports("avx512bw")) &&
           static_cast<bool>(__builtin_cpu_supports("avx512vl")) &&
           static_cast<bool>(__builtin_cpu_supports("avx512vbmi")) &&
           static_cast<bool>(__builtin_cpu_supports("avx512vbmi2"));
}
#endif

}  // namespace

const ConversionPath* PathFor(AUTOMATION_CONVERSION_PATH path) noexcept {
    switch (path) {
        case AUTOMATION_CONVERSION_PORTABLE:
            return &kPortablePath;
#ifdef AUTOMATION_X86_PATHS
        case AUTOMATION_CONVERSION_SSE2:
            return &kSse2Path;
        case AUTOMATION_CONVERSION_AVX2:
            return HasAvx2() ? &kAvx2Path : nullptr;
        case AUTOMATION_CONVERSION_AVX512:
            return HasAvx512() ? &kAvx512Path : nullptr;
#endif
        default:
            return nullptr;
    }
}

AUTOMATION_CONVERSION_PATH BestConversionPath() noexcept {
    for (const AUTOMATION_CONVERSION_PATH path :
         {AUTOMATION_CONVERSION_AVX512, AUTOMATION_CONVERSION_AVX2, AUTOMATION_CONVERSION_SSE2}) {
        if (PathFor(path) != nullptr) {
            return path;
        }
    }
    return AUTOMATION_CONVERSION_PORTABLE;
}

}  // namespace automation::detail
