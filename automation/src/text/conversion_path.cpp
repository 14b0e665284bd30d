// SPDX-License-Identifier: MIT
// Which path the conversions take: the fastest this processor has, until a
// program chooses another through the flat interface's conversion-path
// calls. The choice is one pointer to the path's table, which every
// conversion reads with one relaxed load: the tables are constants, so a
// conversion needs no ordering with the store that chose it, only a whole
// pointer, which an atomic one gives.
#include <atomic>

#include "automation/automation.h"
#include "text/utf_kernels.h"

namespace automation::detail {
namespace {

// Null until the first conversion or the first choice.
std::atomic<const ConversionKernels*> g_inUse{nullptr};

// The first conversion's: the best path, unless a choice came first.
[[gnu::cold, gnu::noinline]] const ConversionKernels* StartOnBestPath() noexcept {
    const ConversionKernels* best = KernelsFor(BestConversionPath());
    const ConversionKernels* chosen = nullptr;
    return g_inUse.compare_exchange_strong(chosen, best, std::memory_order_relaxed) ? best : chosen;
}

}  // namespace

const ConversionKernels& Kernels() noexcept {
    const ConversionKernels* kernels = g_inUse.load(std::memory_order_relaxed);
    return kernels != nullptr ? *kernels : *StartOnBestPath();
}

}  // namespace automation::detail

namespace {

constexpr AUTOMATION_CONVERSION_PATH kEveryPath[] = {AUTOMATION_CONVERSION_PORTABLE, AUTOMATION_CONVERSION_SSE2,
                                                     AUTOMATION_CONVERSION_AVX2, AUTOMATION_CONVERSION_AVX512};

bool IsPath(AUTOMATION_CONVERSION_PATH path) noexcept {
    return path >= AUTOMATION_CONVERSION_PORTABLE && path <= AUTOMATION_CONVERSION_AVX512;
}

}  // namespace

BOOL AutomationHasConversionPath(AUTOMATION_CONVERSION_PATH path) noexcept {
    return automation::detail::KernelsFor(path) != nullptr ? TRUE : FALSE;
}

HRESULT AutomationUseConversionPath(AUTOMATION_CONVERSION_PATH path) noexcept {
    if (!IsPath(path)) {
        return E_INVALIDARG;
    }
    const automation::detail::ConversionKernels* kernels = automation::detail::KernelsFor(path);
    if (kernels == nullptr) {
        return E_NOTIMPL;
    }
    automation::detail::g_inUse.store(kernels, std::memory_order_relaxed);
    return S_OK;
}

AUTOMATION_CONVERSION_PATH AutomationConversionPath() noexcept {
    const automation::detail::ConversionKernels* inUse = &automation::detail::Kernels();
    for (const AUTOMATION_CONVERSION_PATH path : kEveryPath) {
        if (automation::detail::KernelsFor(path) == inUse) {
            return path;
        }
    }
    return AUTOMATION_CONVERSION_PORTABLE;  // not reached: every table in use is a path's
}

AUTOMATION_CONVERSION_PATH AutomationBestConversionPath() noexcept { return automation::detail::BestConversionPath(); }
