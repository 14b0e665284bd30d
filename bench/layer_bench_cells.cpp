// SPDX-License-Identifier: MIT
// Cells: an array of strings against a vector of u16string, side by side.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "automation/bstr_holder.h"
#include "layer_bench.h"

namespace {

// The number of distinct texts that both benchmarks cycle through, each side preparing them before
// its timed loop. Cell (r, c) takes text (2 * r + c) % 64, so both sides put the same texts in the
// same cells, and row 32 starts again at text 0.
constexpr std::size_t kPoolSize = 64;

// Texts of about 20 characters, distinct so that no copy can be shared.
std::vector<std::string> CellTexts() {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < kPoolSize; ++i) {
        // Counting from 100 keeps the number at three digits, 100 to 163, so each text is 21
        // characters long.
        texts.push_back("Occupational Ther " + std::to_string(100 + i));
    }
    return texts;
}

// ---------------------------------------------------------------------------
// Cells: an N x 2 array of strings, stored, fetched back and released.
// ---------------------------------------------------------------------------
void BM_Cells_Layer(benchmark::State& state) {
    const auto cRows = static_cast<LONG>(state.range(0));
    std::vector<BstrHolder> pool(kPoolSize);
    const std::vector<std::string> texts = CellTexts();
    for (std::size_t i = 0; i < kPoolSize; ++i) {
        pool[i] = texts[i].c_str();
    }
    for (auto _ : state) {
        const SAFEARRAYBOUND rgsabound[2] = {{static_cast<ULONG>(cRows), 0}, {2, 0}};
        SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, 2, rgsabound);
        VARIANT var;
        VariantInit(&var);
        // Set once, as the loops below change only bstrVal. The string stays the pool's:
        // SafeArrayPutElement stores a copy of it, so var is never cleared here.
        var.vt = VT_BSTR;
        for (LONG r = 0; r < cRows; ++r) {
            for (LONG c = 0; c < 2; ++c) {
                const LONG rgIndices[2] = {r, c};
                var.bstrVal = pool[static_cast<std::size_t>(2 * r + c) % kPoolSize].GetBSTR();
                SafeArrayPutElement(psa, rgIndices, &var);
            }
        }
        for (LONG r = 0; r < cRows; ++r) {
            for (LONG c = 0; c < 2; ++c) {
                const LONG rgIndices[2] = {r, c};
                VARIANT fetched;
                VariantInit(&fetched);
                SafeArrayGetElement(psa, rgIndices, &fetched);
                benchmark::DoNotOptimize(fetched.bstrVal);
                // Frees the copy that SafeArrayGetElement made; without this each fetch would leak
                // a string.
                VariantClear(&fetched);
            }
        }
        SafeArrayDestroy(psa);
    }
    state.SetItemsProcessed(state.iterations() * cRows * 2);
}

// Builds and destroys the cells inside the timed loop, since BM_Cells_Layer creates and destroys
// its array there too. The pool is widened beforehand, so no conversion is timed.
void BM_Cells_Vector(benchmark::State& state) {
    const auto cRows = static_cast<std::size_t>(state.range(0));
    std::vector<std::u16string> pool;
    for (const std::string& text : CellTexts()) {
        pool.push_back(Widen(text));
    }
    for (auto _ : state) {
        std::vector<std::array<std::u16string, 2>> cells(cRows);
        for (std::size_t r = 0; r < cRows; ++r) {
            for (std::size_t c = 0; c < 2; ++c) {
                cells[r][c] = pool[(2 * r + c) % kPoolSize];
            }
        }
        for (std::size_t r = 0; r < cRows; ++r) {
            for (std::size_t c = 0; c < 2; ++c) {
                // A copy rather than a reference, to match the string that SafeArrayGetElement
                // copies out and VariantClear frees.
                std::u16string fetched(cells[r][c]);
                benchmark::DoNotOptimize(fetched.data());
            }
        }
        benchmark::DoNotOptimize(cells.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cRows) * 2);
}

BENCHMARK(BM_Cells_Layer)->Arg(16)->Arg(1024)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cells_Vector)->Arg(16)->Arg(1024)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMicrosecond);

}  // namespace
