# SPDX-License-Identifier: MIT
"""Writes performance.md from the run the bench command just made: the
machine, every pair's figures against its goal, two plots, and for each goal
the run missed, what stands in its way.

The plots are SVG files beside the page, drawn with matplotlib (on Debian:
apt-get install python3-matplotlib). The interpreter running the benchmarks
need not have it: the first of it, python3 on the PATH and /usr/bin/python3
that can import matplotlib draws them, run as this file. Without any, the
page says how to get the plots.

  performance_doc.py DATA.json FOLDER    draws the plots of DATA into FOLDER
"""
import datetime
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile

CONVERSIONS_PLOT = "performance-conversions.svg"
CELLS_PLOT = "performance-cells.svg"

# For a goal the run missed, why: by the start of the pair's label (or any
# of several starts), the reason, and a sentence of the instructions
# callgrind counted for it (run_benchmarks.COUNTED names the fields). Kept
# short; the changelog tells the history. No figure is written here by
# hand: check_reasons refuses a digit outside a code span.
MISSED_REASONS = (
    ("cells, N = ",
     "Cells. No `malloc` or `free` is left in a cell's round trip: the string cache serves all four strings, "
     "where the vector makes two `malloc`/`free` pairs. What is left is the flat interface's own work: storing, "
     "fetching, clearing the fetched copy and destroying it with the array, each call a C entry point with its "
     "own checks, where the vector's copies are inline code. At the smallest N the vector's blocks stay in the "
     "first-level cache and each array's creation and destruction weigh on few cells; at the larger sizes both "
     "sides wait on memory and the ratio moves with the host.",
     "By callgrind a cell costs {cells_layer} instructions in the layer against {cells_vector} in the vector, "
     "the array's creation and destruction shared out among its cells."),
    ("cells, time per cell",
     "Time per cell across N. The layer's own work per cell is the same at every size; what grows with the "
     "array is the time spent waiting on memory, on both sides.", None),
    ("report, ",
     "Report. Against `<<`, both sides stream through memory at the larger sizes and the host's noise falls on "
     "them unevenly. (The pair against one `write(2)` a line is for information: writing to `/dev/null` copies "
     "nothing, so that floor is the machine's cost of a system call.)", None),
    (("SafeArrayGetElement", "SafeArrayPutElement", "SafeArrayPtrOfIndex"),
     "Element calls. Each is a call into the library that checks the array, the index vector and each index "
     "before it copies, where the vector's checked `at()` is a compare inlined into the loop. The bench links "
     "the layer with link-time optimisation, so the call is already inlined into its loop; what is left there "
     "is the checks, which the loop's memory barrier makes reload the descriptor every time, and the times "
     "follow the instructions. Each side reads every element it fetches into a register and stores doubles the "
     "compiler cannot foresee, and both arrays are written before they are timed, so that neither loop takes "
     "its page faults in the timed part. `SafeArrayAccessData` loops run at the vector's speed.",
     "By callgrind an element costs Get {get_layer} instructions against the vector loop's {get_vector}, Put "
     "{put_layer} against {put_vector} and `SafeArrayPtrOfIndex` {ptr_layer} against {ptr_vector}."),
    ("SafeArray<double> view",
     "The view. Both sides run one and the same fill-and-read function over one span; the view adds a lock and "
     "an unlock a pass, two calls for the whole span. A ratio this close to even is the host's and where the "
     "two blocks lie in memory, not the view's code.", None),
    ("to UTF-",
     "Conversions at the smallest and the largest sizes. At the smallest each side of a pair takes some tens "
     "of nanoseconds, and the host moves both from run to run by more than the margin. At the largest both "
     "sides stream the text through memory and wait on it, and the ratio moves with the host's memory traffic.",
     None),
    ("Var",
     "Number texts. Each side of these pairs takes a few hundred nanoseconds for its texts, and the host moves "
     "both from run to run by more than the margin.",
     "By callgrind `VarR8FromStr` is {parse_r8_layer} instructions a text against {parse_r8_peer} for "
     "`from_chars`, and `VarBstrFromR8` {format_r8_layer} a value against {format_r8_peer} for `to_chars` and "
     "the allocation."),
    ("slowest string call, ",
     "Slowest string call. Each call is timed on its own and taken at the least it took over the pair's "
     "iterations, so a figure over the bound is a call that did that much work every time, or a host whose "
     "every page fault or memory miss costs more than the bench's own machine. The cache sorts at most one "
     "stack of blocks in one call and merges a batch of its runs, fewer blocks the more runs it has.", None),
    ("string, ",
     "Strings. A string made and freed one at a time comes from the per-thread cache: the text's copy and its "
     "dispatch on the length, the prefix, NUL and freed mark, the checks of the arguments and the length, the "
     "stacks and the thread's front. mimalloc's malloc and free are about as short. Strings made in bulk, then "
     "freed, outgrow the processor's caches, and both sides wait on memory: the layer keeps a thread's free "
     "blocks on stacks beside them, a pointer more a block to write and read back, where mimalloc threads its "
     "free lists through the blocks themselves.",
     "By callgrind a string made and freed one at a time costs {string_layer} instructions in the two calls "
     "against {string_malloc} for `malloc`, `memcpy` and `free` on the C library's allocator, the loop's own "
     "counting included on both sides."),
    ("whole run",
     "Whole run. profile-demo does the floor program's work and builds, reports and destroys the array through "
     "the layer: the difference is the layer's start-up and the array's cells.", None),
)
NOT_COUNTED = "Its instructions were not counted: valgrind is not installed here."


def check_reasons():
    """Raises if a reason holds a figure typed by hand: a digit anywhere but
    in a code span or a field the run fills."""
    for _, text, counted in MISSED_REASONS:
        for part in (text, counted or ""):
            bare = re.sub(r"`[^`]*`|\{[a-z0-9_]+\}", "", part)
            if re.search(r"\d", bare):
                raise ValueError(f"a reason holds a figure typed by hand: {part!r}")


def reason_text(text, counted, counts):
    """A reason, with the counts callgrind made, or saying they were not made."""
    if counted is None:
        return text
    if counts is None:
        return f"{text} {NOT_COUNTED}"
    return f"{text} " + counted.format(**{key: f"{value:.0f}" for key, value in counts.items()})


def ratio_text(ratio, goal):
    """Two decimals, or as many more (up to four) as a missed goal needs to
    read as missed."""
    for digits in (2, 3, 4):
        text = f"{ratio:.{digits}f}"
        if goal is None or ratio <= goal or text != f"{goal:.{digits}f}":
            break
    return text


def _vector_width():
    """The widest vector instructions the conversions can use here."""
    try:
        with open("/proc/cpuinfo") as info:
            flags = next((line.split(":", 1)[1].split() for line in info if line.startswith("flags")), [])
    except OSError:
        flags = []
    paths = ((("avx512bw", "avx512vl", "avx512vbmi", "avx512_vbmi2"), "AVX-512"), (("avx2",), "AVX2"),
             (("sse2",), "SSE2"))
    for needed, name in paths:
        if all(flag in flags for flag in needed):
            return name
    return "none (the portable path)"


def _plot_data(times, flat_directions, flat_kinds):
    conversions = {}
    for prefix, direction, _, _, _ in flat_directions:
        for side in ("Layer", "Icu"):
            for name, seconds in times.items():
                parts = name.split("/")
                if parts[0] != f"BM_{prefix}_{side}" or len(parts) < 3:
                    continue
                kind, cb = int(parts[1]), int(parts[2])
                key = f"{direction}|{flat_kinds[kind]}|{'layer' if side == 'Layer' else 'ICU'}"
                conversions.setdefault(key, []).append((cb, cb / seconds / 1e9))
    cells = {}
    for side, label in (("Layer", "layer"), ("Vector", "vector of u16string")):
        for name, seconds in times.items():
            if name.startswith(f"BM_Cells_{side}/"):
                n = int(name.rsplit("/", 1)[1])
                cells.setdefault(label, []).append((n, seconds / (2 * n) * 1e9))
    for series in list(conversions.values()) + list(cells.values()):
        series.sort()
    return {"conversions": conversions, "cells": cells}


def plot(data_path, folder):
    """Draws the two plots; needs matplotlib."""
    import matplotlib
    matplotlib.use("svg")
    import matplotlib.pyplot as plt
    matplotlib.rcParams["svg.hashsalt"] = "performance"  # the same data draws the same file
    data = json.load(open(data_path))
    directions = sorted({key.split("|")[0] for key in data["conversions"]})
    fig, axes = plt.subplots(1, len(directions), figsize=(6 * len(directions), 4.5), squeeze=False)
    kinds = sorted({key.split("|")[1] for key in data["conversions"]})
    colours = {kind: f"C{i}" for i, kind in enumerate(kinds)}  # a kind's two sides in one colour
    for ax, direction in zip(axes[0], directions):
        for key, points in sorted(data["conversions"].items()):
            dir_, kind, side = key.split("|")
            if dir_ != direction:
                continue
            xs, ys = zip(*points)
            ax.plot(xs, ys, marker="o", color=colours[kind], linestyle="-" if side == "layer" else "--",
                    label=f"{kind}, {side}")
        ax.set_xscale("log", base=2)
        ax.set_yscale("log")
        ax.set_title(f"conversion {direction}")
        ax.set_xlabel("text size (bytes or units x 2)")
        ax.set_ylabel("input GB/s (higher is better)")
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=7)
    fig.tight_layout()
    fig.savefig(os.path.join(folder, CONVERSIONS_PLOT), metadata={"Date": None, "Creator": None})
    plt.close(fig)
    fig, ax = plt.subplots(figsize=(6, 4.5))
    for label, points in sorted(data["cells"].items()):
        xs, ys = zip(*points)
        ax.plot(xs, ys, marker="o", label=label)
    ax.set_xscale("log", base=2)
    ax.set_title("cells: N x 2 strings stored, fetched, freed")
    ax.set_xlabel("rows N")
    ax.set_ylabel("ns per cell (lower is better)")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    fig.tight_layout()
    fig.savefig(os.path.join(folder, CELLS_PLOT), metadata={"Date": None, "Creator": None})
    plt.close(fig)


def _plotting_interpreter():
    candidates = [sys.executable, shutil.which("python3"), "/usr/bin/python3"]
    for interpreter in dict.fromkeys(c for c in candidates if c):
        probe = subprocess.run([interpreter, "-c", "import matplotlib"], capture_output=True)
        if probe.returncode == 0:
            return interpreter
    return None


def _draw(times, flat_directions, flat_kinds, folder):
    """Draws the plots with an interpreter that has matplotlib; whether it could."""
    interpreter = _plotting_interpreter()
    if interpreter is None:
        return False
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as out:
        json.dump(_plot_data(times, flat_directions, flat_kinds), out)
    try:
        subprocess.run([interpreter, os.path.abspath(__file__), out.name, folder], check=True)
    finally:
        os.unlink(out.name)
    return True


def write(folder, rows, times, context, flat_directions, flat_kinds, show, counts):
    """Writes the page; show formats a row's figures as the printed table does,
    and counts are the instructions callgrind counted (None: not counted)."""
    check_reasons()
    os.makedirs(folder, exist_ok=True)
    drawn = _draw(times, flat_directions, flat_kinds, folder)
    caches = ", ".join(f"L{c['level']} {c['type'].lower()} {c['size'] // 1024} KiB"
                       for c in context.get("caches", []))
    lines = [
        "# Performance",
        "",
        "Written by `cmake --workflow --preset bench` from the run it made, into `build/bench/performance`;",
        "`cmake --build build/bench --target refresh-performance-page` copies it here. Run the bench to",
        "measure your machine. Every time is the least of seven interleaved repetitions, each pair's two",
        "sides in one process: the host's noise only adds time, so the least is a side's own whenever one",
        "repetition ran undisturbed. A goal is a ratio in that run.",
        "",
        f"- date: {datetime.date.today()}",
        f"- processor: {platform.machine()}, {os.cpu_count()} cores at {context.get('mhz_per_cpu', '?')} MHz"
        f" as reported; caches: {caches or 'not reported'}",
        f"- widest vectors the conversions use: {_vector_width()}",
        "- instructions in the reasons: " + ("counted by callgrind in this run" if counts is not None
                                             else "not counted (valgrind is not installed)"),
        "",
        "| pair | layer | other | ratio | goal | verdict | measure |",
        "|---|---|---|---|---|---|---|",
    ]
    missed = []
    for label, ours, other, ratio, goal, what in rows:
        if ratio is None:
            lines.append(f"| {label} | {show(ours)} | {show(other)} | - |  | not measured | {what} |")
            continue
        verdict = "info" if goal is None else ("meets" if ratio <= goal else "misses")
        if verdict == "misses":
            missed.append((label, what, ratio, goal))
        goal_text = "" if goal is None else f"{goal:.2f}"
        lines.append(f"| {label} | {show(ours)} | {show(other)} | {ratio_text(ratio, goal)} | {goal_text} | {verdict}"
                     f" | {what} |")
    lines += ["", "## Plots", ""]
    if drawn:
        lines += [f"![conversion throughput against text size]({CONVERSIONS_PLOT})", "",
                  f"![time per cell across N]({CELLS_PLOT})", ""]
    else:
        lines += ["Not drawn: no Python here has matplotlib (on Debian: `apt-get install python3-matplotlib`).", ""]
    lines += ["## Goals this run missed", ""]
    reasons = [reason_text(text, counted, counts) for prefix, text, counted in MISSED_REASONS
               if any(m[0].startswith(prefix) for m in missed)]
    if not missed:
        lines += ["None.", ""]
    else:
        lines += [f"- {label}, {what}: {ratio_text(ratio, goal)} against {goal:.2f}" for label, what, ratio, goal in missed]
        lines.append("")
        for text in reasons:
            lines += [text, ""]
    with open(os.path.join(folder, "performance.md"), "w") as page:
        page.write("\n".join(lines))


if __name__ == "__main__":
    plot(sys.argv[1], sys.argv[2])
