// SPDX-License-Identifier: MIT
// PrintSafeArray on arrays of any shape the input describes: any bounds,
// cells of any type, empty, null and unconvertible strings, and allocation
// failures. It never crashes or leaks, and writes exactly the output its
// tests define, computed here from a model of the array.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "automation/automation.h"
#include "automation/bstr_holder.h"
#include "automation/testing.h"
#include "fuzz_input.h"
#include "report/array_report.h"

namespace {

using fuzzing::FuzzInput;
using fuzzing::Require;

// BuildArray allows up to four times this, 256 cells. Its counts of 0 to 5 in at most three
// dimensions give no more than 5 * 5 * 5 = 125.
constexpr std::size_t kMostCells = 64;

// The default is what an element nobody has stored to holds. VT_BSTR without a text stands for a
// null BSTR, which differs from a text of length zero, though the report prints both as nothing.
struct ModelCell {
    VARTYPE vt = VT_EMPTY;
    std::optional<std::u16string> text;
};

// Bounds are in the order SafeArrayCreate takes them, rows first. Cells are keyed by their real
// indices, lower bounds included, and are filled for two-dimensional arrays only.
struct Model {
    std::vector<SAFEARRAYBOUND> bounds;
    std::map<std::pair<LONG, LONG>, ModelCell> cells;
    std::optional<std::pair<LONG, LONG>> unfetchable;  // the cell an injected failure hit
};

// Worked out in 64 bits, as the sum can leave the range of LONG at both ends. An empty dimension
// gives lLbound - 1, so a loop from lLbound to Last runs no times.
std::int64_t Last(const SAFEARRAYBOUND& bound) { return std::int64_t{bound.lLbound} + bound.cElements - 1; }

// The narrow form of text up to its first NUL, or nothing if it cannot be converted.
std::optional<std::string> Narrow(const std::u16string& text) {
    const std::u16string upToNul = text.substr(0, text.find(u'\0'));
    // WideCharToMultiByte refuses a length of zero by returning 0, which would be taken below for
    // text that cannot be converted.
    if (upToNul.empty()) {
        return std::string();
    }
    const int cb =
        WideCharToMultiByte(CP_ACP, 0, upToNul.data(), static_cast<int>(upToNul.size()), nullptr, 0, nullptr, nullptr);
    if (cb == 0) {
        return std::nullopt;
    }
    std::string narrow(static_cast<std::size_t>(cb), '\0');
    WideCharToMultiByte(CP_ACP, 0, upToNul.data(), static_cast<int>(upToNul.size()), narrow.data(), cb, nullptr,
                        nullptr);
    return narrow;
}

// A row's line about one of its cells: "<row>.) cell [<row>, <column>] <note>".
std::string CellLine(const std::string& row, LONG column, std::string_view note) {
    // CellLine("3", 1, "holds no string") gives "3.) cell [3, 1] holds no string".
    // CheckAgainstInjectedFailure parses this shape with sscanf, so the two must change together.
    std::string line = row;
    line += ".) cell [";
    line += row;
    line += ", ";
    line += std::to_string(column);
    line += "] ";
    line += note;
    return line;
}

// When fRaises is set, the lines are those written before the conversion error ends the report;
// they must still appear in the output.
struct Expected {
    std::vector<std::string> lines;
    bool fRaises = false;
};

// Follows the report's decisions in their order: the dimension lines come first for any array,
// then either one reason for listing no rows or one line for each row. A null model stands for a
// null array.
Expected ExpectedReport(const Model* pModel) {
    Expected expected;
    auto& lines = expected.lines;
    const std::size_t cDims = pModel == nullptr ? 0 : pModel->bounds.size();
    lines.push_back("SafeArray psa has " + std::to_string(cDims) + " dimensions.");
    for (std::size_t d = 0; d < cDims; ++d) {
        lines.push_back("Dimension " + std::to_string(d + 1) + " of SafeArray psa has " +
                        std::to_string(pModel->bounds[d].cElements) + " elements.");
    }
    // Tested before the dimension count, since a null array counts as 0 dimensions and would
    // otherwise get the wrong message.
    if (pModel == nullptr) {
        lines.emplace_back("SafeArray psa is null; no rows listed.");
        return expected;
    }
    if (cDims != 2) {
        lines.emplace_back("SafeArray psa is not two-dimensional; no rows listed.");
        return expected;
    }
    const SAFEARRAYBOUND& columns = pModel->bounds[1];
    // Both columns must exist: 3 elements from -1 cover -1 to 1 and pass, while 1 element from 0
    // ends at 0 and does not. An empty dimension fails too, its last index lying below its lower
    // bound.
    if (columns.lLbound > 0 || Last(columns) < 1) {
        lines.emplace_back("Dimension 2 of SafeArray psa does not cover indices 0 and 1; no rows listed.");
        return expected;
    }
    // The counter is 64 bits wide because the rows may end at INT_MAX, where a LONG would overflow
    // on the last increment.
    for (std::int64_t j = pModel->bounds[0].lLbound; j <= Last(pModel->bounds[0]); ++j) {
        const std::string row = std::to_string(j);
        std::optional<std::u16string> texts[2];
        bool fNoted = false;
        // Stops at the first cell with a note, so a row gets one line at most and column 1 goes
        // unmentioned when column 0 already failed.
        for (LONG c = 0; c < 2 && !fNoted; ++c) {
            const auto it = pModel->cells.find({static_cast<LONG>(j), c});
            const ModelCell cell = it == pModel->cells.end() ? ModelCell{} : it->second;
            // Comes before the type test, because a cell whose fetch failed has no type to report.
            if (pModel->unfetchable == std::make_pair(static_cast<LONG>(j), c)) {
                lines.push_back(CellLine(row, c, "cannot be fetched: Automation error 0x8007000E"));
                fNoted = true;
            } else if (cell.vt != VT_BSTR) {
                lines.push_back(CellLine(row, c, "holds no string"));
                fNoted = true;
            } else {
                texts[c] = cell.text ? *cell.text : std::u16string();
            }
        }
        if (fNoted) {
            continue;
        }
        // Both texts are converted before the row's line is added, so a row with one bad text adds
        // nothing and the report ends there, without the rows after it.
        const std::optional<std::string> key = Narrow(*texts[0]);
        const std::optional<std::string> value = Narrow(*texts[1]);
        if (!key || !value) {
            expected.fRaises = true;
            return expected;
        }
        lines.push_back(row + ".) " + *key + ": " + *value);
    }
    return expected;
}

// The report's text: each line with its "\n". A line's texts may hold
// newlines of their own, so reports are compared as text, not line by line.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// A cell's text with a newline in it is split here as well, which is harmless for the one use:
// finding the line about a failed fetch.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream is(text);
    for (std::string line; std::getline(is, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Under an injected failure the report differs from the model in one way
// only: a row's line names the cell that could not be fetched, or the
// report stops where a conversion ran out of memory.
void CheckAgainstInjectedFailure(Model& model, const std::string& actual, HRESULT hr) {
    // Where the call ended for want of memory cannot be predicted, so whatever was written need
    // only be the beginning of the full report.
    if (hr == E_OUTOFMEMORY) {
        const Expected expected = ExpectedReport(&model);
        Require(Joined(expected.lines).starts_with(actual));
        return;
    }
    // Learns from the report itself which cell was hit, then computes the model again with that
    // cell marked. "5.) cell [5, 1] cannot be fetched: ..." yields row 5 and column 1; the
    // repeated row is skipped by %*d and not counted in the 2. If no such line is found, the
    // unchanged model must match.
    for (const std::string& line : Lines(actual)) {
        long long j = 0;
        long long c = 0;
        if (line.find("] cannot be fetched: ") != std::string::npos &&
            std::sscanf(line.c_str(), "%lld.) cell [%*d, %lld]", &j, &c) == 2) {
            model.unfetchable = std::make_pair(static_cast<LONG>(j), static_cast<LONG>(c));
            break;
        }
    }
    const Expected expected = ExpectedReport(&model);
    Require(actual == Joined(expected.lines));
    Require(expected.fRaises == (hr == HRESULT_NO_UNICODE_TRANSLATION));
}

// Only two-dimensional arrays get cells, as the report lists no rows for the others.
SAFEARRAY* BuildArray(FuzzInput& in, Model& model) {
    model.bounds.resize(1 + in.Byte() % 3);
    std::size_t cCells = 1;
    for (SAFEARRAYBOUND& bound : model.bounds) {
        bound.cElements = in.Byte() % 6;
        bound.lLbound = in.LowerBound();
        // Moves the dimension down until it ends at INT_MAX: 5 elements get the lower bound
        // 2147483643 and the last index 2147483647.
        if (Last(bound) > INT_MAX) {
            bound.lLbound = static_cast<LONG>(INT_MAX - bound.cElements + 1);
        }
        // Only an empty dimension at INT_MIN gets here, its last index being one below the
        // smallest LONG.
        if (Last(bound) < INT_MIN) {
            bound.lLbound = 0;
        }
        cCells *= bound.cElements;
    }
    SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, static_cast<UINT>(model.bounds.size()), model.bounds.data());
    Require(psa != nullptr && cCells <= kMostCells * 4);
    if (model.bounds.size() != 2) {
        return psa;
    }
    for (std::int64_t j = model.bounds[0].lLbound; j <= Last(model.bounds[0]); ++j) {
        for (std::int64_t c = model.bounds[1].lLbound; c <= Last(model.bounds[1]); ++c) {
            ModelCell cell;
            VARIANT var;
            VariantInit(&var);
            // 0 leaves the cell VT_EMPTY, 1 makes a number, 2 a null string, and 3 to 7 a string
            // of up to 7 units.
            const std::uint8_t kind = in.Byte() % 8;
            std::u16string text;
            if (kind == 1) {
                var.vt = VT_I4;
                var.lVal = 7;
            } else if (kind == 2) {
                var.vt = VT_BSTR;
                var.bstrVal = nullptr;
            } else if (kind >= 3) {
                text = in.Units();
                var.vt = VT_BSTR;
                var.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
                cell.text = text;
            }
            cell.vt = var.vt;
            const LONG rgIndices[2] = {static_cast<LONG>(j), static_cast<LONG>(c)};
            // The array stores its own copy of the variant, so the local one is cleared right
            // after.
            Require(SafeArrayPutElement(psa, rgIndices, &var) == S_OK);
            VariantClear(&var);
            model.cells[{rgIndices[0], rgIndices[1]}] = cell;
        }
    }
    return psa;
}

}  // namespace

// The failure is armed only around PrintSafeArray, so building the array and computing the
// expected report cannot use it up.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const automation::testing::LiveCounts before = automation::testing::Live();
    FuzzInput in(data, size);
    Model model;
    const bool fNull = in.Byte() % 16 == 0;
    SAFEARRAY* psa = fNull ? nullptr : BuildArray(in, model);
    // 0 arms nothing; 1 to 47 pick the allocation that fails, which may lie beyond the last one
    // the report makes.
    const std::uint8_t failAt = fNull ? 0 : in.Byte() % 48;
    const Expected expected = ExpectedReport(fNull ? nullptr : &model);
    std::ostringstream os;
    HRESULT hr = S_OK;
    automation::testing::FailAllocation(failAt);
    try {
        PrintSafeArray(psa, os);
    } catch (const _com_error& e) {
        hr = e.Error();
    }
    automation::testing::FailAllocation(0);
    const std::string actual = os.str();
    // Even a report cut short by an error must end with a whole line.
    Require(actual.empty() || actual.back() == '\n');
    if (failAt == 0) {
        Require(actual == Joined(expected.lines));
        Require(expected.fRaises == (hr == HRESULT_NO_UNICODE_TRANSLATION));
        Require(expected.fRaises || hr == S_OK);
    } else {
        Require(!fNull);
        CheckAgainstInjectedFailure(model, actual, hr);
    }
    // Destroying a null array must succeed too.
    Require(SafeArrayDestroy(psa) == S_OK);
    Require(automation::testing::Live() == before);
    return 0;
}
