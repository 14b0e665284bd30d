// SPDX-License-Identifier: MIT
// Which path the conversions take: the fastest this processor has, until a
// program chooses another through the flat interface's conversion-path
// calls. The choice is one pointer to the path, read relaxed by every
// conversion: the paths are constants, so a conversion needs no ordering
// with the store that chose it, only a whole pointer, which an atomic one
// gives.
#include <atomic>

#include "automation/automation.h"
#include "text/conversion_path.h"

namespace automation::detail {
namespace {

// Null until the first conversion or the first choice.
std::atomic<const ConversionPath*> g_inUse{nullptr};

// The first conversion's: the best path, unless a choice came first.
// Cold and out of line: it runs once, and PathInUse is on every conversion.
[[gnu::cold, gnu::noinline]] const ConversionPath* StartOnBestPathSlowly() noexcept {
    const ConversionPath* best = PathFor(BestConversionPath());
    const ConversionPath* chosen = nullptr;
    return g_inUse.compare_exchange_strong(chosen, best, std::memory_order_relaxed) ? best : chosen;
}

}  // namespace

const ConversionPath& PathInUse() noexcept {
    const ConversionPath* inUse = g_inUse.load(std::memory_order_relaxed);
    return inUse != nullptr ? *inUse : *StartOnBestPathSlowly();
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
    return automation::detail::PathFor(path) != nullptr ? TRUE : FALSE;
}

HRESULT AutomationUseConversionPath(AUTOMATION_CONVERSION_PATH path) noexcept {
    if (!IsPath(path)) {
        return E_INVALIDARG;
    }
    const automation::detail::ConversionPath* chosen = automation::detail::PathFor(path);
    if (chosen == nullptr) {
        return E_NOTIMPL;
    }
    automation::detail::g_inUse.store(chosen, std::memory_order_relaxed);
    return S_OK;
}

AUTOMATION_CONVERSION_PATH AutomationConversionPath() noexcept {
    const automation::detail::ConversionPath* inUse = &automation::detail::PathInUse();
    for (const AUTOMATION_CONVERSION_PATH path : kEveryPath) {
        if (automation::detail::PathFor(path) == inUse) {
            return path;
        }
    }
    return AUTOMATION_CONVERSION_PORTABLE;  // not reached: the path in use is one of these
}

AUTOMATION_CONVERSION_PATH AutomationBestConversionPath() noexcept { return automation::detail::BestConversionPath(); }
