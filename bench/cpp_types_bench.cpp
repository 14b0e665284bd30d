// SPDX-License-Identifier: MIT
// The C++ types against what they wrap, in the same process: a SafeArray
// of doubles filled and read through its locked view against a
// std::vector<double> doing the same, and a Variant made from an int and
// converted with to<double>() against the flat calls that do the same.
// Each side's result is made observable, so that neither loop is folded
// away; the counts are read at run time on both sides.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "automation/automation.h"
#include "automation/safe_array.hpp"
#include "automation/variant.hpp"

namespace {

constexpr std::int64_t kArrayElements = 1 << 20;
constexpr std::size_t kVariants = 1024;

// Fills every element from its index, then sums them.
template <typename Span>
double FillAndRead(Span elements) {
    const std::size_t count = elements.size();
    for (std::size_t i = 0; i < count; ++i) {
        elements[i] = static_cast<double>(i) * 0.5;
    }
    benchmark::ClobberMemory();
    double sum = 0;
    for (const double element : elements) {
        sum += element;
    }
    return sum;
}

void BM_CppArray_View(benchmark::State& state) {
    automation::SafeArray<double> array{{static_cast<ULONG>(state.range(0)), 0}};
    for (auto _ : state) {
        const auto view = array.lock();
        benchmark::DoNotOptimize(FillAndRead(view.span()));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CppArray_Vector(benchmark::State& state) {
    std::vector<double> vector(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(FillAndRead(std::span<double>(vector)));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

std::vector<LONG> Integers() {
    std::vector<LONG> values(kVariants);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<LONG>(i * 7919);
    }
    return values;
}

void BM_CppVariant_Class(benchmark::State& state) {
    const std::vector<LONG> values = Integers();
    for (auto _ : state) {
        for (const LONG value : values) {
            const automation::Variant var = value;
            benchmark::DoNotOptimize(var.to<double>());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

void BM_CppVariant_Flat(benchmark::State& state) {
    const std::vector<LONG> values = Integers();
    for (auto _ : state) {
        for (const LONG value : values) {
            VARIANT var;
            VariantInit(&var);
            var.vt = VT_I4;
            var.lVal = value;
            VARIANT result{};
            if (FAILED(VariantChangeType(&result, &var, 0, VT_R8))) {
                state.SkipWithError("VariantChangeType failed");
            }
            benchmark::DoNotOptimize(result.dblVal);
            VariantClear(&var);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

}  // namespace

BENCHMARK(BM_CppArray_View)->Arg(kArrayElements)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CppArray_Vector)->Arg(kArrayElements)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CppVariant_Class)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CppVariant_Flat)->Unit(benchmark::kMicrosecond);
