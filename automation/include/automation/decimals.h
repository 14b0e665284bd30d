/* SPDX-License-Identifier: MIT */
/** @file
 * Decimal and currency arithmetic: the VarDec and VarCy calls. */
#ifndef AUTOMATION_DECIMALS_H
#define AUTOMATION_DECIMALS_H

/* C as much as C++: typedefs, C headers and (void). */
/* NOLINTBEGIN(modernize-use-using, modernize-deprecated-headers, modernize-redundant-void-arg) */

#include "automation/types.h"

AUTOMATION_BEGIN_C

/* -------------------------------------------------------------------------
 * Decimal and currency arithmetic
 * -------------------------------------------------------------------------
 * A DECIMAL is (-1)^sign * mantissa / 10^scale, the mantissa the 96-bit
 * unsigned integer Hi32:Lo64, the scale 0 to 28. An input whose scale is
 * above 28, whose wReserved is nonzero or whose sign has bits other than
 * DECIMAL_NEG is E_INVALIDARG, as is a null pointer. A result is exact when
 * it fits in 96 bits at some scale up to 28; otherwise it is rounded half to
 * even at the largest scale at which it fits (1/3 gives 28 threes), and one
 * whose integer part needs more than 96 bits is DISP_E_OVERFLOW. A zero
 * result has no sign; negative zero compares equal to zero. The result may
 * be an operand; on failure it is left as it was.
 *
 * Scales of exact results: a sum or difference has the larger of the two
 * scales, a product the sum of the scales (each reduced only as far as the
 * result needs to fit), an exact quotient the smallest scale that holds it
 * (trailing zeros stripped: 1.00 / 1 is 1, 1 / 4 is 0.25); an inexact
 * quotient has the largest scale that fits, its digits as rounded. */

/** Sum, difference, product and quotient. DISP_E_OVERFLOW when the integer
 * part of the result needs more than 96 bits; VarDecDiv gives
 * DISP_E_DIVBYZERO for a zero divisor (of any scale or sign). */
/** @{ */
AUTOMATION_API HRESULT VarDecAdd(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT VarDecSub(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT VarDecMul(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT VarDecDiv(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult) AUTOMATION_NOEXCEPT;
/** @} */

/** VARCMP_LT, VARCMP_EQ or VARCMP_GT as the left value is below, equal to or
 * above the right one, whatever their scales (1.0 equals 1); E_INVALIDARG
 * for a null or invalid operand. */
AUTOMATION_API HRESULT VarDecCmp(LPDECIMAL pdecLeft, LPDECIMAL pdecRight) AUTOMATION_NOEXCEPT;

/** The value rounded half to even to cDecimals places (2.5 gives 2, 3.5
 * gives 4); a value with no more places than cDecimals is copied as it is.
 * E_INVALIDARG for a negative cDecimals. */
AUTOMATION_API HRESULT VarDecRound(LPDECIMAL pdecIn, int cDecimals, LPDECIMAL pdecResult) AUTOMATION_NOEXCEPT;

/** The value negated (zero stays unsigned), its absolute value, its integer
 * part truncated toward zero (VarDecFix: -1.5 gives -1) and the greatest
 * integer not above it (VarDecInt: -1.5 gives -2); Fix and Int give scale 0. */
/** @{ */
AUTOMATION_API HRESULT VarDecNeg(LPDECIMAL pdecIn, LPDECIMAL pdecResult) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT VarDecAbs(LPDECIMAL pdecIn, LPDECIMAL pdecResult) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT VarDecFix(LPDECIMAL pdecIn, LPDECIMAL pdecResult) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT VarDecInt(LPDECIMAL pdecIn, LPDECIMAL pdecResult) AUTOMATION_NOEXCEPT;
/** @} */

/** Currency: int64 counts of 1/10,000. The sum, and the product rounded half
 * to even to 4 places; DISP_E_OVERFLOW when the result is not a CY, and
 * E_INVALIDARG for a null result pointer, which is left as it was on
 * failure. */
/** @{ */
AUTOMATION_API HRESULT VarCyAdd(CY cyLeft, CY cyRight, LPCY pcyResult) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT VarCyMul(CY cyLeft, CY cyRight, LPCY pcyResult) AUTOMATION_NOEXCEPT;
/** @} */

/** VARCMP_LT, VARCMP_EQ or VARCMP_GT. */
AUTOMATION_API HRESULT VarCyCmp(CY cyLeft, CY cyRight) AUTOMATION_NOEXCEPT;

/** The value rounded half to even to cDecimals places (4 or more: as it is);
 * E_INVALIDARG for a negative cDecimals, DISP_E_OVERFLOW when the rounded
 * value is not a CY. */
AUTOMATION_API HRESULT VarCyRound(CY cyIn, int cDecimals, LPCY pcyResult) AUTOMATION_NOEXCEPT;

AUTOMATION_END_C

/* NOLINTEND(modernize-use-using, modernize-deprecated-headers, modernize-redundant-void-arg) */

#endif /**< AUTOMATION_DECIMALS_H */
