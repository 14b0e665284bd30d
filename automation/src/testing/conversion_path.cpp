// The instrumented build: the conversions use the fastest path unless a
// test has chosen another, so that every path can be run on one machine.
#include <atomic>

#include "automation/testing.h"
#include "conversion/utf_kernels.h"

namespace {

using automation::detail::ConversionKernels;

using automation::detail::g_chosenKernels;

// Converts by number alone, so both enums must give each path the same value.
automation::detail::ConversionPath DetailPath(automation::testing::ConversionPath path) noexcept {
    return static_cast<automation::detail::ConversionPath>(path);
}

}  // namespace

bool automation::testing::ConversionPathAvailable(ConversionPath path) noexcept {
    return automation::detail::KernelsFor(DetailPath(path)) != nullptr;
}

// An unavailable path returns false and leaves the earlier choice in force.
bool automation::testing::UseConversionPath(ConversionPath path) noexcept {
    const ConversionKernels* kernels = automation::detail::KernelsFor(DetailPath(path));
    if (kernels == nullptr) {
        return false;
    }
    g_chosenKernels.store(kernels, std::memory_order_relaxed);
    return true;
}

automation::testing::ConversionPath automation::testing::BestConversionPath() noexcept {
    return static_cast<ConversionPath>(automation::detail::BestConversionPath());
}

// Finds the path by comparing kernel pointers, since only the pointer is stored.
automation::testing::ConversionPath automation::testing::CurrentConversionPath() noexcept {
    const ConversionKernels* chosen = g_chosenKernels.load(std::memory_order_relaxed);
    for (const ConversionPath path :
         {ConversionPath::kPortable, ConversionPath::kSse2, ConversionPath::kAvx2, ConversionPath::kAvx512}) {
        // A null choice means that no test has chosen. Without the null check it would match the
        // first unavailable path, whose kernels are null too; with it, the loop matches nothing
        // and the best path is reported.
        if (chosen != nullptr && automation::detail::KernelsFor(DetailPath(path)) == chosen) {
            return path;
        }
    }
    return BestConversionPath();
}
