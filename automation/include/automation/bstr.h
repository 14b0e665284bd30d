/* SPDX-License-Identifier: MIT */
/** @file
 * Automation strings (BSTR): making, measuring and freeing them, and
 * comparing and joining them in the layer's one locale. */
#ifndef AUTOMATION_BSTR_H
#define AUTOMATION_BSTR_H

/* C as much as C++: typedefs, C headers and (void). */
/* NOLINTBEGIN(modernize-use-using, modernize-deprecated-headers, modernize-redundant-void-arg) */

#include "automation/types.h"

AUTOMATION_BEGIN_C

/* -------------------------------------------------------------------------
 * Automation strings
 * -------------------------------------------------------------------------
 * A BSTR points at 16-bit code units preceded by their length in bytes and
 * followed by a NUL unit. Every allocation is a separate copy; two strings
 * never share storage. A null BSTR counts as the empty string where a length
 * is asked. */

/** Copies a NUL-terminated string. Null for null input or when memory runs out. */
AUTOMATION_API BSTR SysAllocString(const OLECHAR* psz) AUTOMATION_NOEXCEPT;

/** Copies cch code units, embedded NULs included; a null pch gives cch zero
 * units. Null when memory runs out or the length cannot be represented. */
AUTOMATION_API BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) AUTOMATION_NOEXCEPT;

/** A string of cb bytes copied from psz (zero bytes for a null psz), for
 * binary data or narrow text kept in a BSTR. A NUL byte and a NUL unit
 * follow the bytes, also when cb is odd. SysStringByteLen gives cb back,
 * SysStringLen cb / 2. Null when memory runs out or cb is too large. */
AUTOMATION_API BSTR SysAllocStringByteLen(LPCSTR psz, UINT cb) AUTOMATION_NOEXCEPT;

/** Replaces *pbstr with a copy of the NUL-terminated psz (a null psz leaves a
 * null string) and frees the old one; psz may point into *pbstr. TRUE on
 * success; FALSE, *pbstr unchanged, for a null pbstr or when memory runs out. */
AUTOMATION_API INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) AUTOMATION_NOEXCEPT;

/** The same with cch units copied from pch (zero units for a null pch). */
AUTOMATION_API INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* pch, UINT cch) AUTOMATION_NOEXCEPT;

/** Frees a string from any of the allocators above. Null is ignored. A
 * short string's block is kept for the thread's next string of its size,
 * except in a layer built with AddressSanitizer or run under valgrind's
 * memcheck, where every block is freed at once so that the tool reports a use after
 * free or a second free. */
AUTOMATION_API void SysFreeString(BSTR bstrString) AUTOMATION_NOEXCEPT;

/** The number of code units, not counting the terminating NUL; 0 for null. */
AUTOMATION_API UINT SysStringLen(BSTR pbstr) AUTOMATION_NOEXCEPT;

/** The number of bytes, not counting the terminating NUL; 0 for null. */
AUTOMATION_API UINT SysStringByteLen(BSTR bstr) AUTOMATION_NOEXCEPT;

/* -------------------------------------------------------------------------
 * Comparing and joining Automation strings
 * -------------------------------------------------------------------------
 * The layer has one locale, the invariant one: every LCID (0, the defaults,
 * LOCALE_INVARIANT, any other) compares the same way, and none is refused. */
/** A locale identifier; every one is the invariant locale here. */
typedef DWORD LCID;

/** The locales ported code names; each is the invariant one here. */
/** @{ */
#define LOCALE_INVARIANT ((LCID)0x007F)
#define LOCALE_USER_DEFAULT ((LCID)0x0400)
#define LOCALE_SYSTEM_DEFAULT ((LCID)0x0800)
/** @} */

/** What VarBstrCmp returns. VARCMP_NULL is for variants holding VT_NULL;
 * VarBstrCmp, which takes strings, never returns it. */
/** @{ */
#define VARCMP_LT ((HRESULT)0)
#define VARCMP_EQ ((HRESULT)1)
#define VARCMP_GT ((HRESULT)2)
#define VARCMP_NULL ((HRESULT)3)
/** @} */

/** VarBstrCmp's flags, with the classic interface's values. NORM_IGNORECASE is the only
 * one that changes the result. The others are taken and do nothing, since
 * the invariant comparison by code point has nothing for them to ignore or
 * reorder: NORM_IGNORENONSPACE (nonspacing marks still count),
 * NORM_IGNORESYMBOLS (symbols and punctuation still count),
 * NORM_IGNOREKANATYPE (hiragana and katakana stay distinct),
 * NORM_IGNOREWIDTH (full-width and half-width forms stay distinct),
 * NORM_IGNOREKASHIDA (the Arabic tatweel still counts) and SORT_STRINGSORT
 * (hyphens and apostrophes already sort as the symbols they are). Any other
 * bit is refused with E_INVALIDARG. */
/** @{ */
#define NORM_IGNORECASE 0x00000001U
#define NORM_IGNORENONSPACE 0x00000002U
#define NORM_IGNORESYMBOLS 0x00000004U
#define SORT_STRINGSORT 0x00001000U
#define NORM_IGNOREKANATYPE 0x00010000U
#define NORM_IGNOREWIDTH 0x00020000U
#define NORM_IGNOREKASHIDA 0x00040000U
/** @} */

/** Compares two strings: VARCMP_LT, VARCMP_EQ or VARCMP_GT as bstrLeft is
 * less than, equal to or greater than bstrRight; E_INVALIDARG for a flag
 * not listed above. Lengths come from the prefix, so embedded NULs count
 * (a string of one NUL unit is greater than the empty string); a null BSTR
 * equals the empty string. The order is by code point: a surrogate pair
 * counts as the code point it encodes (U+FFFF is less than U+10000), an
 * unpaired surrogate as its own value, and a string that is a prefix of the
 * other is the lesser. With NORM_IGNORECASE each code point of both is first
 * replaced by its simple case folding (statuses C and S of CaseFolding.txt,
 * Unicode 15.0.0): one code point for one, so U+03C2 matches U+03C3, the
 * Kelvin sign U+212A matches 'k', U+1E9E matches U+00DF but U+00DF does not
 * match "ss", and U+0130 folds to itself (its foldings are F and T only).
 * A string whose byte length is odd (made by SysAllocStringByteLen) holds
 * bytes, not text: when either string's byte length is odd, both are
 * compared byte by byte in memory order as unsigned bytes, the shorter
 * first where one is a prefix of the other, and NORM_IGNORECASE does
 * nothing. */
AUTOMATION_API HRESULT VarBstrCmp(BSTR bstrLeft, BSTR bstrRight, LCID lcid, ULONG dwFlags) AUTOMATION_NOEXCEPT;

/** A new string of bstrLeft's bytes followed by bstrRight's (a null BSTR
 * counts as empty; embedded NULs are kept, and a byte length that is odd
 * joins byte by byte) into *pbstrResult, which the caller frees; the result
 * is never null, an empty string for two empty ones. E_INVALIDARG for a null
 * pbstrResult; E_OUTOFMEMORY, *pbstrResult untouched, when memory runs out
 * or the result would be longer than a string can hold. */
AUTOMATION_API HRESULT VarBstrCat(BSTR bstrLeft, BSTR bstrRight, LPBSTR pbstrResult) AUTOMATION_NOEXCEPT;

AUTOMATION_END_C

/* NOLINTEND(modernize-use-using, modernize-deprecated-headers, modernize-redundant-void-arg) */

#endif /**< AUTOMATION_BSTR_H */
