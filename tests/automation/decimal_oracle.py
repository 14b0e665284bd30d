#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the layer's decimal and currency results against Python's own
arithmetic, which shares no code with it.

  decimal_oracle.py CASES_PROGRAM [COUNT]

Runs CASES_PROGRAM (decimal_oracle_cases), which writes each operation with
its operands and the layer's result, and recomputes every one exactly with
fractions.Fraction and decimal.Decimal, then applies the layer's rule: a
result is exact when it fits in 96 bits at its natural scale (at most 28);
otherwise it is rounded half to even at the largest scale that holds it,
and one whose integer part needs more than 96 bits overflows. Exits 1 and
lists the first mismatches if any result differs.
"""
import decimal
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
from fractions import Fraction

LIMIT = 1 << 96
MAX_SCALE = 28
I64_MIN, I64_MAX = -(1 << 63), (1 << 63) - 1
VARCMP = {-1: 0, 0: 1, 1: 2}


class Invalid(Exception):
    pass


def parse_raw(raw):
    """mantissa:scale:sign:reserved as written, unchecked."""
    m, s, sign, reserved = (int(x) for x in raw.split(":"))
    return m, s, sign, reserved


def value_of(raw):
    """The exact value and scale of a decimal operand; Invalid if the layer must refuse it."""
    m, s, sign, reserved = parse_raw(raw)
    if s > MAX_SCALE or reserved != 0 or sign & ~0x80:
        raise Invalid()
    v = Fraction(m, 10 ** s)
    return (-v if sign else v), s


def half_even(q):
    """Fraction to the nearest integer, ties to even (Python's round does that)."""
    return round(q)


def fit(v, natural):
    """The layer's rule: ('OK', mantissa, scale, negative) or ('OVERFLOW',)."""
    s = min(natural, MAX_SCALE)
    mag = abs(v)
    while s >= 0:
        m = half_even(mag * 10 ** s)
        if m < LIMIT:
            return ("OK", m, s, v < 0 and m != 0)
        s -= 1
    return ("OVERFLOW",)


def as_result(t):
    if t[0] != "OK":
        return t[0], None
    _, m, s, neg = t
    return "OK", f"{m}:{s}:{128 if neg else 0}:0"


def smallest_exact_scale(v):
    """The smallest scale >= 0 at which v is an integer, or None above 28."""
    for s in range(0, MAX_SCALE + 1):
        if (v * 10 ** s).denominator == 1:
            return s
    return None


def expect_binary(op, a_raw, b_raw):
    try:
        a, sa = value_of(a_raw)
        b, sb = value_of(b_raw)
    except Invalid:
        return "INVALID", None
    if op == "add":
        return as_result(fit(a + b, max(sa, sb)))
    if op == "sub":
        return as_result(fit(a - b, max(sa, sb)))
    if op == "mul":
        return as_result(fit(a * b, sa + sb))
    if b == 0:
        return "DIVBYZERO", None
    q = a / b
    exact = smallest_exact_scale(q)
    return as_result(fit(q, MAX_SCALE if exact is None else exact))


def expect_unary(op, a_raw):
    try:
        a, s = value_of(a_raw)
    except Invalid:
        return "INVALID", None
    if op == "neg":
        return as_result(fit(-a, s))
    if op == "abs":
        return as_result(fit(abs(a), s))
    if op == "fix":
        return as_result(fit(Fraction(math.trunc(a)), 0))
    return as_result(fit(Fraction(math.floor(a)), 0))


def expect_round(a_raw, places):
    try:
        a, s = value_of(a_raw)
    except Invalid:
        return "INVALID", None
    if places < 0:
        return "INVALID", None
    if places >= s:
        return as_result(fit(a, s))
    m = half_even(abs(a) * 10 ** places)
    return "OK", f"{m}:{places}:{128 if a < 0 and m != 0 else 0}:0"


def expect_integer(op, a_raw):
    try:
        a, _ = value_of(a_raw)
    except Invalid:
        return "INVALID", 0
    n = half_even(a)
    lo, hi = (I64_MIN, I64_MAX) if op == "toi64" else (0, (1 << 64) - 1)
    return ("OK", n) if lo <= n <= hi else ("OVERFLOW", 0)


def expect_from_double(x):
    if math.isnan(x) or math.isinf(x):
        return "OVERFLOW", None
    if x == 0:
        return "OK", "0:0:0:0"
    ctx = decimal.Context(prec=15, rounding=decimal.ROUND_HALF_EVEN, Emax=999999, Emin=-999999)
    d = ctx.plus(decimal.Decimal(x))  # the double's exact value to 15 significant digits
    status = fit(Fraction(d), max(0, -d.as_tuple().exponent))
    if status[0] != "OK":
        return as_result(status)
    _, m, s, neg = status
    while s > 0 and m % 10 == 0:
        m, s = m // 10, s - 1
    if m == 0:
        s = 0
    return "OK", f"{m}:{s}:{128 if neg else 0}:0"


def expect_to_double(a_raw):
    try:
        a, _ = value_of(a_raw)
    except Invalid:
        return "INVALID", None
    return "OK", float(a)  # int / int in Python is correctly rounded


def expect_to_currency(a_raw):
    try:
        a, _ = value_of(a_raw)
    except Invalid:
        return "INVALID", 0
    n = half_even(a * 10000)
    return ("OK", n) if I64_MIN <= n <= I64_MAX else ("OVERFLOW", 0)


def expect_text(a_raw):
    try:
        value_of(a_raw)
    except Invalid:
        return "INVALID", ""
    m, s, sign, _ = parse_raw(a_raw)
    digits = str(m).rjust(s + 1, "0")
    text = digits if s == 0 else digits[:-s] + "." + digits[-s:]
    return "OK", ("-" if sign and m else "") + text


NUMBER = re.compile(r"[ \t]*([+-]?)(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d+))?[ \t]*")


def expect_from_text(text):
    match = NUMBER.fullmatch(text)
    if not match or not (match.group(2) or match.group(3)):
        return "MALFORMED", None
    sign, whole, fraction, exponent = match.groups()
    digits = (whole or "") + (fraction or "")
    exp = int(exponent or "0") - len(fraction or "")
    mag = int(digits)
    if mag == 0:
        return "OK", f"0:{min(max(0, -exp), MAX_SCALE)}:0:0"
    # Keep the Fractions small: far outside the range the answer is known.
    if len(str(mag)) + exp > 40:
        return "OVERFLOW", None
    if len(str(mag)) + exp < -40:
        return "OK", f"0:{MAX_SCALE}:0:0"
    v = Fraction(mag) * Fraction(10) ** exp
    return as_result(fit(-v if sign == "-" else v, max(0, -exp)))


def currency(units):
    return ("OK", units) if I64_MIN <= units <= I64_MAX else ("OVERFLOW", None)


def check_line(line):
    """None if the layer's result is right, else what was expected."""
    fields = line.split(" ")
    op = fields[0]
    if op in ("add", "sub", "mul", "div"):
        status, result = expect_binary(op, fields[1], fields[2])
        got_status, got = fields[3], fields[4]
        if status != "OK":
            result = "424242:3:0:0"  # untouched
        return None if (status, result) == (got_status, got) else f"{status} {result}"
    if op in ("neg", "abs", "fix", "int"):
        status, result = expect_unary(op, fields[1])
        if status != "OK":
            result = "424242:3:0:0"
        return None if (status, result) == (fields[2], fields[3]) else f"{status} {result}"
    if op == "round":
        status, result = expect_round(fields[1], int(fields[2]))
        if status != "OK":
            result = "424242:3:0:0"
        return None if (status, result) == (fields[3], fields[4]) else f"{status} {result}"
    if op == "cmp":
        try:
            a, _ = value_of(fields[1])
            b, _ = value_of(fields[2])
            expected = VARCMP[(a > b) - (a < b)]
        except Invalid:
            expected = 0x80070057 - (1 << 32)
        return None if int(fields[3]) == expected else str(expected)
    if op in ("toi64", "tou64"):
        status, n = expect_integer(op, fields[1])
        return None if (status, n) == (fields[2], int(fields[3])) else f"{status} {n}"
    if op == "fromi64" or op == "fromu64":
        n = int(fields[1])
        expected = f"{abs(n)}:0:{128 if n < 0 else 0}:0"
        return None if fields[2] == expected else expected
    if op == "fromr8":
        x = float.fromhex(fields[1])
        status, result = expect_from_double(x)
        if status != "OK":
            result = "0:0:0:0"
        return None if (status, result) == (fields[2], fields[3]) else f"{status} {result}"
    if op == "tor8":
        status, x = expect_to_double(fields[1])
        got = float.fromhex(fields[3])
        if status != "OK":
            x = 0.0
        same = struct.pack("<d", x) == struct.pack("<d", got) or (x == 0 and got == 0)
        return None if status == fields[2] and same else f"{status} {x.hex()}"
    if op == "tocy":
        status, n = expect_to_currency(fields[1])
        return None if (status, n) == (fields[2], int(fields[3])) else f"{status} {n}"
    if op == "fromcy":
        n = int(fields[1])
        expected = f"{abs(n)}:4:{128 if n < 0 else 0}:0"
        return None if fields[2] == expected else expected
    if op in ("cyadd", "cymul"):
        a, b = int(fields[1]), int(fields[2])
        status, n = currency(a + b if op == "cyadd" else half_even(Fraction(a * b, 10000)))
        if status != "OK":
            n = 424242
        return None if (status, n) == (fields[3], int(fields[4])) else f"{status} {n}"
    if op == "cycmp":
        a, b = int(fields[1]), int(fields[2])
        expected = VARCMP[(a > b) - (a < b)]
        return None if int(fields[3]) == expected else str(expected)
    if op == "cyround":
        a, places = int(fields[1]), int(fields[2])
        if places < 0:
            status, n = "INVALID", 424242
        elif places >= 4:
            status, n = "OK", a
        else:
            step = 10 ** (4 - places)
            status, n = currency(half_even(Fraction(a, step)) * step)
            if status != "OK":
                n = 424242
        return None if (status, n) == (fields[3], int(fields[4])) else f"{status} {n}"
    raise ValueError("unknown operation " + op)


def split_text_line(line):
    """fromtext [TEXT] STATUS RESULT and totext RAW STATUS [TEXT]: the text may hold spaces."""
    if line.startswith("fromtext ["):
        end = line.rindex("] ")
        text = line[len("fromtext ["):end]
        status, got = line[end + 2:].split(" ")
        return "fromtext", text, status, got
    raw, status, rest = line[len("totext "):].split(" ", 2)
    return "totext", raw, status, rest[1:-1]


def check(line):
    if line.startswith("fromtext ") or line.startswith("totext "):
        op, arg, status, got = split_text_line(line)
        if op == "fromtext":
            exp_status, expected = expect_from_text(arg)
            if exp_status != "OK":
                expected = "0:0:0:0"
        else:
            exp_status, expected = expect_text(arg)
        return None if (exp_status, expected) == (status, got) else f"{exp_status} {expected}"
    return check_line(line)


def main():
    program = sys.argv[1]
    count = sys.argv[2] if len(sys.argv) > 2 else "3000"
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cases.txt")
        subprocess.run([program, out, count], check=True)
        with open(out) as f:
            lines = [line.rstrip("\n") for line in f]
    failures = []
    counts = {}
    for line in lines:
        op = line.split(" ", 1)[0]
        counts[op] = counts.get(op, 0) + 1
        expected = check(line)
        if expected is not None:
            failures.append((line, expected))
    print(f"{len(lines)} results checked: " + ", ".join(f"{op} {n}" for op, n in sorted(counts.items())))
    for line, expected in failures[:20]:
        print(f"MISMATCH: {line}\n   expected: {expected}")
    if failures:
        print(f"{len(failures)} of {len(lines)} results differ from Python's")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
