// SPDX-License-Identifier: MIT
// The typed conversions, written by typed_conversions.py from its table: do
// not edit. Each hands its value to the coercion driver.
#include "automation/automation.h"
#include "coercion/typed_conversion.h"

using automation::detail::Borrowing;
using automation::detail::ConvertInto;
using automation::detail::ConvertTextInto;
using automation::detail::FormatIntegerInto;

// clang-format off
// NOLINTBEGIN(readability-function-size)
HRESULT VarI1FromUI1(BYTE bIn, CHAR* pcOut) noexcept { return ConvertInto(Borrowing(VT_UI1, bIn), 0, VT_I1, pcOut); }
// Nothing is narrowed in this line. The SHORT's two bytes are copied into a zeroed variant tagged
// VT_I2, and Coerce alone decides whether the value has a CHAR form. A cast to CHAR here would
// drop the high byte before any range check could see it, turning 300 (0x012C) into 44 (0x2C).
HRESULT VarI1FromI2(SHORT sIn, CHAR* pcOut) noexcept { return ConvertInto(Borrowing(VT_I2, sIn), 0, VT_I1, pcOut); }
HRESULT VarI1FromUI2(USHORT uiIn, CHAR* pcOut) noexcept { return ConvertInto(Borrowing(VT_UI2, uiIn), 0, VT_I1, pcOut); }
HRESULT VarI1FromI4(LONG lIn, CHAR* pcOut) noexcept { return ConvertInto(Borrowing(VT_I4, lIn), 0, VT_I1, pcOut); }
// T is deduced from the pointer, and StoreResult copies sizeof(T) bytes whatever the type tag
// says, so the tag VT_I1 and the type CHAR must name the same width. Nothing in the templates
// checks the pair; a wrong tag would still compile and store bytes of another member.
HRESULT VarI1FromUI4(ULONG ulIn, CHAR* pcOut) noexcept { return ConvertInto(Borrowing(VT_UI4, ulIn), 0, VT_I1, pcOut); }
HRESULT VarI1FromI8(LONGLONG i64In, CHAR* pcOut) noexcept { return ConvertInto(Borrowing(VT_I8, i64In), 0, VT_I1, pcOut); }
HRESULT VarI1FromUI8(ULONGLONG ui64In, CHAR* pcOut) noexcept { return ConvertInto(Borrowing(VT_UI8, ui64In), 0, VT_I1, pcOut); }
// INT and LONG sources differ to the driver only by tag: the bytes are copied the same way, and
// VT_INT or VT_I4 tells Coerce which type it was given.
HRESULT VarI1FromInt(INT intIn, CHAR* pcOut) noexcept { return ConvertInto(Borrowing(VT_INT, intIn), 0, VT_I1, pcOut); }
HRESULT VarI1FromUint(UINT uintIn, CHAR* pcOut) noexcept { return ConvertInto(Borrowing(VT_UINT, uintIn), 0, VT_I1, pcOut); }
// The float is copied as a bit pattern, not converted: 1.0f arrives in the variant as 0x3F800000
// under the tag VT_R4. Any rounding or range decision on the way to an integer is therefore made
// in Coerce, not by a C++ cast, which would be undefined for a value out of range.
HRESULT VarI1FromR4(FLOAT fltIn, CHAR* pcOut) noexcept { return ConvertInto(Borrowing(VT_R4, fltIn), 0, VT_I1, pcOut); }
HRESULT VarI1FromR8(DOUBLE dblIn, CHAR* pcOut) noexcept { return ConvertInto(Borrowing(VT_R8, dblIn), 0, VT_I1, pcOut); }
// CY is an 8-byte structure holding the amount times 10000, so 1.5 is stored as 15000. Borrowing
// copies those bytes unscaled, and the tag VT_CY is what tells the driver that they are not a
// plain 64-bit integer.
HRESULT VarI1FromCy(CY cyIn, CHAR* pcOut) noexcept { return ConvertInto(Borrowing(VT_CY, cyIn), 0, VT_I1, pcOut); }
// DATE is a typedef of double, so C++ can't tell it from DOUBLE and Borrowing is the same
// instantiation for both. Only the tag VT_DATE keeps a date apart from a VT_R8 number.
HRESULT VarI1FromDate(DATE dateIn, CHAR* pcOut) noexcept { return ConvertInto(Borrowing(VT_DATE, dateIn), 0, VT_I1, pcOut); }
// VARIANT_BOOL is a 16-bit integer, with true as -1 (0xFFFF) and false as 0. It is copied exactly
// like a SHORT, so the tag VT_BOOL must be given for the driver to apply its boolean rule rather
// than its VT_I2 rule.
HRESULT VarI1FromBool(VARIANT_BOOL boolIn, CHAR* pcOut) noexcept { return ConvertInto(Borrowing(VT_BOOL, boolIn), 0, VT_I1, pcOut); }
// The decimal comes by pointer, so null has to be refused before *pdecIn is evaluated; ConvertInto
// only checks the output pointer. Borrowing copies the whole DECIMAL first and sets vt afterwards,
// because the decimal overlays the tag: whatever the caller left in wReserved is overwritten with
// VT_DECIMAL.
HRESULT VarI1FromDec(const DECIMAL* pdecIn, CHAR* pcOut) noexcept { return pdecIn == nullptr ? E_INVALIDARG : ConvertInto(Borrowing(VT_DECIMAL, *pdecIn), 0, VT_I1, pcOut); }
// A plain integer text is range-checked as signed char, not char, since std::in_range does not
// accept char. With the text "127" the value is stored; with "128" the result is DISP_E_OVERFLOW
// and *pcOut keeps its old value. A text that ReadPlainInteger does not take goes on to
// CoerceText. The locale is ignored, but unknown flags are refused before either path.
HRESULT VarI1FromStr(LPCOLESTR strIn, LCID /*lcid*/, ULONG dwFlags, CHAR* pcOut) noexcept { return ConvertTextInto(strIn, dwFlags, VT_I1, pcOut); }
// The source byte is copied unchanged and its sign comes from the tag VT_I1, so at this step it
// does not matter whether the compiler treats plain char as signed. The byte 0xFF is handed over
// as -1, not as 255.
HRESULT VarUI1FromI1(CHAR cIn, BYTE* pbOut) noexcept { return ConvertInto(Borrowing(VT_I1, cIn), 0, VT_UI1, pbOut); }
HRESULT VarUI1FromI2(SHORT sIn, BYTE* pbOut) noexcept { return ConvertInto(Borrowing(VT_I2, sIn), 0, VT_UI1, pbOut); }
HRESULT VarUI1FromUI2(USHORT uiIn, BYTE* pbOut) noexcept { return ConvertInto(Borrowing(VT_UI2, uiIn), 0, VT_UI1, pbOut); }
HRESULT VarUI1FromI4(LONG lIn, BYTE* pbOut) noexcept { return ConvertInto(Borrowing(VT_I4, lIn), 0, VT_UI1, pbOut); }
HRESULT VarUI1FromUI4(ULONG ulIn, BYTE* pbOut) noexcept { return ConvertInto(Borrowing(VT_UI4, ulIn), 0, VT_UI1, pbOut); }
HRESULT VarUI1FromI8(LONGLONG i64In, BYTE* pbOut) noexcept { return ConvertInto(Borrowing(VT_I8, i64In), 0, VT_UI1, pbOut); }
// All 64 bits reach the driver under VT_UI8. Passing the value through a signed type first would
// make 18446744073709551615 look like -1 and lose the reason it does not fit in a BYTE.
HRESULT VarUI1FromUI8(ULONGLONG ui64In, BYTE* pbOut) noexcept { return ConvertInto(Borrowing(VT_UI8, ui64In), 0, VT_UI1, pbOut); }
HRESULT VarUI1FromInt(INT intIn, BYTE* pbOut) noexcept { return ConvertInto(Borrowing(VT_INT, intIn), 0, VT_UI1, pbOut); }
HRESULT VarUI1FromUint(UINT uintIn, BYTE* pbOut) noexcept { return ConvertInto(Borrowing(VT_UINT, uintIn), 0, VT_UI1, pbOut); }
HRESULT VarUI1FromR4(FLOAT fltIn, BYTE* pbOut) noexcept { return ConvertInto(Borrowing(VT_R4, fltIn), 0, VT_UI1, pbOut); }
HRESULT VarUI1FromR8(DOUBLE dblIn, BYTE* pbOut) noexcept { return ConvertInto(Borrowing(VT_R8, dblIn), 0, VT_UI1, pbOut); }
HRESULT VarUI1FromCy(CY cyIn, BYTE* pbOut) noexcept { return ConvertInto(Borrowing(VT_CY, cyIn), 0, VT_UI1, pbOut); }
HRESULT VarUI1FromDate(DATE dateIn, BYTE* pbOut) noexcept { return ConvertInto(Borrowing(VT_DATE, dateIn), 0, VT_UI1, pbOut); }
HRESULT VarUI1FromBool(VARIANT_BOOL boolIn, BYTE* pbOut) noexcept { return ConvertInto(Borrowing(VT_BOOL, boolIn), 0, VT_UI1, pbOut); }
// A null decimal and a null output give the same E_INVALIDARG, so a caller can't tell from the
// result which pointer was at fault.
HRESULT VarUI1FromDec(const DECIMAL* pdecIn, BYTE* pbOut) noexcept { return pdecIn == nullptr ? E_INVALIDARG : ConvertInto(Borrowing(VT_DECIMAL, *pdecIn), 0, VT_UI1, pbOut); }
// The quick path checks the value against 0 to 255: "255" is stored, while "256" and "-1" both
// give DISP_E_OVERFLOW. The check is done on the int64_t value before the cast to BYTE, which
// would otherwise wrap 256 to 0.
HRESULT VarUI1FromStr(LPCOLESTR strIn, LCID /*lcid*/, ULONG dwFlags, BYTE* pbOut) noexcept { return ConvertTextInto(strIn, dwFlags, VT_UI1, pbOut); }
HRESULT VarI2FromI1(CHAR cIn, SHORT* psOut) noexcept { return ConvertInto(Borrowing(VT_I1, cIn), 0, VT_I2, psOut); }
HRESULT VarI2FromUI1(BYTE bIn, SHORT* psOut) noexcept { return ConvertInto(Borrowing(VT_UI1, bIn), 0, VT_I2, psOut); }
HRESULT VarI2FromUI2(USHORT uiIn, SHORT* psOut) noexcept { return ConvertInto(Borrowing(VT_UI2, uiIn), 0, VT_I2, psOut); }
HRESULT VarI2FromI4(LONG lIn, SHORT* psOut) noexcept { return ConvertInto(Borrowing(VT_I4, lIn), 0, VT_I2, psOut); }
// The conversion is judged on the full 32-bit value. For 65536 the low two bytes are zero, so
// copying them without the driver would report success with a wrong 0.
HRESULT VarI2FromUI4(ULONG ulIn, SHORT* psOut) noexcept { return ConvertInto(Borrowing(VT_UI4, ulIn), 0, VT_I2, psOut); }
HRESULT VarI2FromI8(LONGLONG i64In, SHORT* psOut) noexcept { return ConvertInto(Borrowing(VT_I8, i64In), 0, VT_I2, psOut); }
HRESULT VarI2FromUI8(ULONGLONG ui64In, SHORT* psOut) noexcept { return ConvertInto(Borrowing(VT_UI8, ui64In), 0, VT_I2, psOut); }
HRESULT VarI2FromInt(INT intIn, SHORT* psOut) noexcept { return ConvertInto(Borrowing(VT_INT, intIn), 0, VT_I2, psOut); }
HRESULT VarI2FromUint(UINT uintIn, SHORT* psOut) noexcept { return ConvertInto(Borrowing(VT_UINT, uintIn), 0, VT_I2, psOut); }
HRESULT VarI2FromR4(FLOAT fltIn, SHORT* psOut) noexcept { return ConvertInto(Borrowing(VT_R4, fltIn), 0, VT_I2, psOut); }
// The eight bytes of the double go into the variant and only two come back: the variant read and
// the variant written are separate objects, so the result never overlays the source while Coerce
// is still reading it.
HRESULT VarI2FromR8(DOUBLE dblIn, SHORT* psOut) noexcept { return ConvertInto(Borrowing(VT_R8, dblIn), 0, VT_I2, psOut); }
HRESULT VarI2FromCy(CY cyIn, SHORT* psOut) noexcept { return ConvertInto(Borrowing(VT_CY, cyIn), 0, VT_I2, psOut); }
HRESULT VarI2FromDate(DATE dateIn, SHORT* psOut) noexcept { return ConvertInto(Borrowing(VT_DATE, dateIn), 0, VT_I2, psOut); }
HRESULT VarI2FromBool(VARIANT_BOOL boolIn, SHORT* psOut) noexcept { return ConvertInto(Borrowing(VT_BOOL, boolIn), 0, VT_I2, psOut); }
HRESULT VarI2FromDec(const DECIMAL* pdecIn, SHORT* psOut) noexcept { return pdecIn == nullptr ? E_INVALIDARG : ConvertInto(Borrowing(VT_DECIMAL, *pdecIn), 0, VT_I2, psOut); }
// The sign is applied in 64 bits before the range check, which is what lets the lowest value
// through: for "-32768" the magnitude 32768 is negated to -32768 and fits a SHORT, whereas "32768"
// is refused with DISP_E_OVERFLOW.
HRESULT VarI2FromStr(LPCOLESTR strIn, LCID /*lcid*/, ULONG dwFlags, SHORT* psOut) noexcept { return ConvertTextInto(strIn, dwFlags, VT_I2, psOut); }
HRESULT VarUI2FromI1(CHAR cIn, USHORT* puiOut) noexcept { return ConvertInto(Borrowing(VT_I1, cIn), 0, VT_UI2, puiOut); }
HRESULT VarUI2FromUI1(BYTE bIn, USHORT* puiOut) noexcept { return ConvertInto(Borrowing(VT_UI1, bIn), 0, VT_UI2, puiOut); }
// Source and target have the same width, but this is still a conversion and not a copy. The bits
// 0xFFFF mean -1 under VT_I2 and 65535 under VT_UI2, so the value must pass through the driver to
// be judged by its meaning.
HRESULT VarUI2FromI2(SHORT sIn, USHORT* puiOut) noexcept { return ConvertInto(Borrowing(VT_I2, sIn), 0, VT_UI2, puiOut); }
HRESULT VarUI2FromI4(LONG lIn, USHORT* puiOut) noexcept { return ConvertInto(Borrowing(VT_I4, lIn), 0, VT_UI2, puiOut); }
HRESULT VarUI2FromUI4(ULONG ulIn, USHORT* puiOut) noexcept { return ConvertInto(Borrowing(VT_UI4, ulIn), 0, VT_UI2, puiOut); }
HRESULT VarUI2FromI8(LONGLONG i64In, USHORT* puiOut) noexcept { return ConvertInto(Borrowing(VT_I8, i64In), 0, VT_UI2, puiOut); }
HRESULT VarUI2FromUI8(ULONGLONG ui64In, USHORT* puiOut) noexcept { return ConvertInto(Borrowing(VT_UI8, ui64In), 0, VT_UI2, puiOut); }
HRESULT VarUI2FromInt(INT intIn, USHORT* puiOut) noexcept { return ConvertInto(Borrowing(VT_INT, intIn), 0, VT_UI2, puiOut); }
HRESULT VarUI2FromUint(UINT uintIn, USHORT* puiOut) noexcept { return ConvertInto(Borrowing(VT_UINT, uintIn), 0, VT_UI2, puiOut); }
HRESULT VarUI2FromR4(FLOAT fltIn, USHORT* puiOut) noexcept { return ConvertInto(Borrowing(VT_R4, fltIn), 0, VT_UI2, puiOut); }
HRESULT VarUI2FromR8(DOUBLE dblIn, USHORT* puiOut) noexcept { return ConvertInto(Borrowing(VT_R8, dblIn), 0, VT_UI2, puiOut); }
HRESULT VarUI2FromCy(CY cyIn, USHORT* puiOut) noexcept { return ConvertInto(Borrowing(VT_CY, cyIn), 0, VT_UI2, puiOut); }
HRESULT VarUI2FromDate(DATE dateIn, USHORT* puiOut) noexcept { return ConvertInto(Borrowing(VT_DATE, dateIn), 0, VT_UI2, puiOut); }
HRESULT VarUI2FromBool(VARIANT_BOOL boolIn, USHORT* puiOut) noexcept { return ConvertInto(Borrowing(VT_BOOL, boolIn), 0, VT_UI2, puiOut); }
HRESULT VarUI2FromDec(const DECIMAL* pdecIn, USHORT* puiOut) noexcept { return pdecIn == nullptr ? E_INVALIDARG : ConvertInto(Borrowing(VT_DECIMAL, *pdecIn), 0, VT_UI2, puiOut); }
// The range tested for a plain integer text is that of the C type USHORT: "65535" is stored and
// "65536" gives DISP_E_OVERFLOW. This holds only as long as the tag and the pointer type agree,
// since the test uses T and not VT_UI2.
HRESULT VarUI2FromStr(LPCOLESTR strIn, LCID /*lcid*/, ULONG dwFlags, USHORT* puiOut) noexcept { return ConvertTextInto(strIn, dwFlags, VT_UI2, puiOut); }
HRESULT VarI4FromI1(CHAR cIn, LONG* plOut) noexcept { return ConvertInto(Borrowing(VT_I1, cIn), 0, VT_I4, plOut); }
HRESULT VarI4FromUI1(BYTE bIn, LONG* plOut) noexcept { return ConvertInto(Borrowing(VT_UI1, bIn), 0, VT_I4, plOut); }
HRESULT VarI4FromI2(SHORT sIn, LONG* plOut) noexcept { return ConvertInto(Borrowing(VT_I2, sIn), 0, VT_I4, plOut); }
HRESULT VarI4FromUI2(USHORT uiIn, LONG* plOut) noexcept { return ConvertInto(Borrowing(VT_UI2, uiIn), 0, VT_I4, plOut); }
// The same width with another sign: 0x80000000 is 2147483648 as a ULONG and would be negative if
// its bits were simply taken as a LONG. The tag VT_UI4 carries that difference to Coerce.
HRESULT VarI4FromUI4(ULONG ulIn, LONG* plOut) noexcept { return ConvertInto(Borrowing(VT_UI4, ulIn), 0, VT_I4, plOut); }
HRESULT VarI4FromI8(LONGLONG i64In, LONG* plOut) noexcept { return ConvertInto(Borrowing(VT_I8, i64In), 0, VT_I4, plOut); }
HRESULT VarI4FromUI8(ULONGLONG ui64In, LONG* plOut) noexcept { return ConvertInto(Borrowing(VT_UI8, ui64In), 0, VT_I4, plOut); }
// Both types are signed 32-bit integers, yet the value takes the ordinary route, so a null plOut
// gets the same E_INVALIDARG as in the other conversions.
HRESULT VarI4FromInt(INT intIn, LONG* plOut) noexcept { return ConvertInto(Borrowing(VT_INT, intIn), 0, VT_I4, plOut); }
HRESULT VarI4FromUint(UINT uintIn, LONG* plOut) noexcept { return ConvertInto(Borrowing(VT_UINT, uintIn), 0, VT_I4, plOut); }
HRESULT VarI4FromR4(FLOAT fltIn, LONG* plOut) noexcept { return ConvertInto(Borrowing(VT_R4, fltIn), 0, VT_I4, plOut); }
HRESULT VarI4FromR8(DOUBLE dblIn, LONG* plOut) noexcept { return ConvertInto(Borrowing(VT_R8, dblIn), 0, VT_I4, plOut); }
HRESULT VarI4FromCy(CY cyIn, LONG* plOut) noexcept { return ConvertInto(Borrowing(VT_CY, cyIn), 0, VT_I4, plOut); }
HRESULT VarI4FromDate(DATE dateIn, LONG* plOut) noexcept { return ConvertInto(Borrowing(VT_DATE, dateIn), 0, VT_I4, plOut); }
HRESULT VarI4FromBool(VARIANT_BOOL boolIn, LONG* plOut) noexcept { return ConvertInto(Borrowing(VT_BOOL, boolIn), 0, VT_I4, plOut); }
HRESULT VarI4FromDec(const DECIMAL* pdecIn, LONG* plOut) noexcept { return pdecIn == nullptr ? E_INVALIDARG : ConvertInto(Borrowing(VT_DECIMAL, *pdecIn), 0, VT_I4, plOut); }
// A text of plain digits is stored without building a variant at all. Tracing "2147483648":
// ReadPlainInteger gives the magnitude 2147483648, which fits int64_t but not LONG, so the call
// returns DISP_E_OVERFLOW and *plOut is not written.
HRESULT VarI4FromStr(LPCOLESTR strIn, LCID /*lcid*/, ULONG dwFlags, LONG* plOut) noexcept { return ConvertTextInto(strIn, dwFlags, VT_I4, plOut); }
HRESULT VarUI4FromI1(CHAR cIn, ULONG* pulOut) noexcept { return ConvertInto(Borrowing(VT_I1, cIn), 0, VT_UI4, pulOut); }
HRESULT VarUI4FromUI1(BYTE bIn, ULONG* pulOut) noexcept { return ConvertInto(Borrowing(VT_UI1, bIn), 0, VT_UI4, pulOut); }
HRESULT VarUI4FromI2(SHORT sIn, ULONG* pulOut) noexcept { return ConvertInto(Borrowing(VT_I2, sIn), 0, VT_UI4, pulOut); }
HRESULT VarUI4FromUI2(USHORT uiIn, ULONG* pulOut) noexcept { return ConvertInto(Borrowing(VT_UI2, uiIn), 0, VT_UI4, pulOut); }
// A negative LONG must reach the driver as negative: -1 copied bit for bit into a ULONG would be
// 4294967295. That is why the source is tagged VT_I4 and never cast to the target's type.
HRESULT VarUI4FromI4(LONG lIn, ULONG* pulOut) noexcept { return ConvertInto(Borrowing(VT_I4, lIn), 0, VT_UI4, pulOut); }
HRESULT VarUI4FromI8(LONGLONG i64In, ULONG* pulOut) noexcept { return ConvertInto(Borrowing(VT_I8, i64In), 0, VT_UI4, pulOut); }
HRESULT VarUI4FromUI8(ULONGLONG ui64In, ULONG* pulOut) noexcept { return ConvertInto(Borrowing(VT_UI8, ui64In), 0, VT_UI4, pulOut); }
HRESULT VarUI4FromInt(INT intIn, ULONG* pulOut) noexcept { return ConvertInto(Borrowing(VT_INT, intIn), 0, VT_UI4, pulOut); }
HRESULT VarUI4FromUint(UINT uintIn, ULONG* pulOut) noexcept { return ConvertInto(Borrowing(VT_UINT, uintIn), 0, VT_UI4, pulOut); }
HRESULT VarUI4FromR4(FLOAT fltIn, ULONG* pulOut) noexcept { return ConvertInto(Borrowing(VT_R4, fltIn), 0, VT_UI4, pulOut); }
HRESULT VarUI4FromR8(DOUBLE dblIn, ULONG* pulOut) noexcept { return ConvertInto(Borrowing(VT_R8, dblIn), 0, VT_UI4, pulOut); }
HRESULT VarUI4FromCy(CY cyIn, ULONG* pulOut) noexcept { return ConvertInto(Borrowing(VT_CY, cyIn), 0, VT_UI4, pulOut); }
HRESULT VarUI4FromDate(DATE dateIn, ULONG* pulOut) noexcept { return ConvertInto(Borrowing(VT_DATE, dateIn), 0, VT_UI4, pulOut); }
HRESULT VarUI4FromBool(VARIANT_BOOL boolIn, ULONG* pulOut) noexcept { return ConvertInto(Borrowing(VT_BOOL, boolIn), 0, VT_UI4, pulOut); }
HRESULT VarUI4FromDec(const DECIMAL* pdecIn, ULONG* pulOut) noexcept { return pdecIn == nullptr ? E_INVALIDARG : ConvertInto(Borrowing(VT_DECIMAL, *pdecIn), 0, VT_UI4, pulOut); }
// The check runs on a signed 64-bit value, so both ends of the range are seen: "4294967295" is
// stored, "4294967296" and "-1" give DISP_E_OVERFLOW.
HRESULT VarUI4FromStr(LPCOLESTR strIn, LCID /*lcid*/, ULONG dwFlags, ULONG* pulOut) noexcept { return ConvertTextInto(strIn, dwFlags, VT_UI4, pulOut); }
HRESULT VarI8FromI1(CHAR cIn, LONGLONG* pi64Out) noexcept { return ConvertInto(Borrowing(VT_I1, cIn), 0, VT_I8, pi64Out); }
HRESULT VarI8FromUI1(BYTE bIn, LONGLONG* pi64Out) noexcept { return ConvertInto(Borrowing(VT_UI1, bIn), 0, VT_I8, pi64Out); }
HRESULT VarI8FromI2(SHORT sIn, LONGLONG* pi64Out) noexcept { return ConvertInto(Borrowing(VT_I2, sIn), 0, VT_I8, pi64Out); }
HRESULT VarI8FromUI2(USHORT uiIn, LONGLONG* pi64Out) noexcept { return ConvertInto(Borrowing(VT_UI2, uiIn), 0, VT_I8, pi64Out); }
HRESULT VarI8FromI4(LONG lIn, LONGLONG* pi64Out) noexcept { return ConvertInto(Borrowing(VT_I4, lIn), 0, VT_I8, pi64Out); }
HRESULT VarI8FromUI4(ULONG ulIn, LONGLONG* pi64Out) noexcept { return ConvertInto(Borrowing(VT_UI4, ulIn), 0, VT_I8, pi64Out); }
// Half of the ULONGLONG range has no LONGLONG form: 9223372036854775808 is the first value that
// does not fit. Both are eight bytes wide, so only the two tags let the driver notice it.
HRESULT VarI8FromUI8(ULONGLONG ui64In, LONGLONG* pi64Out) noexcept { return ConvertInto(Borrowing(VT_UI8, ui64In), 0, VT_I8, pi64Out); }
HRESULT VarI8FromInt(INT intIn, LONGLONG* pi64Out) noexcept { return ConvertInto(Borrowing(VT_INT, intIn), 0, VT_I8, pi64Out); }
HRESULT VarI8FromUint(UINT uintIn, LONGLONG* pi64Out) noexcept { return ConvertInto(Borrowing(VT_UINT, uintIn), 0, VT_I8, pi64Out); }
HRESULT VarI8FromR4(FLOAT fltIn, LONGLONG* pi64Out) noexcept { return ConvertInto(Borrowing(VT_R4, fltIn), 0, VT_I8, pi64Out); }
// A double and a LONGLONG are both eight bytes, so giving the wrong source tag would not be caught
// by the size check in Borrowing: 1.0 would be read as the integer 0x3FF0000000000000.
HRESULT VarI8FromR8(DOUBLE dblIn, LONGLONG* pi64Out) noexcept { return ConvertInto(Borrowing(VT_R8, dblIn), 0, VT_I8, pi64Out); }
HRESULT VarI8FromCy(CY cyIn, LONGLONG* pi64Out) noexcept { return ConvertInto(Borrowing(VT_CY, cyIn), 0, VT_I8, pi64Out); }
HRESULT VarI8FromDate(DATE dateIn, LONGLONG* pi64Out) noexcept { return ConvertInto(Borrowing(VT_DATE, dateIn), 0, VT_I8, pi64Out); }
HRESULT VarI8FromBool(VARIANT_BOOL boolIn, LONGLONG* pi64Out) noexcept { return ConvertInto(Borrowing(VT_BOOL, boolIn), 0, VT_I8, pi64Out); }
HRESULT VarI8FromDec(const DECIMAL* pdecIn, LONGLONG* pi64Out) noexcept { return pdecIn == nullptr ? E_INVALIDARG : ConvertInto(Borrowing(VT_DECIMAL, *pdecIn), 0, VT_I8, pi64Out); }
// The quick path takes at most 18 digits, and each such value fits a LONGLONG, so its range check
// can't fail here. Longer texts, such as the 19 digits of 9223372036854775807, are left to
// CoerceText, which has to judge the limit itself.
HRESULT VarI8FromStr(LPCOLESTR strIn, LCID /*lcid*/, ULONG dwFlags, LONGLONG* pi64Out) noexcept { return ConvertTextInto(strIn, dwFlags, VT_I8, pi64Out); }
HRESULT VarUI8FromI1(CHAR cIn, ULONGLONG* pui64Out) noexcept { return ConvertInto(Borrowing(VT_I1, cIn), 0, VT_UI8, pui64Out); }
HRESULT VarUI8FromUI1(BYTE bIn, ULONGLONG* pui64Out) noexcept { return ConvertInto(Borrowing(VT_UI1, bIn), 0, VT_UI8, pui64Out); }
HRESULT VarUI8FromI2(SHORT sIn, ULONGLONG* pui64Out) noexcept { return ConvertInto(Borrowing(VT_I2, sIn), 0, VT_UI8, pui64Out); }
HRESULT VarUI8FromUI2(USHORT uiIn, ULONGLONG* pui64Out) noexcept { return ConvertInto(Borrowing(VT_UI2, uiIn), 0, VT_UI8, pui64Out); }
HRESULT VarUI8FromI4(LONG lIn, ULONGLONG* pui64Out) noexcept { return ConvertInto(Borrowing(VT_I4, lIn), 0, VT_UI8, pui64Out); }
HRESULT VarUI8FromUI4(ULONG ulIn, ULONGLONG* pui64Out) noexcept { return ConvertInto(Borrowing(VT_UI4, ulIn), 0, VT_UI8, pui64Out); }
// The signed source is what makes this more than a copy: the bits of -1 are those of
// 18446744073709551615, and only the tag VT_I8 shows the driver that the value is below the
// target's range.
HRESULT VarUI8FromI8(LONGLONG i64In, ULONGLONG* pui64Out) noexcept { return ConvertInto(Borrowing(VT_I8, i64In), 0, VT_UI8, pui64Out); }
HRESULT VarUI8FromInt(INT intIn, ULONGLONG* pui64Out) noexcept { return ConvertInto(Borrowing(VT_INT, intIn), 0, VT_UI8, pui64Out); }
HRESULT VarUI8FromUint(UINT uintIn, ULONGLONG* pui64Out) noexcept { return ConvertInto(Borrowing(VT_UINT, uintIn), 0, VT_UI8, pui64Out); }
HRESULT VarUI8FromR4(FLOAT fltIn, ULONGLONG* pui64Out) noexcept { return ConvertInto(Borrowing(VT_R4, fltIn), 0, VT_UI8, pui64Out); }
HRESULT VarUI8FromR8(DOUBLE dblIn, ULONGLONG* pui64Out) noexcept { return ConvertInto(Borrowing(VT_R8, dblIn), 0, VT_UI8, pui64Out); }
HRESULT VarUI8FromCy(CY cyIn, ULONGLONG* pui64Out) noexcept { return ConvertInto(Borrowing(VT_CY, cyIn), 0, VT_UI8, pui64Out); }
HRESULT VarUI8FromDate(DATE dateIn, ULONGLONG* pui64Out) noexcept { return ConvertInto(Borrowing(VT_DATE, dateIn), 0, VT_UI8, pui64Out); }
HRESULT VarUI8FromBool(VARIANT_BOOL boolIn, ULONGLONG* pui64Out) noexcept { return ConvertInto(Borrowing(VT_BOOL, boolIn), 0, VT_UI8, pui64Out); }
HRESULT VarUI8FromDec(const DECIMAL* pdecIn, ULONGLONG* pui64Out) noexcept { return pdecIn == nullptr ? E_INVALIDARG : ConvertInto(Borrowing(VT_DECIMAL, *pdecIn), 0, VT_UI8, pui64Out); }
// Values above 18 digits, among them the upper part of this type's range up to
// 18446744073709551615, do not use the quick path and go to CoerceText. On the quick path a
// negative text such as "-1" fails the check against ULONGLONG and gives DISP_E_OVERFLOW instead
// of wrapping.
HRESULT VarUI8FromStr(LPCOLESTR strIn, LCID /*lcid*/, ULONG dwFlags, ULONGLONG* pui64Out) noexcept { return ConvertTextInto(strIn, dwFlags, VT_UI8, pui64Out); }
HRESULT VarIntFromI1(CHAR cIn, INT* pintOut) noexcept { return ConvertInto(Borrowing(VT_I1, cIn), 0, VT_INT, pintOut); }
HRESULT VarIntFromUI1(BYTE bIn, INT* pintOut) noexcept { return ConvertInto(Borrowing(VT_UI1, bIn), 0, VT_INT, pintOut); }
HRESULT VarIntFromI2(SHORT sIn, INT* pintOut) noexcept { return ConvertInto(Borrowing(VT_I2, sIn), 0, VT_INT, pintOut); }
HRESULT VarIntFromUI2(USHORT uiIn, INT* pintOut) noexcept { return ConvertInto(Borrowing(VT_UI2, uiIn), 0, VT_INT, pintOut); }
HRESULT VarIntFromI4(LONG lIn, INT* pintOut) noexcept { return ConvertInto(Borrowing(VT_I4, lIn), 0, VT_INT, pintOut); }
HRESULT VarIntFromUI4(ULONG ulIn, INT* pintOut) noexcept { return ConvertInto(Borrowing(VT_UI4, ulIn), 0, VT_INT, pintOut); }
HRESULT VarIntFromI8(LONGLONG i64In, INT* pintOut) noexcept { return ConvertInto(Borrowing(VT_I8, i64In), 0, VT_INT, pintOut); }
HRESULT VarIntFromUI8(ULONGLONG ui64In, INT* pintOut) noexcept { return ConvertInto(Borrowing(VT_UI8, ui64In), 0, VT_INT, pintOut); }
// INT and UINT are equally wide, so a value such as 3000000000 would turn negative if its bits
// were stored directly; going through the driver keeps the decision on the value.
HRESULT VarIntFromUint(UINT uintIn, INT* pintOut) noexcept { return ConvertInto(Borrowing(VT_UINT, uintIn), 0, VT_INT, pintOut); }
HRESULT VarIntFromR4(FLOAT fltIn, INT* pintOut) noexcept { return ConvertInto(Borrowing(VT_R4, fltIn), 0, VT_INT, pintOut); }
HRESULT VarIntFromR8(DOUBLE dblIn, INT* pintOut) noexcept { return ConvertInto(Borrowing(VT_R8, dblIn), 0, VT_INT, pintOut); }
HRESULT VarIntFromCy(CY cyIn, INT* pintOut) noexcept { return ConvertInto(Borrowing(VT_CY, cyIn), 0, VT_INT, pintOut); }
HRESULT VarIntFromDate(DATE dateIn, INT* pintOut) noexcept { return ConvertInto(Borrowing(VT_DATE, dateIn), 0, VT_INT, pintOut); }
HRESULT VarIntFromBool(VARIANT_BOOL boolIn, INT* pintOut) noexcept { return ConvertInto(Borrowing(VT_BOOL, boolIn), 0, VT_INT, pintOut); }
HRESULT VarIntFromDec(const DECIMAL* pdecIn, INT* pintOut) noexcept { return pdecIn == nullptr ? E_INVALIDARG : ConvertInto(Borrowing(VT_DECIMAL, *pdecIn), 0, VT_INT, pintOut); }
// IsIntegerType lists VT_INT next to VT_I4, so integer texts take the quick path here as well.
// Were the tag dropped from that list, the call would still work, but every text would go through
// CoerceText.
HRESULT VarIntFromStr(LPCOLESTR strIn, LCID /*lcid*/, ULONG dwFlags, INT* pintOut) noexcept { return ConvertTextInto(strIn, dwFlags, VT_INT, pintOut); }
HRESULT VarUintFromI1(CHAR cIn, UINT* puintOut) noexcept { return ConvertInto(Borrowing(VT_I1, cIn), 0, VT_UINT, puintOut); }
HRESULT VarUintFromUI1(BYTE bIn, UINT* puintOut) noexcept { return ConvertInto(Borrowing(VT_UI1, bIn), 0, VT_UINT, puintOut); }
HRESULT VarUintFromI2(SHORT sIn, UINT* puintOut) noexcept { return ConvertInto(Borrowing(VT_I2, sIn), 0, VT_UINT, puintOut); }
HRESULT VarUintFromUI2(USHORT uiIn, UINT* puintOut) noexcept { return ConvertInto(Borrowing(VT_UI2, uiIn), 0, VT_UINT, puintOut); }
HRESULT VarUintFromI4(LONG lIn, UINT* puintOut) noexcept { return ConvertInto(Borrowing(VT_I4, lIn), 0, VT_UINT, puintOut); }
HRESULT VarUintFromUI4(ULONG ulIn, UINT* puintOut) noexcept { return ConvertInto(Borrowing(VT_UI4, ulIn), 0, VT_UINT, puintOut); }
HRESULT VarUintFromI8(LONGLONG i64In, UINT* puintOut) noexcept { return ConvertInto(Borrowing(VT_I8, i64In), 0, VT_UINT, puintOut); }
HRESULT VarUintFromUI8(ULONGLONG ui64In, UINT* puintOut) noexcept { return ConvertInto(Borrowing(VT_UI8, ui64In), 0, VT_UINT, puintOut); }
HRESULT VarUintFromInt(INT intIn, UINT* puintOut) noexcept { return ConvertInto(Borrowing(VT_INT, intIn), 0, VT_UINT, puintOut); }
HRESULT VarUintFromR4(FLOAT fltIn, UINT* puintOut) noexcept { return ConvertInto(Borrowing(VT_R4, fltIn), 0, VT_UINT, puintOut); }
HRESULT VarUintFromR8(DOUBLE dblIn, UINT* puintOut) noexcept { return ConvertInto(Borrowing(VT_R8, dblIn), 0, VT_UINT, puintOut); }
HRESULT VarUintFromCy(CY cyIn, UINT* puintOut) noexcept { return ConvertInto(Borrowing(VT_CY, cyIn), 0, VT_UINT, puintOut); }
HRESULT VarUintFromDate(DATE dateIn, UINT* puintOut) noexcept { return ConvertInto(Borrowing(VT_DATE, dateIn), 0, VT_UINT, puintOut); }
HRESULT VarUintFromBool(VARIANT_BOOL boolIn, UINT* puintOut) noexcept { return ConvertInto(Borrowing(VT_BOOL, boolIn), 0, VT_UINT, puintOut); }
HRESULT VarUintFromDec(const DECIMAL* pdecIn, UINT* puintOut) noexcept { return pdecIn == nullptr ? E_INVALIDARG : ConvertInto(Borrowing(VT_DECIMAL, *pdecIn), 0, VT_UINT, puintOut); }
// As with the other unsigned targets, the quick path refuses a negative text by std::in_range,
// which compares by value: a plain comparison of int64_t -1 with an unsigned limit could convert
// the sign away.
HRESULT VarUintFromStr(LPCOLESTR strIn, LCID /*lcid*/, ULONG dwFlags, UINT* puintOut) noexcept { return ConvertTextInto(strIn, dwFlags, VT_UINT, puintOut); }
HRESULT VarR4FromI1(CHAR cIn, FLOAT* pfltOut) noexcept { return ConvertInto(Borrowing(VT_I1, cIn), 0, VT_R4, pfltOut); }
HRESULT VarR4FromUI1(BYTE bIn, FLOAT* pfltOut) noexcept { return ConvertInto(Borrowing(VT_UI1, bIn), 0, VT_R4, pfltOut); }
HRESULT VarR4FromI2(SHORT sIn, FLOAT* pfltOut) noexcept { return ConvertInto(Borrowing(VT_I2, sIn), 0, VT_R4, pfltOut); }
HRESULT VarR4FromUI2(USHORT uiIn, FLOAT* pfltOut) noexcept { return ConvertInto(Borrowing(VT_UI2, uiIn), 0, VT_R4, pfltOut); }
HRESULT VarR4FromI4(LONG lIn, FLOAT* pfltOut) noexcept { return ConvertInto(Borrowing(VT_I4, lIn), 0, VT_R4, pfltOut); }
HRESULT VarR4FromUI4(ULONG ulIn, FLOAT* pfltOut) noexcept { return ConvertInto(Borrowing(VT_UI4, ulIn), 0, VT_R4, pfltOut); }
// A float has 24 significant bits, so a large integer may have no exact form: 16777217 lies
// between the neighbours 16777216 and 16777218. The integer is handed over whole, and what becomes
// of the lost bits is settled in Coerce.
HRESULT VarR4FromI8(LONGLONG i64In, FLOAT* pfltOut) noexcept { return ConvertInto(Borrowing(VT_I8, i64In), 0, VT_R4, pfltOut); }
HRESULT VarR4FromUI8(ULONGLONG ui64In, FLOAT* pfltOut) noexcept { return ConvertInto(Borrowing(VT_UI8, ui64In), 0, VT_R4, pfltOut); }
HRESULT VarR4FromInt(INT intIn, FLOAT* pfltOut) noexcept { return ConvertInto(Borrowing(VT_INT, intIn), 0, VT_R4, pfltOut); }
HRESULT VarR4FromUint(UINT uintIn, FLOAT* pfltOut) noexcept { return ConvertInto(Borrowing(VT_UINT, uintIn), 0, VT_R4, pfltOut); }
// The double is not cast to float here, because a value such as 1e300 is outside FLOAT's range and
// needs the driver's verdict rather than a silent narrowing.
HRESULT VarR4FromR8(DOUBLE dblIn, FLOAT* pfltOut) noexcept { return ConvertInto(Borrowing(VT_R8, dblIn), 0, VT_R4, pfltOut); }
HRESULT VarR4FromCy(CY cyIn, FLOAT* pfltOut) noexcept { return ConvertInto(Borrowing(VT_CY, cyIn), 0, VT_R4, pfltOut); }
HRESULT VarR4FromDate(DATE dateIn, FLOAT* pfltOut) noexcept { return ConvertInto(Borrowing(VT_DATE, dateIn), 0, VT_R4, pfltOut); }
HRESULT VarR4FromBool(VARIANT_BOOL boolIn, FLOAT* pfltOut) noexcept { return ConvertInto(Borrowing(VT_BOOL, boolIn), 0, VT_R4, pfltOut); }
HRESULT VarR4FromDec(const DECIMAL* pdecIn, FLOAT* pfltOut) noexcept { return pdecIn == nullptr ? E_INVALIDARG : ConvertInto(Borrowing(VT_DECIMAL, *pdecIn), 0, VT_R4, pfltOut); }
// A plain number is read as a double by ReadPlainDouble but not stored at once: the shortcut that
// skips the driver is for VT_R8 alone. The double goes to CoerceReal, so that narrowing it to
// FLOAT follows the same rules as for a variant. Other texts go to CoerceText.
HRESULT VarR4FromStr(LPCOLESTR strIn, LCID /*lcid*/, ULONG dwFlags, FLOAT* pfltOut) noexcept { return ConvertTextInto(strIn, dwFlags, VT_R4, pfltOut); }
HRESULT VarR8FromI1(CHAR cIn, DOUBLE* pdblOut) noexcept { return ConvertInto(Borrowing(VT_I1, cIn), 0, VT_R8, pdblOut); }
HRESULT VarR8FromUI1(BYTE bIn, DOUBLE* pdblOut) noexcept { return ConvertInto(Borrowing(VT_UI1, bIn), 0, VT_R8, pdblOut); }
HRESULT VarR8FromI2(SHORT sIn, DOUBLE* pdblOut) noexcept { return ConvertInto(Borrowing(VT_I2, sIn), 0, VT_R8, pdblOut); }
HRESULT VarR8FromUI2(USHORT uiIn, DOUBLE* pdblOut) noexcept { return ConvertInto(Borrowing(VT_UI2, uiIn), 0, VT_R8, pdblOut); }
HRESULT VarR8FromI4(LONG lIn, DOUBLE* pdblOut) noexcept { return ConvertInto(Borrowing(VT_I4, lIn), 0, VT_R8, pdblOut); }
HRESULT VarR8FromUI4(ULONG ulIn, DOUBLE* pdblOut) noexcept { return ConvertInto(Borrowing(VT_UI4, ulIn), 0, VT_R8, pdblOut); }
// A double holds integers exactly up to 2^53, so 9007199254740993 (2^53 + 1) has no exact form.
// The source is given as VT_I8 and the rounding is left to the driver.
HRESULT VarR8FromI8(LONGLONG i64In, DOUBLE* pdblOut) noexcept { return ConvertInto(Borrowing(VT_I8, i64In), 0, VT_R8, pdblOut); }
HRESULT VarR8FromUI8(ULONGLONG ui64In, DOUBLE* pdblOut) noexcept { return ConvertInto(Borrowing(VT_UI8, ui64In), 0, VT_R8, pdblOut); }
HRESULT VarR8FromInt(INT intIn, DOUBLE* pdblOut) noexcept { return ConvertInto(Borrowing(VT_INT, intIn), 0, VT_R8, pdblOut); }
HRESULT VarR8FromUint(UINT uintIn, DOUBLE* pdblOut) noexcept { return ConvertInto(Borrowing(VT_UINT, uintIn), 0, VT_R8, pdblOut); }
HRESULT VarR8FromR4(FLOAT fltIn, DOUBLE* pdblOut) noexcept { return ConvertInto(Borrowing(VT_R4, fltIn), 0, VT_R8, pdblOut); }
HRESULT VarR8FromCy(CY cyIn, DOUBLE* pdblOut) noexcept { return ConvertInto(Borrowing(VT_CY, cyIn), 0, VT_R8, pdblOut); }
// Source and target are both doubles in C++, and only the tags differ. The number of a date counts
// days from 30 December 1899, with the time of day as the fraction, so 2.5 is noon on 1 January
// 1900.
HRESULT VarR8FromDate(DATE dateIn, DOUBLE* pdblOut) noexcept { return ConvertInto(Borrowing(VT_DATE, dateIn), 0, VT_R8, pdblOut); }
HRESULT VarR8FromBool(VARIANT_BOOL boolIn, DOUBLE* pdblOut) noexcept { return ConvertInto(Borrowing(VT_BOOL, boolIn), 0, VT_R8, pdblOut); }
HRESULT VarR8FromDec(const DECIMAL* pdecIn, DOUBLE* pdblOut) noexcept { return pdecIn == nullptr ? E_INVALIDARG : ConvertInto(Borrowing(VT_DECIMAL, *pdecIn), 0, VT_R8, pdblOut); }
// The shortest way through ConvertTextInto for a real number: when ReadPlainDouble accepts the
// text, its double is stored directly, with no variant and no call to the driver. The flags have
// been checked by then, so a bad flag fails even for a text like "1.5".
HRESULT VarR8FromStr(LPCOLESTR strIn, LCID /*lcid*/, ULONG dwFlags, DOUBLE* pdblOut) noexcept { return ConvertTextInto(strIn, dwFlags, VT_R8, pdblOut); }
HRESULT VarCyFromI1(CHAR cIn, CY* pcyOut) noexcept { return ConvertInto(Borrowing(VT_I1, cIn), 0, VT_CY, pcyOut); }
HRESULT VarCyFromUI1(BYTE bIn, CY* pcyOut) noexcept { return ConvertInto(Borrowing(VT_UI1, bIn), 0, VT_CY, pcyOut); }
HRESULT VarCyFromI2(SHORT sIn, CY* pcyOut) noexcept { return ConvertInto(Borrowing(VT_I2, sIn), 0, VT_CY, pcyOut); }
HRESULT VarCyFromUI2(USHORT uiIn, CY* pcyOut) noexcept { return ConvertInto(Borrowing(VT_UI2, uiIn), 0, VT_CY, pcyOut); }
HRESULT VarCyFromI4(LONG lIn, CY* pcyOut) noexcept { return ConvertInto(Borrowing(VT_I4, lIn), 0, VT_CY, pcyOut); }
HRESULT VarCyFromUI4(ULONG ulIn, CY* pcyOut) noexcept { return ConvertInto(Borrowing(VT_UI4, ulIn), 0, VT_CY, pcyOut); }
// CY keeps four decimals in a 64-bit integer, so its largest amount is 922337203685477.5807. A
// LONGLONG of 1000000000000000 is therefore already too large, although both types are eight bytes
// wide.
HRESULT VarCyFromI8(LONGLONG i64In, CY* pcyOut) noexcept { return ConvertInto(Borrowing(VT_I8, i64In), 0, VT_CY, pcyOut); }
HRESULT VarCyFromUI8(ULONGLONG ui64In, CY* pcyOut) noexcept { return ConvertInto(Borrowing(VT_UI8, ui64In), 0, VT_CY, pcyOut); }
HRESULT VarCyFromInt(INT intIn, CY* pcyOut) noexcept { return ConvertInto(Borrowing(VT_INT, intIn), 0, VT_CY, pcyOut); }
HRESULT VarCyFromUint(UINT uintIn, CY* pcyOut) noexcept { return ConvertInto(Borrowing(VT_UINT, uintIn), 0, VT_CY, pcyOut); }
HRESULT VarCyFromR4(FLOAT fltIn, CY* pcyOut) noexcept { return ConvertInto(Borrowing(VT_R4, fltIn), 0, VT_CY, pcyOut); }
HRESULT VarCyFromR8(DOUBLE dblIn, CY* pcyOut) noexcept { return ConvertInto(Borrowing(VT_R8, dblIn), 0, VT_CY, pcyOut); }
HRESULT VarCyFromDate(DATE dateIn, CY* pcyOut) noexcept { return ConvertInto(Borrowing(VT_DATE, dateIn), 0, VT_CY, pcyOut); }
HRESULT VarCyFromBool(VARIANT_BOOL boolIn, CY* pcyOut) noexcept { return ConvertInto(Borrowing(VT_BOOL, boolIn), 0, VT_CY, pcyOut); }
HRESULT VarCyFromDec(const DECIMAL* pdecIn, CY* pcyOut) noexcept { return pdecIn == nullptr ? E_INVALIDARG : ConvertInto(Borrowing(VT_DECIMAL, *pdecIn), 0, VT_CY, pcyOut); }
// CY is neither an integral type nor a double, so both shortcuts of ConvertTextInto are out and
// the text goes to CoerceText as it stands. An amount such as "0.1" is not turned into an inexact
// double on the way there.
HRESULT VarCyFromStr(LPCOLESTR strIn, LCID /*lcid*/, ULONG dwFlags, CY* pcyOut) noexcept { return ConvertTextInto(strIn, dwFlags, VT_CY, pcyOut); }
HRESULT VarDateFromI1(CHAR cIn, DATE* pdateOut) noexcept { return ConvertInto(Borrowing(VT_I1, cIn), 0, VT_DATE, pdateOut); }
HRESULT VarDateFromUI1(BYTE bIn, DATE* pdateOut) noexcept { return ConvertInto(Borrowing(VT_UI1, bIn), 0, VT_DATE, pdateOut); }
HRESULT VarDateFromI2(SHORT sIn, DATE* pdateOut) noexcept { return ConvertInto(Borrowing(VT_I2, sIn), 0, VT_DATE, pdateOut); }
HRESULT VarDateFromUI2(USHORT uiIn, DATE* pdateOut) noexcept { return ConvertInto(Borrowing(VT_UI2, uiIn), 0, VT_DATE, pdateOut); }
HRESULT VarDateFromI4(LONG lIn, DATE* pdateOut) noexcept { return ConvertInto(Borrowing(VT_I4, lIn), 0, VT_DATE, pdateOut); }
HRESULT VarDateFromUI4(ULONG ulIn, DATE* pdateOut) noexcept { return ConvertInto(Borrowing(VT_UI4, ulIn), 0, VT_DATE, pdateOut); }
HRESULT VarDateFromI8(LONGLONG i64In, DATE* pdateOut) noexcept { return ConvertInto(Borrowing(VT_I8, i64In), 0, VT_DATE, pdateOut); }
HRESULT VarDateFromUI8(ULONGLONG ui64In, DATE* pdateOut) noexcept { return ConvertInto(Borrowing(VT_UI8, ui64In), 0, VT_DATE, pdateOut); }
HRESULT VarDateFromInt(INT intIn, DATE* pdateOut) noexcept { return ConvertInto(Borrowing(VT_INT, intIn), 0, VT_DATE, pdateOut); }
HRESULT VarDateFromUint(UINT uintIn, DATE* pdateOut) noexcept { return ConvertInto(Borrowing(VT_UINT, uintIn), 0, VT_DATE, pdateOut); }
HRESULT VarDateFromR4(FLOAT fltIn, DATE* pdateOut) noexcept { return ConvertInto(Borrowing(VT_R4, fltIn), 0, VT_DATE, pdateOut); }
// The bytes in and out have the same C++ type, but the call is not replaced by an assignment: the
// target tag VT_DATE lets the driver apply what it requires of a date.
HRESULT VarDateFromR8(DOUBLE dblIn, DATE* pdateOut) noexcept { return ConvertInto(Borrowing(VT_R8, dblIn), 0, VT_DATE, pdateOut); }
HRESULT VarDateFromCy(CY cyIn, DATE* pdateOut) noexcept { return ConvertInto(Borrowing(VT_CY, cyIn), 0, VT_DATE, pdateOut); }
HRESULT VarDateFromBool(VARIANT_BOOL boolIn, DATE* pdateOut) noexcept { return ConvertInto(Borrowing(VT_BOOL, boolIn), 0, VT_DATE, pdateOut); }
HRESULT VarDateFromDec(const DECIMAL* pdecIn, DATE* pdateOut) noexcept { return pdecIn == nullptr ? E_INVALIDARG : ConvertInto(Borrowing(VT_DECIMAL, *pdecIn), 0, VT_DATE, pdateOut); }
// DATE being a double, the DOUBLE branch of ConvertTextInto is compiled in for this call too. The
// test vt == VT_R8 is what keeps a date text out of it, and ReadPlainDouble is not even tried for
// VT_DATE. The flags matter here: they become the datePart option that CoerceText receives.
HRESULT VarDateFromStr(LPCOLESTR strIn, LCID /*lcid*/, ULONG dwFlags, DATE* pdateOut) noexcept { return ConvertTextInto(strIn, dwFlags, VT_DATE, pdateOut); }
HRESULT VarBoolFromI1(CHAR cIn, VARIANT_BOOL* pboolOut) noexcept { return ConvertInto(Borrowing(VT_I1, cIn), 0, VT_BOOL, pboolOut); }
HRESULT VarBoolFromUI1(BYTE bIn, VARIANT_BOOL* pboolOut) noexcept { return ConvertInto(Borrowing(VT_UI1, bIn), 0, VT_BOOL, pboolOut); }
// SHORT and VARIANT_BOOL have the same size, so copying would compile and look right, but a source
// of 5 would leave a boolean that equals neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0). The
// target tag VT_BOOL makes it a conversion.
HRESULT VarBoolFromI2(SHORT sIn, VARIANT_BOOL* pboolOut) noexcept { return ConvertInto(Borrowing(VT_I2, sIn), 0, VT_BOOL, pboolOut); }
HRESULT VarBoolFromUI2(USHORT uiIn, VARIANT_BOOL* pboolOut) noexcept { return ConvertInto(Borrowing(VT_UI2, uiIn), 0, VT_BOOL, pboolOut); }
HRESULT VarBoolFromI4(LONG lIn, VARIANT_BOOL* pboolOut) noexcept { return ConvertInto(Borrowing(VT_I4, lIn), 0, VT_BOOL, pboolOut); }
HRESULT VarBoolFromUI4(ULONG ulIn, VARIANT_BOOL* pboolOut) noexcept { return ConvertInto(Borrowing(VT_UI4, ulIn), 0, VT_BOOL, pboolOut); }
HRESULT VarBoolFromI8(LONGLONG i64In, VARIANT_BOOL* pboolOut) noexcept { return ConvertInto(Borrowing(VT_I8, i64In), 0, VT_BOOL, pboolOut); }
HRESULT VarBoolFromUI8(ULONGLONG ui64In, VARIANT_BOOL* pboolOut) noexcept { return ConvertInto(Borrowing(VT_UI8, ui64In), 0, VT_BOOL, pboolOut); }
HRESULT VarBoolFromInt(INT intIn, VARIANT_BOOL* pboolOut) noexcept { return ConvertInto(Borrowing(VT_INT, intIn), 0, VT_BOOL, pboolOut); }
HRESULT VarBoolFromUint(UINT uintIn, VARIANT_BOOL* pboolOut) noexcept { return ConvertInto(Borrowing(VT_UINT, uintIn), 0, VT_BOOL, pboolOut); }
HRESULT VarBoolFromR4(FLOAT fltIn, VARIANT_BOOL* pboolOut) noexcept { return ConvertInto(Borrowing(VT_R4, fltIn), 0, VT_BOOL, pboolOut); }
HRESULT VarBoolFromR8(DOUBLE dblIn, VARIANT_BOOL* pboolOut) noexcept { return ConvertInto(Borrowing(VT_R8, dblIn), 0, VT_BOOL, pboolOut); }
HRESULT VarBoolFromCy(CY cyIn, VARIANT_BOOL* pboolOut) noexcept { return ConvertInto(Borrowing(VT_CY, cyIn), 0, VT_BOOL, pboolOut); }
HRESULT VarBoolFromDate(DATE dateIn, VARIANT_BOOL* pboolOut) noexcept { return ConvertInto(Borrowing(VT_DATE, dateIn), 0, VT_BOOL, pboolOut); }
HRESULT VarBoolFromDec(const DECIMAL* pdecIn, VARIANT_BOOL* pboolOut) noexcept { return pdecIn == nullptr ? E_INVALIDARG : ConvertInto(Borrowing(VT_DECIMAL, *pdecIn), 0, VT_BOOL, pboolOut); }
// VARIANT_BOOL is an integral type, so the integer branch of ConvertTextInto is compiled for it;
// IsIntegerType(VT_BOOL) is false and keeps it from running. Without that test the text "5" would
// be stored as the raw value 5 instead of a boolean. All texts for this target go to CoerceText.
HRESULT VarBoolFromStr(LPCOLESTR strIn, LCID /*lcid*/, ULONG dwFlags, VARIANT_BOOL* pboolOut) noexcept { return ConvertTextInto(strIn, dwFlags, VT_BOOL, pboolOut); }
// The result is taken from the variant's decVal, whose first two bytes are also the variant's tag.
// StoreResult sets wReserved to 0 after the copy, so the caller does not receive the VT_DECIMAL
// tag inside the number. This applies to the whole run of decimal targets.
HRESULT VarDecFromI1(CHAR cIn, DECIMAL* pdecOut) noexcept { return ConvertInto(Borrowing(VT_I1, cIn), 0, VT_DECIMAL, pdecOut); }
HRESULT VarDecFromUI1(BYTE bIn, DECIMAL* pdecOut) noexcept { return ConvertInto(Borrowing(VT_UI1, bIn), 0, VT_DECIMAL, pdecOut); }
HRESULT VarDecFromI2(SHORT sIn, DECIMAL* pdecOut) noexcept { return ConvertInto(Borrowing(VT_I2, sIn), 0, VT_DECIMAL, pdecOut); }
HRESULT VarDecFromUI2(USHORT uiIn, DECIMAL* pdecOut) noexcept { return ConvertInto(Borrowing(VT_UI2, uiIn), 0, VT_DECIMAL, pdecOut); }
HRESULT VarDecFromI4(LONG lIn, DECIMAL* pdecOut) noexcept { return ConvertInto(Borrowing(VT_I4, lIn), 0, VT_DECIMAL, pdecOut); }
HRESULT VarDecFromUI4(ULONG ulIn, DECIMAL* pdecOut) noexcept { return ConvertInto(Borrowing(VT_UI4, ulIn), 0, VT_DECIMAL, pdecOut); }
HRESULT VarDecFromI8(LONGLONG i64In, DECIMAL* pdecOut) noexcept { return ConvertInto(Borrowing(VT_I8, i64In), 0, VT_DECIMAL, pdecOut); }
HRESULT VarDecFromUI8(ULONGLONG ui64In, DECIMAL* pdecOut) noexcept { return ConvertInto(Borrowing(VT_UI8, ui64In), 0, VT_DECIMAL, pdecOut); }
HRESULT VarDecFromInt(INT intIn, DECIMAL* pdecOut) noexcept { return ConvertInto(Borrowing(VT_INT, intIn), 0, VT_DECIMAL, pdecOut); }
HRESULT VarDecFromUint(UINT uintIn, DECIMAL* pdecOut) noexcept { return ConvertInto(Borrowing(VT_UINT, uintIn), 0, VT_DECIMAL, pdecOut); }
HRESULT VarDecFromR4(FLOAT fltIn, DECIMAL* pdecOut) noexcept { return ConvertInto(Borrowing(VT_R4, fltIn), 0, VT_DECIMAL, pdecOut); }
// A DECIMAL has a 96-bit magnitude, about 7.9e28 at most, so a double such as 1e29 can't be held.
// On failure *pdecOut keeps its old contents, wReserved included.
HRESULT VarDecFromR8(DOUBLE dblIn, DECIMAL* pdecOut) noexcept { return ConvertInto(Borrowing(VT_R8, dblIn), 0, VT_DECIMAL, pdecOut); }
HRESULT VarDecFromCy(CY cyIn, DECIMAL* pdecOut) noexcept { return ConvertInto(Borrowing(VT_CY, cyIn), 0, VT_DECIMAL, pdecOut); }
HRESULT VarDecFromDate(DATE dateIn, DECIMAL* pdecOut) noexcept { return ConvertInto(Borrowing(VT_DATE, dateIn), 0, VT_DECIMAL, pdecOut); }
HRESULT VarDecFromBool(VARIANT_BOOL boolIn, DECIMAL* pdecOut) noexcept { return ConvertInto(Borrowing(VT_BOOL, boolIn), 0, VT_DECIMAL, pdecOut); }
// The text goes straight to CoerceText, not through a double, which has only about 17 significant
// digits against the 28 or 29 of a DECIMAL. Reading it as a double first would cost digits before
// the driver saw them.
HRESULT VarDecFromStr(LPCOLESTR strIn, LCID /*lcid*/, ULONG dwFlags, DECIMAL* pdecOut) noexcept { return ConvertTextInto(strIn, dwFlags, VT_DECIMAL, pdecOut); }
// CHAR is cast to signed char before formatting, so the byte 0xFF gives "-1" whether or not the
// compiler's plain char is signed. The new string belongs to the caller, and whatever *pbstrOut
// held before is overwritten without being freed.
HRESULT VarBstrFromI1(CHAR cIn, LCID /*lcid*/, ULONG dwFlags, BSTR* pbstrOut) noexcept { return FormatIntegerInto(cIn, dwFlags, pbstrOut); }
// BYTE is an unsigned type and goes to FormatUnsigned, so it is written as a number and not as a
// character: 65 becomes "65", not "A".
HRESULT VarBstrFromUI1(BYTE bIn, LCID /*lcid*/, ULONG dwFlags, BSTR* pbstrOut) noexcept { return FormatIntegerInto(bIn, dwFlags, pbstrOut); }
HRESULT VarBstrFromI2(SHORT sIn, LCID /*lcid*/, ULONG dwFlags, BSTR* pbstrOut) noexcept { return FormatIntegerInto(sIn, dwFlags, pbstrOut); }
HRESULT VarBstrFromUI2(USHORT uiIn, LCID /*lcid*/, ULONG dwFlags, BSTR* pbstrOut) noexcept { return FormatIntegerInto(uiIn, dwFlags, pbstrOut); }
// The flags do not change an integer's text, but they are still checked, and an unknown bit gives
// E_INVALIDARG. If the string can't be allocated the result is E_OUTOFMEMORY and *pbstrOut is left
// as it was.
HRESULT VarBstrFromI4(LONG lIn, LCID /*lcid*/, ULONG dwFlags, BSTR* pbstrOut) noexcept { return FormatIntegerInto(lIn, dwFlags, pbstrOut); }
HRESULT VarBstrFromUI4(ULONG ulIn, LCID /*lcid*/, ULONG dwFlags, BSTR* pbstrOut) noexcept { return FormatIntegerInto(ulIn, dwFlags, pbstrOut); }
HRESULT VarBstrFromI8(LONGLONG i64In, LCID /*lcid*/, ULONG dwFlags, BSTR* pbstrOut) noexcept { return FormatIntegerInto(i64In, dwFlags, pbstrOut); }
// The longest texts of the integer run are 20 characters, here 18446744073709551615 and for
// LONGLONG -9223372036854775808. The stack buffer in FormatIntegerInto is sized by
// kNumberTextSize, which must not fall below that.
HRESULT VarBstrFromUI8(ULONGLONG ui64In, LCID /*lcid*/, ULONG dwFlags, BSTR* pbstrOut) noexcept { return FormatIntegerInto(ui64In, dwFlags, pbstrOut); }
HRESULT VarBstrFromInt(INT intIn, LCID /*lcid*/, ULONG dwFlags, BSTR* pbstrOut) noexcept { return FormatIntegerInto(intIn, dwFlags, pbstrOut); }
HRESULT VarBstrFromUint(UINT uintIn, LCID /*lcid*/, ULONG dwFlags, BSTR* pbstrOut) noexcept { return FormatIntegerInto(uintIn, dwFlags, pbstrOut); }
// From here on the strings are made by the driver, not by FormatIntegerInto. StoreResult copies
// the BSTR pointer out of the local variant, which is never cleared; that hands the string over to
// the caller. Clearing the variant in ConvertInto would leave the caller with a freed string.
HRESULT VarBstrFromR4(FLOAT fltIn, LCID /*lcid*/, ULONG dwFlags, BSTR* pbstrOut) noexcept { return ConvertInto(Borrowing(VT_R4, fltIn), dwFlags, VT_BSTR, pbstrOut); }
HRESULT VarBstrFromR8(DOUBLE dblIn, LCID /*lcid*/, ULONG dwFlags, BSTR* pbstrOut) noexcept { return ConvertInto(Borrowing(VT_R8, dblIn), dwFlags, VT_BSTR, pbstrOut); }
HRESULT VarBstrFromCy(CY cyIn, LCID /*lcid*/, ULONG dwFlags, BSTR* pbstrOut) noexcept { return ConvertInto(Borrowing(VT_CY, cyIn), dwFlags, VT_BSTR, pbstrOut); }
// The flags are passed on rather than 0, because they select what is written: OptionsOfTypedFlags
// turns them into datePart, which says what of the date goes into the text.
HRESULT VarBstrFromDate(DATE dateIn, LCID /*lcid*/, ULONG dwFlags, BSTR* pbstrOut) noexcept { return ConvertInto(Borrowing(VT_DATE, dateIn), dwFlags, VT_BSTR, pbstrOut); }
// The flags choose between two texts through fBoolWords: "True" or "False" when it is set, "-1" or
// "0" when it is not. Passing 0 here, as the numeric targets do, would take that choice from the
// caller.
HRESULT VarBstrFromBool(VARIANT_BOOL boolIn, LCID /*lcid*/, ULONG dwFlags, BSTR* pbstrOut) noexcept { return ConvertInto(Borrowing(VT_BOOL, boolIn), dwFlags, VT_BSTR, pbstrOut); }
// Null is refused before the decimal is read, so in that case the flags are not looked at and no
// string is made. Otherwise the decimal is copied into the borrowed variant, and the caller's own
// structure is neither changed nor kept.
HRESULT VarBstrFromDec(const DECIMAL* pdecIn, LCID /*lcid*/, ULONG dwFlags, BSTR* pbstrOut) noexcept { return pdecIn == nullptr ? E_INVALIDARG : ConvertInto(Borrowing(VT_DECIMAL, *pdecIn), dwFlags, VT_BSTR, pbstrOut); }
// NOLINTEND(readability-function-size)
// clang-format on
