#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs every benchmark pair side by side and prints both figures, their
ratio and the goal it is held to.

  run_benchmarks.py --bench BIN --demo BIN --floor BIN [--bench-mimalloc BIN] [--build-type TYPE]
                    [--smoke] [--docs DIR]

--bench-mimalloc names the same benchmark program linked with mimalloc,
which is then the C allocator of its whole process: its string and cell
pairs are the ones against mimalloc. Without it the page says they are not
measured.

--smoke runs each pair once at its smallest size, to show they still run;
it never fails on a timing. --build-type names the build of the programs
measured (CMake passes its configuration), for the note on the library's
own build. --docs writes DIR/performance.md from the run just made, with
its plots as SVG beside it; the plots need matplotlib (on Debian:
apt-get install python3-matplotlib), and without it the page says so. The
bench command writes into the build tree; the target
refresh-performance-page copies the page and plots into docs/.
"""
import argparse
import concurrent.futures
import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import performance_doc

SMOKE_FILTER = r"BM_Cells_.*/16$|BM_String(Steady|Bulk)_.*|BM_StringSlowest_.*/65536/1/|BM_StrCmp_.*/20(/[01])?$|BM_Convert_.*/0$|BM_Report_.*/4$|BM_To(Wide|Narrow)_.*/20$|BM_Dec(Add|Mul)_.*|BM_(Parse|Format)(R8|I4)_.*|BM_ChangeType_.*|BM_Element(Get|Put|Ptr)_.*/1024$|BM_Cpp(Array|Variant)_.*"
# Seconds into a run of profile-demo or the floor program when its peak
# memory is read: the report is out and the ten-second pause has begun.
PEAK_READ_AT = 4.0
TEXT_KINDS = {0: "ASCII, 20 B", 1: "mixed, 20 B", 2: "ASCII, 64 KiB", 3: "mixed, 64 KiB"}
# The flat conversions' text kinds (bench/conversion_texts.h) and directions.
FLAT_KINDS = {0: "ASCII", 1: "European", 2: "mixed"}
FLAT_DIRECTIONS = (("ToWide", "to UTF-16", "MultiByteToWideChar", "u_strFromUTF8", "widening copy"),
                   ("ToNarrow", "to UTF-8", "WideCharToMultiByte", "u_strToUTF8", "narrowing copy"))
# Goals of the flat conversions: against ICU at every size, against the
# plain copy loop for ASCII at these sizes (the others are shown for
# information).
FLAT_ICU_GOAL = 0.5
FLAT_COPY_GOAL = 2.0
FLAT_COPY_GOAL_SIZES = (1024, 64 * 1024)
# The string and cell pairs: against the C library's allocator, and in the
# program linked with mimalloc, against mimalloc's.
CELLS_GOAL = {"C library": 0.6, "mimalloc": 1.0}
STRING_GOAL = {"C library": 0.5, "mimalloc": 1.0}
# The most one string call may take, at any size of the cache.
SLOWEST_CALL_BOUND = 50e-6
ON_MIMALLOC = "mimalloc:"
# Each allocator: its label, the prefix of its program's pairs, its malloc.
ALLOCATORS = (("C library", "", "the C library's malloc"), ("mimalloc", ON_MIMALLOC, "mimalloc's malloc"))
MIMALLOC_GROUPS = (r"BM_Cells_.*/16$", r"BM_Cells_.*/1024$", r"BM_Cells_.*/65536$", r"BM_Cells_.*/1048576$",
                   r"BM_StringSteady_.*", r"BM_StringBulk_.*")
# VarBstrCmp's exact comparison against u16string_view::compare.
COMPARE_GOAL = 1.5
# The decimal pairs: the flat call against the same arithmetic inline on an
# unsigned __int128 with a scale, over 1,024 operand pairs.
DECIMAL_PAIRS = (("Add", "decimal add", "VarDecAdd"), ("Mul", "decimal multiply", "VarDecMul"))
DECIMAL_GOAL = 2.0
# The typed conversions of numbers from and to text against the C++
# library's from_chars and to_chars (to text with the string's allocation
# on both sides), and VariantChangeType between two numeric types.
NUMBER_TEXT_PAIRS = (("ParseR8", "FromChars", "VarR8FromStr", "from_chars"),
                     ("ParseI4", "FromChars", "VarI4FromStr", "from_chars"),
                     ("FormatR8", "ToChars", "VarBstrFromR8", "to_chars + allocation"),
                     ("FormatI4", "ToChars", "VarBstrFromI4", "to_chars + allocation"))
NUMBER_TEXT_GOAL = 1.3
CHANGE_TYPE_GOAL_NS = 3.0
# The element calls over a vector of doubles against the same loop over a
# std::vector<double> by at(): name, call, goal.
ELEMENT_PAIRS = (("Get", "SafeArrayGetElement", 3.0),
                 ("Put", "SafeArrayPutElement", 3.0),
                 ("Ptr", "SafeArrayPtrOfIndex", 2.0))
# The C++ types against what they wrap: a SafeArray<double> filled and read
# through its view against a std::vector<double>, a Variant made from an
# int and converted to<double>() against the flat calls.
CPP_TYPE_PAIRS = (("CppArray", "View", "Vector", "SafeArray<double> view, 1 Mi fills and reads",
                   "view / vector<double>"),
                  ("CppVariant", "Class", "Flat", "Variant(int).to<double>(), 1,024",
                   "class / VariantInit + VariantChangeType"))
CPP_TYPE_GOAL = 1.1
# Wall time of a whole run, measured on a 15-core machine; most of a smoke
# run is profile-demo's ten-second pause.
FULL_RUN_TAKES = "about three minutes"
SMOKE_RUN_TAKES = "about 20 seconds"
# Google Benchmark prints this when libbenchmark itself was compiled without
# NDEBUG, as Debian's package is. It says nothing of the code measured here.
LIBRARY_DEBUG_WARNING = "***WARNING*** Library was built as DEBUG. Timings may be affected."


# The machine description Google Benchmark prints at the start of each run.
CONTEXT_LINE = re.compile(r"^(\d{4}-\d\d-\d\dT\S+$|Running |Run on |CPU Caches:|  L\d |Load Average:)")


def relay_stderr(text, context=True):
    """Passes the benchmark program's own messages on, all but the library's
    debug-build warning, which explain_library_build puts in words, and,
    unless context is asked for, the description of the machine."""
    kept = [line for line in text.splitlines()
            if line.strip() != LIBRARY_DEBUG_WARNING and (context or not CONTEXT_LINE.match(line))]
    sys.stdout.flush()
    for line in kept:
        print(line, file=sys.stderr)
    sys.stderr.flush()


def explain_library_build(library_build, build_type):
    if library_build == "debug":
        ours = f"built as {build_type}" if build_type else "built with this project's flags"
        print("note: libbenchmark's \"built as DEBUG\" warning, left out here, is about the library"
              " itself (Debian compiles it without NDEBUG); the timed loops are inline from"
              f" benchmark.h, and the code measured is {ours}")
    if build_type and build_type != "Release":
        print(f"warning: the programs measured are a {build_type} build; the timings mean"
              " something only for a Release build")


# The full run measures these groups each in a process of its own: a pair's
# two sides interleave with each other only, so that what one pair leaves
# behind (a string cache holding two million blocks after the largest cells
# pair, a heap grown by hundreds of megabytes) does not fall on the next.
PROCESS_GROUPS = (r"BM_Cells_.*/16$", r"BM_Cells_.*/1024$", r"BM_Cells_.*/65536$", r"BM_Cells_.*/1048576$",
                  r"BM_StringSteady_.*", r"BM_StringBulk_.*", r"BM_StringSlowest_.*", r"BM_StrCmp_.*", r"BM_Dec(Add|Mul)_.*",
                  r"BM_(Parse|Format)(R8|I4)_.*", r"BM_ChangeType_.*", r"BM_Convert_.*",
                  r"BM_To(Wide|Narrow)_.*",
                  r"BM_Report_.*/4$", r"BM_Report_.*/1024$", r"BM_Report_.*/65536$",
                  r"BM_CppArray_.*", r"BM_CppVariant_.*", r"BM_Element(Get|Put|Ptr)_.*")


def run_process(bench, args, context=True):
    """One run of the benchmark program; its JSON report."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        cmd = [bench, "--benchmark_out=" + out.name, "--benchmark_out_format=json"] + args
        run = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        relay_stderr(run.stderr, context)
        if run.returncode != 0:
            raise RuntimeError(f"{bench} exited with {run.returncode}")
        return json.load(open(out.name))


def listed_benchmarks(bench):
    run = subprocess.run([bench, "--benchmark_list_tests=true"], capture_output=True, text=True, check=True)
    return [line.strip() for line in run.stdout.splitlines() if line.strip()]


def run_micro(bench, smoke, build_type, groups=PROCESS_GROUPS, prefix=""):
    if smoke:
        reports = [run_process(bench, ["--benchmark_filter=" + SMOKE_FILTER, "--benchmark_min_time=0.01"])]
    else:
        names = listed_benchmarks(bench)
        for name in names:
            matching = [g for g in PROCESS_GROUPS if re.search(g, name)]
            if len(matching) != 1:
                raise RuntimeError(f"{name} is in {len(matching)} process groups; it must be in one")
        # The least of seven interleaved repetitions: the host's noise only
        # ever adds time, and on a shared machine it comes in states that
        # last seconds (a busy neighbour core, a lower clock), so that the
        # repetitions of one side can split between two speeds 1.5-2x
        # apart. A median then falls in either; the least is the side's
        # time whenever one repetition ran undisturbed.
        repeated = ["--benchmark_repetitions=7", "--benchmark_enable_random_interleaving=true",
                    "--benchmark_min_time=0.1"]
        reports = [run_process(bench, ["--benchmark_filter=" + group] + repeated, context=i == 0 and not prefix)
                   for i, group in enumerate(groups)]
    report = {"context": reports[0]["context"], "benchmarks": [r for rep in reports for r in rep["benchmarks"]]}
    if not prefix:
        explain_library_build(report["context"].get("library_build_type"), build_type)
    times = {}
    for r in report["benchmarks"]:
        if r.get("error_occurred"):
            raise RuntimeError(f"{r['name']}: {r.get('error_message', 'failed')}")
        if r.get("run_type", "iteration") != "iteration":
            continue
        name = prefix + r.get("run_name", r["name"])
        # A pair that times its calls one by one reports its slowest instead.
        seconds = r["slowest"] if "slowest" in r else \
            r["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[r["time_unit"]]
        times[name] = min(seconds, times.get(name, seconds))
    return times, report["context"]


def verdict(ratio, goal):
    return "meets" if ratio <= goal else "MISSES"


def micro_rows(times):
    """Every pair of the run: (label, ours, other, ratio, goal, measure)."""
    rows = []

    def arg_of(name):
        return int(name.rsplit("/", 1)[1])

    cells = sorted({arg_of(n) for n in times if n.startswith("BM_Cells_Layer/")})
    per_cell = []
    for n in cells:
        per_cell.append(times[f"BM_Cells_Layer/{n}"] / (2 * n))
        for allocator, prefix, malloc in ALLOCATORS:
            layer, base = times.get(f"{prefix}BM_Cells_Layer/{n}"), times.get(f"{prefix}BM_Cells_Vector/{n}")
            rows.append(paired(f"cells, N = {n:,}, {allocator}", layer, base, CELLS_GOAL[allocator],
                               f"layer / vector of u16string, both on {malloc}"))
    rows += string_rows(times)
    rows += slowest_rows(times)
    rows += compare_rows(times)
    for kind in sorted({arg_of(n) for n in times if n.startswith("BM_Convert_Layer/")}):
        layer, base = times[f"BM_Convert_Layer/{kind}"], times[f"BM_Convert_Iconv/{kind}"]
        rows.append((f"conversion, {TEXT_KINDS[kind]}", layer, base, layer / base, 1.0, "layer / iconv (aim 0.5)"))
    rows += flat_rows(times)
    rows += number_text_rows(times)
    rows += element_rows(times)
    rows += cpp_type_rows(times)
    for op, label, call in DECIMAL_PAIRS:
        if f"BM_Dec{op}_Layer" in times:
            layer, base = times[f"BM_Dec{op}_Layer"], times[f"BM_Dec{op}_Int128"]
            rows.append((f"{label}, 1,024 pairs", layer, base, layer / base, DECIMAL_GOAL,
                         f"{call} / unsigned __int128 with a scale"))
    for n in sorted({arg_of(n) for n in times if n.startswith("BM_Report_Layer/")}):
        layer, base = times[f"BM_Report_Layer/{n}"], times[f"BM_Report_Iostream/{n}"]
        rows.append((f"report, {n:,} rows", layer, base, layer / base, 1.2, "PrintSafeArray / the same lines by <<"))
        floor = times[f"BM_Report_Baseline/{n}"]
        rows.append((f"report, {n:,} rows", layer, floor, layer / floor, None,
                     "PrintSafeArray / finished lines only written"))
        write_floor = times[f"BM_Report_WriteFloor/{n}"]
        # For information only: writing to /dev/null copies nothing, so
        # this floor is the machine's cost of a system call.
        rows.append((f"report, {n:,} rows", layer, write_floor, layer / write_floor, None,
                     "PrintSafeArray / finished lines, one write(2) each"))
    if len(cells) > 1:
        spread = max(per_cell) / min(per_cell)
        rows.append(("cells, time per cell", min(per_cell), max(per_cell), spread, 1.5,
                     "layer, slowest / fastest across N"))
    return rows


def paired(label, ours, other, goal, what):
    """A pair's row; one that was not measured (no mimalloc) says so."""
    if ours is None or other is None:
        return (label, "-", "not measured", None, None, what + " (not measured: no mimalloc in this build)")
    return (label, ours, other, ours / other, goal, what)


def string_rows(times):
    """SysAllocStringLen+SysFreeString of 1 to 64 units against malloc+free
    with the same copy, steady and bulk, on 1 and 8 threads, on each
    allocator."""
    rows = []
    cases = sorted({n.split("/", 1)[1] for n in times if n.startswith("BM_String") and "_Layer/" in n},
                   key=lambda rest: (not rest.startswith("threads"), rest))
    for kind, label in (("Steady", "steady"), ("Bulk", "1,000,000 made, then freed")):
        for rest in cases:
            if f"BM_String{kind}_Layer/{rest}" not in times:
                continue
            threads = rest.rsplit("threads:", 1)[1]
            for allocator, prefix, malloc in ALLOCATORS:
                layer = times.get(f"{prefix}BM_String{kind}_Layer/{rest}")
                base = times.get(f"{prefix}BM_String{kind}_Malloc/{rest}")
                rows.append(paired(f"string, 1-64 units, {label}, {threads} thread{'s' if threads != '1' else ''},"
                                   f" {allocator}", layer, base, STRING_GOAL[allocator],
                                   f"SysAllocStringLen+SysFreeString / malloc+memcpy+free, on {malloc}"))
    return rows


def slowest_rows(times):
    """The slowest single SysFreeString or SysAllocStringLen around a batch
    of N strings freed and made again, held to the bound, and against the
    slowest free or malloc of the same blocks, for information."""
    rows = []
    cases = sorted({tuple(int(a) for a in n.split("/")[1:3]) for n in times if n.startswith("BM_StringSlowest_Layer/")})
    for cStrings, shuffled in cases:
        layer = next(t for n, t in times.items() if n.startswith(f"BM_StringSlowest_Layer/{cStrings}/{shuffled}/"))
        base = next((t for n, t in times.items() if n.startswith(f"BM_StringSlowest_Malloc/{cStrings}/{shuffled}/")),
                    None)
        label = f"slowest string call, N = {cStrings:,}, {'shuffled' if shuffled else 'in order'}"
        rows.append((label, layer, SLOWEST_CALL_BOUND, layer / SLOWEST_CALL_BOUND, 1.0,
                     "slowest SysFreeString or SysAllocStringLen / the bound on one call"))
        if base is not None:
            rows.append((label, layer, base, layer / base, None,
                         "slowest SysFreeString or SysAllocStringLen / slowest free or malloc+memcpy"))
    return rows


def compare_rows(times):
    """VarBstrCmp of equal texts against u16string_view::compare: exact, held
    to its goal, and ignoring case, shown for information."""
    rows = []
    cases = sorted({tuple(int(a) for a in n.split("/")[1:3]) for n in times if n.startswith("BM_StrCmp_Layer/")})
    for cch, ignoring in cases:
        layer, view = times[f"BM_StrCmp_Layer/{cch}/{ignoring}"], times.get(f"BM_StrCmp_View/{cch}")
        if view is None:
            continue
        size = fmt_size(2 * cch) if cch * 2 >= 1024 else f"{cch} units"
        if ignoring:
            rows.append((f"compare, {size}, ignoring case", layer, view, layer / view, None,
                         "VarBstrCmp NORM_IGNORECASE / u16string_view::compare (exact)"))
        else:
            rows.append((f"compare, {size}", layer, view, layer / view, COMPARE_GOAL,
                         "VarBstrCmp / u16string_view::compare"))
    return rows


def cell_sizes(times):
    return sorted({int(n.rsplit("/", 1)[1]) for n in times if n.startswith("BM_Cells_Layer/")})


def print_rows(rows):
    print(f"{'pair':<34} {'ours':>12} {'other':>12} {'ratio':>7}  {'goal':>5}  verdict  measure")
    for label, ours, other, ratio, goal, what in rows:
        goal_text, verdict_text = (f"{goal:5.2f}", verdict(ratio, goal)) if goal else ("    -", "info")
        shown = "-" if ratio is None else performance_doc.ratio_text(ratio, goal)
        print(f"{label:<34} {show(ours):>12} {show(other):>12} {shown:>7}  {goal_text}  "
              f"{verdict_text:<7}  {what}")


def print_cells_across_n(times):
    cells = cell_sizes(times)
    if len(cells) > 1:
        for side, name in (("layer", "BM_Cells_Layer"), ("vector", "BM_Cells_Vector")):
            first, last = (times[f"{name}/{n}"] / (2 * n) for n in (cells[0], cells[-1]))
            print(f"cells, time per cell, {side + ':':<7} {fmt_time(first)} at N={cells[0]:,} -> "
                  f"{fmt_time(last)} at N={cells[-1]:,} ({last / first:.2f}x)")


def fmt_size(cb):
    for unit, scale in (("MiB", 1 << 20), ("KiB", 1 << 10)):
        if cb >= scale and cb % scale == 0:
            return f"{cb // scale} {unit}"
    return f"{cb} B"


def number_text_rows(times):
    """Numbers from and to text, and VariantChangeType between numbers."""
    rows = []
    for name, peer_bench, call, peer in NUMBER_TEXT_PAIRS:
        layer, base = times.get(f"BM_{name}_Layer"), times.get(f"BM_{name}_{peer_bench}")
        if layer is None or base is None:
            continue
        rows.append((f"{call}, 8 texts", layer, base, layer / base, NUMBER_TEXT_GOAL, f"{call} / {peer}"))
    if "BM_ChangeType_Layer" in times:
        layer, base = times["BM_ChangeType_Layer"], times["BM_ChangeType_Cast"]
        per_call = layer * 1e9 / 1024
        rows.append(("VariantChangeType, I4 to R8, 1,024 calls", layer, base, layer / base, None,
                     f"{per_call:.1f} ns a call (aim {CHANGE_TYPE_GOAL_NS:g}) / static_cast"))
    return rows


def element_rows(times):
    """The element calls over every element of a vector of doubles."""
    rows = []
    for name, call, goal in ELEMENT_PAIRS:
        counts = sorted({int(n.rsplit("/", 1)[1]) for n in times if n.startswith(f"BM_Element{name}_Layer/")})
        for n in counts:
            layer, base = times[f"BM_Element{name}_Layer/{n}"], times[f"BM_Element{name}_Vector/{n}"]
            rows.append((f"{call}, {n:,} doubles", layer, base, layer / base, goal,
                         f"{call} / vector<double>::at, the same loop"))
    return rows


def cpp_type_rows(times):
    """The C++ types against what they wrap, held to add nothing."""
    rows = []
    for prefix, ours, peer, label, measure in CPP_TYPE_PAIRS:
        names = sorted(n for n in times if n.startswith(f"BM_{prefix}_{ours}"))
        for name in names:
            base = times.get(name.replace(f"_{ours}", f"_{peer}", 1))
            if base is not None:
                rows.append((label, times[name], base, times[name] / base, CPP_TYPE_GOAL, measure))
    return rows


def flat_rows(times):
    """The flat conversions into the caller's buffer: each direction, kind
    and size against ICU, and ASCII against the plain copy loop."""
    rows = []
    for prefix, direction, ours, icu, copy in FLAT_DIRECTIONS:
        cases = sorted({tuple(int(a) for a in n.split("/")[1:3]) for n in times
                        if n.startswith(f"BM_{prefix}_Layer/")})
        for kind, cb in cases:
            args = f"{kind}/{cb}"
            layer = times[f"BM_{prefix}_Layer/{args}"]
            label = f"{direction}, {FLAT_KINDS[kind]}, {fmt_size(cb)}"
            peer = times.get(f"BM_{prefix}_Icu/{args}")
            if peer:
                rows.append((label, layer, peer, layer / peer, FLAT_ICU_GOAL, f"{ours} / {icu} (ICU, strict)"))
            floor = times.get(f"BM_{prefix}_Copy/{args}")
            if floor:
                goal = FLAT_COPY_GOAL if cb in FLAT_COPY_GOAL_SIZES else None
                rows.append((label, layer, floor, layer / floor, goal, f"{ours} / plain {copy} loop"))
    return rows


def show(value):
    """A time in seconds, or a count or size as the whole-run rows give it."""
    return value if isinstance(value, str) else fmt_time(value)


def fmt_time(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:.3f} {unit}"
    return f"{seconds / 1e-9:.1f} ns"


def start_timed(cmd):
    return subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)


def peak_rss_kib(proc):
    """The process's peak resident set so far, from /proc (the rusage of a
    child also counts what its parent had resident when it forked)."""
    with open(f"/proc/{proc.pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM for " + str(proc.args))


def callgrind_instructions(proc):
    _, err = proc.communicate()
    match = re.search(r"Collected\s*:\s*(\d+)", err)
    if proc.returncode != 0 or not match:
        raise RuntimeError("callgrind did not report a count:\n" + err)
    return int(match.group(1))


# The benchmarks callgrind counts for the page's reasons: the key a reason
# names the figure by, the benchmark, and the items one of its iterations
# makes (each count is a figure an item).
COUNTED = (("cells_layer", "BM_Cells_Layer/1024", 2 * 1024), ("cells_vector", "BM_Cells_Vector/1024", 2 * 1024),
           ("string_layer", "BM_StringSteady_Layer/real_time/threads:1", 1),
           ("string_malloc", "BM_StringSteady_Malloc/real_time/threads:1", 1),
           ("get_layer", "BM_ElementGet_Layer/1024", 1024), ("get_vector", "BM_ElementGet_Vector/1024", 1024),
           ("put_layer", "BM_ElementPut_Layer/1024", 1024), ("put_vector", "BM_ElementPut_Vector/1024", 1024),
           ("ptr_layer", "BM_ElementPtr_Layer/1024", 1024), ("ptr_vector", "BM_ElementPtr_Vector/1024", 1024),
           ("parse_r8_layer", "BM_ParseR8_Layer", 8), ("parse_r8_peer", "BM_ParseR8_FromChars", 8),
           ("format_r8_layer", "BM_FormatR8_Layer", 8), ("format_r8_peer", "BM_FormatR8_ToChars", 8))
# Two runs of a counted benchmark, each long enough that its last run of
# the function is past the first, cold one.
COUNT_MIN_TIMES = (0.05, 0.2)


def last_run_instructions(valgrind, bench, name, min_time, tmp):
    """The instructions of the benchmark function's last run (the one Google
    Benchmark reports) and its iterations. Collection is on inside the
    function alone, and a dump before each run's timed loop starts puts the
    last run, from its loop to its return, in the final file by itself."""
    out, report = os.path.join(tmp, f"{min_time}.out"), os.path.join(tmp, f"{min_time}.json")
    function = name.split("/", 1)[0]
    cmd = [valgrind, "--tool=callgrind", f"--callgrind-out-file={out}", "--collect-atstart=no",
           f"--toggle-collect=*::{function}(*", "--dump-before=benchmark::State::StartKeepRunning*",
           bench, f"--benchmark_filter=^{name}$", f"--benchmark_min_time={min_time}",
           f"--benchmark_out={report}", "--benchmark_out_format=json"]
    run = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        raise RuntimeError(f"callgrind over {name} exited with {run.returncode}:\n{run.stderr}")
    runs = json.load(open(report))["benchmarks"]
    with open(out) as counts:
        summary = re.search(r"^summary:\s*(\d+)", counts.read(), re.M)
    if len(runs) != 1 or not summary:
        raise RuntimeError(f"callgrind over {name}: no single run counted")
    return int(summary.group(1)), runs[0]["iterations"]


def instruction_counts(bench):
    """Each COUNTED benchmark's instructions an item, by callgrind; None
    without valgrind. The difference of two runs of different lengths is
    the iterations' alone: what the function does before and after its
    loop cancels."""
    valgrind = shutil.which("valgrind")
    if not valgrind:
        print("instruction counts: not measured, valgrind is not installed")
        return None

    def count(entry):
        key, name, items = entry
        with tempfile.TemporaryDirectory() as tmp:
            (short, n_short), (long_, n_long) = (last_run_instructions(valgrind, bench, name, t, tmp)
                                                 for t in COUNT_MIN_TIMES)
        if n_long <= n_short:
            raise RuntimeError(f"callgrind over {name}: the longer run made no more iterations")
        return key, (long_ - short) / (n_long - n_short) / items

    with concurrent.futures.ThreadPoolExecutor(max_workers=min(6, os.cpu_count() or 1)) as pool:
        counts = dict(pool.map(count, COUNTED))
    print("instructions an item (callgrind): " + ", ".join(f"{key} {value:.0f}" for key, value in counts.items()))
    return counts


def whole_run_rows(demo, floor):
    """profile-demo against the floor program: instructions and peak memory."""
    valgrind = shutil.which("valgrind")
    if not valgrind:
        print("whole run: skipped, valgrind is not installed")
        return []
    tmp = tempfile.mkdtemp()
    # All four runs at once: each pauses ten seconds.
    grinds = [start_timed([valgrind, "--tool=callgrind", f"--callgrind-out-file={tmp}/{name}.out", prog])
              for name, prog in (("demo", demo), ("floor", floor))]
    plain = [subprocess.Popen([prog], stdout=subprocess.DEVNULL) for prog in (demo, floor)]
    time.sleep(PEAK_READ_AT)
    rss = [peak_rss_kib(p) for p in plain]
    for p in plain:
        if p.wait() != 0:
            raise RuntimeError(f"{p.args[0]} exited with {p.returncode}")
    instructions = [callgrind_instructions(p) for p in grinds]
    shutil.rmtree(tmp, ignore_errors=True)
    return [("whole run, instructions", f"{instructions[0]:,}", f"{instructions[1]:,}",
             instructions[0] / instructions[1], 1.05, "profile-demo / floor program (callgrind)"),
            ("whole run, peak memory", f"{rss[0]} KiB", f"{rss[1]} KiB", rss[0] / rss[1], 1.10,
             "profile-demo / floor program (max RSS)")]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", required=True)
    parser.add_argument("--demo", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--bench-mimalloc", help="the benchmark program linked with mimalloc")
    parser.add_argument("--build-type", default="")
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--docs", help="folder to write performance.md and its plots into")
    args = parser.parse_args()
    print(f"benchmarks on {os.cpu_count()} cores, {datetime.date.today()}"
          f"{' (smoke run: smallest sizes, timings not meaningful)' if args.smoke else ''}")
    print(f"this takes {SMOKE_RUN_TAKES if args.smoke else FULL_RUN_TAKES}", flush=True)
    performance_doc.check_reasons()
    started = time.monotonic()
    times, context = run_micro(args.bench, args.smoke, args.build_type)
    if args.bench_mimalloc:
        times.update(run_micro(args.bench_mimalloc, args.smoke, args.build_type, MIMALLOC_GROUPS, ON_MIMALLOC)[0])
    rows = micro_rows(times) + whole_run_rows(args.demo, args.floor)
    # After the timed runs, so that none of them shares the machine with it.
    counts = instruction_counts(args.bench)
    print_rows(rows)
    print_cells_across_n(times)
    if args.docs and not args.smoke:
        performance_doc.write(args.docs, rows, times, context, FLAT_DIRECTIONS, FLAT_KINDS, show, counts)
        print(f"wrote {os.path.join(args.docs, 'performance.md')} and its plots"
              " (the target refresh-performance-page copies them into docs/)")
    print(f"took {time.monotonic() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
