#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the typed conversions (VarI4FromR8 and the rest) from one table.

  typed_conversions.py            rewrites the four files below
  typed_conversions.py --check    exits 1 if any of them differs from what
                                  the table gives, 0 if all match

Every pair of the value types the layer converts gets one call, Var<To>From<From>,
whose body hands the value to the one coercion driver (coercion.h). Each file
is written whole, never edited by hand:
  - the declarations, automation/include/automation/typed_conversions.gen.h,
    which automation/coercion.h includes;
  - the definitions, automation/src/coercion/typed_conversions.gen.cpp;
  - the test's list of every call, tests/automation/typed_conversion_calls.inc;
  - the shared library's export script, automation/exports.gen.map: the
    hand-kept automation/exports.map.in with the calls at its marker line.
"""
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[3]
HEADER = ROOT / "automation/include/automation/typed_conversions.gen.h"
SOURCE = ROOT / "automation/src/coercion/typed_conversions.gen.cpp"
CALLS = ROOT / "tests/automation/typed_conversion_calls.inc"
EXPORTS_IN = ROOT / "automation/exports.map.in"
EXPORTS = ROOT / "automation/exports.gen.map"
MARKER = "    @typed_conversions@\n"

# name in the calls, C type, tag, the parameter's name as a source, as a target.
TYPES = [
    ("I1", "CHAR", "VT_I1", "cIn", "pcOut"),
    ("UI1", "BYTE", "VT_UI1", "bIn", "pbOut"),
    ("I2", "SHORT", "VT_I2", "sIn", "psOut"),
    ("UI2", "USHORT", "VT_UI2", "uiIn", "puiOut"),
    ("I4", "LONG", "VT_I4", "lIn", "plOut"),
    ("UI4", "ULONG", "VT_UI4", "ulIn", "pulOut"),
    ("I8", "LONGLONG", "VT_I8", "i64In", "pi64Out"),
    ("UI8", "ULONGLONG", "VT_UI8", "ui64In", "pui64Out"),
    ("Int", "INT", "VT_INT", "intIn", "pintOut"),
    ("Uint", "UINT", "VT_UINT", "uintIn", "puintOut"),
    ("R4", "FLOAT", "VT_R4", "fltIn", "pfltOut"),
    ("R8", "DOUBLE", "VT_R8", "dblIn", "pdblOut"),
    ("Cy", "CY", "VT_CY", "cyIn", "pcyOut"),
    ("Date", "DATE", "VT_DATE", "dateIn", "pdateOut"),
    ("Bool", "VARIANT_BOOL", "VT_BOOL", "boolIn", "pboolOut"),
    ("Dec", "DECIMAL", "VT_DECIMAL", "pdecIn", "pdecOut"),
]
TEXT_IN = "LPCOLESTR strIn, LCID lcid, ULONG dwFlags"
INTEGERS = {"I1", "UI1", "I2", "UI2", "I4", "UI4", "I8", "UI8", "Int", "Uint"}


def source_parameter(kind):
    name, ctype, _, param, _ = kind
    return f"const DECIMAL* {param}" if name == "Dec" else f"{ctype} {param}"


def calls():
    """(name, parameters, body, source tag, target tag) for every call."""
    for to in TYPES:
        to_name, to_type, to_vt, _, out = to
        for source in TYPES:
            if source is to:
                continue
            name, _, vt, param, _ = source
            borrowed = f"Borrowing({vt}, {'*' + param if name == 'Dec' else param})"
            guard = f"{param} == nullptr ? E_INVALIDARG : " if name == "Dec" else ""
            yield (f"Var{to_name}From{name}", f"{source_parameter(source)}, {to_type}* {out}",
                   f"{guard}ConvertInto({borrowed}, 0, {to_vt}, {out})", vt, to_vt)
        yield (f"Var{to_name}FromStr", f"{TEXT_IN}, {to_type}* {out}",
               f"ConvertTextInto(strIn, dwFlags, {to_vt}, {out})", "VT_BSTR", to_vt)
    for source in TYPES:
        name, _, vt, param, _ = source
        borrowed = f"Borrowing({vt}, {'*' + param if name == 'Dec' else param})"
        guard = f"{param} == nullptr ? E_INVALIDARG : " if name == "Dec" else ""
        # An integer's text needs none of the driver's steps around it.
        body = (f"FormatIntegerInto({param}, dwFlags, pbstrOut)" if name in INTEGERS
                else f"{guard}ConvertInto({borrowed}, dwFlags, VT_BSTR, pbstrOut)")
        yield (f"VarBstrFrom{name}", f"{source_parameter(source)}, LCID lcid, ULONG dwFlags, BSTR* pbstrOut",
               body, vt, "VT_BSTR")


def header_file():
    """The declarations, a group for each target type that the reference
    documents with the group's first comment."""
    lines = [
        "/* SPDX-License-Identifier: MIT */\n",
        "/** @file\n",
        " * The typed conversions, Var<To>From<From>, declared for coercion.h,\n",
        " * which includes this header and documents them with their flags.\n",
        " * Written by automation/src/coercion/typed_conversions.py from its table:\n",
        " * do not edit. */\n",
        "#ifndef AUTOMATION_TYPED_CONVERSIONS_GEN_H\n",
        "#define AUTOMATION_TYPED_CONVERSIONS_GEN_H\n",
        "\n",
        "/* The types and flags these calls take. */\n",
        "#include \"automation/coercion.h\"\n",
        "\n",
        "AUTOMATION_BEGIN_C\n",
        "\n",
        "/* clang-format off */\n",
    ]
    target = None
    for name, params, _, _, to_vt in calls():
        if to_vt != target:
            if target is not None:
                lines.append("/** @} */\n")
            target = to_vt
            lines.append(f"/** The typed conversions to {to_vt}, each by VariantChangeType's rules. */\n/** @{{ */\n")
        lines.append(f"AUTOMATION_API HRESULT {name}({params}) AUTOMATION_NOEXCEPT;\n")
    lines += ["/** @} */\n", "/* clang-format on */\n", "\n", "AUTOMATION_END_C\n", "\n",
              "#endif /* AUTOMATION_TYPED_CONVERSIONS_GEN_H */\n"]
    return "".join(lines)


def source_file():
    lines = [
        "// SPDX-License-Identifier: MIT\n",
        "// The typed conversions, written by typed_conversions.py from its table: do\n",
        "// not edit. Each hands its value to the coercion driver.\n",
        "#include \"automation/automation.h\"\n",
        "#include \"coercion/typed_conversion.h\"\n",
        "\n",
        "using automation::detail::Borrowing;\n",
        "using automation::detail::ConvertInto;\n",
        "using automation::detail::ConvertTextInto;\n",
        "using automation::detail::FormatIntegerInto;\n",
        "\n",
        "// clang-format off\n",
        "// NOLINTBEGIN(readability-function-size)\n",
    ]
    for name, params, body, *_ in calls():
        params = params.replace("LCID lcid", "LCID /*lcid*/")
        lines.append(f"HRESULT {name}({params}) noexcept {{ return {body}; }}\n")
    lines += ["// NOLINTEND(readability-function-size)\n", "// clang-format on\n"]
    return "".join(lines)


def calls_file():
    lines = ["// SPDX-License-Identifier: MIT\n",
             "// Every typed conversion, written by automation/src/coercion/typed_conversions.py: do not edit.\n"]
    lines += [f"TYPED_CONVERSION({name}, {source_vt}, {target_vt})\n" for name, _, _, source_vt, target_vt in calls()]
    return "".join(lines)


def exports_file():
    """The export script: the hand-kept list, the calls at its marker."""
    template = EXPORTS_IN.read_text()
    if template.count(MARKER) != 1:
        sys.exit(f"{EXPORTS_IN.relative_to(ROOT)} needs one line {MARKER.strip()}")
    licence, rest = template.split("\n", 1)
    written = ("/* Written by automation/src/coercion/typed_conversions.py from exports.map.in\n"
               "   and the typed conversions' table: do not edit. */\n")
    names = "".join(f"    {name};\n" for name, *_ in calls())
    return f"{licence}\n{written}{rest.replace(MARKER, names)}"


def main():
    check = "--check" in sys.argv[1:]
    wanted = {HEADER: header_file(), SOURCE: source_file(), CALLS: calls_file(), EXPORTS: exports_file()}
    stale = [path for path, text in wanted.items() if not path.exists() or path.read_text() != text]
    if check:
        for path in stale:
            print(f"{path.relative_to(ROOT)} is not what typed_conversions.py writes: run it again")
        return 1 if stale else 0
    for path in stale:
        path.write_text(wanted[path])
    return 0


if __name__ == "__main__":
    sys.exit(main())
