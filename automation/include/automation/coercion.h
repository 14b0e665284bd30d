/* SPDX-License-Identifier: MIT */
/** @file
 * Coercion: VariantChangeType and its flags, VarCmp, the typed conversions
 * (declared in typed_conversions.gen.h, which this header includes), and
 * dates as SYSTEMTIME. */
#ifndef AUTOMATION_COERCION_H
#define AUTOMATION_COERCION_H

/* C as much as C++: typedefs, C headers and (void). */
/* NOLINTBEGIN(modernize-use-using, modernize-deprecated-headers, modernize-redundant-void-arg) */

#include "automation/bstr.h"
#include "automation/types.h"
#include "automation/variants.h"

AUTOMATION_BEGIN_C

/* -------------------------------------------------------------------------
 * Coercion
 * -------------------------------------------------------------------------
 * The layer has one locale, the invariant one: every LCID reads and writes
 * numbers with '.' before the fraction (',' between groups accepted when
 * reading), dates as docs/porting.md says, and English words. */

/** VariantChangeType's flags. VARIANT_ALPHABOOL and VARIANT_LOCALBOOL write
 * a boolean as "True" or "False" (else "-1" or "0"); VARIANT_NOVALUEPROP,
 * VARIANT_NOUSEROVERRIDE, VARIANT_CALENDAR_GREGORIAN and VARIANT_USE_NLS
 * change nothing here (no objects, no user settings, the one calendar);
 * VARIANT_CALENDAR_HIJRI and VARIANT_CALENDAR_THAI are refused, as is any
 * other bit (E_INVALIDARG). */
/** @{ */
#define VARIANT_NOVALUEPROP ((USHORT)0x01)
#define VARIANT_ALPHABOOL ((USHORT)0x02)
#define VARIANT_NOUSEROVERRIDE ((USHORT)0x04)
#define VARIANT_CALENDAR_HIJRI ((USHORT)0x08)
#define VARIANT_LOCALBOOL ((USHORT)0x10)
#define VARIANT_CALENDAR_THAI ((USHORT)0x20)
#define VARIANT_CALENDAR_GREGORIAN ((USHORT)0x40)
#define VARIANT_USE_NLS ((USHORT)0x80)
/** @} */

/** Converts *pvarSrc (read through VT_BYREF) to a value of type vt in
 * *pvargDest, which may be the source; what the destination held is
 * released once the result stands, and on any failure it is left exactly
 * as it was. The types: VT_EMPTY, VT_NULL, VT_I1 to VT_UI8, VT_INT,
 * VT_UINT, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BOOL, VT_ERROR, VT_DECIMAL and
 * VT_BSTR; the same type copies. DISP_E_OVERFLOW for a value the target
 * cannot hold (nothing is truncated or wrapped), DISP_E_TYPEMISMATCH for
 * text that does not parse, for a null source (but to VT_NULL or VT_EMPTY)
 * and for arrays, DISP_E_BADVARTYPE for another type, E_INVALIDARG for null
 * pointers or refused flags. docs/porting.md gives every rule. */
/** @{ */
AUTOMATION_API HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags,
                                           VARTYPE vt) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                                         VARTYPE vt) AUTOMATION_NOEXCEPT;
/** @} */

/** Compares two variants by value (read through their references):
 * VARCMP_LT, VARCMP_EQ or VARCMP_GT as `*pvarLeft` is below, equal to or
 * above `*pvarRight`, and VARCMP_NULL when either is VT_NULL. Numbers (the
 * integers, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BOOL as -1 or 0, VT_DECIMAL,
 * and VT_EMPTY as 0) compare by value across their types: exactly, or as
 * doubles where either is floating point or a date (a NaN above every
 * number). Two strings compare as VarBstrCmp with lcid and dwFlags (the
 * NORM_* flags, refused alike for any types), an empty variant beside a
 * string as the empty string, and a string is above every number.
 * DISP_E_TYPEMISMATCH for arrays and VT_ERROR, DISP_E_BADVARTYPE for a type
 * the layer does not hold, E_INVALIDARG for null pointers, a null
 * reference or refused flags. */
AUTOMATION_API HRESULT VarCmp(LPVARIANT pvarLeft, LPVARIANT pvarRight, LCID lcid, ULONG dwFlags) AUTOMATION_NOEXCEPT;

/** The typed conversions: `Var<To>From<From>` for every pair of I1, UI1, I2,
 * UI2, I4, UI4, I8, UI8, Int (INT), Uint (UINT), R4, R8, Cy, Date, Bool and
 * Dec, with Str (a NUL-terminated text: strIn, lcid, dwFlags) as a source
 * and Bstr (a new string for the caller: lcid, dwFlags, pbstrOut) as a
 * target. Each converts by VariantChangeType's rules, writes its output
 * only on success, and gives E_INVALIDARG for a null pointer or refused
 * flags. A boolean becomes "True" or "False" as text. The flags, with their
 * classic values: VAR_TIMEVALUEONLY and VAR_DATEVALUEONLY keep only the
 * time or the date of a date read or written as text (not both at once);
 * VAR_VALIDDATE, VAR_LOCALBOOL, VAR_FORMAT_NOSUBSTITUTE, VAR_FOURDIGITYEARS
 * (years always have four digits), VAR_CALENDAR_GREGORIAN and
 * LOCALE_NOUSEROVERRIDE change nothing; VAR_CALENDAR_HIJRI,
 * VAR_CALENDAR_THAI and any other bit are refused. */
/** @{ */
#define VAR_TIMEVALUEONLY 0x00000001U
#define VAR_DATEVALUEONLY 0x00000002U
#define VAR_VALIDDATE 0x00000004U
#define VAR_CALENDAR_HIJRI 0x00000008U
#define VAR_LOCALBOOL 0x00000010U
#define VAR_FORMAT_NOSUBSTITUTE 0x00000020U
#define VAR_FOURDIGITYEARS 0x00000040U
#define VAR_CALENDAR_THAI 0x00000080U
#define VAR_CALENDAR_GREGORIAN 0x00000100U
#define LOCALE_NOUSEROVERRIDE 0x80000000U
/** @} */

/* Their declarations, written from the typed conversions' table. */
#include "automation/typed_conversions.gen.h"

/* -------------------------------------------------------------------------
 * Dates
 * -------------------------------------------------------------------------
 * A DATE counts days since 1899-12-30 00:00, its fraction the time of day;
 * before that day the fraction still counts forward from the start of the
 * day, so -1.25 is 1899-12-29 06:00. The calendar is the proleptic
 * Gregorian one, from 100-01-01 00:00:00 (-657434.0; its later times run
 * toward -657435.0) to 9999-12-31 23:59:59 (just below 2958466.0). */

/** A date and time in its fields, as the date calls read and write them. */
typedef struct _SYSTEMTIME { /* NOLINT(bugprone-reserved-identifier): the classic tag */
    WORD wYear;              /**< 100 to 9999 */
    WORD wMonth;             /**< 1 to 12 */
    WORD wDayOfWeek;         /**< 0 Sunday to 6 Saturday */
    WORD wDay;               /**< 1 to the month's last day */
    WORD wHour;              /**< 0 to 23 */
    WORD wMinute;            /**< 0 to 59 */
    WORD wSecond;            /**< 0 to 59 */
    WORD wMilliseconds;      /**< 0 to 999 */
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

/** The DATE of a date and time; TRUE, or FALSE with *pvtime unchanged for a
 * field out of its range (a year outside 100 to 9999, a day the month does
 * not have, milliseconds above 999) or a null pointer. wDayOfWeek is not
 * read; wMilliseconds is checked and then dropped, as the classic call does,
 * so the DATE is to the second. */
AUTOMATION_API INT SystemTimeToVariantTime(const SYSTEMTIME* lpSystemTime, DOUBLE* pvtime) AUTOMATION_NOEXCEPT;

/** The date and time of a DATE, rounded to the nearest second, with its day
 * of the week and wMilliseconds 0; TRUE, or FALSE with *lpSystemTime
 * unchanged for a DATE outside the range above (or one that rounds past
 * it), not a number, or a null pointer. */
AUTOMATION_API INT VariantTimeToSystemTime(DOUBLE vtime, SYSTEMTIME* lpSystemTime) AUTOMATION_NOEXCEPT;

AUTOMATION_END_C

/* NOLINTEND(modernize-use-using, modernize-deprecated-headers, modernize-redundant-void-arg) */

#endif /**< AUTOMATION_COERCION_H */
