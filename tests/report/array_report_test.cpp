// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ios>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "app/profile_array.h"
#include "automation/bstr_holder.h"
#include "automation/testing.h"
#include "com_error_check.h"
#include "layer_fixtures.h"
#include "profile_lines.h"
#include "report/array_report.h"
#include "table_cases.h"

namespace {

using automation::testing::AllocationsSoFar;
using automation::testing::FailAllocation;
using automation::testing::Live;
using testsupport::CaseName;
using testsupport::FirstProfileLines;
using testsupport::MakeVariantArray;
using testsupport::PrintTo;
using testsupport::ProfileHeader;
using testsupport::ProfileReport;
using testsupport::PutString;
using testsupport::RaisesComError;
using testsupport::SafeArrayPtr;
using testsupport::StepName;

// Gathers the whole report as one string. If PrintSafeArray raises, the text written so far is
// lost with the stream, so the tests that check a partial report keep a stream of their own.
std::string ReportOf(SAFEARRAY* psa) {
    std::ostringstream os;
    PrintSafeArray(psa, os);
    return os.str();
}

// Widens each char to one UTF-16 unit without decoding, which is right for ASCII alone; text
// beyond ASCII is passed to PutString as a u"" literal instead.
std::u16string Wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// Fills [j, 0] with "k<j>", [j, 1] with "v<j>" and any other column with "x".
void FillRows(SAFEARRAY* psa, LONG firstRow, LONG lastRow, LONG firstColumn, LONG lastColumn) {
    // The counters are 64 bits wide because a row may be the largest LONG. For rows 2147483646 to
    // 2147483647 the loop ends when j reaches 2147483648, a value a LONG counter could not hold.
    for (std::int64_t j = firstRow; j <= lastRow; ++j) {
        for (std::int64_t c = firstColumn; c <= lastColumn; ++c) {
            // The number in the text is the row's index, not its position, so a report that
            // fetched the wrong row would show it. An "x" in a report would mean that a column
            // other than 0 or 1 had been printed.
            const std::string text = c == 0 ? "k" + std::to_string(j) : c == 1 ? "v" + std::to_string(j) : "x";
            // ASSERT_EQ returns from the function it stands in, so this helper has to return void.
            // A failed put ends the filling and marks the test failed, but the calling test runs
            // on.
            ASSERT_EQ(PutString(psa, {static_cast<LONG>(j), static_cast<LONG>(c)}, Wide(text)), S_OK);
        }
    }
}

TEST(PrintSafeArray, WritesTheSevenLinesOfTheProfileToStandardOutput) {
    SafeArrayPtr psa(BuildProfileArray());
    std::ostringstream captured;
    // The report goes to std::cout when no stream is passed, so its buffer is swapped for the
    // test's own. The old one must be back before captured is destroyed, as std::cout outlives
    // this test.
    std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
    PrintSafeArray(psa.get());
    std::cout.rdbuf(previous);
    EXPECT_EQ(captured.str(), ProfileReport());
}

// One array shape and its full report. A SAFEARRAYBOUND lists the element count first and the
// lower bound second, so {3, 5} means three elements with indices 5, 6 and 7.
struct Shape {
    const char* name;
    SAFEARRAYBOUND rows;
    SAFEARRAYBOUND columns;
    std::string expected;
};

class ReportShape : public ::testing::TestWithParam<Shape> {};

TEST_P(ReportShape, NumbersRowsByDimensionOneAndPrintsColumnsZeroAndOne) {
    const Shape& shape = GetParam();
    SafeArrayPtr psa = MakeVariantArray({shape.rows, shape.columns});
    ASSERT_NE(psa, nullptr);
    // An empty dimension has no last index. For zero rows from INT_MIN the sum below would give
    // -2147483649, which no LONG can hold, so such arrays are left unfilled and only their header
    // lines are expected.
    if (shape.rows.cElements > 0 && shape.columns.cElements > 0) {
        // The sum is done in 64 bits because cElements is unsigned and the lower bound may be
        // negative: -2 + 3 - 1 gives 0. The largest case, INT_MAX - 1 + 2 - 1, lands exactly on
        // INT_MAX.
        const auto lastRow = static_cast<LONG>(std::int64_t{shape.rows.lLbound} + shape.rows.cElements - 1);
        const auto lastColumn = static_cast<LONG>(std::int64_t{shape.columns.lLbound} + shape.columns.cElements - 1);
        FillRows(psa.get(), shape.rows.lLbound, lastRow, shape.columns.lLbound, lastColumn);
    }
    EXPECT_EQ(ReportOf(psa.get()), shape.expected);
}

// The shapes cover lower bounds other than zero, extra columns on both sides of 0 and 1, the ends
// of the LONG range and empty rows. The last one pairs zero rows with 4294967295 columns, so the
// array has no cells, yet the count must still print as an unsigned number; read as a LONG it
// would be -1.
INSTANTIATE_TEST_SUITE_P(
    Table, ReportShape,
    ::testing::Values(Shape{"RowsFromFive",
                            {3, 5},
                            {2, 0},
                            "SafeArray psa has 2 dimensions.\n"
                            "Dimension 1 of SafeArray psa has 3 elements.\n"
                            "Dimension 2 of SafeArray psa has 2 elements.\n"
                            "5.) k5: v5\n6.) k6: v6\n7.) k7: v7\n"},
                      Shape{"RowsFromMinusTwo",
                            {3, -2},
                            {2, 0},
                            "SafeArray psa has 2 dimensions.\n"
                            "Dimension 1 of SafeArray psa has 3 elements.\n"
                            "Dimension 2 of SafeArray psa has 2 elements.\n"
                            "-2.) k-2: v-2\n-1.) k-1: v-1\n0.) k0: v0\n"},
                      Shape{"WideColumns",
                            {2, 0},
                            {5, -1},
                            "SafeArray psa has 2 dimensions.\n"
                            "Dimension 1 of SafeArray psa has 2 elements.\n"
                            "Dimension 2 of SafeArray psa has 5 elements.\n"
                            "0.) k0: v0\n1.) k1: v1\n"},
                      Shape{"RowsEndingAtLongMax",
                            {2, INT_MAX - 1},
                            {2, 0},
                            "SafeArray psa has 2 dimensions.\n"
                            "Dimension 1 of SafeArray psa has 2 elements.\n"
                            "Dimension 2 of SafeArray psa has 2 elements.\n"
                            "2147483646.) k2147483646: v2147483646\n2147483647.) k2147483647: v2147483647\n"},
                      Shape{"NoRows",
                            {0, 0},
                            {2, 0},
                            "SafeArray psa has 2 dimensions.\n"
                            "Dimension 1 of SafeArray psa has 0 elements.\n"
                            "Dimension 2 of SafeArray psa has 2 elements.\n"},
                      Shape{"NoRowsFromTheLowestLong",
                            {0, INT_MIN},
                            {2, 0},
                            "SafeArray psa has 2 dimensions.\n"
                            "Dimension 1 of SafeArray psa has 0 elements.\n"
                            "Dimension 2 of SafeArray psa has 2 elements.\n"},
                      Shape{"MoreElementsThanALong",
                            {0, 0},
                            {0xFFFFFFFFU, INT_MIN},
                            "SafeArray psa has 2 dimensions.\n"
                            "Dimension 1 of SafeArray psa has 0 elements.\n"
                            "Dimension 2 of SafeArray psa has 4294967295 elements.\n"}),
    CaseName{});

// Remembers, at every flush, what had been written and how many layer
// allocations had been made by then.
class FlushRecorder : public std::stringbuf {
public:
    // The state at one flush. The text is everything written since the start, not just the newest
    // line, so entry i should hold i + 1 lines.
    struct Flush {
        std::string written;
        std::uint64_t allocations;
    };
    std::vector<Flush> flushes;

protected:
    // std::ostream::flush reaches this through pubsync. Returning 0 reports success, so the stream
    // stays good and the writer carries on to the next line.
    int sync() override {
        flushes.push_back({str(), AllocationsSoFar()});
        return 0;
    }
};

TEST(PrintSafeArray, FlushesEachLineBeforeTheNextCellIsFetched) {
    SafeArrayPtr psa(BuildProfileArray());
    FlushRecorder recorder;
    std::ostream os(&recorder);
    // Read after the array is built, so that only the report's own allocations count in the
    // differences below.
    const std::uint64_t start = AllocationsSoFar();
    PrintSafeArray(psa.get(), os);
    // This has to be an ASSERT: the loops below index flushes up to entry 6 and would run past its
    // end if lines had been flushed together.
    ASSERT_EQ(recorder.flushes.size(), 7U) << "one flush per line";
    for (std::size_t line = 0; line < 7; ++line) {
        SCOPED_TRACE(StepName("line", line + 1, 7));
        EXPECT_EQ(recorder.flushes[line].written, FirstProfileLines(line + 1));
    }
    // A row costs four allocations: two fetched copies and two holder copies;
    // its short narrow copies live inside the holders. Had a line waited, a
    // later row's would show here.
    for (std::size_t row = 0; row < 4; ++row) {
        SCOPED_TRACE(StepName("row", row, 4));
        // The count must be exact at every row: 4 when row 0 is flushed, then 8, 12 and 16. A
        // higher number would mean that a later row's cells were fetched before this line went
        // out.
        EXPECT_EQ(recorder.flushes[testsupport::kProfileHeaderLines + row].allocations - start, 4 * (row + 1));
    }
}

// A buffer with room for cbRoom bytes that refuses the rest, by taking less
// or by throwing, and whose sync may fail. It has no put area, so every byte
// reaches xsputn or overflow.
class FailingBuffer : public std::streambuf {
public:
    // The two ways a stream buffer can refuse bytes. A short count makes the stream's write set
    // badbit. An exception is caught by the stream, which sets badbit and passes the exception on
    // only if badbit is in its exceptions mask.
    enum class Refusal { kTakesLess, kThrows };
    struct BufferBroke {};

    FailingBuffer(std::size_t cbRoom, Refusal refusal, bool fSyncFails)
        : m_cbRoom(cbRoom), m_refusal(refusal), m_fSyncFails(fSyncFails) {}

    const std::string& Taken() const { return m_taken; }
    int Syncs() const { return m_cSyncs; }

protected:
    std::streamsize xsputn(const char* pch, std::streamsize cb) override {
        // m_taken never grows beyond m_cbRoom, so the unsigned subtraction cannot wrap. With room
        // for 40 bytes, the 32 bytes of the first line fit and the second line gets the remaining
        // 8; from then on the minimum is 0.
        const auto cbTaken = std::min(static_cast<std::size_t>(cb), m_cbRoom - m_taken.size());
        // The bytes that fit are kept before any throw, so both kinds of refusal leave the same
        // text in Taken().
        m_taken.append(pch, cbTaken);
        if (cbTaken < static_cast<std::size_t>(cb) && m_refusal == Refusal::kThrows) {
            throw BufferBroke{};
        }
        return static_cast<std::streamsize>(cbTaken);
    }
    // Single characters go through xsputn as well, so the room limit and the chosen refusal hold
    // however the writer hands over its bytes. A refused character is reported as eof, the sign of
    // failure a stream expects here.
    int_type overflow(int_type ch) override {
        const char c = traits_type::to_char_type(ch);
        return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
    }
    int sync() override {
        // Counted before the result is chosen, so failed syncs show in the outcome too. A result
        // of -1 makes the stream's flush set badbit.
        ++m_cSyncs;
        return m_fSyncFails ? -1 : 0;
    }

private:
    std::size_t m_cbRoom;
    Refusal m_refusal;
    bool m_fSyncFails;
    std::string m_taken;
    int m_cSyncs = 0;
};

// One way for the buffer to fail, together with the exceptions mask of the stream above it. The
// mask decides whether a failure stays a state bit or leaves the writer as an exception.
struct StreamFailure {
    const char* name;
    std::size_t cbRoom;
    FailingBuffer::Refusal refusal;
    bool fSyncFails;
    std::ios_base::iostate exceptions;
};

// What a stream over a failing buffer ends with: the bytes it took, the
// syncs it saw, its state and what came out of the writer.
struct StreamOutcome {
    std::string taken;
    int cSyncs;
    std::ios_base::iostate state;
    std::string raised;

    // Compares all four members, so a single EXPECT_EQ covers bytes, syncs, state and exception.
    // The operator below lets a mismatch print both outcomes in readable form.
    friend bool operator==(const StreamOutcome&, const StreamOutcome&) = default;
    friend std::ostream& operator<<(std::ostream& os, const StreamOutcome& o) {
        return os << "taken \"" << o.taken << "\", " << o.cSyncs << " syncs, state " << o.state << ", raised \""
                  << o.raised << "\"";
    }
};

// Runs one writer on a fresh buffer and stream, so the two writers being compared start with the
// same room and a clean state. An exception other than the two caught here, such as a _com_error,
// passes through to the test.
template <typename Writer>
StreamOutcome OutcomeOf(const StreamFailure& failure, Writer&& writer) {
    FailingBuffer buffer(failure.cbRoom, failure.refusal, failure.fSyncFails);
    std::ostream os(&buffer);
    // Set while the stream is still good, as setting a mask that matches bits already in the state
    // would throw at once, here outside the try block.
    os.exceptions(failure.exceptions);
    std::string raised;
    try {
        // With badbit in the mask, a throwing buffer's own exception comes out, while a short
        // count or a failed sync comes out as ios_base::failure. The two are told apart because a
        // writer that replaced one by the other would behave differently to its caller.
        writer(os);
    } catch (const FailingBuffer::BufferBroke&) {
        raised = "the buffer's exception";
    } catch (const std::ios_base::failure&) {
        raised = "ios_base::failure";
    }
    // Read after the exception has been handled, so the outcome also shows the state and bytes
    // that a throwing writer left behind.
    return {buffer.Taken(), buffer.Syncs(), os.rdstate(), raised};
}

class FailingStream : public ::testing::TestWithParam<StreamFailure> {};

// The report's stream ends as it would had each line been handed to the
// stream's own write and then flushed: the same bytes, syncs, state bits and
// exceptions, however the buffer fails.
TEST_P(FailingStream, EndsAsWritingEachLineAndFlushingIt) {
    SafeArrayPtr psa(BuildProfileArray());
    // Taken once the array exists, so the check after the report sees only what the report itself
    // left alive, including when an exception cut it short.
    const auto before = Live();
    const StreamOutcome report = OutcomeOf(GetParam(), [&](std::ostream& os) { PrintSafeArray(psa.get(), os); });
    EXPECT_EQ(Live(), before);
    // The expected outcome is computed by the same stream library and not written out as
    // constants, so the test does not depend on which bits the library adds when a stream that has
    // already failed is written to again.
    const StreamOutcome plain = OutcomeOf(GetParam(), [](std::ostream& os) {
        for (const std::string_view line : testsupport::kProfileLines) {
            const std::string text = std::string(line) + "\n";
            os.write(text.data(), static_cast<std::streamsize>(text.size()));
            os.flush();
        }
    });
    EXPECT_EQ(report, plain);
}

// Must exceed the length of the whole report, so that in the cases using it only sync can fail.
constexpr std::size_t kRoomForAll = 1024;
constexpr auto kTakesLess = FailingBuffer::Refusal::kTakesLess;
constexpr auto kThrows = FailingBuffer::Refusal::kThrows;
constexpr std::ios_base::iostate kNoExceptions = std::ios_base::goodbit;

// Room for 40 bytes breaks off inside the second line, after one line was written and flushed
// normally. NoRoom refuses the very first byte, and the SyncFails cases take the first line in
// full and fail at its flush.
INSTANTIATE_TEST_SUITE_P(
    Table, FailingStream,
    ::testing::Values(StreamFailure{"Works", kRoomForAll, kTakesLess, false, kNoExceptions},
                      StreamFailure{"NoRoom", 0, kTakesLess, false, kNoExceptions},
                      StreamFailure{"RoomForPartOfTheSecondLine", 40, kTakesLess, false, kNoExceptions},
                      StreamFailure{"SyncFails", kRoomForAll, kTakesLess, true, kNoExceptions},
                      StreamFailure{"BufferThrows", 40, kThrows, false, kNoExceptions},
                      StreamFailure{"TakesLessWithBadbitExceptions", 40, kTakesLess, false, std::ios_base::badbit},
                      StreamFailure{"BufferThrowsWithBadbitExceptions", 40, kThrows, false, std::ios_base::badbit},
                      StreamFailure{"BufferThrowsWithFailbitExceptions", 40, kThrows, false, std::ios_base::failbit},
                      StreamFailure{"SyncFailsWithBadbitExceptions", kRoomForAll, kTakesLess, true,
                                    std::ios_base::badbit}),
    CaseName{});

TEST(PrintSafeArray, ReportingTwiceGivesTheSameLinesAndChangesNothing) {
    SafeArrayPtr psa(BuildProfileArray());
    const auto before = Live();
    EXPECT_EQ(ReportOf(psa.get()), ProfileReport());
    EXPECT_EQ(Live(), before) << "every fetched copy and holder string was freed";
    EXPECT_EQ(ReportOf(psa.get()), ProfileReport());
    // Reads a cell back through the array itself, to show that the reports freed their copies and
    // not the array's own string.
    EXPECT_EQ(testsupport::GetString(psa.get(), {2, 1}), u"Occupational Therapist");
}

// vt stands last with a default, so the rows of the table that are about bounds can leave it out.
struct Precondition {
    const char* name;
    std::vector<SAFEARRAYBOUND> bounds;
    std::string expected;
    VARTYPE vt = VT_VARIANT;
};

class UnmetPrecondition : public ::testing::TestWithParam<Precondition> {};

TEST_P(UnmetPrecondition, IsReportedWithoutListingRows) {
    const Precondition& precondition = GetParam();
    SafeArrayPtr psa(
        SafeArrayCreate(precondition.vt, static_cast<UINT>(precondition.bounds.size()), precondition.bounds.data()));
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(ReportOf(psa.get()), precondition.expected);
}

// Each case breaks one condition only, so the table does not fix which message wins when several
// are broken. Two columns from 1 cover 1 and 2 and miss index 0; one column from 0 misses index 1.
// The header lines are expected in every case.
INSTANTIATE_TEST_SUITE_P(
    Table, UnmetPrecondition,
    ::testing::Values(Precondition{"OneDimension",
                                   {{4, 0}},
                                   "SafeArray psa has 1 dimensions.\n"
                                   "Dimension 1 of SafeArray psa has 4 elements.\n"
                                   "SafeArray psa is not two-dimensional; no rows listed.\n"},
                      Precondition{"ThreeDimensions",
                                   {{4, 0}, {2, 0}, {3, 1}},
                                   "SafeArray psa has 3 dimensions.\n"
                                   "Dimension 1 of SafeArray psa has 4 elements.\n"
                                   "Dimension 2 of SafeArray psa has 2 elements.\n"
                                   "Dimension 3 of SafeArray psa has 3 elements.\n"
                                   "SafeArray psa is not two-dimensional; no rows listed.\n"},
                      Precondition{"ColumnsFromOne",
                                   {{4, 0}, {2, 1}},
                                   "SafeArray psa has 2 dimensions.\n"
                                   "Dimension 1 of SafeArray psa has 4 elements.\n"
                                   "Dimension 2 of SafeArray psa has 2 elements.\n"
                                   "Dimension 2 of SafeArray psa does not cover indices 0 and 1; no rows listed.\n"},
                      Precondition{"OneColumn",
                                   {{4, 0}, {1, 0}},
                                   "SafeArray psa has 2 dimensions.\n"
                                   "Dimension 1 of SafeArray psa has 4 elements.\n"
                                   "Dimension 2 of SafeArray psa has 1 elements.\n"
                                   "Dimension 2 of SafeArray psa does not cover indices 0 and 1; no rows listed.\n"},
                      Precondition{"StringElements",
                                   {{4, 0}, {2, 0}},
                                   "SafeArray psa has 2 dimensions.\n"
                                   "Dimension 1 of SafeArray psa has 4 elements.\n"
                                   "Dimension 2 of SafeArray psa has 2 elements.\n"
                                   "SafeArray psa does not hold variants; no rows listed.\n",
                                   VT_BSTR},
                      Precondition{"IntegerElements",
                                   {{4, 0}, {2, 0}},
                                   "SafeArray psa has 2 dimensions.\n"
                                   "Dimension 1 of SafeArray psa has 4 elements.\n"
                                   "Dimension 2 of SafeArray psa has 2 elements.\n"
                                   "SafeArray psa does not hold variants; no rows listed.\n",
                                   VT_I4}),
    CaseName{});

// A null array counts as having 0 dimensions but gets its own message, so the null check has to
// come before the one for two dimensions.
TEST(PrintSafeArray, ANullArrayIsReportedAsNull) {
    EXPECT_EQ(ReportOf(nullptr), "SafeArray psa has 0 dimensions.\nSafeArray psa is null; no rows listed.\n");
}

TEST(PrintSafeArray, ACellWithoutAStringReplacesItsRowOnly) {
    SafeArrayPtr psa = MakeVariantArray({{4, 0}, {2, 0}});
    // All cells start as strings, so rows 1 and 2 each keep one good cell. The expected lines show
    // that the message takes the place of the whole row: k2 is not printed, and the number 22 is
    // not turned into text.
    FillRows(psa.get(), 0, 3, 0, 1);
    VARIANT varEmpty{};
    VariantInit(&varEmpty);
    ASSERT_EQ(testsupport::PutVariant(psa.get(), {1, 0}, varEmpty), S_OK);
    ASSERT_EQ(testsupport::PutVariant(psa.get(), {2, 1}, testsupport::MakeI4(22)), S_OK);
    EXPECT_EQ(ReportOf(psa.get()),
              "SafeArray psa has 2 dimensions.\n"
              "Dimension 1 of SafeArray psa has 4 elements.\n"
              "Dimension 2 of SafeArray psa has 2 elements.\n"
              "0.) k0: v0\n"
              "1.) cell [1, 0] holds no string\n"
              "2.) cell [2, 1] holds no string\n"
              "3.) k3: v3\n");
}

TEST(PrintSafeArray, ANullStringReadsAsTheEmptyString) {
    SafeArrayPtr psa = MakeVariantArray({{1, 0}, {2, 0}});
    // Fills only the key, cell [0, 0]; the value cell then gets the null string. The row is
    // expected in its normal form, so it ends with the space after the colon.
    FillRows(psa.get(), 0, 0, 0, 0);
    ASSERT_EQ(testsupport::PutVariant(psa.get(), {0, 1}, testsupport::MakeNullString()), S_OK);
    EXPECT_EQ(ReportOf(psa.get()),
              "SafeArray psa has 2 dimensions.\n"
              "Dimension 1 of SafeArray psa has 1 elements.\n"
              "Dimension 2 of SafeArray psa has 2 elements.\n"
              "0.) k0: \n");
}

// The row is written from narrow C strings, so a cell string ends at its
// first NUL however long the BSTR is.
TEST(PrintSafeArray, ACellStringIsWrittenUpToItsFirstNul) {
    SafeArrayPtr psa = MakeVariantArray({{1, 0}, {2, 0}});
    ASSERT_EQ(PutString(psa.get(), {0, 0}, u"Name"), S_OK);
    // The length is given because a constructor taking only the pointer would stop at the NUL. The
    // 12 units are 5 for the first word, 1 for the NUL and 6 for the rest.
    const std::u16string withNul(u"Ondra\0Pelkis", 12);
    ASSERT_EQ(PutString(psa.get(), {0, 1}, withNul), S_OK);
    ASSERT_EQ(testsupport::GetString(psa.get(), {0, 1}), withNul) << "the cell keeps all 12 units";
    EXPECT_EQ(ReportOf(psa.get()),
              "SafeArray psa has 2 dimensions.\n"
              "Dimension 1 of SafeArray psa has 1 elements.\n"
              "Dimension 2 of SafeArray psa has 2 elements.\n"
              "0.) Name: Ondra\n");
}

TEST(PrintSafeArray, ACellThatCannotBeFetchedIsNamedWithItsStatus) {
    SafeArrayPtr psa = MakeVariantArray({{2, 0}, {2, 0}});
    // The cells are filled before the failure is armed, since FailAllocation counts from the
    // moment it is called and would otherwise hit one of these puts. Only one allocation fails, so
    // row 1 is reported as usual.
    FillRows(psa.get(), 0, 1, 0, 1);
    std::ostringstream os;
    FailAllocation(1);  // the copy of cell [0, 0]
    PrintSafeArray(psa.get(), os);
    EXPECT_EQ(os.str(),
              "SafeArray psa has 2 dimensions.\n"
              "Dimension 1 of SafeArray psa has 2 elements.\n"
              "Dimension 2 of SafeArray psa has 2 elements.\n"
              "0.) cell [0, 0] cannot be fetched: Automation error 0x8007000E\n"
              "1.) k1: v1\n");
}

TEST(PrintSafeArray, TextThatCannotBeConvertedRaisesWithItsRowUnwritten) {
    SafeArrayPtr psa = MakeVariantArray({{3, 0}, {2, 0}});
    FillRows(psa.get(), 0, 2, 0, 1);
    // 0xDC00 is a low surrogate with no high surrogate before it, so the string is not valid
    // UTF-16. Row 1's key is sound, yet nothing of the row may appear: both texts must be
    // converted before any part of it is written. Row 2 is never reached.
    ASSERT_EQ(PutString(psa.get(), {1, 1}, std::u16string{u'v', char16_t(0xDC00)}), S_OK);
    std::ostringstream os;
    const auto before = Live();
    EXPECT_TRUE(RaisesComError([&] { PrintSafeArray(psa.get(), os); }, HRESULT_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(Live(), before) << "the fetched copies and the holders were freed as it passed";
    EXPECT_EQ(os.str(),
              "SafeArray psa has 2 dimensions.\n"
              "Dimension 1 of SafeArray psa has 3 elements.\n"
              "Dimension 2 of SafeArray psa has 2 elements.\n"
              "0.) k0: v0\n");
}

// The profile array with row 2's value made long enough that its narrow copy
// is allocated: "Occupational Therapist" four times over, 94 bytes.
SafeArrayPtr ProfileWithALongValue() {
    SafeArrayPtr psa(BuildProfileArray());
    std::u16string value = u"Occupational Therapist";
    for (int i = 0; i < 3; ++i) {
        value += u", Occupational Therapist";
    }
    // EXPECT_EQ and not ASSERT_EQ, because an ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_EQ(PutString(psa.get(), {2, 1}, value), S_OK);
    return psa;
}

// makeArray is a plain function pointer, which takes both a named function and a lambda without
// captures. cAllocations is the exact cost of one report, so a change in how many copies a row
// makes shows up here first.
struct ReportSweep {
    const char* name;
    SafeArrayPtr (*makeArray)();
    std::uint64_t cAllocations;
};

class ReportAllocations : public ::testing::TestWithParam<ReportSweep> {};

// Every allocation of one report, failed in turn, ends in the report's
// defined output or a _com_error carrying E_OUTOFMEMORY, never a leak.
TEST_P(ReportAllocations, EachFailureEndsDefinedAndLeaksNothing) {
    SafeArrayPtr psa = GetParam().makeArray();
    // This first report supplies the full text; the next one is run only to count its allocations.
    const std::string complete = ReportOf(psa.get());
    const std::uint64_t start = AllocationsSoFar();
    ReportOf(psa.get());
    const std::uint64_t cAllocations = AllocationsSoFar() - start;
    ASSERT_EQ(cAllocations, GetParam().cAllocations);
    // Taken with the array alive, so each pass of the loop must return to exactly this state.
    const auto before = Live();
    for (std::uint64_t k = 1; k <= cAllocations; ++k) {
        SCOPED_TRACE(StepName("allocation", k, cAllocations));
        std::ostringstream os;
        FailAllocation(k);
        // Kept as a value and not asserted, because either ending is allowed. A cell copy that
        // fails is named in its row and the report goes on, while a failure in a holder's copies
        // raises.
        const ::testing::AssertionResult raisedOutOfMemory =
            RaisesComError([&] { PrintSafeArray(psa.get(), os); }, E_OUTOFMEMORY);
        // Shows that the k-th allocation was really reached; without it, a pass in which nothing
        // failed could go unnoticed.
        EXPECT_FALSE(automation::testing::FailurePending());
        EXPECT_EQ(Live(), before);
        const std::string& out = os.str();
        EXPECT_TRUE(out.starts_with(ProfileHeader())) << "the header lines stand: " << out;
        const bool fFetchFailed = out.find("cannot be fetched: Automation error 0x8007000E") != std::string::npos;
        EXPECT_TRUE(raisedOutOfMemory || fFetchFailed) << raisedOutOfMemory.message() << ":\n" << out;
        if (raisedOutOfMemory) {
            // Holds only when the report was cut short by an exception. After a failed fetch the
            // row's text is replaced by the message, so the output is no longer a beginning of the
            // complete report.
            EXPECT_TRUE(complete.starts_with(out)) << "the rows before the failure stand: " << out;
        }
    }
}

// The profile's rows cost four allocations each (two fetched copies, two
// holder copies); the long value adds its narrow copy.
INSTANTIATE_TEST_SUITE_P(Table, ReportAllocations,
                         ::testing::Values(ReportSweep{"Profile", [] { return SafeArrayPtr(BuildProfileArray()); }, 16},
                                           ReportSweep{"ProfileWithALongValue", ProfileWithALongValue, 17}),
                         CaseName{});

}  // namespace
