// SPDX-License-Identifier: MIT
// The element calls against the same loops over a std::vector, side by side.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "automation/automation.h"

// ---------------------------------------------------------------------------
// Element calls: SafeArrayGetElement, SafeArrayPutElement and
// SafeArrayPtrOfIndex over every element of a vector of doubles, against
// the same loop over a std::vector<double> by at(), which checks each
// index as the calls do; each element read or written is made observable,
// so that neither loop is folded or vectorised away. The count is read at
// run time on both sides.
// ---------------------------------------------------------------------------
namespace {

struct LayerVector {
    // The array's zeros come from fresh pages the system has not mapped
    // yet, where the vector's constructor writes its own: written here, so
    // that neither loop takes page faults while it is timed.
    explicit LayerVector(LONG count) : psa(SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(count))) {
        void* pvData = nullptr;
        SafeArrayAccessData(psa, &pvData);
        std::memset(pvData, 0, static_cast<std::size_t>(count) * sizeof(DOUBLE));
        SafeArrayUnaccessData(psa);
    }
    ~LayerVector() { SafeArrayDestroy(psa); }
    LayerVector(const LayerVector&) = delete;
    LayerVector& operator=(const LayerVector&) = delete;
    LayerVector(LayerVector&&) = delete;
    LayerVector& operator=(LayerVector&&) = delete;
    SAFEARRAY* psa;
};

// Passes a double through an empty asm that may read and change it in a
// register, behind DoNotOptimize's memory barrier: a value fetched is
// observed, a value to store is unknown to the compiler. DoNotOptimize
// itself is not used for these: its first choice under g++ is a memory
// operand, for which g++ may name other memory than the variable's own
// (the element's, so that the vector's Get loop read no element; a slot of
// its own, so that the layer's Put stored a double never written). Passed
// as its bits, so that either side may hold it in an integer register.
[[gnu::always_inline]] inline double ThroughRegister(double d) {
    auto bits = std::bit_cast<std::uint64_t>(d);
    asm volatile("" : "+r"(bits) : : "memory");
    return std::bit_cast<double>(bits);
}

// Whether every element holds its own index, as both Put loops store.
bool HoldsItsIndices(std::span<const double> elements) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (elements[i] != static_cast<double>(i)) {
            return false;
        }
    }
    return true;
}

void SetElementCount(benchmark::State& state, std::int64_t count) {
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_ElementGet_Layer(benchmark::State& state) {
    const auto count = static_cast<LONG>(state.range(0));
    const LayerVector array(count);
    for (auto _ : state) {
        for (LONG i = 0; i < count; ++i) {
            DOUBLE d = 0;
            const LONG index = i;  // the loop's count stays in a register
            SafeArrayGetElement(array.psa, &index, &d);
            ThroughRegister(d);
        }
    }
    SetElementCount(state, count);
}

void BM_ElementGet_Vector(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<double> vector(count);
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i) {
            ThroughRegister(vector.at(i));
        }
    }
    SetElementCount(state, state.range(0));
}

void BM_ElementPut_Layer(benchmark::State& state) {
    const auto count = static_cast<LONG>(state.range(0));
    const LayerVector array(count);
    for (auto _ : state) {
        for (LONG i = 0; i < count; ++i) {
            const DOUBLE d = ThroughRegister(i);
            const LONG index = i;  // the loop's count stays in a register
            SafeArrayPutElement(array.psa, &index, &d);
        }
        benchmark::ClobberMemory();
    }
    void* pvData = nullptr;
    SafeArrayAccessData(array.psa, &pvData);
    if (!HoldsItsIndices({static_cast<const double*>(pvData), static_cast<std::size_t>(count)})) {
        state.SkipWithError("the array should hold the indices stored");
    }
    SafeArrayUnaccessData(array.psa);
    SetElementCount(state, count);
}

void BM_ElementPut_Vector(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<double> vector(count);
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i) {
            vector.at(i) = ThroughRegister(static_cast<double>(i));
        }
        benchmark::ClobberMemory();
    }
    if (!HoldsItsIndices(vector)) {
        state.SkipWithError("the vector should hold the indices stored");
    }
    SetElementCount(state, state.range(0));
}

void BM_ElementPtr_Layer(benchmark::State& state) {
    const auto count = static_cast<LONG>(state.range(0));
    const LayerVector array(count);
    for (auto _ : state) {
        for (LONG i = 0; i < count; ++i) {
            void* pv = nullptr;
            const LONG index = i;  // the loop's count stays in a register
            SafeArrayPtrOfIndex(array.psa, &index, &pv);
            benchmark::DoNotOptimize(pv);
        }
    }
    SetElementCount(state, count);
}

void BM_ElementPtr_Vector(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<double> vector(count);
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i) {
            double* pd = &vector.at(i);
            benchmark::DoNotOptimize(pd);
        }
    }
    SetElementCount(state, state.range(0));
}

void ElementCounts(benchmark::internal::Benchmark* bench) {
    bench->Arg(1024)->Arg(65536)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_ElementGet_Layer)->Apply(ElementCounts);
BENCHMARK(BM_ElementGet_Vector)->Apply(ElementCounts);
BENCHMARK(BM_ElementPut_Layer)->Apply(ElementCounts);
BENCHMARK(BM_ElementPut_Vector)->Apply(ElementCounts);
BENCHMARK(BM_ElementPtr_Layer)->Apply(ElementCounts);
BENCHMARK(BM_ElementPtr_Vector)->Apply(ElementCounts);
