// SPDX-License-Identifier: MIT
// The report against the same lines written by streams and write(2), side
// by side.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "automation/bstr_holder.h"
#include "report/array_report.h"

namespace {

// ---------------------------------------------------------------------------
// Report: PrintSafeArray on an N-row array, into /dev/null.
// ---------------------------------------------------------------------------
const std::array<std::array<const char*, 2>, 4> kProfile{{{"Name", "Ondra Pelkis"},
                                                          {"Age", "22"},
                                                          {"Profession", "Occupational Therapist"},
                                                          {"Hometown", "Toronto, Canada"}}};

SAFEARRAY* BuildRows(LONG cRows) {
    const SAFEARRAYBOUND rgsabound[2] = {{static_cast<ULONG>(cRows), 0}, {2, 0}};
    SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, 2, rgsabound);
    BstrHolder holder;
    VARIANT var;
    VariantInit(&var);
    var.vt = VT_BSTR;
    for (LONG r = 0; r < cRows; ++r) {
        for (LONG c = 0; c < 2; ++c) {
            holder = kProfile[static_cast<std::size_t>(r % 4)][static_cast<std::size_t>(c)];
            var.bstrVal = holder.GetBSTR();
            const LONG rgIndices[2] = {r, c};
            SafeArrayPutElement(psa, rgIndices, &var);
        }
    }
    return psa;
}

void BM_Report_Layer(benchmark::State& state) {
    const auto cRows = static_cast<LONG>(state.range(0));
    SAFEARRAY* psa = BuildRows(cRows);
    std::ofstream devNull("/dev/null");
    for (auto _ : state) {
        PrintSafeArray(psa, devNull);
    }
    SafeArrayDestroy(psa);
    state.SetItemsProcessed(state.iterations() * cRows);
}

// The report's lines for BuildRows(cRows), finished, without their line ends.
std::vector<std::string> FinishedLines(LONG cRows) {
    std::vector<std::string> lines{"SafeArray psa has 2 dimensions.",
                                   "Dimension 1 of SafeArray psa has " + std::to_string(cRows) + " elements.",
                                   "Dimension 2 of SafeArray psa has 2 elements."};
    for (LONG r = 0; r < cRows; ++r) {
        const auto& row = kProfile[static_cast<std::size_t>(r % 4)];
        lines.push_back(std::to_string(r) + ".) " + row[0] + ": " + row[1]);
    }
    return lines;
}

// The finished lines, only written and flushed through a stream.
void BM_Report_Baseline(benchmark::State& state) {
    const auto cRows = static_cast<LONG>(state.range(0));
    const std::vector<std::string> lines = FinishedLines(cRows);
    std::ofstream devNull("/dev/null");
    for (auto _ : state) {
        for (const std::string& line : lines) {
            devNull.write(line.data(), static_cast<std::streamsize>(line.size()));
            devNull.put('\n');
            devNull.flush();
        }
    }
    state.SetItemsProcessed(state.iterations() * cRows);
}

// The plain alternative: the same lines, formatted the ordinary way from
// narrow texts already at hand, each ended by std::endl.
void BM_Report_Iostream(benchmark::State& state) {
    const auto cRows = static_cast<LONG>(state.range(0));
    std::vector<std::array<std::string, 2>> rows;
    for (LONG r = 0; r < cRows; ++r) {
        const auto& row = kProfile[static_cast<std::size_t>(r % 4)];
        rows.push_back({row[0], row[1]});
    }
    std::ofstream devNull("/dev/null");
    for (auto _ : state) {
        devNull << "SafeArray psa has " << 2 << " dimensions." << std::endl;
        devNull << "Dimension " << 1 << " of SafeArray psa has " << cRows << " elements." << std::endl;
        devNull << "Dimension " << 2 << " of SafeArray psa has " << 2 << " elements." << std::endl;
        for (LONG r = 0; r < cRows; ++r) {
            const auto& row = rows[static_cast<std::size_t>(r)];
            devNull << r << ".) " << row[0] << ": " << row[1] << std::endl;
        }
    }
    state.SetItemsProcessed(state.iterations() * cRows);
}

// The floor of any report that flushes every line: the same bytes, each line
// with its line end, handed to the system with one write(2) apiece, with no
// stream, formatting or allocation on the way.
void BM_Report_WriteFloor(benchmark::State& state) {
    const auto cRows = static_cast<LONG>(state.range(0));
    std::vector<std::string> lines = FinishedLines(cRows);
    for (std::string& line : lines) {
        line += '\n';
    }
    const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    for (auto _ : state) {
        for (const std::string& line : lines) {
            benchmark::DoNotOptimize(write(fd, line.data(), line.size()));
        }
    }
    close(fd);
    state.SetItemsProcessed(state.iterations() * cRows);
}

BENCHMARK(BM_Report_Layer)->Arg(4)->Arg(1024)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Report_Iostream)->Arg(4)->Arg(1024)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Report_Baseline)->Arg(4)->Arg(1024)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Report_WriteFloor)->Arg(4)->Arg(1024)->Arg(65536)->Unit(benchmark::kMicrosecond);

}  // namespace
