// SPDX-License-Identifier: MIT
// Coercion: a variant's value as another value type, by the classic rules.
// One driver reads the source (through a reference), converts its value to
// the target's form and stores it; VariantChangeTypeEx and every typed
// conversion (VarI4FromStr and the rest) go through it.
#pragma once

#include <cstddef>
#include <string_view>

#include "automation/automation.h"
#include "numbers/date_text.h"

namespace automation::detail {

// What the flags of a call ask of the conversion.
struct CoercionOptions {
    bool fBoolWords;    // a boolean as "True" or "False", else "-1" or "0"
    DatePart datePart;  // what of a date to read or write as text
};

// VariantChangeType's VARIANT_* flags, once the call has refused those it
// does not take.
CoercionOptions OptionsOfVariantFlags(USHORT wFlags) noexcept;

// Converts src (read through VT_BYREF) into a new value of type vt in
// *pOut, which is overwritten and then owns what it holds (a new string);
// on failure *pOut is not written.
HRESULT Coerce(const VARIANT& src, VARTYPE vt, const CoercionOptions& options, VARIANT* pOut) noexcept;

// The same for a double known already (a text's, read at once), as if
// read from a variant.
HRESULT CoerceReal(double d, VARTYPE vt, const CoercionOptions& options, VARIANT* pOut) noexcept;

// The same for a text, as if it were a string.
HRESULT CoerceText(std::u16string_view text, VARTYPE vt, const CoercionOptions& options, VARIANT* pOut) noexcept;

// The type of the value a variant holds, read through its references
// (VT_BYREF | t, and a reference to a variant); VT_ILLEGAL for a null
// reference or one the layer does not follow.
VARTYPE ValueTypeOf(const VARIANT& var) noexcept;

// The string a variant of ValueTypeOf VT_BSTR holds (borrowed).
BSTR StringOf(const VARIANT& var) noexcept;

// Whether vt is the type of a value that owns nothing and overlays nothing:
// empty, null, an integer, floating point, currency, a date, a boolean or
// an error code.
bool IsPlainValue(VARTYPE vt) noexcept;

// Converts a plain value to a plain type by the rules of Coerce, into a
// destination that holds nothing to release and is written only on
// success.
using PlainChange = HRESULT (*)(const VARIANT& src, VARIANT& dest) noexcept;

// The conversion from the plain type `from` to the plain type `to`; null
// when either is not plain.
PlainChange PlainChangeOf(VARTYPE from, VARTYPE to) noexcept;

// A new string of cch ASCII characters; null when memory runs out.
BSTR AsciiToBstr(const char* pch, std::size_t cch) noexcept;

// Whether the layer converts to and from vt.
bool IsCoercibleType(VARTYPE vt) noexcept;

}  // namespace automation::detail
