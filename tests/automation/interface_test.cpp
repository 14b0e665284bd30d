// The flat interface's published widths and values: code written for the
// platform depends on them, so a slip here would break it silently.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "automation/automation.h"

namespace {

static_assert(std::is_same_v<HRESULT, std::int32_t> && std::is_same_v<LONG, std::int32_t>);
static_assert(std::is_same_v<ULONG, std::uint32_t> && std::is_same_v<UINT, std::uint32_t> &&
              std::is_same_v<DWORD, std::uint32_t>);
static_assert(std::is_same_v<VARTYPE, std::uint16_t>);
static_assert(std::is_same_v<OLECHAR, char16_t> && std::is_same_v<BSTR, OLECHAR*>);
static_assert(offsetof(SAFEARRAYBOUND, cElements) == 0 && offsetof(SAFEARRAYBOUND, lLbound) == 4);

// An error code maps to a failure of facility 7 with the code's low 16 bits.
TEST(Interface, ErrorCodesMapIntoFacilitySeven) {
    const std::pair<HRESULT, std::uint32_t> codes[] = {
        {HRESULT_FROM_ERROR(ERROR_OUTOFMEMORY), 0x8007000EU},
        {HRESULT_FROM_ERROR(ERROR_INVALID_PARAMETER), 0x80070057U},
        {HRESULT_FROM_ERROR(ERROR_SUCCESS), 0},
        {HRESULT_FROM_ERROR(ERROR_NO_UNICODE_TRANSLATION), 0x80070459U},
        {HRESULT_FROM_ERROR(0x12345U), 0x80072345U},
    };
    static_assert(HRESULT_FROM_ERROR(ERROR_OUTOFMEMORY) == E_OUTOFMEMORY, "a constant expression");
    for (const auto& [hr, expected] : codes) {
        EXPECT_EQ(static_cast<std::uint32_t>(hr), expected);
    }
}

struct Constant {
    const char* name;
    std::uint32_t value;
    std::uint32_t expected;
    bool fTyped;  // of the type the platform gives it
};

#define TYPED_CONSTANT(type, constant, expected) \
    Constant { #constant, static_cast < std::uint32_t>(constant), expected, std::is_same_v < decltype(constant), type> }

void ExpectConstants(const std::vector<Constant>& constants) {
    for (const Constant& constant : constants) {
        EXPECT_EQ(constant.value, constant.expected) << constant.name;
        EXPECT_TRUE(constant.fTyped) << constant.name;
    }
}

TEST(Constants, VariantTypesHaveThePlatformsValues) {
    ExpectConstants({
        TYPED_CONSTANT(VARTYPE, VT_EMPTY, 0),      TYPED_CONSTANT(VARTYPE, VT_NULL, 1),
        TYPED_CONSTANT(VARTYPE, VT_I2, 2),         TYPED_CONSTANT(VARTYPE, VT_I4, 3),
        TYPED_CONSTANT(VARTYPE, VT_R4, 4),         TYPED_CONSTANT(VARTYPE, VT_R8, 5),
        TYPED_CONSTANT(VARTYPE, VT_CY, 6),         TYPED_CONSTANT(VARTYPE, VT_DATE, 7),
        TYPED_CONSTANT(VARTYPE, VT_BSTR, 8),       TYPED_CONSTANT(VARTYPE, VT_DISPATCH, 9),
        TYPED_CONSTANT(VARTYPE, VT_ERROR, 10),     TYPED_CONSTANT(VARTYPE, VT_BOOL, 11),
        TYPED_CONSTANT(VARTYPE, VT_VARIANT, 12),   TYPED_CONSTANT(VARTYPE, VT_UNKNOWN, 13),
        TYPED_CONSTANT(VARTYPE, VT_DECIMAL, 14),   TYPED_CONSTANT(VARTYPE, VT_I1, 16),
        TYPED_CONSTANT(VARTYPE, VT_UI1, 17),       TYPED_CONSTANT(VARTYPE, VT_UI2, 18),
        TYPED_CONSTANT(VARTYPE, VT_UI4, 19),       TYPED_CONSTANT(VARTYPE, VT_I8, 20),
        TYPED_CONSTANT(VARTYPE, VT_UI8, 21),       TYPED_CONSTANT(VARTYPE, VT_INT, 22),
        TYPED_CONSTANT(VARTYPE, VT_UINT, 23),      TYPED_CONSTANT(VARTYPE, VT_RECORD, 36),
        TYPED_CONSTANT(VARTYPE, VT_ARRAY, 0x2000), TYPED_CONSTANT(VARTYPE, VT_BYREF, 0x4000),
    });
}

TEST(Constants, StatusesHaveThePlatformsValues) {
    const std::vector<Constant> statuses = {
        TYPED_CONSTANT(HRESULT, S_OK, 0),
        TYPED_CONSTANT(HRESULT, S_FALSE, 1),
        TYPED_CONSTANT(HRESULT, E_NOTIMPL, 0x80004001U),
        TYPED_CONSTANT(HRESULT, E_POINTER, 0x80004003U),
        TYPED_CONSTANT(HRESULT, E_FAIL, 0x80004005U),
        TYPED_CONSTANT(HRESULT, E_ILLEGAL_METHOD_CALL, 0x8000000EU),
        TYPED_CONSTANT(HRESULT, E_UNEXPECTED, 0x8000FFFFU),
        TYPED_CONSTANT(HRESULT, E_INVALIDARG, 0x80070057U),
        TYPED_CONSTANT(HRESULT, E_OUTOFMEMORY, 0x8007000EU),
        TYPED_CONSTANT(HRESULT, DISP_E_TYPEMISMATCH, 0x80020005U),
        TYPED_CONSTANT(HRESULT, DISP_E_BADVARTYPE, 0x80020008U),
        TYPED_CONSTANT(HRESULT, DISP_E_OVERFLOW, 0x8002000AU),
        TYPED_CONSTANT(HRESULT, DISP_E_BADINDEX, 0x8002000BU),
        TYPED_CONSTANT(HRESULT, DISP_E_ARRAYISLOCKED, 0x8002000DU),
        TYPED_CONSTANT(HRESULT, HRESULT_NO_UNICODE_TRANSLATION, 0x80070459U),
    };
    ExpectConstants(statuses);
    for (const Constant& status : statuses) {
        EXPECT_EQ(FAILED(static_cast<HRESULT>(status.value)), (status.expected & 0x80000000U) != 0) << status.name;
    }
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

TEST(Constants, FeatureFlagsHaveThePlatformsValues) {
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
    static_assert(std::is_same_v<LCID, DWORD> && std::is_same_v<LPBSTR, BSTR*>);
    ExpectConstants({
        TYPED_CONSTANT(LCID, LOCALE_INVARIANT, 0x7F),
        TYPED_CONSTANT(LCID, LOCALE_USER_DEFAULT, 0x400),
        TYPED_CONSTANT(LCID, LOCALE_SYSTEM_DEFAULT, 0x800),
    });
}
#undef TYPED_CONSTANT

}  // namespace
