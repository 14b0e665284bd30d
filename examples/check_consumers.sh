#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Proves that the layer can be consumed the four ways a project would use it,
# from a C++ project and from one that compiles C alone:
# the installed CMake package (static and shared builds of the layer, g++ and
# clang), add_subdirectory of the source tree, and pkg-config. Then checks
# what the installed libraries export and that the headers compile alone in
# every language mode they promise.
#
#   examples/check_consumers.sh [WORK_FOLDER]
#
# WORK_FOLDER (default: a new temporary folder) receives the builds, the
# install prefixes and one log per step. Each step is announced on one line;
# a failing step prints the end of its log. The last line counts the steps.
set -euo pipefail
shopt -s inherit_errexit

examples_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$examples_dir")
if (($# > 0)); then
    mkdir -p "$1"
    work=$(cd "$1" && pwd)
else
    work=$(mktemp -d)
fi
jobs=$(nproc)
static_prefix=$work/prefix-static
shared_prefix=$work/prefix-shared
mkdir -p "$work/logs"

# What only the test instruments may contain.
instrument_pattern='automation::testing|FailAllocation|SetAllocationCeiling|AllocationsSoFar|g_failAt|g_live'

passed=0
failed=0

# run_step DESCRIPTION COMMAND...: runs the command in a subshell that stops
# at its first error, with its output in a log of its own.
run_step() {
    local description=$1
    shift
    local log
    log=$work/logs/$(printf '%02d' $((passed + failed + 1)))-$1.log
    echo "check_consumers: $description"
    local status=0
    # errexit is ignored inside a function called as a condition, so the
    # status is taken with errexit off around a subshell that has it on.
    set +e
    (
        set -e
        "$@"
    ) >"$log" 2>&1
    status=$?
    set -e
    if ((status == 0)); then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "check_consumers: FAILED: $description (log: $log)" >&2
        tail -n 40 "$log" | sed 's/^/    /' >&2
    fi
}

# fail LINE...: prints the lines and fails the step.
fail() {
    printf '%s\n' "$@" >&2
    return 1
}

require_tools() {
    local tool missing=()
    for tool in cmake ninja gcc g++ clang clang++ cc c++ pkg-config nm readelf c++filt ldd cpack dpkg-deb lintian; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    ((${#missing[@]} == 0)) ||
        fail "missing tools: ${missing[*]} (on Debian: apt-get install pkg-config lintian dpkg-dev)"
}

# ---------------------------------------------------------------------------
# Building and installing the layer
# ---------------------------------------------------------------------------

# install_layer BUILD PREFIX [CMAKE_ARGS...]: a g++ Release build of the layer
# alone (its Release archive holds LTO code beside machine code).
install_layer() {
    local build=$1 prefix=$2
    shift 2
    cmake --fresh -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ \
        -DAUTOMATION_BUILD_TESTS=OFF -DAUTOMATION_BUILD_DEMO=OFF "$@"
    cmake --build "$build" -j "$jobs"
    rm -rf "$prefix"
    cmake --install "$build" --prefix "$prefix"
}

install_static_layer() { install_layer "$work/layer-static" "$static_prefix" -DAUTOMATION_INSTALL_TESTING=ON; }
install_shared_layer() { install_layer "$work/layer-shared" "$shared_prefix" -DBUILD_SHARED_LIBS=ON; }

# ---------------------------------------------------------------------------
# The examples as a CMake project
# ---------------------------------------------------------------------------

# build_examples BUILD CC CXX [CMAKE_ARGS...]: configures, builds and runs the
# examples with warnings as errors. Nothing is on LD_LIBRARY_PATH: a shared
# layer is found through the run path CMake gives the programs it builds.
build_examples() {
    local build=$1 cc=$2 cxx=$3
    shift 3
    cmake --fresh -S "$examples_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_C_FLAGS=-Werror -DCMAKE_CXX_FLAGS=-Werror "$@"
    cmake --build "$build" -j "$jobs"
    env -u LD_LIBRARY_PATH ctest --test-dir "$build" --output-on-failure --no-tests=error
}

# The layer is inside the program, not a library it loads.
expect_linked_statically() {
    local program
    for program in "$@"; do
        if readelf -d "$program" | grep -q 'NEEDED.*libautomation'; then
            fail "$program loads the layer as a shared library"
        fi
    done
}

# The program loads libautomation.so.1, and finds it in PREFIX/lib.
expect_linked_shared() {
    local prefix=$1
    shift
    expect_linked_shared_from "$prefix/lib" "$@"
}

# The program loads libautomation.so.1, and finds it in LIBDIR.
expect_linked_shared_from() {
    local libdir=$1 program found
    shift
    for program in "$@"; do
        readelf -d "$program" | grep -q 'NEEDED.*\[libautomation\.so\.1\]' ||
            fail "$program does not load libautomation.so.1"
        found=$(env -u LD_LIBRARY_PATH ldd "$program" | awk '$1 == "libautomation.so.1" { print $3 }')
        [[ -n "$found" && "$found" -ef "$libdir/libautomation.so.1" ]] ||
            fail "$program finds libautomation.so.1 at '$found', not in $libdir"
    done
}

# package_consumer PREFIX NAME CC CXX: the examples against the layer
# installed in PREFIX, found with find_package.
package_consumer() {
    local prefix=$1 build
    build=$work/examples-$(basename "$prefix")-$2
    build_examples "$build" "$3" "$4" -DCMAKE_PREFIX_PATH="$prefix"
    local programs=("$build/string_table_c" "$build/string_table_cpp" "$build/profile_table_cpp20")
    if [[ "$prefix" == "$shared_prefix" ]]; then
        expect_linked_shared "$prefix" "${programs[@]}"
    else
        expect_linked_statically "${programs[@]}"
    fi
}

static_package_gcc() { package_consumer "$static_prefix" gcc gcc g++; }
static_package_clang() { package_consumer "$static_prefix" clang clang clang++; }
shared_package_gcc() { package_consumer "$shared_prefix" gcc gcc g++; }
shared_package_clang() { package_consumer "$shared_prefix" clang clang clang++; }

# subdirectory_consumer NAME CC CXX: the layer built from its source tree
# inside the examples' own build, by the examples' compilers.
subdirectory_consumer() {
    local build=$work/examples-subdirectory-$1
    build_examples "$build" "$2" "$3" -DAUTOMATION_SOURCE_DIR="$repo"
    expect_linked_statically "$build/string_table_c" "$build/string_table_cpp" "$build/profile_table_cpp20"
    expect_only_the_layer_embedded "$build"
}

# Embedded, the project brings the layer and nothing else: no tests in the
# parent's ctest, no demonstration, no instruments it did not ask
# for, and nothing in the parent's install.
expect_only_the_layer_embedded() {
    local build=$1
    local tests
    tests=$(ctest --test-dir "$build" -N | sed -n 's/^Total Tests: //p')
    [[ "$tests" == 3 ]] || fail "the parent's ctest lists $tests tests, not its own 3"
    local strays
    strays=$(find "$build" -name profile-demo -o -name '*_tests' -o -name 'libautomation_testing*' -o -name 'libgtest*')
    [[ -z "$strays" ]] || fail "built for the parent without being asked for:" "$strays"
    local installed
    rm -rf "$build/install-check"
    cmake --install "$build" --prefix "$build/install-check" >/dev/null
    installed=$(cd "$build/install-check" && find . -type f | sort | tr '\n' ' ')
    [[ "$installed" == "./bin/profile_table_cpp20 ./bin/string_table_c ./bin/string_table_cpp " ]] ||
        fail "the parent's install holds more than its own programs: $installed"
}

# A plain top-level configure where GoogleTest cannot be found still builds
# the program and the layer, and says why the tests are off.
without_googletest() {
    local build=$work/top-level-without-googletest
    cmake --fresh -S "$repo" -B "$build" -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$build.configure.log" 2>&1 ||
        fail "configure failed" "$(tail -n 20 "$build.configure.log")"
    grep -q "Tests are off: GoogleTest was not found" "$build.configure.log" || fail "no word that the tests are off"
    cmake --build "$build" -j "$jobs"
    [[ -x "$build/app/profile-demo" ]] || fail "profile-demo was not built"
    [[ -f "$build/automation/libautomation.a" ]] || fail "the layer was not built"
}

# The layer configured with its portable conversion path alone, as for a
# processor other than x86-64 (no x86 path compiled): it builds, warning
# free, and its conversion tests pass on the one path it has. An unoptimised
# build of the one suite that holds them, to keep the step short.
portable_conversion() {
    local build=$work/portable-conversion
    cmake --fresh -S "$repo" -B "$build" -G Ninja -DAUTOMATION_PORTABLE_CONVERSION=ON -DAUTOMATION_BUILD_TESTS=ON
    cmake --build "$build" -j "$jobs" --target automation_tests
    local paths
    paths=$(nm -C "$build/automation/libautomation.a" | grep -o 'k[A-Za-z0-9]*Path\b' | sort -u)
    grep -qx kPortablePath <<<"$paths" || fail "no path symbol found in libautomation.a: the search is broken"
    if grep -q 'kAvx2Path\|kSse2Path\|kAvx512Path' <<<"$paths"; then
        fail "the portable build compiled x86 paths"
    fi
    ctest --test-dir "$build" -R '^conversion_path\.portable$' --output-on-failure --no-tests=error
}

# c_only_consumer NAME CC [CMAKE_ARGS...]: the C example from a project that
# enables C alone (examples/c_only), with warnings as errors, run.
c_only_consumer() {
    local build=$work/examples-c-only-$1 cc=$2
    shift 2
    cmake --fresh -S "$examples_dir/c_only" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS=-Werror "$@"
    cmake --build "$build" -j "$jobs"
    env -u LD_LIBRARY_PATH ctest --test-dir "$build" --output-on-failure --no-tests=error
}

c_only_static_gcc() {
    c_only_consumer static-gcc gcc -DCMAKE_PREFIX_PATH="$static_prefix"
    expect_linked_statically "$work/examples-c-only-static-gcc/string_table_c"
}
c_only_static_clang() {
    c_only_consumer static-clang clang -DCMAKE_PREFIX_PATH="$static_prefix"
    expect_linked_statically "$work/examples-c-only-static-clang/string_table_c"
}
c_only_shared_gcc() {
    c_only_consumer shared-gcc gcc -DCMAKE_PREFIX_PATH="$shared_prefix"
    expect_linked_shared "$shared_prefix" "$work/examples-c-only-shared-gcc/string_table_c"
}
c_only_shared_clang() {
    c_only_consumer shared-clang clang -DCMAKE_PREFIX_PATH="$shared_prefix"
    expect_linked_shared "$shared_prefix" "$work/examples-c-only-shared-clang/string_table_c"
}
c_only_subdirectory_gcc() {
    c_only_consumer subdirectory-gcc gcc -DAUTOMATION_SOURCE_DIR="$repo" -DCMAKE_CXX_COMPILER=g++
    expect_linked_statically "$work/examples-c-only-subdirectory-gcc/string_table_c"
}
c_only_subdirectory_clang() {
    c_only_consumer subdirectory-clang clang -DAUTOMATION_SOURCE_DIR="$repo" -DCMAKE_CXX_COMPILER=clang++
    expect_linked_statically "$work/examples-c-only-subdirectory-clang/string_table_c"
}

subdirectory_gcc() { subdirectory_consumer gcc gcc g++; }
subdirectory_clang() { subdirectory_consumer clang clang clang++; }

# ---------------------------------------------------------------------------
# The Debian packages
# ---------------------------------------------------------------------------

debian_root=$work/debian-root

# The four packages made by the package preset's build, checked by lintian
# (no error, no warning), and unpacked together into one root.
debian_packages() {
    local build=$work/package
    cmake --fresh --preset package -S "$repo" -B "$build"
    cmake --build "$build" -j "$jobs"
    rm -f "$build"/*.deb
    (cd "$build" && cpack -G DEB)
    local packages=("$build"/*.deb)
    ((${#packages[@]} == 4)) || fail "expected four packages, found: ${packages[*]}"
    lintian --fail-on error,warning "${packages[@]}"
    dpkg-deb -f "$build"/libautomation-dev_*.deb Depends | grep -qx 'libautomation1 (= [0-9.]*)' ||
        fail "libautomation-dev does not depend on its own version of libautomation1"
    rm -rf "$debian_root"
    local package
    for package in "${packages[@]}"; do
        dpkg-deb -x "$package" "$debian_root"
    done
}

# The C and C++ examples against the unpacked packages, found by CMake there.
debian_consumers() {
    [[ -d "$debian_root/usr" ]] || fail "the packages were not unpacked"
    build_examples "$work/examples-debian" gcc g++ -DCMAKE_PREFIX_PATH="$debian_root/usr"
    expect_linked_shared_from "$debian_root/usr/lib/x86_64-linux-gnu" "$work/examples-debian/string_table_c" \
        "$work/examples-debian/string_table_cpp"
    c_only_consumer debian gcc -DCMAKE_PREFIX_PATH="$debian_root/usr"
}

# ---------------------------------------------------------------------------
# pkg-config, with the compilers called directly
# ---------------------------------------------------------------------------

# pkg_config_consumer PREFIX [--static]: compiles and runs the examples with
# the flags the .pc file gives.
pkg_config_consumer() {
    local prefix=$1
    shift
    local out
    out=$work/pkg-config-$(basename "$prefix")
    export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
    local flags libdir
    flags=$(pkg-config "$@" --cflags --libs automation)
    libdir=$(pkg-config --variable=libdir automation)
    [[ "$libdir" -ef "$prefix/lib" ]] || fail "the .pc file's libdir '$libdir' is not $prefix/lib"
    mkdir -p "$out"
    # pkg-config gives no run path; a shared layer is found through this one.
    # shellcheck disable=SC2086 # the flags are words to split
    cc -std=c11 -Wall -Wextra -Wpedantic -Werror "$examples_dir/string_table.c" $flags -Wl,-rpath,"$libdir" \
        -o "$out/string_table_c"
    # shellcheck disable=SC2086
    c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror "$examples_dir/string_table.cpp" $flags -Wl,-rpath,"$libdir" \
        -o "$out/string_table_cpp"
    # shellcheck disable=SC2086
    c++ -std=c++20 -Wall -Wextra -Wpedantic -Werror "$examples_dir/profile_table.cpp" $flags -Wl,-rpath,"$libdir" \
        -o "$out/profile_table_cpp20"
    env -u LD_LIBRARY_PATH "$out/string_table_c"
    env -u LD_LIBRARY_PATH "$out/string_table_cpp"
    env -u LD_LIBRARY_PATH "$out/profile_table_cpp20"
}

static_pkg_config() {
    pkg_config_consumer "$static_prefix" --static
    expect_linked_statically "$work/pkg-config-prefix-static/string_table_c" \
        "$work/pkg-config-prefix-static/string_table_cpp" "$work/pkg-config-prefix-static/profile_table_cpp20"
}

shared_pkg_config() {
    pkg_config_consumer "$shared_prefix"
    expect_linked_shared "$shared_prefix" "$work/pkg-config-prefix-shared/string_table_c" \
        "$work/pkg-config-prefix-shared/string_table_cpp" "$work/pkg-config-prefix-shared/profile_table_cpp20"
}

# The static archive holds link-time code beside machine code: a program
# built with link-time optimisation takes the layer's string calls into its
# own, where constant texts meet the copies of every other length, and must
# still build warning free.
static_link_time_consumer() {
    local out="$work/link-time"
    mkdir -p "$out"
    cat >"$out/constant_texts.c" <<'PROGRAM'
#include <automation/automation.h>

int main(void) {
    BSTR bstrShort = SysAllocString(OLESTR("abc"));
    BSTR bstrLong = SysAllocString(OLESTR("Occupational therapist, Toronto"));
    const UINT cch = SysStringLen(bstrShort) + SysStringLen(bstrLong);
    SysFreeString(bstrShort);
    SysFreeString(bstrLong);
    return cch == 34 ? 0 : 1;
}
PROGRAM
    local flags
    flags=$(PKG_CONFIG_PATH="$static_prefix/lib/pkgconfig" pkg-config --cflags --libs --static automation)
    local compiler
    for compiler in gcc g++; do
        local language=c standard=c11
        [[ $compiler == g++ ]] && language=c++ standard=c++20
        # shellcheck disable=SC2086 # the flags are words to split
        "$compiler" -x "$language" -std="$standard" -O2 -flto=auto -Wall -Wextra -Wpedantic -Werror \
            "$out/constant_texts.c" -x none $flags -o "$out/constant_texts_$compiler"
        "$out/constant_texts_$compiler"
    done
}

# readme_block KIND: the README's first fenced block of that kind.
readme_block() {
    awk -v fence="\`\`\`$1" '$0 == fence { inside = 1; next } /^```$/ && inside { exit } inside' "$repo/README.md"
}

# The README's C example as it stands there (its ```c block), built against
# the installed static layer with pkg-config and run: it must print what the
# README's ```text block says.
readme_example() {
    local out="$work/readme-example"
    mkdir -p "$out"
    readme_block c >"$out/example.c"
    [[ -s "$out/example.c" ]] || fail "README.md has no C example"
    PKG_CONFIG_PATH="$static_prefix/lib/pkgconfig" cc -std=c11 -Wall -Wextra -Wpedantic -Werror "$out/example.c" \
        $(PKG_CONFIG_PATH="$static_prefix/lib/pkgconfig" pkg-config --cflags --libs --static automation) \
        -o "$out/example"
    [[ "$("$out/example")" == "$(readme_block text)" ]] || fail "the README example printed something else"
}

# ---------------------------------------------------------------------------
# What the installed libraries contain
# ---------------------------------------------------------------------------

# The functions the flat interface declares AUTOMATION_API, in automation.h
# and the headers it includes, one a line.
public_functions() {
    sed -nE 's/^AUTOMATION_API[^(]*[^A-Za-z0-9_(]([A-Za-z_][A-Za-z0-9_]*)\(.*/\1/p' \
        "$shared_prefix"/include/automation/*.h | sort -u
}

# The functions the export script lists, one a line (its C++ members are
# quoted, and left out).
script_functions() {
    sed -nE 's/^ +([A-Za-z_][A-Za-z0-9_]*);$/\1/p' "$repo/automation/exports.gen.map" | sort -u
}

shared_library() {
    local libraries=("$shared_prefix"/lib/libautomation.so.1.*.*)
    if ((${#libraries[@]} != 1)) || [[ ! -f "${libraries[0]}" ]]; then
        fail "no single libautomation.so.1.x.x in $shared_prefix/lib"
    fi
    echo "${libraries[0]}"
}

# The members declared in the public part of the C++17 headers' classes,
# by class: "BstrHolder::GetNarrow", "_com_error::_com_error", one a line.
public_members() {
    awk '
        /^class AUTOMATION_API [A-Za-z_]+/ { cls = $3; open = 0; next }
        cls != "" && /^public:/ { open = 1; next }
        cls != "" && /^(private|protected):/ { open = 0; next }
        /^};/ { cls = "" }
        open && match($0, /(~?[A-Za-z_][A-Za-z0-9_]*|operator=)\(/) {
            print cls "::" substr($0, RSTART, RLENGTH - 1)
        }' "$shared_prefix/include/automation/bstr_holder.h" "$shared_prefix/include/automation/status_error.h" |
        sort -u
}

# The export script lists exactly the functions of the flat interface.
# Every exported symbol carries the version AUTOMATION_1 and is a function
# of the flat interface, a public member of BstrHolder or _com_error (or
# the swap beside them, or _com_error's type information); every function
# of the flat interface is there.
shared_exports() {
    local library
    library=$(shared_library)
    local -A public=() members=()
    local name
    while read -r name; do
        public[$name]=1
    done < <(public_functions)
    # A change in the header's layout would make the extraction find nothing.
    ((${#public[@]} >= 10)) || fail "found only ${#public[@]} AUTOMATION_API functions in the headers"
    # The export script lists what the headers declare, no more, no less: a
    # name it lacks stays hidden, and one no header declares the linker
    # passes over in silence.
    local -A listed=()
    while read -r name; do
        listed[$name]=1
    done < <(script_functions)
    local unlisted=() undeclared=()
    for name in "${!public[@]}"; do
        [[ -n "${listed[$name]:-}" ]] || unlisted+=("$name")
    done
    for name in "${!listed[@]}"; do
        [[ -n "${public[$name]:-}" ]] || undeclared+=("$name")
    done
    ((${#unlisted[@]} == 0)) || fail "automation/exports.gen.map lacks: ${unlisted[*]}"
    ((${#undeclared[@]} == 0)) || fail "automation/exports.gen.map lists what no header declares: ${undeclared[*]}"
    while read -r name; do
        members[$name]=1
    done < <(public_members)
    [[ -n "${members[BstrHolder::GetNarrow]:-}" && -n "${members[_com_error::what]:-}" &&
        -z "${members[BstrHolder::replace]:-}" ]] ||
        fail "the public members of bstr_holder.h and status_error.h were not read right: ${!members[*]}"

    local exported
    exported=$(nm -D --defined-only "$library" | awk '$NF != "AUTOMATION_1" { print $NF }' | sort -u)
    local type_information='^(swap\(BstrHolder&, BstrHolder&\)|(vtable|typeinfo|typeinfo name) for _com_error)$'
    local offending=() symbol plain demangled member
    while read -r symbol; do
        plain=${symbol%@@AUTOMATION_1}
        if [[ "$plain" == "$symbol" ]]; then
            offending+=("$(c++filt "$symbol") (no version AUTOMATION_1)")
            continue
        fi
        [[ -n "${public[$plain]:-}" ]] && continue
        demangled=$(c++filt "$plain")
        [[ "$demangled" =~ $type_information ]] && continue
        member=${demangled%%(*}
        [[ -n "${members[$member]:-}" ]] && continue
        offending+=("$demangled")
    done <<<"$exported"
    ((${#offending[@]} == 0)) || fail "$library exports what is not the layer's interface:" "${offending[@]}"

    local missing=()
    for name in "${!public[@]}"; do
        grep -qx "$name@@AUTOMATION_1" <<<"$exported" || missing+=("$name")
    done
    ((${#missing[@]} == 0)) || fail "$library does not export: ${missing[*]}"
    echo "$library: ${#public[@]} functions and the classes' public members, each AUTOMATION_1, nothing else"
}

shared_soname() {
    local library soname
    library=$(shared_library)
    soname=$(readelf -d "$library" | sed -nE 's/.*\(SONAME\).*\[(.*)\]/\1/p')
    [[ "$soname" == libautomation.so.1 ]] || fail "$library has SONAME '$soname', not libautomation.so.1"
    [[ "$(readelf -d "$shared_prefix/lib/libautomation.so.1" | sed -nE 's/.*\(SONAME\).*\[(.*)\]/\1/p')" == "$soname" ]] ||
        fail "$shared_prefix/lib/libautomation.so.1 is not the versioned library"
}

# instruments_in ARCHIVE: the instrument symbols the archive names, defined or not.
instruments_in() {
    [[ -f "$1" ]] || fail "no $1"
    nm -C "$1" | grep -E "$instrument_pattern" || true
}

static_without_instruments() {
    local found
    found=$(instruments_in "$static_prefix/lib/libautomation.a")
    [[ -z "$found" ]] || fail "libautomation.a has instrument symbols:" "$found"
}

# The same search on the instruments' archive must succeed, or it proves nothing.
testing_archive_has_instruments() {
    local found
    found=$(instruments_in "$static_prefix/lib/libautomation_testing.a")
    [[ -n "$found" ]] || fail "no instrument symbol found in libautomation_testing.a: the search is broken"
    local name
    for name in FailAllocation SetAllocationCeiling AllocationsSoFar Install; do
        grep -q "automation::testing::$name" <<<"$found" || fail "libautomation_testing.a lacks $name"
    done
}

# An install that did not ask for the test instruments has none of them.
shared_without_testing_component() {
    local strays
    strays=$(cd "$shared_prefix" && find . -name 'testing.h' -o -name 'libautomation_testing*' \
        -o -name 'automation-testing.pc' -o -name 'automationTestingTargets*')
    [[ -z "$strays" ]] || fail "installed without being asked for:" "$strays"
}

# A program that counts the layer's strings with the instruments: built
# against the static install, which has them, by pkg-config and by
# find_package(automation COMPONENTS testing).
write_instrumented_program() {
    cat >"$1" <<'PROGRAM'
#include <automation/automation.h>
#include <automation/testing.h>

int main() {
    const automation::testing::LiveCounts before = automation::testing::Live();
    BSTR bstr = SysAllocString(u"counted");
    const bool fCounted = automation::testing::Live().strings == before.strings + 1;
    SysFreeString(bstr);
    return fCounted && automation::testing::Live() == before ? 0 : 1;
}
PROGRAM
}

testing_component_pkg_config() {
    local out=$work/testing-pkg-config
    mkdir -p "$out"
    write_instrumented_program "$out/counted.cpp"
    export PKG_CONFIG_PATH=$static_prefix/lib/pkgconfig
    # shellcheck disable=SC2046 # the flags are words to split
    c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror "$out/counted.cpp" \
        $(pkg-config --static --cflags --libs automation-testing) -o "$out/counted"
    "$out/counted"
}

testing_component_package() {
    local project=$work/testing-package
    mkdir -p "$project"
    write_instrumented_program "$project/counted.cpp"
    cat >"$project/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.25)
project(counted LANGUAGES CXX)
find_package(automation REQUIRED COMPONENTS testing)
add_executable(counted counted.cpp)
target_link_libraries(counted PRIVATE automation::testing)
PROJECT
    cmake --fresh -S "$project" -B "$project/build" -G Ninja -DCMAKE_PREFIX_PATH="$static_prefix" \
        -DCMAKE_CXX_FLAGS=-Werror
    cmake --build "$project/build"
    "$project/build/counted"
    # Where the component was not installed, asking for it fails.
    if cmake --fresh -S "$project" -B "$project/build-shared" -G Ninja -DCMAKE_PREFIX_PATH="$shared_prefix" \
        >"$project/shared.log" 2>&1; then
        fail "find_package(automation COMPONENTS testing) succeeded against an install without it"
    fi
}

# ---------------------------------------------------------------------------
# The installed headers on their own
# ---------------------------------------------------------------------------

# header_compiles COMPILER LANGUAGE STANDARD HEADER: the header, then a
# declaration, as C refuses a unit of macros alone (version.h).
header_compiles() {
    local compiler=$1 language=$2 standard=$3 header=$4
    echo "$compiler -x $language -std=$standard: $header"
    printf '#include <automation/%s>\ntypedef int header_compiles_alone;\n' "$header" |
        "$compiler" -x "$language" -std="$standard" -Wall -Wextra -Wpedantic -Werror -fsyntax-only \
            -I "$static_prefix/include" -
}

# header_after_truth COMPILER: another header's TRUE and FALSE come first.
header_after_truth() {
    echo "$1 -x c -std=c11: automation.h after other TRUE and FALSE"
    printf '#define TRUE (1)\n#define FALSE (0)\n#include <automation/automation.h>\n' |
        "$1" -x c -std=c11 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I "$static_prefix/include" -
}

# The flat interface's headers, C and C++ alike: automation.h and the
# headers it includes.
flat_headers=(automation.h types.h variants.h decimals.h bstr.h safe_arrays.h coercion.h typed_conversions.gen.h
    text.h layer.h version.h)

# headers_alone C_COMPILER CXX_COMPILER
headers_alone() {
    local standard header
    for header in "${flat_headers[@]}"; do
        header_compiles "$1" c c11 "$header"
    done
    header_after_truth "$1"
    for standard in c++17 c++20; do
        for header in "${flat_headers[@]}" status_error.h bstr_holder.h; do
            header_compiles "$2" c++ "$standard" "$header"
        done
    done
    # The C++ types are C++20.
    for header in status.hpp string.hpp variant.hpp safe_array.hpp; do
        header_compiles "$2" c++ c++20 "$header"
    done
}

headers_gcc() { headers_alone gcc g++; }
headers_clang() { headers_alone clang clang++; }

# ---------------------------------------------------------------------------

main() {
    echo "check_consumers: working in $work"
    run_step "tools present" require_tools
    run_step "layer static (g++ Release) installed into $static_prefix" install_static_layer
    run_step "layer shared (g++ Release) installed into $shared_prefix" install_shared_layer
    run_step "find_package, static layer, gcc/g++ consumers" static_package_gcc
    run_step "find_package, static layer, clang/clang++ consumers" static_package_clang
    run_step "find_package, shared layer, gcc/g++ consumers" shared_package_gcc
    run_step "find_package, shared layer, clang/clang++ consumers" shared_package_clang
    run_step "add_subdirectory of the source tree, gcc/g++" subdirectory_gcc
    run_step "add_subdirectory of the source tree, clang/clang++" subdirectory_clang
    run_step "C-only project, find_package, static layer, gcc" c_only_static_gcc
    run_step "C-only project, find_package, static layer, clang" c_only_static_clang
    run_step "C-only project, find_package, shared layer, gcc" c_only_shared_gcc
    run_step "C-only project, find_package, shared layer, clang" c_only_shared_clang
    run_step "C-only project, add_subdirectory of the source tree, gcc" c_only_subdirectory_gcc
    run_step "C-only project, add_subdirectory of the source tree, clang" c_only_subdirectory_clang
    run_step "top-level configure without GoogleTest: program and layer, tests off" without_googletest
    run_step "portable conversion path alone: builds, conversion tests pass" portable_conversion
    run_step "pkg-config --static, cc -std=c11, c++ -std=c++17 and -std=c++20" static_pkg_config
    run_step "pkg-config, shared layer, cc -std=c11, c++ -std=c++17 and -std=c++20" shared_pkg_config
    run_step "the README's C example, built with pkg-config and run" readme_example
    run_step "constant texts, static layer, link-time optimisation, gcc and g++" static_link_time_consumer
    run_step "Debian packages made and checked by lintian" debian_packages
    run_step "C and C++ examples against the unpacked Debian packages" debian_consumers
    run_step "the export script and libautomation.so: the public interface only, as AUTOMATION_1" shared_exports
    run_step "libautomation.so has SONAME libautomation.so.1" shared_soname
    run_step "libautomation.a has no test instrument" static_without_instruments
    run_step "libautomation_testing.a has the test instruments" testing_archive_has_instruments
    run_step "an install without the testing component has none of it" shared_without_testing_component
    run_step "the testing component by pkg-config, counting strings" testing_component_pkg_config
    run_step "the testing component by find_package COMPONENTS testing" testing_component_package
    run_step "headers alone, gcc/g++, C11, C++17, C++20" headers_gcc
    run_step "headers alone, clang/clang++, C11, C++17, C++20" headers_clang
    echo "check_consumers: $passed passed, $failed failed"
    ((failed == 0))
}

main
