// SPDX-License-Identifier: MIT
// automation::SafeArray<T> against the flat calls it wraps: its element
// type and size are what SafeArrayGetVartype and SafeArrayGetElemsize say,
// an element reached by index is the one SafeArrayGetElement and
// SafeArrayPtrOfIndex reach, a view spans the data SafeArrayAccessData
// gives, and a locked array stays where it is.
#include "automation/safe_array.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/automation.h"
#include "automation/testing.h"
#include "com_error_check.h"
#include "table_cases.h"
#include "variant_fixtures.h"

namespace {

using automation::Bound;
using automation::Date;
using automation::SafeArray;
using automation::String;
using automation::Variant;
using automation::testing::Live;
using testsupport::CaseName;
using testsupport::PrintTo;
using testsupport::RaisesComError;

// The fixture holds no state and only carries the element type, so the typed test below is
// compiled and run once for each type in ElementTypes. A type added to that list also needs a
// vartype_of value and a SafeArray that accepts it.
template <typename T>
class SafeArrayOf : public ::testing::Test {};

using ElementTypes = ::testing::Types<std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t,
                                      std::uint32_t, std::int64_t, std::uint64_t, float, double, CY, DECIMAL, Date,
                                      automation::ErrorCode, automation::VariantBool, String, Variant>;
TYPED_TEST_SUITE(SafeArrayOf, ElementTypes);

TYPED_TEST(SafeArrayOf, HasTheElementTypeAndSizeTheFlatCallsReport) {
    // A bound is the element count, then the lower bound: indices -1 to 1 by 5 to 6, so 3 * 2 = 6
    // elements in two dimensions.
    SafeArray<TypeParam> array{{3, -1}, {2, 5}};
    VARTYPE vt = VT_EMPTY;
    ASSERT_EQ(SafeArrayGetVartype(array.get(), &vt), S_OK);
    EXPECT_EQ(vt, automation::vartype_of<TypeParam>);
    EXPECT_EQ(SafeArrayGetElemsize(array.get()), sizeof(TypeParam));
    EXPECT_EQ(array.dims(), 2U);
    EXPECT_EQ(array.size(), 6U);
    // An array of this type made by the flat call is taken, and one of any
    // other element type refused.
    SafeArray<TypeParam> attached;
    // The vector belongs to the owner once attach accepts it, so the test does not destroy it.
    attached.attach(SafeArrayCreateVector(automation::vartype_of<TypeParam>, 0, 1));
    EXPECT_EQ(attached.size(), 1U);
    // The refused array must differ in type from the one under test. VT_I4 serves for the others;
    // when the array is itself VT_I4, VT_UI4 takes its place, which has the same element size, so
    // only the type can tell the two apart.
    SAFEARRAY* psaOther = SafeArrayCreateVector(vt == VT_I4 ? VT_UI4 : VT_I4, 0, 1);
    EXPECT_TRUE(RaisesComError([&] { attached.attach(psaOther); }, DISP_E_BADVARTYPE));
    EXPECT_EQ(attached.size(), 1U) << "a refused array changes nothing";
    // The refusal leaves the caller to free the array. Without this call it would leak, and had
    // attach kept the pointer, the array would be freed twice.
    EXPECT_EQ(SafeArrayDestroy(psaOther), S_OK) << "a refused array stays the caller's";
}

// One shape to walk: the bounds in index order, first dimension first. The walk below supports two
// or three dimensions, with at least one element in each.
struct ShapeCase {
    const char* name;
    std::vector<Bound> bounds;
};

class SafeArrayShape : public ::testing::TestWithParam<ShapeCase> {};

// Every element written through the index operator, each with a value of
// its own, is the one the flat calls read at the same indices.
TEST_P(SafeArrayShape, IndexIsTheClassicOrderFromTheLowerBounds) {
    const std::vector<Bound>& bounds = GetParam().bounds;
    // The span constructor takes bounds whose number is known only at run time, which a braced
    // list cannot express.
    SafeArray<std::int32_t> array{std::span<const Bound>(bounds)};
    ASSERT_EQ(array.dims(), bounds.size());
    // Dimensions count from 1 in the flat calls and in bound(), while the vector of bounds counts
    // from 0, hence dim - 1 below.
    for (UINT dim = 1; dim <= bounds.size(); ++dim) {
        LONG lower = 0;
        LONG upper = 0;
        ASSERT_EQ(SafeArrayGetLBound(array.get(), dim, &lower), S_OK);
        ASSERT_EQ(SafeArrayGetUBound(array.get(), dim, &upper), S_OK);
        EXPECT_EQ(array.bound(dim).lLbound, lower);
        // The upper bound is the last valid index, so the count needs the + 1: a lower bound of -7
        // and an upper of -6 make 2 elements.
        EXPECT_EQ(array.bound(dim).cElements, static_cast<ULONG>(upper - lower + 1));
        EXPECT_EQ(lower, bounds[dim - 1].lLbound);
    }
    std::vector<LONG> indices(bounds.size());
    int value = 0;
    // Walk every index vector, the first index fastest.
    for (std::size_t k = 0; k < bounds.size(); ++k) {
        indices[k] = bounds[k].lLbound;
    }
    // Steps indices like an odometer. For LowerBounds it goes (1, -7), (2, -7), (3, -7), then the
    // first index falls back to 1 and the second moves on to (1, -6). It returns false once the
    // last index has wrapped too.
    const auto next = [&] {
        for (std::size_t k = 0; k < bounds.size(); ++k) {
            // Lower bound plus count is one past the last index: 1 + 3 = 4, so the step to 3 is
            // accepted and the step to 4 carries into the next dimension.
            if (++indices[k] < bounds[k].lLbound + static_cast<LONG>(bounds[k].cElements)) {
                return true;
            }
            indices[k] = bounds[k].lLbound;
        }
        return false;
    };
    // The starting vector is already a valid element, so the body runs before the first step.
    do {
        // The index operator takes separate arguments, so the call depends on the number of
        // dimensions. A case with one or four dimensions would need a branch of its own here.
        std::int32_t* pElement =
            bounds.size() == 2 ? &array(indices[0], indices[1]) : &array(indices[0], indices[1], indices[2]);
        *pElement = ++value;
        void* pv = nullptr;
        // The flat call takes the same vector, first index first, and must arrive at the very
        // address the operator gave, not merely at an equal value.
        ASSERT_EQ(SafeArrayPtrOfIndex(array.get(), indices.data(), &pv), S_OK);
        EXPECT_EQ(pv, pElement);
        std::int32_t fetched = 0;
        ASSERT_EQ(SafeArrayGetElement(array.get(), indices.data(), &fetched), S_OK);
        EXPECT_EQ(fetched, value);
    } while (next());
    // The last value written is the number of vectors visited, which shows that the walk missed no
    // element: 3 * 2 = 6 for LowerBounds.
    EXPECT_EQ(value, static_cast<int>(array.size()));
    // The view's span is the data in the same order.
    const auto view = array.lock();
    for (std::size_t i = 0; i < view.size(); ++i) {
        EXPECT_EQ(view[i], static_cast<std::int32_t>(i + 1)) << "column-major: the first index varies fastest";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SafeArrayShape,
                         ::testing::Values(ShapeCase{"FromZero", {{4, 0}, {2, 0}}},
                                           ShapeCase{"LowerBounds", {{3, 1}, {2, -7}}},
                                           ShapeCase{"ThreeDimensions", {{2, -1}, {3, 0}, {2, 10}}}),
                         CaseName{});

// Valid indices are 1 to 3 and 0 to 1. The refusals cover an index below its lower bound, one past
// its upper bound, too few indices, too many, and a dimension the array lacks.
TEST(SafeArray, AtChecksEveryIndexAndTheirCount) {
    SafeArray<double> array{{3, 1}, {2, 0}};
    array.at(3, 1) = 2.5;
    EXPECT_EQ(array(3, 1), 2.5);
    EXPECT_TRUE(RaisesComError([&] { array.at(0, 0); }, DISP_E_BADINDEX));
    EXPECT_TRUE(RaisesComError([&] { array.at(1, 2); }, DISP_E_BADINDEX));
    EXPECT_TRUE(RaisesComError([&] { array.at(1); }, DISP_E_BADINDEX)) << "one index for two dimensions";
    EXPECT_TRUE(RaisesComError([&] { array.at(1, 0, 0); }, DISP_E_BADINDEX));
    EXPECT_TRUE(RaisesComError([&] { (void)array.bound(3); }, DISP_E_BADINDEX));
}

TEST(SafeArray, BoundsTheLayerRefusesAreInvalidArguments) {
    const auto before = Live();
    EXPECT_TRUE(RaisesComError([] { SafeArray<double>(std::span<const Bound>()); }, E_INVALIDARG));
    // Two elements from INT32_MAX would end at 2^31, which a LONG cannot hold. One element, as in
    // lastIndexFits, ends exactly at INT32_MAX.
    EXPECT_TRUE(RaisesComError([] { SafeArray<double>{{2, INT32_MAX}}; }, E_INVALIDARG));
    EXPECT_EQ(Live(), before);
    SafeArray<double> lastIndexFits{{1, INT32_MAX}};
    EXPECT_EQ(lastIndexFits.size(), 1U);
}

TEST(SafeArray, ALockedViewHoldsALockForItsLifetime) {
    SafeArray<double> array{{4, 0}, {2, 0}};
    {
        // The inner scope sets the lifetime of the lock: the view releases it at the closing
        // brace, and the lock count read after that must be 0 again.
        const auto view = array.lock();
        EXPECT_EQ(array.get()->cLocks, 1U);
        void* pv = nullptr;
        // This takes a second lock on top of the view's. It must be paired with
        // SafeArrayUnaccessData, or the count would stay at 1 after the view ends.
        ASSERT_EQ(SafeArrayAccessData(array.get(), &pv), S_OK);
        EXPECT_EQ(pv, view.data());
        ASSERT_EQ(SafeArrayUnaccessData(array.get()), S_OK);
        const std::span<double> span = view;
        EXPECT_EQ(span.size(), 8U);
        const auto grid = view.view2d();
        grid(3, 1) = 7.0;
        EXPECT_EQ(array(3, 1), 7.0);
        // Each column has 4 rows, so column 1 starts at the fifth element, which is where (0, 1)
        // lies.
        EXPECT_EQ(grid.column(1).data(), &array(0, 1)) << "a column is contiguous";
        EXPECT_EQ(grid.rows().cElements, 4U);
        EXPECT_EQ(grid.columns().cElements, 2U);
        // The refused destroy leaves the array whole, so its owner can still free it at the end of
        // the test.
        EXPECT_EQ(SafeArrayDestroy(array.get()), DISP_E_ARRAYISLOCKED) << "the lock protects the data";
    }
    EXPECT_EQ(array.get()->cLocks, 0U);
    SafeArray<double> vector{{3, 0}};
    const auto view = vector.lock();
    // A grid needs exactly the row and column bounds, and this array has a single dimension.
    EXPECT_TRUE(RaisesComError([&] { (void)view.view2d(); }, E_INVALIDARG));
}

// Rows from the lowest LONG: the last one, index 0, lies 2^31 elements on,
// further than an int reaches.
TEST(SafeArray, AGridReachesRowsFurtherThanAnIntFromTheirLowerBound) {
    // The count is 2^31 + 1, so the last index is -2^31 + 2^31 = 0. One-byte elements keep the
    // array just over 2 GiB, so the test needs that much memory.
    SafeArray<std::int8_t> array{{0x80000001U, INT32_MIN}, {1, 0}};
    const auto view = array.lock();
    const auto grid = view.view2d();
    // The offset 0 - INT32_MIN is 2^31, one more than the largest 32-bit int, so the subtraction
    // has to be done in a wider type.
    std::int8_t* const pLast = view.data() + 0x80000000U;
    EXPECT_EQ(&grid(0, 0), pLast);
    EXPECT_EQ(&grid(INT32_MIN, 0), view.data());
    EXPECT_EQ(&grid.column(0).back(), pLast);
    grid(0, 0) = 7;
    EXPECT_EQ(array(0, 0), 7) << "the grid and the index operator reach the same element";
}

TEST(SafeArray, ALockedArrayStaysWhereItIs) {
    SafeArray<String> array{{2, 0}};
    array(1) = String(u"kept");
    // Declared after the array, the view is destroyed before it. The lock is therefore gone when
    // the array's own destructor runs, which stops the program if it finds one.
    const auto view = array.lock();
    const auto before = Live();
    EXPECT_TRUE(RaisesComError([&] { SafeArray<String> moved(std::move(array)); }, DISP_E_ARRAYISLOCKED));
    EXPECT_TRUE(RaisesComError([&] { (void)array.detach(); }, DISP_E_ARRAYISLOCKED));
    SafeArray<String> other{{1, 0}};
    // Assignment is tried both ways, since it would empty a locked source and destroy the contents
    // of a locked target.
    EXPECT_TRUE(RaisesComError([&] { other = std::move(array); }, DISP_E_ARRAYISLOCKED));
    EXPECT_TRUE(RaisesComError([&] { array = std::move(other); }, DISP_E_ARRAYISLOCKED));
    EXPECT_TRUE(RaisesComError([&] { array.attach(nullptr); }, DISP_E_ARRAYISLOCKED));
    EXPECT_TRUE(RaisesComError([&] { (void)array.out(); }, DISP_E_ARRAYISLOCKED));
    EXPECT_TRUE(RaisesComError([&] { array.resize({4, 0}); }, DISP_E_ARRAYISLOCKED));
    // After all the refusals the locked array must still own its two elements, and the other array
    // must have kept its own.
    EXPECT_NE(array.get(), nullptr);
    EXPECT_EQ(array.size(), 2U);
    EXPECT_EQ(array(1).view(), u"kept");
    EXPECT_NE(other.get(), nullptr);
    EXPECT_EQ(Live().arrays, before.arrays + 1) << "only the other array was made";
}

// An array that ends inside the lifetime of its view.
void DestroyWhileLocked() {
    // The optional makes it possible to end the array early, at the reset, while the view declared
    // after it is still alive and holds its lock.
    std::optional<SafeArray<double>> array(std::in_place, std::initializer_list<Bound>{{2, 0}});
    const auto view = array->lock();
    array.reset();
}

TEST(SafeArrayDeathTest, DestroyingALockedArrayStopsTheProgram) {
    // In this style the child process runs the test binary again from the start instead of only
    // forking, which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(DestroyWhileLocked(), "an array destroyed while locked \\(DISP_E_ARRAYISLOCKED\\)");
}

TEST(SafeArray, IsMadeFromARangeOfValuesEachMadeAnElement) {
    const std::vector<double> samples{0.5, 1.5, 2.5};
    // The second argument is the lower bound, so the three samples have indices -1 to 1.
    const SafeArray<double> doubles(samples, -1);
    EXPECT_EQ(doubles.bound(1).lLbound, -1);
    EXPECT_EQ(doubles.to_vector(), samples);
    const std::vector<std::u16string_view> texts{u"Name", u"Age"};
    const SafeArray<String> strings(texts);
    // The views point at literals, so the only strings counted are the two the array made.
    EXPECT_EQ(Live().strings, 2);
    for (LONG i = 0; i < 2; ++i) {
        BSTR bstr = nullptr;
        ASSERT_EQ(SafeArrayGetElement(strings.get(), &i, &bstr), S_OK);
        EXPECT_EQ(std::u16string_view(bstr, SysStringLen(bstr)), texts[static_cast<std::size_t>(i)]);
        // SafeArrayGetElement hands out a copy of the string, which the caller has to free.
        SysFreeString(bstr);
    }
    const SafeArray<Variant> variants(std::vector<int>{1, 2});
    EXPECT_EQ(variants(1).get<std::int32_t>(), 2);
    const std::vector<String> copies = strings.to_vector();
    EXPECT_NE(copies[0].get(), strings(0).get()) << "copies of the strings";
    EXPECT_EQ(copies[1].view(), u"Age");
}

TEST(SafeArray, AViewOfStringsSortsWithTheRangesAlgorithms) {
    // The two escaped names are U+10000 and U+FFFF in UTF-8. In UTF-16 the first begins with the
    // surrogate D800, so a comparison of units would put it before FFFF, against the code point
    // order expected below.
    SafeArray<String> names(
        std::vector<std::string_view>{"Toronto", "Ondra", "\xF0\x90\x80\x80", "\xEF\xBF\xBF", "Age"});
    {
        auto view = names.lock();
        std::ranges::sort(view);
    }
    std::vector<std::u16string_view> sorted;
    sorted.reserve(names.size());
    for (const String& name : names) {
        // The views borrow from the array's strings, so names must not be changed while sorted is
        // in use.
        sorted.push_back(name);
    }
    EXPECT_EQ(sorted, (std::vector<std::u16string_view>{u"Age", u"Ondra", u"Toronto", u"\uFFFF", u"\U00010000"}));
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        EXPECT_EQ(VarBstrCmp(names.data()[i - 1].get(), names.data()[i].get(), 0, 0), VARCMP_LT);
    }
}

TEST(SafeArray, ResizeIsSafeArrayRedimOfTheLastDimension) {
    SafeArray<String> array{{2, 0}, {2, 0}};
    array(1, 1) = String(u"last");
    array(0, 0) = String(u"first");
    // One column of two rows remains. (0, 0) survives, and (1, 1) falls off with its string.
    array.resize({1, 0});
    EXPECT_EQ(array.size(), 2U);
    EXPECT_EQ(array(0, 0).view(), u"first");
    EXPECT_EQ(Live().strings, 1) << "the string that fell off was freed";
    array.resize({3, 0});
    EXPECT_EQ(array.bound(2).cElements, 3U);
    // The elements gained by growing start as null strings, even where an earlier column held
    // text.
    EXPECT_EQ(array(1, 2).get(), nullptr);
}

TEST(SafeArray, CopyIsDeepAndAttachDetachOutHandOwnershipAcross) {
    SafeArray<Variant> table{{2, 0}, {2, 0}};
    table(1, 0) = Variant(u"Toronto");
    const SafeArray<Variant> copy = table.copy();
    EXPECT_NE(copy.get(), table.get());
    EXPECT_TRUE(testsupport::SameArray(copy.get(), table.get()));
    EXPECT_NE(copy(1, 0).get()->bstrVal, table(1, 0).get()->bstrVal);
    // Between detach and attach the test owns the array, and a return there would leak it.
    SAFEARRAY* psa = table.detach();
    EXPECT_EQ(table.get(), nullptr);
    table.attach(psa);
    EXPECT_EQ(table.get(), psa);
    SafeArray<Variant> written{{5, 0}};
    ASSERT_EQ(SafeArrayCopy(table.get(), written.out()), S_OK);
    EXPECT_EQ(written.size(), 4U);
    // The three are table, copy and written. The array of five that written first held is gone.
    EXPECT_EQ(Live().arrays, 3) << "out() destroyed what was held before the call wrote";
    // A call that writes an array of another type: refused when it returns.
    SafeArray<double> doubles{{1, 0}};
    // VectorFromBstr makes an array of bytes, which doubles cannot hold. Its first array was
    // already destroyed by out(), so it ends up null.
    EXPECT_TRUE(RaisesComError([&] { VectorFromBstr(table(1, 0).get()->bstrVal, doubles.out()); }, DISP_E_BADVARTYPE));
    EXPECT_EQ(doubles.get(), nullptr);
    EXPECT_EQ(Live().arrays, 3) << "the array of bytes was destroyed";
}

TEST(SafeArray, ANullArrayIsEmpty) {
    SafeArray<double> array;
    EXPECT_FALSE(array);
    EXPECT_EQ(array.size(), 0U);
    EXPECT_EQ(array.dims(), 0U);
    EXPECT_EQ(array.begin(), array.end());
    EXPECT_TRUE(RaisesComError([&] { (void)array.lock(); }, E_INVALIDARG));
    EXPECT_FALSE(array.copy()) << "the copy of no array is none";
    // No elements is not the same as no array: this one exists and can be locked, while the null
    // array above refuses the lock.
    SafeArray<double> noElements{{0, 0}};
    const auto view = noElements.lock();
    EXPECT_TRUE(view.empty());
}

}  // namespace
