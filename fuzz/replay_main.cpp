// SPDX-License-Identifier: MIT
// A main for the fuzz targets without libFuzzer: runs the target once on
// every file named on the command line or found below a named folder, as
// libFuzzer does when given files. A finding aborts, exactly as it would
// under libFuzzer, so a test that replays a corpus fails on any mismatch.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* pArgc, char*** pArgv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The regular files at or below the path, or nothing if it cannot be read.
std::optional<std::vector<fs::path>> FilesAt(const fs::path& path) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        return std::vector<fs::path>{path};
    }
    if (!fs::is_directory(path, ec)) {
        std::fprintf(stderr, "replay: %s: not a readable file or folder\n", path.c_str());
        return std::nullopt;
    }
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) {
            files.push_back(it->path());
        }
    }
    if (ec) {
        std::fprintf(stderr, "replay: %s: %s\n", path.c_str(), ec.message().c_str());
        return std::nullopt;
    }
    // Directory order is the file system's; sorted, every run replays alike.
    std::sort(files.begin(), files.end());
    return files;
}

// The file's bytes in a block of exactly their size, so that the sanitizers
// see a read past the end as they would in libFuzzer's runs.
std::optional<std::vector<std::uint8_t>> Contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

bool Replay(const fs::path& path) {
    const std::optional<std::vector<std::uint8_t>> bytes = Contents(path);
    if (!bytes) {
        std::fprintf(stderr, "replay: %s: cannot be read\n", path.c_str());
        return false;
    }
    std::fprintf(stderr, "Running: %s\n", path.c_str());
    LLVMFuzzerTestOneInput(bytes->data(), bytes->size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    const std::span<char*> args(argv, static_cast<std::size_t>(argc));
    std::vector<fs::path> files;
    for (const char* arg : args.subspan(1)) {
        std::optional<std::vector<fs::path>> found = FilesAt(arg);
        if (!found) {
            return 2;
        }
        files.insert(files.end(), found->begin(), found->end());
    }
    if (files.empty()) {
        std::fprintf(stderr, "replay: no inputs found; usage: %s FILE_OR_FOLDER...\n", args[0]);
        return 1;
    }
    for (const fs::path& file : files) {
        if (!Replay(file)) {
            return 2;
        }
    }
    std::fprintf(stderr, "replay: ran %zu inputs\n", files.size());
    return 0;
}
