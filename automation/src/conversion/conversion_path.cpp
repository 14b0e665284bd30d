// The shipped build: the conversions use the fastest path, chosen once.
#include "conversion/utf_kernels.h"

namespace automation::detail {

const ConversionKernels& Kernels() noexcept {
    static const ConversionKernels& s_kernels = *KernelsFor(BestConversionPath());
    return s_kernels;
}

}  // namespace automation::detail
