// The scaled elimination solver: solutions, the relative pivot test, the state that a failure
// leaves in A and x, and its debug records, on the host's log or nowhere.
#include "numerics/scaled_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "host/log_file.h"
#include "io/record_layout.h"
#include "io/unit_reset.h"
#include "io/units.h"
#include "support/bit_pattern.h"
#include "support/scratch_directory.h"

namespace permalith::numerics {
namespace {

using testing::bit_pattern;

constexpr double sentinel = -12345.678;

// Column-major storage of a matrix given row by row, with leading dimension ld.
std::vector<double> column_major(const std::vector<std::vector<double>>& rows, std::size_t ld) {
  const std::size_t n = rows.size();
  std::vector<double> m(ld * n, sentinel);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) m[j * ld + i] = rows[i][j];
  }
  return m;
}

struct scaled_case {
  const char* name;
  std::vector<std::vector<double>> A;
  std::vector<double> b;
  std::int32_t iErr;
  std::vector<std::vector<double>> A_after;  // rows; empty: not checked
  std::vector<double> x;                     // empty: every entry non-finite
};

void PrintTo(const scaled_case& c, std::ostream* os) { *os << c.name; }

const scaled_case scaled_cases[] = {
    // s = (0.5, 0.25) turns A into the identity.
    {"DiagonalScalesToTheIdentity",
     {{4.0, 0.0}, {0.0, 16.0}},
     {8.0, 48.0},
     0,
     {{1.0, 0.0}, {0.0, 1.0}},
     {2.0, 3.0}},
    // Zero diagonal entries keep s = 1; row 2 becomes the first pivot.
    {"ZeroDiagonalExchangesRows",
     {{0.0, 2.0}, {2.0, 0.0}},
     {4.0, 6.0},
     0,
     {{1.0, 0.0}, {0.0, 1.0}},
     {3.0, 2.0}},
    // The tie keeps row 1 as the first pivot; the second pivot is 0 against big = 1. x stays the
    // reduced right-hand side (an exchange would have left (3, -1)).
    {"SingularAfterATie", {{1.0, 1.0}, {1.0, 1.0}}, {2.0, 3.0}, 2, {{1.0, 1.0}, {0.0, 0.0}}, {2.0, 1.0}},
    // The test compares magnitudes: big = -1.
    {"SingularWithANegativePivot",
     {{-1.0, 1.0}, {1.0, -1.0}},
     {1.0, 1.0},
     2,
     {{1.0, -1.0}, {0.0, 0.0}},
     {-1.0, 2.0}},
    // A failure leaves x scaled: s = (0.5, 0.5), scaled b = (1, 3).
    {"FailureLeavesXScaled", {{4.0, 4.0}, {4.0, 4.0}}, {2.0, 6.0}, 2, {{1.0, 1.0}, {0.0, 0.0}}, {1.0, 2.0}},
    // A zero first column is singular although big is still 0: column 1 is reported, nothing is
    // divided by the zero pivot, and A and x stay scaled.
    {"ZeroFirstColumnFails", {{0.0, 1.0}, {0.0, 1.0}}, {1.0, 2.0}, 1, {{0.0, 1.0}, {0.0, 1.0}}, {1.0, 2.0}},
    // The same with a scaled second row: s = (1, 0.5), and x is left in scaled form.
    {"ZeroFirstColumnUnderAScaledRowFails",
     {{0.0, 2.0}, {0.0, 4.0}},
     {1.0, 2.0},
     1,
     {{0.0, 1.0}, {0.0, 1.0}},
     {1.0, 1.0}},
    // A NaN pivot passes the test and spreads through the solution.
    {"NaNPivotPasses", {{std::nan(""), 1.0}, {1.0, 1.0}}, {1.0, 2.0}, 0, {}, {}},
    {"ThreeByThree",
     {{2.0, 1.0, 0.0}, {1.0, 3.0, 1.0}, {0.0, 1.0, 4.0}},
     {3.0, 5.0, 5.0},
     0,
     {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}},
     {1.0, 1.0, 1.0}},
};

class ScaledSolver : public ::testing::TestWithParam<scaled_case> {};

TEST_P(ScaledSolver, SolvesOrReportsTheFailingColumn) {
  const scaled_case& c = GetParam();
  const auto n = static_cast<std::int32_t>(c.A.size());
  const std::int32_t lda = n + 1;  // a leading dimension above n: the extra row is never touched
  std::vector<double> A = column_major(c.A, static_cast<std::size_t>(lda));
  const std::vector<double> b = c.b;
  std::vector<double> x(c.b.size() + 1, sentinel);
  std::int32_t iErr = -1;
  PivSolv_Scale(A.data(), lda, n, b.data(), x.data(), 0, iErr);

  EXPECT_EQ(iErr, c.iErr);
  EXPECT_EQ(b, c.b);
  for (std::size_t i = 0; i < c.b.size(); ++i) {
    if (c.x.empty()) {
      EXPECT_FALSE(std::isfinite(x[i])) << "x(" << i + 1 << ") = " << x[i];
    } else {
      EXPECT_EQ(bit_pattern(x[i]), bit_pattern(c.x[i])) << "x(" << i + 1 << ") = " << x[i];
    }
  }
  EXPECT_EQ(x.back(), sentinel);
  if (!c.A_after.empty()) {
    const std::vector<double> expected = column_major(c.A_after, static_cast<std::size_t>(lda));
    for (std::size_t e = 0; e < A.size(); ++e)
      EXPECT_EQ(bit_pattern(A[e]), bit_pattern(expected[e])) << "A entry " << e;
  }
  for (std::size_t j = 0; j < c.A.size(); ++j) EXPECT_EQ(A[j * lda + n], sentinel);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScaledSolver, ::testing::ValuesIn(scaled_cases),
                         [](const ::testing::TestParamInfo<scaled_case>& info) { return info.param.name; });

TEST(ScaledSolverOrder, NonPositiveOrderSolvesNothing) {
  for (const std::int32_t n : {0, -2}) {
    double A[4] = {1.0, 2.0, 3.0, 4.0};
    const double b[2] = {5.0, 6.0};
    double x[2] = {sentinel, sentinel};
    std::int32_t iErr = -1;
    PivSolv_Scale(A, 2, n, b, x, 0, iErr);
    EXPECT_EQ(iErr, 0) << "n " << n;
    EXPECT_EQ(A[0], 1.0);
    EXPECT_EQ(A[3], 4.0);
    EXPECT_EQ(x[0], sentinel);
    EXPECT_EQ(x[1], sentinel);
  }
}

// Past the in-object storage of the scale factors: a diagonally dominant system of order 12.
TEST(ScaledSolverOrder, LargeSystemIsSolved) {
  constexpr std::int32_t n = 12;
  std::vector<double> A(n * n, 0.0);
  std::vector<double> b(n, 0.0);
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = 0; j < n; ++j) A[j * n + i] = i == j ? 10.0 + i : 1.0 / (1.0 + i + j);
  }
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = 0; j < n; ++j) b[i] += A[j * n + i] * (j + 1.0);
  }
  std::vector<double> x(n);
  std::int32_t iErr = -1;
  PivSolv_Scale(A.data(), n, n, b.data(), x.data(), 0, iErr);
  EXPECT_EQ(iErr, 0);
  for (std::int32_t i = 0; i < n; ++i) EXPECT_NEAR(x[i], i + 1.0, 1e-12);
}

// Debug records on the log unit, through the host's records of the solver.

std::string real_columns(double value) {
  char columns[io::real_columns];
  io::format_real(value, columns);
  return std::string(columns, io::real_columns);
}

const std::string entry_record = " PivSolv_Scale\r\n";

// The failure record: the text, the column in 12 columns and u and big; u / big does not fit and
// begins a second record.
std::string failure_records(std::int32_t column, double u, double big, double ratio) {
  std::string columns = std::to_string(column);
  columns.insert(0, 12 - columns.size(), ' ');
  return " iErr=" + columns + real_columns(u) + real_columns(big) + "\r\n" + real_columns(ratio) + "\r\n";
}

class ScaledSolverDebug : public ::testing::Test {
 protected:
  void SetUp() override {
    io::reset_units();
    set_scaled_solver_records(nullptr);
  }
  void TearDown() override {
    io::reset_units();
    set_scaled_solver_records(nullptr);
  }

  void connect_log() {
    ASSERT_TRUE(io::connect(io::log_unit, platform::create_output_file(log_path().string().c_str())));
  }
  std::filesystem::path log_path() const { return directory_.path() / "log.txt"; }

  // Solves the 2 x 2 system given row by row and returns iErr.
  static std::int32_t solve(std::initializer_list<double> rows, std::int32_t iDebug, std::int32_t n = 2,
                            const scaled_solver_records* records = &log_records) {
    const std::vector<double> r(rows);
    double A[4] = {r[0], r[2], r[1], r[3]};
    const double b[2] = {1.0, 1.0};
    double x[2];
    std::int32_t iErr = -1;
    PivSolv_Scale(A, 2, n, b, x, iDebug, iErr, records);
    return iErr;
  }

  testing::scratch_directory directory_;
};

// The records reach the file without a later write or flush: the library never closes the log.
TEST_F(ScaledSolverDebug, FailureRecordsCarryColumnPivotBigAndRatio) {
  connect_log();
  EXPECT_EQ(solve({1.0, 1.0, 1.0, 1.0}, 1), 2);
  EXPECT_EQ(testing::file_content(log_path()), entry_record + failure_records(2, 0.0, 1.0, 0.0));
}

TEST_F(ScaledSolverDebug, NegativeBigGivesANegativeZeroRatio) {
  connect_log();
  EXPECT_EQ(solve({-1.0, 1.0, 1.0, -1.0}, 1), 2);
  EXPECT_EQ(testing::file_content(log_path()), entry_record + failure_records(2, 0.0, -1.0, -0.0));
}

TEST_F(ScaledSolverDebug, EntryRecordAloneForASolvedSystemAndForNoUnknowns) {
  connect_log();
  EXPECT_EQ(solve({4.0, 0.0, 0.0, 16.0}, 1), 0);
  EXPECT_EQ(solve({4.0, 0.0, 0.0, 16.0}, 1, 0), 0);
  EXPECT_EQ(solve({4.0, 0.0, 0.0, 16.0}, 1, -1), 0);
  EXPECT_EQ(testing::file_content(log_path()), entry_record + entry_record + entry_record);
}

TEST_F(ScaledSolverDebug, OnlyTheSwitchValueOneWritesRecords) {
  connect_log();
  for (const std::int32_t iDebug : {0, 2, -1}) EXPECT_EQ(solve({1.0, 1.0, 1.0, 1.0}, iDebug), 2);
  io::flush(io::log_unit);
  EXPECT_EQ(testing::file_content(log_path()), "");
}

// A caller that names no records gets those of the process: nowhere until a sink is named, then the
// named one.
TEST_F(ScaledSolverDebug, RecordsOfTheProcessGoNowhereUntilASinkIsNamed) {
  connect_log();
  EXPECT_EQ(solve({1.0, 1.0, 1.0, 1.0}, 1, 2, nullptr), 2);
  io::flush(io::log_unit);
  EXPECT_EQ(testing::file_content(log_path()), "");
  set_scaled_solver_records(&log_records);
  EXPECT_EQ(solve({1.0, 1.0, 1.0, 1.0}, 1, 2, nullptr), 2);
  EXPECT_EQ(testing::file_content(log_path()), entry_record + failure_records(2, 0.0, 1.0, 0.0));
}

// Before the first task call has opened the log the records are dropped and no file is made.
TEST_F(ScaledSolverDebug, RecordsBeforeTheLogIsOpenAreDropped) {
  const std::filesystem::path working_directory = std::filesystem::current_path();
  std::filesystem::current_path(directory_.path());
  EXPECT_EQ(solve({1.0, 1.0, 1.0, 1.0}, 1), 2);
  std::filesystem::current_path(working_directory);
  EXPECT_TRUE(std::filesystem::is_empty(directory_.path()));
}

}  // namespace
}  // namespace permalith::numerics
