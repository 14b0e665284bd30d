// SPDX-License-Identifier: MIT
// Side-by-side benchmarks: each of the layer's and the report's costs next
// to a plain alternative doing the same work in the same process.
//
// One file an area: layer_bench_cells.cpp, layer_bench_strings.cpp,
// layer_bench_conversions.cpp, layer_bench_report.cpp, layer_bench_numbers.cpp
// and layer_bench_elements.cpp; what they share is in layer_bench.h.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
