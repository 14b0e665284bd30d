// The conversions use the fastest path, chosen once, unless a test chose another.
#include "conversion/utf_kernels.h"

namespace automation::detail {

std::atomic<const ConversionKernels*> g_chosenKernels{nullptr};

const ConversionKernels& Kernels() noexcept {
    static const ConversionKernels& s_best = *KernelsFor(BestConversionPath());
    const ConversionKernels* chosen = g_chosenKernels.load(std::memory_order_relaxed);
    return chosen != nullptr ? *chosen : s_best;
}

}  // namespace automation::detail
