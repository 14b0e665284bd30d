#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures each documented combination of the build's options in a fresh
# build folder, checks what the configure says and whether the demonstration
# is part of the build, and builds the default target of those that no other
# leg of CI builds (docs/testing.md lists both).
#
#   tests/check_options.sh [WORK_FOLDER]
#
# WORK_FOLDER (default: a new temporary folder) receives one build folder and
# one log per combination. The last line counts the combinations.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if (($# > 0)); then
    mkdir -p "$1"
    work=$(cd "$1" && pwd)
else
    work=$(mktemp -d)
fi
jobs=$(nproc)

# name | built here | demonstration built | what the configure must say | arguments
# A combination whose targets another leg builds is configured only.
combinations=(
    "plain|no|yes||"
    "tests-without-demo|yes|no|The benchmarks are off|-DAUTOMATION_BUILD_TESTS=ON -DAUTOMATION_BUILD_DEMO=OFF -DAUTOMATION_BUILD_BENCHMARKS=ON -DAUTOMATION_MEMCHECK=ON"
    "fuzzers-without-demo|yes|no||-DCMAKE_CXX_COMPILER=clang++ -DAUTOMATION_BUILD_TESTS=OFF -DAUTOMATION_BUILD_FUZZERS=ON -DAUTOMATION_BUILD_DEMO=OFF"
    "old-demo-option-name|no|no|PROFILE_DEMO_BUILD_DEMO is renamed|-DAUTOMATION_BUILD_TESTS=OFF -DPROFILE_DEMO_BUILD_DEMO=OFF"
    "layer-alone|no|no||-DCMAKE_BUILD_TYPE=Release -DAUTOMATION_BUILD_TESTS=OFF -DAUTOMATION_BUILD_DEMO=OFF"
    "run-preset|yes|yes||--preset run"
    "bench-preset|yes|yes||--preset bench"
    "string-cache-off|yes|yes||-DAUTOMATION_BUILD_TESTS=OFF -DAUTOMATION_STRING_CACHE=OFF"
    "install-off-warnings-as-errors|yes|yes||-DAUTOMATION_BUILD_TESTS=OFF -DAUTOMATION_INSTALL=OFF -DAUTOMATION_WARNINGS_AS_ERRORS=ON"
)

# check NAME BUILT DEMO SAYS ARGUMENTS: fails, saying why, or prints nothing.
check() {
    local name=$1 built=$2 demo=$3 says=$4 arguments=$5
    local build=$work/$name log=$work/$name.log
    local -a args
    read -r -a args <<<"$arguments"
    if ! cmake --fresh -S "$repo" -B "$build" -G Ninja "${args[@]}" >"$log" 2>&1; then
        echo "the configure failed"
        return
    fi
    if [[ -n "$says" ]] && ! grep -q "$says" "$log"; then
        echo "the configure did not say: $says"
        return
    fi
    # The demonstration's folder is in the build exactly when it is built.
    if [[ -d "$build/app" && "$demo" == no ]]; then
        echo "the demonstration is built"
        return
    elif [[ ! -d "$build/app" && "$demo" == yes ]]; then
        echo "the demonstration is not built"
        return
    fi
    if [[ "$built" == yes ]] && ! cmake --build "$build" -j "$jobs" >>"$log" 2>&1; then
        echo "the build failed"
    fi
}

passed=0
failed=0
for combination in "${combinations[@]}"; do
    IFS='|' read -r name built demo says arguments <<<"$combination"
    echo "check_options: $name: ${arguments:-no option}$([[ "$built" == yes ]] && echo ", built")"
    fault=$(check "$name" "$built" "$demo" "$says" "$arguments")
    if [[ -z "$fault" ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "check_options: FAILED: $name: $fault (log: $work/$name.log)" >&2
        tail -n 30 "$work/$name.log" | sed 's/^/    /' >&2
    fi
done
echo "check_options: $passed passed, $failed failed"
((failed == 0))
