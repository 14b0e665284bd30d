// SPDX-License-Identifier: MIT
// The flat interface's published widths and values: code written for the
// classic interface depends on them, so a slip here would break it silently.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "automation/automation.h"

namespace {

// Pins the type identities, struct offsets, constant values and version numbers that callers get
// from the automation header. Aliases and layout are checked by static_assert, so a mismatch stops
// the build; values are checked when the tests run. The constant tests build tables of Constant
// rows through TYPED_CONSTANT, which records a constant's spelling, value and type, and hand them
// to ExpectConstants. The status table is shared through Statuses(), so the same rows drive both
// the value test and the test of AutomationStatusText. The last test ties the header's version
// macros to the project's numbers and to what AutomationVersion() returns.
static_assert(std::is_same_v<HRESULT, std::int32_t> && std::is_same_v<LONG, std::int32_t>);
// Fixed-width types are required here because unsigned long is 64 bits on LP64 systems such as
// 64-bit Linux, which would change struct layouts and wrap-around.
static_assert(std::is_same_v<ULONG, std::uint32_t> && std::is_same_v<UINT, std::uint32_t> &&
              std::is_same_v<DWORD, std::uint32_t>);
static_assert(std::is_same_v<VARTYPE, std::uint16_t>);
// char16_t is a distinct type, so this fixes 16-bit units even where wchar_t is 32 bits, and a
// BSTR stays a bare pointer to them.
static_assert(std::is_same_v<OLECHAR, char16_t> && std::is_same_v<BSTR, OLECHAR*>);
// The element count comes first and the lower bound four bytes later; swapping them would still
// compile for callers that fill the fields by name, but not for the meaning of { count, bound }
// initializers.
static_assert(offsetof(SAFEARRAYBOUND, cElements) == 0 && offsetof(SAFEARRAYBOUND, lLbound) == 4);

// An error code maps to a failure of facility 7 with the code's low 16 bits.
TEST(Interface, ErrorCodesMapIntoFacilitySeven) {
    // ERROR_SUCCESS has to stay 0 and not become 0x80070000, or success would read as failure. The
    // last row shows the truncation: 0x12345 keeps 0x2345 and loses the higher bit, which would
    // otherwise spill into the facility.
    const std::pair<HRESULT, std::uint32_t> codes[] = {
        {HRESULT_FROM_ERROR(ERROR_OUTOFMEMORY), 0x8007000EU},
        {HRESULT_FROM_ERROR(ERROR_INVALID_PARAMETER), 0x80070057U},
        {HRESULT_FROM_ERROR(ERROR_SUCCESS), 0},
        {HRESULT_FROM_ERROR(ERROR_NO_UNICODE_TRANSLATION), 0x80070459U},
        {HRESULT_FROM_ERROR(0x12345U), 0x80072345U},
    };
    static_assert(HRESULT_FROM_ERROR(ERROR_OUTOFMEMORY) == E_OUTOFMEMORY, "a constant expression");
    // Compared as unsigned because a failure is negative as an HRESULT, while the expected
    // literals are written as 32-bit patterns.
    for (const auto& [hr, expected] : codes) {
        EXPECT_EQ(static_cast<std::uint32_t>(hr), expected);
    }
}

// One row of an expectation table. Values are widened to 32 unsigned bits so that VARTYPE, HRESULT
// and int constants fit the same table; that conversion loses the type, so fTyped has to record it
// beforehand.
struct Constant {
    const char* name;
    std::uint32_t value;
    std::uint32_t expected;
    bool fTyped;  // of the type the classic interface gives it
};

// This must be a macro, since a function could see neither the spelling nor the declared type.
// #constant is not expanded, so the name survives even if the constant is itself a macro. decltype
// keeps const, so a constant declared as a const variable would not match a plain type.
#define TYPED_CONSTANT(type, constant, expected) \
    Constant { #constant, static_cast < std::uint32_t>(constant), expected, std::is_same_v < decltype(constant), type> }

// Uses EXPECT rather than ASSERT so that one run reports all wrong rows. Failures point at these
// shared lines, not at the table, so the streamed name is what identifies the row.
void ExpectConstants(const std::vector<Constant>& constants) {
    for (const Constant& constant : constants) {
        EXPECT_EQ(constant.value, constant.expected) << constant.name;
        EXPECT_TRUE(constant.fTyped) << constant.name;
    }
}

TEST(Constants, VariantTypesHaveThePlatformsValues) {
    // The values from 0x1000 to 0x8000 are single bits above the 0x0FFF mask, so they combine with
    // a base type: VT_ARRAY | VT_I4 is 0x2003. VT_BSTR_BLOB and VT_ILLEGALMASKED share 0x0FFF,
    // which is fine because rows are not keyed by value.
    ExpectConstants({
        TYPED_CONSTANT(VARTYPE, VT_EMPTY, 0),
        TYPED_CONSTANT(VARTYPE, VT_NULL, 1),
        TYPED_CONSTANT(VARTYPE, VT_I2, 2),
        TYPED_CONSTANT(VARTYPE, VT_I4, 3),
        TYPED_CONSTANT(VARTYPE, VT_R4, 4),
        TYPED_CONSTANT(VARTYPE, VT_R8, 5),
        TYPED_CONSTANT(VARTYPE, VT_CY, 6),
        TYPED_CONSTANT(VARTYPE, VT_DATE, 7),
        TYPED_CONSTANT(VARTYPE, VT_BSTR, 8),
        TYPED_CONSTANT(VARTYPE, VT_DISPATCH, 9),
        TYPED_CONSTANT(VARTYPE, VT_ERROR, 10),
        TYPED_CONSTANT(VARTYPE, VT_BOOL, 11),
        TYPED_CONSTANT(VARTYPE, VT_VARIANT, 12),
        TYPED_CONSTANT(VARTYPE, VT_UNKNOWN, 13),
        TYPED_CONSTANT(VARTYPE, VT_DECIMAL, 14),
        TYPED_CONSTANT(VARTYPE, VT_I1, 16),
        TYPED_CONSTANT(VARTYPE, VT_UI1, 17),
        TYPED_CONSTANT(VARTYPE, VT_UI2, 18),
        TYPED_CONSTANT(VARTYPE, VT_UI4, 19),
        TYPED_CONSTANT(VARTYPE, VT_I8, 20),
        TYPED_CONSTANT(VARTYPE, VT_UI8, 21),
        TYPED_CONSTANT(VARTYPE, VT_INT, 22),
        TYPED_CONSTANT(VARTYPE, VT_UINT, 23),
        TYPED_CONSTANT(VARTYPE, VT_RECORD, 36),
        TYPED_CONSTANT(VARTYPE, VT_ARRAY, 0x2000),
        TYPED_CONSTANT(VARTYPE, VT_BYREF, 0x4000),
        TYPED_CONSTANT(VARTYPE, VT_VOID, 24),
        TYPED_CONSTANT(VARTYPE, VT_HRESULT, 25),
        TYPED_CONSTANT(VARTYPE, VT_PTR, 26),
        TYPED_CONSTANT(VARTYPE, VT_SAFEARRAY, 27),
        TYPED_CONSTANT(VARTYPE, VT_CARRAY, 28),
        TYPED_CONSTANT(VARTYPE, VT_USERDEFINED, 29),
        TYPED_CONSTANT(VARTYPE, VT_LPSTR, 30),
        TYPED_CONSTANT(VARTYPE, VT_LPWSTR, 31),
        TYPED_CONSTANT(VARTYPE, VT_INT_PTR, 37),
        TYPED_CONSTANT(VARTYPE, VT_UINT_PTR, 38),
        TYPED_CONSTANT(VARTYPE, VT_FILETIME, 64),
        TYPED_CONSTANT(VARTYPE, VT_BLOB, 65),
        TYPED_CONSTANT(VARTYPE, VT_STREAM, 66),
        TYPED_CONSTANT(VARTYPE, VT_STORAGE, 67),
        TYPED_CONSTANT(VARTYPE, VT_STREAMED_OBJECT, 68),
        TYPED_CONSTANT(VARTYPE, VT_STORED_OBJECT, 69),
        TYPED_CONSTANT(VARTYPE, VT_BLOB_OBJECT, 70),
        TYPED_CONSTANT(VARTYPE, VT_CF, 71),
        TYPED_CONSTANT(VARTYPE, VT_CLSID, 72),
        TYPED_CONSTANT(VARTYPE, VT_VERSIONED_STREAM, 73),
        TYPED_CONSTANT(VARTYPE, VT_BSTR_BLOB, 0x0FFF),
        TYPED_CONSTANT(VARTYPE, VT_VECTOR, 0x1000),
        TYPED_CONSTANT(VARTYPE, VT_RESERVED, 0x8000),
        TYPED_CONSTANT(VARTYPE, VT_ILLEGAL, 0xFFFF),
        TYPED_CONSTANT(VARTYPE, VT_ILLEGALMASKED, 0x0FFF),
    });
}

// Every status the header names.
const std::vector<Constant>& Statuses() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A row added here is also held to the text test, which expects the text to start with
    // the row's own name; two names for one value therefore cannot both be listed.
    static const std::vector<Constant> statuses = {
        TYPED_CONSTANT(HRESULT, S_OK, 0),
        TYPED_CONSTANT(HRESULT, S_FALSE, 1),
        TYPED_CONSTANT(HRESULT, E_NOTIMPL, 0x80004001U),
        TYPED_CONSTANT(HRESULT, E_NOINTERFACE, 0x80004002U),
        TYPED_CONSTANT(HRESULT, E_POINTER, 0x80004003U),
        TYPED_CONSTANT(HRESULT, E_ABORT, 0x80004004U),
        TYPED_CONSTANT(HRESULT, E_FAIL, 0x80004005U),
        TYPED_CONSTANT(HRESULT, E_ILLEGAL_METHOD_CALL, 0x8000000EU),
        TYPED_CONSTANT(HRESULT, E_UNEXPECTED, 0x8000FFFFU),
        TYPED_CONSTANT(HRESULT, E_ACCESSDENIED, 0x80070005U),
        TYPED_CONSTANT(HRESULT, E_HANDLE, 0x80070006U),
        TYPED_CONSTANT(HRESULT, E_INVALIDARG, 0x80070057U),
        TYPED_CONSTANT(HRESULT, E_OUTOFMEMORY, 0x8007000EU),
        TYPED_CONSTANT(HRESULT, DISP_E_UNKNOWNINTERFACE, 0x80020001U),
        TYPED_CONSTANT(HRESULT, DISP_E_MEMBERNOTFOUND, 0x80020003U),
        TYPED_CONSTANT(HRESULT, DISP_E_PARAMNOTFOUND, 0x80020004U),
        TYPED_CONSTANT(HRESULT, DISP_E_TYPEMISMATCH, 0x80020005U),
        TYPED_CONSTANT(HRESULT, DISP_E_UNKNOWNNAME, 0x80020006U),
        TYPED_CONSTANT(HRESULT, DISP_E_NONAMEDARGS, 0x80020007U),
        TYPED_CONSTANT(HRESULT, DISP_E_BADVARTYPE, 0x80020008U),
        TYPED_CONSTANT(HRESULT, DISP_E_EXCEPTION, 0x80020009U),
        TYPED_CONSTANT(HRESULT, DISP_E_OVERFLOW, 0x8002000AU),
        TYPED_CONSTANT(HRESULT, DISP_E_BADINDEX, 0x8002000BU),
        TYPED_CONSTANT(HRESULT, DISP_E_UNKNOWNLCID, 0x8002000CU),
        TYPED_CONSTANT(HRESULT, DISP_E_ARRAYISLOCKED, 0x8002000DU),
        TYPED_CONSTANT(HRESULT, DISP_E_BADPARAMCOUNT, 0x8002000EU),
        TYPED_CONSTANT(HRESULT, DISP_E_PARAMNOTOPTIONAL, 0x8002000FU),
        TYPED_CONSTANT(HRESULT, DISP_E_BADCALLEE, 0x80020010U),
        TYPED_CONSTANT(HRESULT, DISP_E_NOTACOLLECTION, 0x80020011U),
        TYPED_CONSTANT(HRESULT, DISP_E_DIVBYZERO, 0x80020012U),
        TYPED_CONSTANT(HRESULT, HRESULT_NO_UNICODE_TRANSLATION, 0x80070459U),
    };
    return statuses;
}

TEST(Constants, StatusesHaveThePlatformsValues) {
    ExpectConstants(Statuses());
    // The expected value's top bit decides, so FAILED is tested independently of the header's own
    // constant: 0x80004005 must fail, 1 must not.
    for (const Constant& status : Statuses()) {
        EXPECT_EQ(FAILED(static_cast<HRESULT>(status.value)), (status.expected & 0x80000000U) != 0) << status.name;
    }
    // S_FALSE is nonzero yet a success, so code must not treat "not S_OK" as failure.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

TEST(Constants, EveryStatusHasATextThatNamesIt) {
    for (const Constant& status : Statuses()) {
        const char* pszText = AutomationStatusText(static_cast<HRESULT>(status.value));
        // ASSERT leaves the test here, since building a std::string from a null pointer is
        // undefined.
        ASSERT_NE(pszText, nullptr) << status.name;
        const std::string text(pszText);
        // The text has the form "NAME: meaning". Without a colon, find gives npos and the whole
        // text is compared.
        EXPECT_EQ(text.substr(0, text.find(':')), status.name);
        // The 2 covers the colon and a space, so at least one more character must follow: for
        // E_FAIL, 9 or more in total.
        EXPECT_GT(text.size(), std::string(status.name).size() + 2) << status.name << " says what it means";
    }
    // Unlisted codes give null rather than a generic text: a success code, a facility 7 code and
    // 0x80020002, the gap between two listed dispatch codes.
    for (const HRESULT hrUnknown : {HRESULT{2}, HRESULT_FROM_ERROR(2U), static_cast<HRESULT>(0x80020002U)}) {
        EXPECT_EQ(AutomationStatusText(hrUnknown), nullptr) << hrUnknown;
    }
}

TEST(Constants, StatusPartsAreTakenAndMadeAsOnThePlatform) {
    ExpectConstants({
        TYPED_CONSTANT(int, SEVERITY_SUCCESS, 0),
        TYPED_CONSTANT(int, SEVERITY_ERROR, 1),
        TYPED_CONSTANT(int, FACILITY_NULL, 0),
        TYPED_CONSTANT(int, FACILITY_DISPATCH, 2),
        TYPED_CONSTANT(int, FACILITY_ITF, 4),
        TYPED_CONSTANT(int, FACILITY_ERROR_CODE, 7),
    });
    struct Parts {
        HRESULT hr;
        int severity;
        int facility;
        int code;
    };
    // Bit 31 is the severity, the 13 bits from 16 the facility and the low 16 the code, so
    // 0x8002000A splits into 1, 2 and 10. The last row fills the facility and code completely to
    // catch a narrower mask. Bits 29 and 30 are clear in these rows, as rebuilding from the three
    // parts could not restore them.
    for (const Parts& parts :
         {Parts{DISP_E_OVERFLOW, SEVERITY_ERROR, FACILITY_DISPATCH, 0x000A},
          Parts{E_INVALIDARG, SEVERITY_ERROR, FACILITY_ERROR_CODE, 87},
          Parts{E_NOTIMPL, SEVERITY_ERROR, FACILITY_NULL, 0x4001}, Parts{S_FALSE, SEVERITY_SUCCESS, FACILITY_NULL, 1},
          Parts{static_cast<HRESULT>(0x9FFFFFFFU), SEVERITY_ERROR, 0x1FFF, 0xFFFF}}) {
        SCOPED_TRACE(parts.hr);
        EXPECT_EQ(HRESULT_SEVERITY(parts.hr), parts.severity);
        EXPECT_EQ(HRESULT_FACILITY(parts.hr), parts.facility);
        EXPECT_EQ(HRESULT_CODE(parts.hr), parts.code);
        EXPECT_EQ(SCODE_SEVERITY(parts.hr), parts.severity);
        EXPECT_EQ(SCODE_FACILITY(parts.hr), parts.facility);
        EXPECT_EQ(SCODE_CODE(parts.hr), parts.code);
        // Putting the parts back must give the same HRESULT, sign included.
        EXPECT_EQ(MAKE_HRESULT(parts.severity, parts.facility, parts.code), parts.hr);
        EXPECT_EQ(MAKE_SCODE(parts.severity, parts.facility, parts.code), parts.hr);
    }
    static_assert(MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ERROR_CODE, 87) == E_INVALIDARG, "a constant expression");
}

// The names code written for the classic interface uses for the types, tags among them.
static_assert(std::is_same_v<LPVARIANT, VARIANT*> && std::is_same_v<LPVARIANTARG, VARIANTARG*>);
static_assert(std::is_same_v<LPSAFEARRAYBOUND, SAFEARRAYBOUND*> && std::is_same_v<LPBSTR, BSTR*>);
static_assert(std::is_same_v<LPDECIMAL, DECIMAL*> && std::is_same_v<LPCY, CY*>);
// The tag names must be the very same types, so that pointers and overloads written with either
// name agree.
static_assert(std::is_same_v<tagVARIANT, VARIANT> && std::is_same_v<tagSAFEARRAY, SAFEARRAY>);
static_assert(std::is_same_v<tagSAFEARRAYBOUND, SAFEARRAYBOUND> && std::is_same_v<tagDEC, DECIMAL>);
static_assert(std::is_same_v<tagCY, CY>);

TEST(Constants, FeatureFlagsHaveThePlatformsValues) {
    // Each flag is a separate bit, so they can be combined in one USHORT; 0x8 is not among them.
    ExpectConstants({
        TYPED_CONSTANT(USHORT, FADF_AUTO, 0x1),
        TYPED_CONSTANT(USHORT, FADF_STATIC, 0x2),
        TYPED_CONSTANT(USHORT, FADF_EMBEDDED, 0x4),
        TYPED_CONSTANT(USHORT, FADF_FIXEDSIZE, 0x10),
        TYPED_CONSTANT(USHORT, FADF_RECORD, 0x20),
        TYPED_CONSTANT(USHORT, FADF_HAVEIID, 0x40),
        TYPED_CONSTANT(USHORT, FADF_HAVEVARTYPE, 0x80),
        TYPED_CONSTANT(USHORT, FADF_BSTR, 0x100),
        TYPED_CONSTANT(USHORT, FADF_UNKNOWN, 0x200),
        TYPED_CONSTANT(USHORT, FADF_DISPATCH, 0x400),
        TYPED_CONSTANT(USHORT, FADF_VARIANT, 0x800),
    });
}
TEST(Constants, CodePagesHaveThePlatformsValues) {
    ExpectConstants({
        TYPED_CONSTANT(UINT, CP_ACP, 0),
        TYPED_CONSTANT(UINT, CP_UTF8, 65001),
    });
}
TEST(Constants, ComparisonResultsHaveThePlatformsValues) {
    // These results are HRESULTs that pass SUCCEEDED, and VARCMP_LT equals S_OK while VARCMP_EQ
    // equals S_FALSE. A caller that compares with S_OK is therefore asking for "less than", not
    // "equal".
    ExpectConstants({
        TYPED_CONSTANT(HRESULT, VARCMP_LT, 0),
        TYPED_CONSTANT(HRESULT, VARCMP_EQ, 1),
        TYPED_CONSTANT(HRESULT, VARCMP_GT, 2),
        TYPED_CONSTANT(HRESULT, VARCMP_NULL, 3),
    });
}
TEST(Constants, ComparisonFlagsHaveThePlatformsValues) {
    ExpectConstants({
        TYPED_CONSTANT(ULONG, NORM_IGNORECASE, 0x1),
        TYPED_CONSTANT(ULONG, NORM_IGNORENONSPACE, 0x2),
        TYPED_CONSTANT(ULONG, NORM_IGNORESYMBOLS, 0x4),
        TYPED_CONSTANT(ULONG, SORT_STRINGSORT, 0x1000),
        TYPED_CONSTANT(ULONG, NORM_IGNOREKANATYPE, 0x10000),
        TYPED_CONSTANT(ULONG, NORM_IGNOREWIDTH, 0x20000),
        TYPED_CONSTANT(ULONG, NORM_IGNOREKASHIDA, 0x40000),
    });
}
TEST(Constants, LocalesHaveThePlatformsValues) {
    // LCID is only another name for DWORD, so the type check below cannot tell the two apart.
    static_assert(std::is_same_v<LCID, DWORD> && std::is_same_v<LPBSTR, BSTR*>);
    ExpectConstants({
        TYPED_CONSTANT(LCID, LOCALE_INVARIANT, 0x7F),
        TYPED_CONSTANT(LCID, LOCALE_USER_DEFAULT, 0x400),
        TYPED_CONSTANT(LCID, LOCALE_SYSTEM_DEFAULT, 0x800),
    });
}
#undef TYPED_CONSTANT

}  // namespace

namespace {

// The header's version, the library's and the project's are one.
TEST(Version, TheHeaderTheLibraryAndTheProjectAgree) {
    // Compared part by part first, so a failure shows which number differs.
    EXPECT_EQ(AUTOMATION_VERSION_MAJOR, AUTOMATION_TESTS_PROJECT_VERSION_MAJOR);
    EXPECT_EQ(AUTOMATION_VERSION_MINOR, AUTOMATION_TESTS_PROJECT_VERSION_MINOR);
    EXPECT_EQ(AUTOMATION_VERSION_PATCH, AUTOMATION_TESTS_PROJECT_VERSION_PATCH);
    // Packs the parts in decimal, so 1.2.3 becomes 10203. Minor and patch must stay below 100:
    // 1.0.100 would give 10100, the same as 1.1.0.
    constexpr ULONG kProject = (AUTOMATION_TESTS_PROJECT_VERSION_MAJOR * 10000) +
                               (AUTOMATION_TESTS_PROJECT_VERSION_MINOR * 100) + AUTOMATION_TESTS_PROJECT_VERSION_PATCH;
    EXPECT_EQ(ULONG{AUTOMATION_VERSION}, kProject);
    // The macro is fixed when this test is compiled, while the call asks the library at run time,
    // so a header paired with another build of the library shows up here.
    EXPECT_EQ(AutomationVersion(), kProject);
}

}  // namespace
