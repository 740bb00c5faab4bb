// The Newton family: call counts, the stop test, what the functions are handed, the optional arguments,
// and the bit-identity of the members that differ only in the calling interface.
#include "numerics/newton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "support/allocation_counter.h"
#include "support/bit_pattern.h"

namespace permalith::numerics {
namespace {

using testing::bit_pattern;

// Runs the Newton solvers on small systems whose residual and Jacobian functions log their calls
// in a probe, then checks the log, the returned x and the reports. A solver takes plain functions,
// so these reach the probe through the global pointer active, which a fixture sets for the life of
// a test. A test must therefore put its equations in the probe, directly or through restart,
// before it solves. Tables of members, entry points and systems feed parameterised suites, so one
// check covers several calling interfaces. The storage tests at the end leave the probe out,
// because its records would themselves allocate.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double sentinel = -12345.678;

// Clamps a negative n to 0, since the recorders build ranges such as x to x + count(n): n = -3
// must give an empty copy, not a huge unsigned length.
std::size_t count(std::int32_t n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// A system F(x) = 0 and its Jacobian; the Jacobian writes only the entries that it sets.
struct system {
  std::function<void(std::int32_t n, const double* x, double* f)> F;
  // J is stored by columns: the derivative of equation i by unknown j is J[j * n + i], both
  // counted from 0. Entries left unwritten count as 0 only because the solver clears J before the
  // call.
  std::function<void(std::int32_t n, const double* x, double* J)> dF;
};

// The instrumented functions record every call in the active probe and evaluate its system.
struct probe {
  system equations;
  int residual_calls = 0;
  int jacobian_calls = 0;
  // The sizes exactly as received, negative ones included, in call order.
  std::vector<std::int32_t> residual_n;
  std::vector<std::int32_t> jacobian_n;
  std::vector<std::int32_t> ldJ;
  // Copies of the points and values, one per call, since the solver's vectors change between
  // calls.
  std::vector<std::vector<double>> residual_points;
  std::vector<std::vector<double>> residual_values;
  // Kept for comparing addresses; nothing here reads through these pointers once the solve has
  // returned.
  std::vector<const double*> handed;  // every x, f and J pointer a function received
  // Once false it stays false until the probe is replaced, so one leftover entry in any call is
  // enough to fail a test.
  bool J_zero_at_every_call = true;
};

// Null while no fixture exists. The recorders use it without a check, so the recording functions
// may run only inside a test whose fixture derives from WithProbe.
probe* active = nullptr;

void record_residual(std::int32_t n, const double* x, double* f) {
  probe& p = *active;
  // Counted before the equations are evaluated: scripted residuals read this counter and take
  // residual_calls - 1 as the index of the current call, 0 for the start vector.
  ++p.residual_calls;
  p.residual_n.push_back(n);
  p.handed.push_back(x);
  p.handed.push_back(f);
  p.residual_points.emplace_back(x, x + count(n));
  p.equations.F(n, x, f);
  // The values can be copied only after F has filled f, whereas the point was copied before the
  // call.
  p.residual_values.emplace_back(f, f + count(n));
}

void record_jacobian(std::int32_t n, const double* x, double* J) {
  probe& p = *active;
  ++p.jacobian_calls;
  p.jacobian_n.push_back(n);
  p.handed.push_back(x);
  p.handed.push_back(J);
  // This scan has to come before dF, which would otherwise fill J first. It compares bit patterns,
  // so a leftover -0 counts as not cleared.
  for (std::size_t e = 0; e < count(n) * count(n); ++e) {
    if (bit_pattern(J[e]) != bit_pattern(0.0)) p.J_zero_at_every_call = false;
  }
  p.equations.dF(n, x, J);
}

void residual_a(const std::int32_t& n, const double* x, double* f) { record_residual(n, x, f); }
// Interface B passes n last where interface A passes it first. Both end in the same recorder, so
// their logs can be compared directly.
void residual_b(const double* x, double* f, const std::int32_t& n) { record_residual(n, x, f); }
void jacobian_a(const std::int32_t& n, const double* x, double* J, const std::int32_t& ldJ) {
  // Interface B has no leading dimension to pass, so this list fills only through jacobian_a.
  active->ldJ.push_back(ldJ);
  record_jacobian(n, x, J);
}
void jacobian_b(const std::int32_t& n, const double* x, double* J) { record_jacobian(n, x, J); }

// One member of the family, called with n given and adjacent vectors.
struct member {
  const char* name;
  // True for the members that build the Jacobian from difference quotients. They get no Jacobian
  // function, so the tests expect 0 Jacobian calls and n more residual calls in an iteration.
  bool differences;
  bool gives_ssq;
  // A member with gives_ssq false ignores ssq and leaves the caller's value there. The pointer
  // must still be valid for newton_core_b, whose wrapper dereferences it.
  void (*solve)(double* x, std::int32_t n, const double* x0, double* ssq);
};

void PrintTo(const member& c, std::ostream* os) { *os << c.name; }

// The order matters to NewtonAgreement, which compares with the first result of its group:
// newton_solve among the analytic members and newton_solve_fd among the difference members.
const member members[] = {
    {"newton_solve", false, false,
     [](double* x, std::int32_t n, const double* x0, double*) {
       newton_solve(residual_a, jacobian_a, {x, n}, n, const_vector_view{x0, n});
     }},
    {"newton_solve_b", false, true,
     [](double* x, std::int32_t n, const double* x0, double* ssq) {
       newton_solve_b(residual_b, jacobian_b, {x, n}, n, const_vector_view{x0, n}, ssq);
     }},
    {"newton_core", false, false,
     [](double* x, std::int32_t n, const double* x0, double*) {
       newton_core(residual_a, jacobian_a, x, n, x0);
     }},
    {"newton_core_b", false, true,
     [](double* x, std::int32_t n, const double* x0, double* ssq) {
       newton_core_b(residual_b, jacobian_b, x, n, x0, *ssq);
     }},
    {"newton_solve_fd", true, false,
     [](double* x, std::int32_t n, const double* x0, double*) {
       newton_solve_fd(residual_a, {x, n}, n, const_vector_view{x0, n});
     }},
    {"newton_solve_fd_b", true, false,
     [](double* x, std::int32_t n, const double* x0, double*) {
       newton_solve_fd_b(residual_b, {x, n}, n, const_vector_view{x0, n});
     }},
    {"newton_core_fd", true, false,
     [](double* x, std::int32_t n, const double* x0, double*) { newton_core_fd(residual_a, x, n, x0); }},
    {"newton_core_fd_b", true, false,
     [](double* x, std::int32_t n, const double* x0, double*) { newton_core_fd_b(residual_b, x, n, x0); }},
};

// Residual calls of a solve of n unknowns that ends in iteration k.
int residual_calls(const member& m, std::int32_t n, int k) { return 1 + k * (m.differences ? n + 1 : 1); }

// Owns the probe of one test and publishes its address. GoogleTest builds a new fixture object for
// each test, so no record carries over from one test to the next.
class WithProbe {
 protected:
  WithProbe() { active = &probe_; }
  ~WithProbe() { active = nullptr; }
  // A fresh record for a further solve of the system.
  void restart(system equations) {
    // Assigning in place keeps the address that active holds. The parameter is taken by value
    // because a caller may pass probe_.equations itself, which this line wipes before the next one
    // puts the copy back.
    probe_ = probe{};
    probe_.equations = std::move(equations);
  }
  probe probe_;
};

class NewtonMember : public WithProbe, public ::testing::TestWithParam<member> {
 protected:
  // Solves from x0 and returns x; ssq_ holds residual_ssq for the members that give one.
  std::vector<double> solve(std::vector<double> x0) {
    const auto n = static_cast<std::int32_t>(x0.size());
    // Prefilled with the sentinel, so that an entry the solver fails to write does not pass for a
    // result.
    std::vector<double> x(x0.size(), sentinel);
    GetParam().solve(x.data(), n, x0.data(), &ssq_);
    return x;
  }
  double ssq_ = sentinel;
};

// F(x) = (x1 - 1, x1 x2 + 2) has a regular Jacobian at its root (1, -2).
const system root_at_one_minus_two{[](std::int32_t, const double* x, double* f) {
                                     f[0] = x[0] - 1.0;
                                     f[1] = x[0] * x[1] + 2.0;
                                   },
                                   [](std::int32_t, const double* x, double* J) {
                                     // J[2], the derivative of the first equation by x2, is 0 and
                                     // is not written. At the root (1, -2) the matrix has the rows
                                     // (1, 0) and (-2, 1), with determinant 1.
                                     J[0] = 1.0;
                                     J[1] = x[1];
                                     J[3] = x[0];
                                   }};

TEST_P(NewtonMember, RootAtTheStartVectorTakesOneIteration) {
  probe_.equations = root_at_one_minus_two;
  const std::vector<double> x = solve({1.0, -2.0});
  EXPECT_EQ(probe_.jacobian_calls, GetParam().differences ? 0 : 1);
  // The start residual alone does not end a solve, as the stop test comes after a step. With n = 2
  // and k = 1 that makes 1 + 1 = 2 calls for the analytic members and 1 + 3 = 4 for the difference
  // members.
  EXPECT_EQ(probe_.residual_calls, residual_calls(GetParam(), 2, 1));
  // Both residuals are exactly 0 at the start, so the step is 0 and x comes back bit for bit, even
  // where the Jacobian is only approximated.
  EXPECT_EQ(bit_pattern(x[0]), bit_pattern(1.0));
  EXPECT_EQ(bit_pattern(x[1]), bit_pattern(-2.0));
  if (GetParam().gives_ssq) {
    EXPECT_EQ(bit_pattern(ssq_), bit_pattern(0.0));
  }
}

// F(x) = x^2 + 1 has no real root: the solve runs to the limit and returns the 100th iterate, the
// point of the last residual call, with the residual_ssq of that call.
TEST_P(NewtonMember, SystemWithoutRootRunsToTheLimit) {
  probe_.equations = {[](std::int32_t, const double* x, double* f) { f[0] = x[0] * x[0] + 1.0; },
                      [](std::int32_t, const double* x, double* J) { J[0] = 2.0 * x[0]; }};
  const std::vector<double> x = solve({0.3});
  EXPECT_EQ(probe_.jacobian_calls, GetParam().differences ? 0 : 100);
  // For one unknown and 100 iterations this is 1 + 100 = 101 calls, or 1 + 100 * 2 = 201 with
  // difference quotients.
  EXPECT_EQ(probe_.residual_calls, residual_calls(GetParam(), 1, 100));
  EXPECT_EQ(bit_pattern(x[0]), bit_pattern(probe_.residual_points.back()[0]));
  // The call before the last one is at the previous iterate or, for a difference member, at that
  // iterate moved by h. The returned x must not be that older point.
  EXPECT_NE(bit_pattern(x[0]), bit_pattern(probe_.residual_points[probe_.residual_points.size() - 2][0]));
  if (GetParam().gives_ssq) {
    const double f = probe_.residual_values.back()[0];
    EXPECT_EQ(bit_pattern(ssq_), bit_pattern(f * f));
  }
}

TEST_P(NewtonMember, AlwaysNaNResidualRunsToTheLimitAndReturnsNaN) {
  // The tolerance is derived from the start residual and so is NaN too. A comparison r < tol with
  // a NaN is false, which is why the solve can end only at the iteration limit.
  probe_.equations = {[](std::int32_t, const double*, double* f) { f[0] = nan; },
                      [](std::int32_t, const double*, double* J) { J[0] = 1.0; }};
  const std::vector<double> x = solve({0.5});
  EXPECT_EQ(probe_.jacobian_calls, GetParam().differences ? 0 : 100);
  EXPECT_EQ(probe_.residual_calls, residual_calls(GetParam(), 1, 100));
  EXPECT_TRUE(std::isnan(x[0]));
  if (GetParam().gives_ssq) {
    EXPECT_TRUE(std::isnan(ssq_));
  }
}

TEST_P(NewtonMember, FunctionsAreHandedOnlyTheSolversOwnVectors) {
  probe_.equations = root_at_one_minus_two;
  const std::vector<double> x0{0.5, -1.0};
  std::vector<double> x(2, sentinel);
  // Calls the member directly instead of through solve(), because the check below needs the
  // addresses of both of the caller's vectors.
  GetParam().solve(x.data(), 2, x0.data(), &ssq_);
  ASSERT_GT(probe_.handed.size(), 0u);
  for (const double* p : probe_.handed) {
    // A pointer anywhere inside the caller's arrays fails, not just one to their first entry. The
    // functions therefore never see x half updated and cannot write to x0.
    EXPECT_FALSE(p >= x.data() && p < x.data() + x.size());
    EXPECT_FALSE(p >= x0.data() && p < x0.data() + x0.size());
  }
  EXPECT_NEAR(x[0], 1.0, 1e-12);
  EXPECT_NEAR(x[1], -2.0, 1e-12);
}

// n = 0 and a negative n: two residual calls and one Jacobian with that n, nothing written.
TEST_P(NewtonMember, NonPositiveSizeCallsTheFunctionsWithIt) {
  probe_.equations = {[](std::int32_t, const double*, double*) {},
                      [](std::int32_t, const double*, double*) {}};
  for (const std::int32_t n : {0, -3}) {
    // Starts a new log for the second size while keeping the same equations, so that the lists
    // below hold the calls of one solve.
    restart(probe_.equations);
    double x[2] = {sentinel, sentinel};
    const double x0[2] = {1.0, 2.0};
    ssq_ = sentinel;
    GetParam().solve(x, n, x0, &ssq_);
    // The norm of no entries is 0, below the floor of 1e-15, so the first iteration ends the
    // solve. The list is spelled out because residual_calls would give 1 + (-3 + 1) = -1 for a
    // difference member with n = -3.
    EXPECT_EQ(probe_.residual_n, (std::vector<std::int32_t>{n, n})) << "n " << n;
    EXPECT_EQ(probe_.jacobian_n, GetParam().differences ? std::vector<std::int32_t>{} : std::vector{n});
    EXPECT_EQ(x[0], sentinel);
    EXPECT_EQ(x[1], sentinel);
    if (GetParam().gives_ssq) {
      // The sum over no entries is still stored: 0 has to replace the sentinel although x is left
      // alone.
      EXPECT_EQ(bit_pattern(ssq_), bit_pattern(0.0));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Members, NewtonMember, ::testing::ValuesIn(members),
                         [](const ::testing::TestParamInfo<member>& info) { return info.param.name; });

class NewtonSolve : public WithProbe, public ::testing::Test {};

// F(x) = x^2 from 0: J is 0 there, the step NaN.
TEST_F(NewtonSolve, SingularJacobianRunsToTheLimitAndReturnsNaN) {
  probe_.equations = {[](std::int32_t, const double* x, double* f) { f[0] = x[0] * x[0]; },
                      [](std::int32_t, const double* x, double* J) { J[0] = 2.0 * x[0]; }};
  double x = sentinel;
  double ssq = sentinel;
  const double x0 = 0.0;
  // The start vector is already the root, with residual 0, but the stop test is reached only after
  // a step. That step is 0 / 0, so every later iterate and residual is NaN.
  newton_solve_b(residual_b, jacobian_b, {&x, 1}, std::nullopt, const_vector_view{&x0, 1}, &ssq);
  EXPECT_EQ(probe_.jacobian_calls, 100);
  // One call at the start vector and one after each of the 100 steps.
  EXPECT_EQ(probe_.residual_calls, 101);
  EXPECT_TRUE(std::isnan(x));
  EXPECT_TRUE(std::isnan(ssq));
}

// Residuals scripted by call (J = 1): the stop test is r < tol, strictly, with tol fixed from the
// start residual as 1e-10 r0 + 1e-15.
struct stop_case {
  const char* name;
  // Entry k answers residual call k, counted from 0. The script needs at least
  // expected_residual_calls entries, and some hold one more, so that a solve running one call too
  // long still reads inside it.
  std::vector<double> residuals;
  int expected_residual_calls;
};

void PrintTo(const stop_case& c, std::ostream* os) { *os << c.name; }

// Written in the same form as the solver's formula with r0 = 1, because tests use it as the exact
// threshold and compare its bits with the reported tolerance.
const double tol_of_one = 1.0 * 1e-10 + 1e-15;

// The negative entry shows that the magnitude is tested, and equality goes on to a third call.
// From 1e6 the tolerance is about 1e-4, so 9.9e-5 stops. In the fixed-tolerance case 6e-11 is
// below 1e-10 and stops, but would not if the tolerance followed the previous residual 0.5, which
// would give about 5e-11. A zero start leaves 1e-15: a residual of exactly that continues and
// 0.9e-15 stops.
const stop_case stop_cases[] = {
    {"EqualToTolDoesNotStop", {1.0, -tol_of_one, 0.0}, 3},
    {"JustBelowTolStops", {1.0, std::nextafter(tol_of_one, 0.0), 1.0}, 2},
    {"TolIsRelativeToTheStart", {1e6, 9.9e-5, 0.0}, 2},
    {"TolIsFixedForTheWholeSolve", {1.0, 0.5, 6e-11, 0.0}, 3},
    {"ZeroStartResidualLeavesTheFloor", {0.0, 1e-15, 0.9e-15}, 3},
};

class NewtonStopTest : public WithProbe, public ::testing::TestWithParam<stop_case> {};

TEST_P(NewtonStopTest, StopsAtTheFirstResidualStrictlyBelowTol) {
  const std::vector<double>& script = GetParam().residuals;
  probe_.equations = {[&script](std::int32_t, const double*, double* f) {
                        // The recorder has already counted this call, so the first one reads entry
                        // 0. The value ignores x, which leaves the number of calls as the one
                        // thing the script controls.
                        f[0] = script[static_cast<std::size_t>(active->residual_calls - 1)];
                      },
                      [](std::int32_t, const double*, double* J) { J[0] = 1.0; }};
  double x = sentinel;
  // Without a start vector the solve begins at 0, which is harmless here since neither function
  // looks at x.
  newton_solve(residual_a, jacobian_a, {&x, 1});
  EXPECT_EQ(probe_.residual_calls, GetParam().expected_residual_calls);
  // Each iteration evaluates one Jacobian and one residual, and the extra residual call is the one
  // at the start vector.
  EXPECT_EQ(probe_.jacobian_calls, GetParam().expected_residual_calls - 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, NewtonStopTest, ::testing::ValuesIn(stop_cases),
                         [](const ::testing::TestParamInfo<stop_case>& info) { return info.param.name; });

// What a report says of a solve whose residuals are scripted by call (J = 1, r0 = 1): whether the
// stop test ended it, in which iteration, and the last residual's L1 norm beside tol and its sum of
// squares, which newton_solve_b's residual_ssq gives too.
struct report_case {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything and depend on
  // the call number alone.
  double (*residual_of_call)(int call);  // call 0 is at the start vector
  bool stop_test_met;
  std::int32_t iterations;
  // The magnitude of the last scripted residual. With one unknown it is the whole L1 norm, and its
  // square is the whole sum of squares.
  double residual_l1;
};

void PrintTo(const report_case& c, std::ostream* os) { *os << c.name; }

// In the first case calls 1 and 2 give 0.5, and call 3 gives -5e-11, whose magnitude is below the
// tolerance of about 1e-10, so iteration 3 meets the test. The residuals 1e-3 and 5e-8 stay above
// it and NaN compares false, so those cases use up all 100 iterations.
const report_case report_cases[] = {
    {"MetInTheIterationWhereTheResidualFallsBelowTol",
     [](int call) { return call == 0  ? 1.0
                           : call < 3 ? 0.5
                                      : -5e-11; }, true, 3, 5e-11},
    {"NotMetAtTheLimit", [](int call) { return call == 0 ? 1.0 : -1e-3; }, false, 100, 1e-3},
    {"StagnationBesideTheRootIsNotMet", [](int call) { return call == 0 ? 1.0 : 5e-8; }, false, 100, 5e-8},
    {"NaNResidualIsNotMet", [](int call) { return call == 0 ? 1.0 : nan; }, false, 100, nan},
};

class NewtonReport : public WithProbe, public ::testing::TestWithParam<report_case> {};

TEST_P(NewtonReport, TellsHowTheSolveEnded) {
  const report_case& c = GetParam();
  static double (*script)(int) = nullptr;
  // Set again for each case before any solve. Static storage lets the lambdas below read the
  // pointer without capturing it.
  script = c.residual_of_call;
  const system scripted{
      [](std::int32_t, const double*, double* f) { f[0] = script(active->residual_calls - 1); },
      [](std::int32_t, const double*, double* J) { J[0] = 1.0; }};
  const double x0 = 0.25;
  for (const bool interface_b : {false, true}) {
    SCOPED_TRACE(interface_b ? "newton_solve_b" : "newton_solve");
    // Also puts the call counter back to 0, without which the second interface would enter the
    // script in the middle.
    restart(scripted);
    double x = sentinel;
    solve_report report{};
    if (interface_b) {
      double residual_ssq = sentinel;
      newton_solve_b(residual_b, jacobian_b, {&x, 1}, std::nullopt, const_vector_view{&x0, 1}, &residual_ssq,
                     &report);
      // Compared as bits because a NaN does not equal itself under ==, and the NaN case has to
      // pass here as well.
      EXPECT_EQ(bit_pattern(residual_ssq), bit_pattern(report.residual_ssq));
    } else {
      newton_solve(residual_a, jacobian_a, {&x, 1}, std::nullopt, const_vector_view{&x0, 1}, &report);
    }
    EXPECT_EQ(report.stop_test_met, c.stop_test_met);
    EXPECT_EQ(report.iterations, c.iterations);
    EXPECT_EQ(probe_.jacobian_calls, c.iterations);
    EXPECT_EQ(bit_pattern(report.residual_l1), bit_pattern(std::abs(c.residual_l1)));
    // All scripts begin with 1.0, so one tolerance fits every case, whatever the later residuals
    // are.
    EXPECT_EQ(bit_pattern(report.tolerance), bit_pattern(tol_of_one));
    EXPECT_EQ(bit_pattern(report.residual_ssq), bit_pattern(c.residual_l1 * c.residual_l1));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NewtonReport, ::testing::ValuesIn(report_cases),
                         [](const ::testing::TestParamInfo<report_case>& info) { return info.param.name; });

// The difference solvers report the same way: a root at the start vector meets the test at once.
TEST_F(NewtonSolve, DifferenceSolversReportToo) {
  const double x0[2] = {1.0, -2.0};
  for (const bool interface_b : {false, true}) {
    restart(root_at_one_minus_two);
    double x[2];
    solve_report report{};
    if (interface_b) {
      newton_solve_fd_b(residual_b, {x, 2}, std::nullopt, const_vector_view{x0, 2}, &report);
    } else {
      newton_solve_fd(residual_a, {x, 2}, std::nullopt, const_vector_view{x0, 2}, &report);
    }
    EXPECT_TRUE(report.stop_test_met);
    EXPECT_EQ(report.iterations, 1);
    EXPECT_EQ(bit_pattern(report.residual_l1), bit_pattern(0.0));
    // The start residual is 0, so 0 * 1e-10 + 1e-15 leaves just the floor.
    EXPECT_EQ(bit_pattern(report.tolerance), bit_pattern(1e-15));
  }
}

// A 3 x 3 system whose Jacobian writes only its non-zero entries.
const system sparse_three{[](std::int32_t, const double* x, double* f) {
                            f[0] = x[0] * x[0] - 4.0;
                            f[1] = x[1] + x[0] * x[2];
                            f[2] = std::exp(x[2]) - 1.0;
                          },
                          [](std::int32_t, const double* x, double* J) {
                            // By columns, entry (i, j) is J[3 * j + i]: J[1] is the second
                            // equation by x1, J[7] the second by x3. Entries 2, 3, 5 and 6 are
                            // zero and stay unwritten, so values left from an earlier
                            // factorisation would spoil the step.
                            J[0] = 2.0 * x[0];
                            J[1] = x[2];
                            J[4] = 1.0;
                            J[7] = x[0];
                            J[8] = std::exp(x[2]);
                          }};

TEST_F(NewtonSolve, JacobianFindsJClearedAndLdJEqualToN) {
  probe_.equations = sparse_three;
  double x[3];
  const double x0[3] = {1.0, 1.0, 0.5};
  newton_solve(residual_a, jacobian_a, {x, 3}, std::nullopt, const_vector_view{x0, 3});
  // The first call could find J clear simply because the storage is new. The later calls are the
  // ones that show the solver clearing J again after using it.
  EXPECT_GT(probe_.jacobian_calls, 2);
  EXPECT_TRUE(probe_.J_zero_at_every_call);
  EXPECT_EQ(probe_.ldJ, std::vector<std::int32_t>(static_cast<std::size_t>(probe_.jacobian_calls), 3));
  EXPECT_NEAR(x[0], 2.0, 1e-14);
  EXPECT_NEAR(x[1], 0.0, 1e-14);
  EXPECT_NEAR(x[2], 0.0, 1e-14);

  restart(sparse_three);
  // Interface B passes no ldJ, so only the cleared matrix is checked for it.
  newton_solve_b(residual_b, jacobian_b, {x, 3}, std::nullopt, const_vector_view{x0, 3});
  EXPECT_TRUE(probe_.J_zero_at_every_call);
}

// The four entry points with their optional arguments, through one signature.
struct entry_point {
  const char* name;
  bool differences;
  // An empty n means the count of x, and an empty x0 means a start vector of zeros. The core
  // functions are not in this table because they take plain pointers and a required size.
  void (*solve)(vector_view x, std::optional<std::int32_t> n, std::optional<const_vector_view> x0);
};

void PrintTo(const entry_point& c, std::ostream* os) { *os << c.name; }

const entry_point entry_points[] = {
    {"newton_solve", false,
     [](vector_view x, std::optional<std::int32_t> n, std::optional<const_vector_view> x0) {
       newton_solve(residual_a, jacobian_a, x, n, x0);
     }},
    {"newton_solve_b", false,
     [](vector_view x, std::optional<std::int32_t> n, std::optional<const_vector_view> x0) {
       newton_solve_b(residual_b, jacobian_b, x, n, x0);
     }},
    {"newton_solve_fd", true,
     [](vector_view x, std::optional<std::int32_t> n, std::optional<const_vector_view> x0) {
       newton_solve_fd(residual_a, x, n, x0);
     }},
    {"newton_solve_fd_b", true,
     [](vector_view x, std::optional<std::int32_t> n, std::optional<const_vector_view> x0) {
       newton_solve_fd_b(residual_b, x, n, x0);
     }},
};

class NewtonEntryPoint : public WithProbe, public ::testing::TestWithParam<entry_point> {};

// F_i(x) = x_i^3 + x_i - c_i, one equation per unknown.
const system cubic_per_unknown{[](std::int32_t n, const double* x, double* f) {
                                 for (std::int32_t i = 0; i < n; ++i)
                                   f[i] = x[i] * x[i] * x[i] + x[i] - (i + 2.0);
                               },
                               [](std::int32_t n, const double* x, double* J) {
                                 // The derivative 3 x^2 + 1 is at least 1, so the diagonal matrix
                                 // is never singular, not even at the zero start vector that some
                                 // tests rely on.
                                 for (std::int32_t i = 0; i < n; ++i) J[i * n + i] = 3.0 * x[i] * x[i] + 1.0;
                               }};

TEST_P(NewtonEntryPoint, EmptyXWithoutNIsSizeZero) {
  probe_.equations = cubic_per_unknown;
  double untouched = sentinel;
  // The view has a valid address but a count of 0, so a write through it would show up in
  // untouched.
  GetParam().solve({&untouched, 0}, std::nullopt, std::nullopt);
  EXPECT_EQ(probe_.residual_n, (std::vector<std::int32_t>{0, 0}));
  EXPECT_EQ(probe_.jacobian_n, GetParam().differences ? std::vector<std::int32_t>{} : std::vector{0});
  EXPECT_EQ(untouched, sentinel);
}

// x is every second entry of an array with n below its count, x0 every third entry of another:
// only x(1..n) is written and only x0(1..n) read; the result is the core's, bit for bit.
TEST_P(NewtonEntryPoint, SpacedEntriesAndNSmallerThanX) {
  probe_.equations = cubic_per_unknown;
  std::vector<double> x_array(9, sentinel);
  std::vector<double> x0_array(12, sentinel);
  x0_array[0] = 1.0;
  x0_array[3] = 1.5;
  x0_array[6] = 2.0;
  x0_array[9] = nan;  // x0(4), past n: never read
  // x has four entries at positions 0, 2, 4 and 6 of its array, x0 four at 0, 3, 6 and 9. With n =
  // 3, position 6 of x must keep the sentinel although it belongs to the view.
  GetParam().solve({x_array.data(), 4, 2}, 3, const_vector_view{x0_array.data(), 4, 3});

  // Read before restart below clears the log. The functions see the three values side by side,
  // with the spacing gone.
  EXPECT_EQ(probe_.residual_points.front(), (std::vector<double>{1.0, 1.5, 2.0}));
  const std::vector<double> start{1.0, 1.5, 2.0};
  std::vector<double> core_x(3);
  restart(cubic_per_unknown);
  if (GetParam().differences) {
    newton_core_fd(residual_a, core_x.data(), 3, start.data());
  } else {
    newton_core(residual_a, jacobian_a, core_x.data(), 3, start.data());
  }
  for (std::size_t e = 0; e < x_array.size(); ++e) {
    // Positions 0, 2 and 4 correspond to core_x[0], core_x[1] and core_x[2]; the gaps, the fourth
    // entry of x and the tail must be untouched.
    if (e % 2 == 0 && e < 6) {
      EXPECT_EQ(bit_pattern(x_array[e]), bit_pattern(core_x[e / 2])) << "entry " << e;
    } else {
      EXPECT_EQ(x_array[e], sentinel) << "entry " << e;
    }
  }
  EXPECT_NEAR(x_array[0] * x_array[0] * x_array[0] + x_array[0], 2.0, 1e-9);
}

TEST_P(NewtonEntryPoint, AbsentStartVectorIsZeros) {
  probe_.equations = cubic_per_unknown;
  // Values other than 0, so that a solve starting from the old contents of x would be noticed.
  double x[2] = {7.0, -3.0};
  GetParam().solve({x, 2}, std::nullopt, std::nullopt);
  ASSERT_FALSE(probe_.residual_points.empty());
  EXPECT_EQ(bit_pattern(probe_.residual_points.front()[0]), bit_pattern(0.0));
  EXPECT_EQ(bit_pattern(probe_.residual_points.front()[1]), bit_pattern(0.0));
}

TEST_P(NewtonEntryPoint, XMayBeItsOwnStartVector) {
  probe_.equations = cubic_per_unknown;
  double x[2] = {1.0, 1.5};
  GetParam().solve({x, 2}, std::nullopt, const_vector_view{x, 2});
  // The start values have to be read before anything is written to x, as both views cover the same
  // memory.
  EXPECT_EQ(probe_.residual_points.front(), (std::vector<double>{1.0, 1.5}));
  EXPECT_NEAR(x[1] * x[1] * x[1] + x[1], 3.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, NewtonEntryPoint, ::testing::ValuesIn(entry_points),
                         [](const ::testing::TestParamInfo<entry_point>& info) { return info.param.name; });

// Nonlinear systems on which the interface-A and interface-B members must agree bit for bit.
struct agreement_case {
  const char* name;
  system equations;
  std::vector<double> x0;
};

void PrintTo(const agreement_case& c, std::ostream* os) { *os << c.name; }

void broyden_tridiagonal(std::int32_t n, const double* x, double* f) {
  for (std::int32_t i = 0; i < n; ++i) {
    // The neighbours missing at both ends count as 0, so the first and last equations need no form
    // of their own.
    const double left = i > 0 ? x[i - 1] : 0.0;
    const double right = i + 1 < n ? x[i + 1] : 0.0;
    f[i] = (3.0 - 2.0 * x[i]) * x[i] - left - 2.0 * right + 1.0;
  }
}

void broyden_tridiagonal_jacobian(std::int32_t n, const double* x, double* J) {
  for (std::int32_t i = 0; i < n; ++i) {
    J[i * n + i] = 3.0 - 4.0 * x[i];
    // The loop runs over the rows i while J is stored by columns, so the entry for the left
    // neighbour lies in column i - 1 and the one for the right neighbour in column i + 1.
    if (i > 0) J[(i - 1) * n + i] = -1.0;
    if (i + 1 < n) J[(i + 1) * n + i] = -2.0;
  }
}

// The systems have 1, 2, 3, 8 and 12 unknowns, so they fall on both sides of the size, 10, up to
// which the storage tests expect no heap allocation.
const agreement_case agreement_cases[] = {
    {"CubicInOneUnknown",
     {[](std::int32_t, const double* x, double* f) { f[0] = x[0] * x[0] * x[0] - 2.0 * x[0] - 5.0; },
      [](std::int32_t, const double* x, double* J) { J[0] = 3.0 * x[0] * x[0] - 2.0; }},
     {2.0}},
    {"CircleAndExponential",
     {[](std::int32_t, const double* x, double* f) {
        f[0] = x[0] * x[0] + x[1] * x[1] - 4.0;
        f[1] = std::exp(x[0]) + x[1] - 1.0;
      },
      [](std::int32_t, const double* x, double* J) {
        J[0] = 2.0 * x[0];
        J[1] = std::exp(x[0]);
        J[2] = 2.0 * x[1];
        J[3] = 1.0;
      }},
     {1.0, -1.5}},
    {"SparseThree", sparse_three, {1.0, 1.0, 0.5}},
    {"BroydenTridiagonalEight",
     {broyden_tridiagonal, broyden_tridiagonal_jacobian},
     std::vector<double>(8, -1.0)},
    {"BroydenTridiagonalTwelve",
     {broyden_tridiagonal, broyden_tridiagonal_jacobian},
     std::vector<double>(12, -1.0)},
};

class NewtonAgreement : public WithProbe, public ::testing::TestWithParam<agreement_case> {};

TEST_P(NewtonAgreement, MembersOfBothInterfacesAgreeBitForBit) {
  const agreement_case& c = GetParam();
  const auto n = static_cast<std::int32_t>(c.x0.size());
  // The two groups are compared separately: a Jacobian from difference quotients carries rounding
  // errors, so its iterates need not have the bits of the analytic ones.
  for (const bool differences : {false, true}) {
    std::vector<std::vector<double>> results;
    for (const member& m : members) {
      if (m.differences != differences) continue;
      restart(c.equations);
      std::vector<double> x(c.x0.size(), sentinel);
      double ssq = sentinel;
      m.solve(x.data(), n, c.x0.data(), &ssq);
      results.push_back(x);
    }
    std::vector<double> without_ssq(c.x0.size(), sentinel);
    if (!differences) {
      restart(c.equations);
      // The same solve without a place for residual_ssq. Leaving out that output must not change a
      // bit of x.
      newton_solve_b(residual_b, jacobian_b, {without_ssq.data(), n}, std::nullopt,
                     const_vector_view{c.x0.data(), n});
      results.push_back(without_ssq);
    }
    for (const std::vector<double>& x : results) {
      for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(bit_pattern(x[i]), bit_pattern(results.front()[i]))
            << (differences ? "difference" : "analytic") << ", i " << i;
      }
    }
    std::vector<double> f(c.x0.size());
    // Equal bits could still be equally wrong, so the common result is put back into the
    // equations. F is called directly here, outside the recorder.
    c.equations.F(n, results.front().data(), f.data());
    for (const double fi : f) EXPECT_LT(std::abs(fi), 1e-9) << (differences ? "difference" : "analytic");
  }
}

INSTANTIATE_TEST_SUITE_P(Systems, NewtonAgreement, ::testing::ValuesIn(agreement_cases),
                         [](const ::testing::TestParamInfo<agreement_case>& info) {
                           return info.param.name;
                         });

// A dense system in its first `coupled` unknowns (each couples to every other one), and x(i) = 0 for
// any unknown past them, which leaves the iterates of the first ones as they are.
system dense_with_decoupled_tail(std::int32_t coupled) {
  // Captures coupled by value, since the returned functions outlive this call.
  return {[coupled](std::int32_t n, const double* x, double* f) {
            for (std::int32_t i = 0; i < n; ++i) {
              if (i >= coupled) {
                // The tail starts at 0 and has residual 0 there, so it adds nothing to the norm or
                // the tolerance and the larger system can stop in the same iteration.
                f[i] = x[i];
                continue;
              }
              double sum = 0.0;
              for (std::int32_t j = 0; j < coupled; ++j) sum = sum + std::tanh(x[j]) / (1.0 + i + j);
              f[i] = x[i] + x[i] * x[i] * x[i] / 20.0 + sum - (1.0 + i / 10.0);
            }
          },
          [coupled](std::int32_t n, const double* x, double* J) {
            for (std::int32_t j = 0; j < n; ++j) {
              if (j >= coupled) {
                J[j * n + j] = 1.0;
                continue;
              }
              const double t = std::tanh(x[j]);
              // The derivative of tanh is 1 - tanh^2. This loop assigns the whole coupled part of
              // column j, diagonal included, so the derivative of x + x^3 / 20 must be added after
              // it.
              for (std::int32_t i = 0; i < coupled; ++i) J[j * n + i] = (1.0 - t * t) / (1.0 + i + j);
              J[j * n + j] = J[j * n + j] + (1.0 + 3.0 * x[j] * x[j] / 20.0);
            }
          }};
}

// The iterations at 2, 8 and 10 unknowns run loops of those fixed lengths; with one unknown more the
// same system goes through the loops of any length, and its first unknowns take the same bits in as
// many iterations.
TEST_F(NewtonSolve, ModelSizesGiveTheBitsOfAnySize) {
  for (const std::int32_t n : {2, 8, 10}) {
    for (const bool differences : {false, true}) {
      SCOPED_TRACE(::testing::Message() << n << " unknowns, " << (differences ? "differences" : "analytic"));
      std::vector<std::vector<double>> x;
      std::vector<int> iterations;
      // The pairs are 2 and 3, 8 and 9, 10 and 11. The system is built with coupled = n for both
      // sizes, so the larger one gains a single unknown that is decoupled.
      for (const std::int32_t size : {n, n + 1}) {
        restart(dense_with_decoupled_tail(n));
        std::vector<double> x0(static_cast<std::size_t>(size), 0.0);
        // The start values are -0.3, -0.2 and so on. The added unknown keeps 0, its root, which is
        // what leaves the others undisturbed.
        for (std::int32_t i = 0; i < n; ++i) x0[static_cast<std::size_t>(i)] = 0.1 * i - 0.3;
        x.emplace_back(x0.size(), sentinel);
        solve_report report{};
        if (differences) {
          newton_solve_fd(residual_a, {x.back().data(), size}, std::nullopt,
                          const_vector_view{x0.data(), size}, &report);
        } else {
          newton_solve(residual_a, jacobian_a, {x.back().data(), size}, std::nullopt,
                       const_vector_view{x0.data(), size}, &report);
        }
        ASSERT_TRUE(report.stop_test_met);
        iterations.push_back(report.iterations);
      }
      EXPECT_EQ(iterations[0], iterations[1]);
      for (std::int32_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        EXPECT_EQ(bit_pattern(x[0][k]), bit_pattern(x[1][k])) << "x(" << i + 1 << ")";
      }
    }
  }
}

// The forward-difference Jacobian.

const system linear_two{[](std::int32_t, const double* x, double* f) {
                          f[0] = 2.0 * x[0] + x[1] - 1.0;
                          f[1] = x[0] - 3.0 * x[1] + 2.0;
                        },
                        [](std::int32_t, const double*, double*) {}};

TEST_F(NewtonSolve, DifferenceQuotientsOfALinearSystemTakeTwoIterations) {
  probe_.equations = linear_two;
  double x[2] = {sentinel, sentinel};
  newton_solve_fd(residual_a, {x, 2});
  // Two iterations of three calls after the start: 1 + 2 * 3 = 7. Rounding near 1e-16 divided by h
  // = 1e-10 leaves errors of about 1e-6 in the quotients, too much for the first step to meet the
  // tolerance of about 3e-10, while the second step gets there.
  EXPECT_EQ(probe_.residual_calls, 7);
  EXPECT_NEAR(x[0], 1.0 / 7.0, 1e-14);
  EXPECT_NEAR(x[1], 5.0 / 7.0, 1e-14);
}

// Column j is evaluated at p = x + dx with dx = h e_j, added entry by entry (so a -0 entry of x
// reaches the residual as +0 in the other columns), and the base residual is the one held for x.
TEST_F(NewtonSolve, DifferenceColumnsArePerturbedPointsOfTheIterate) {
  probe_.equations = linear_two;
  double x[2];
  const double x0[2] = {-0.0, 0.25};
  newton_solve_fd_b(residual_b, {x, 2}, std::nullopt, const_vector_view{x0, 2});
  // Must stop the test on failure, because the loops below index the recorded points up to call 5.
  ASSERT_EQ(probe_.residual_calls, 7);
  // Calls 0 and 3 are at the iterates and each is followed by its two columns. Call 6 is the final
  // residual and has no columns after it.
  for (const std::size_t iterate : {0u, 3u}) {
    const std::vector<double>& base = probe_.residual_points[iterate];
    for (std::size_t j = 0; j < 2; ++j) {
      const std::vector<double>& p = probe_.residual_points[iterate + 1 + j];
      for (std::size_t i = 0; i < 2; ++i) {
        const double dx = i == j ? 1e-10 : 0.0;
        EXPECT_EQ(bit_pattern(p[i]), bit_pattern(base[i] + dx))
            << "iterate call " << iterate << ", column " << j << ", i " << i;
      }
    }
  }
  EXPECT_EQ(bit_pattern(probe_.residual_points[1][1]), bit_pattern(0.25));
  // Column 2 moves x2 and adds +0 to x1, and -0 + 0 is +0.
  EXPECT_EQ(bit_pattern(probe_.residual_points[2][0]), bit_pattern(0.0));
}

// x1 = 2^21 is not moved by h = 1e-10: column 1 of J is 0 and the solve runs to the limit.
TEST_F(NewtonSolve, EntryAbove2To20GivesAZeroDifferenceColumn) {
  probe_.equations = {[](std::int32_t, const double* x, double* f) {
                        f[0] = x[0] + x[1] - 1.0;
                        f[1] = x[0] - x[1];
                      },
                      [](std::int32_t, const double*, double*) {}};
  double x[2];
  // Doubles near 2^21 are 2^-31 apart, about 4.7e-10, so adding 1e-10 rounds back to the same
  // value. From 2^20 the spacing of 2.3e-10 already has that effect; just below 2^20 it is 1.2e-10
  // and h still moves the entry.
  const double x0[2] = {2097152.0, 0.0};
  newton_solve_fd(residual_a, {x, 2}, std::nullopt, const_vector_view{x0, 2});
  EXPECT_EQ(bit_pattern(probe_.residual_points[1][0]), bit_pattern(2097152.0));
  EXPECT_EQ(probe_.residual_values[1], probe_.residual_values[0]);
  // The limit of 100 iterations with three calls each, plus the start: 1 + 100 * 3 = 301.
  EXPECT_EQ(probe_.residual_calls, 301);
  // The zero column makes J singular. The test asks for at least one entry that is not finite and
  // leaves open which one.
  EXPECT_FALSE(std::isfinite(x[0]) && std::isfinite(x[1]));
}

// Solves of the model's sizes run in storage of their own, off the heap.

void plain_residual_a(const std::int32_t& n, const double* x, double* f) { broyden_tridiagonal(n, x, f); }
// These functions skip the probe because its vectors grow on the heap, which would be counted
// against the solver.
void plain_residual_b(const double* x, double* f, const std::int32_t& n) { broyden_tridiagonal(n, x, f); }
void plain_jacobian_a(const std::int32_t& n, const double* x, double* J, const std::int32_t&) {
  broyden_tridiagonal_jacobian(n, x, J);
}
void plain_jacobian_b(const std::int32_t& n, const double* x, double* J) {
  broyden_tridiagonal_jacobian(n, x, J);
}

// One solve by every member, with plain functions that allocate nothing.
void solve_with_every_member(std::int32_t n) {
  // Room for 12 unknowns, the largest size the tests below pass; a larger n needs larger arrays.
  // They are on the stack so that the caller adds no allocation.
  double x[12];
  double x0[12];
  double ssq;
  for (double& e : x0) e = -1.0;
  newton_solve(plain_residual_a, plain_jacobian_a, {x, n}, std::nullopt, const_vector_view{x0, n});
  newton_solve_b(plain_residual_b, plain_jacobian_b, {x, n}, std::nullopt, const_vector_view{x0, n}, &ssq);
  newton_solve_fd(plain_residual_a, {x, n}, std::nullopt, const_vector_view{x0, n});
  newton_solve_fd_b(plain_residual_b, {x, n}, std::nullopt, const_vector_view{x0, n});
  newton_core(plain_residual_a, plain_jacobian_a, x, n, x0);
  newton_core_b(plain_residual_b, plain_jacobian_b, x, n, x0, ssq);
  newton_core_fd(plain_residual_a, x, n, x0);
  newton_core_fd_b(plain_residual_b, x, n, x0);
}

TEST(NewtonStorage, ModelSizedSolvesMakeNoHeapAllocation) {
  for (const std::int32_t n : {1, 2, 8, 10}) {
    SCOPED_TRACE(::testing::Message() << "n " << n);
    // The whole group of solves runs inside the counted call, so a single allocation by any member
    // fails this size.
    testing::expect_no_heap_allocation([&] { solve_with_every_member(n); });
  }
}

TEST(NewtonStorage, LargerSolvesTakeTheirStorageFromTheHeap) {
  // Without the counting operator new the difference below would stay 0 and the test would fail
  // for no fault of the solver.
  if (!testing::heap_allocations_counted()) GTEST_SKIP() << "operator new is not the counting one";
  // 11 is the first size past the largest one held to no heap use above.
  for (const std::int32_t n : {11, 12}) {
    const std::size_t before = testing::heap_allocations();
    solve_with_every_member(n);
    // The count covers all the solves together, so it shows that heap storage was used at this
    // size, not which member used it.
    EXPECT_GT(testing::heap_allocations() - before, 0u) << "n " << n;
  }
}

}  // namespace
}  // namespace permalith::numerics
