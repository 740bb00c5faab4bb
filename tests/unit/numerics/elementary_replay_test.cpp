// exp and pow replayed on every build against the digests of MPFR's correctly rounded results, once as
// the test program starts and once with the x87 precision that a typical host leaves, 53 bits: the
// library's own exp and pow must give the same bits whatever the build, the CPU or the x87 state.
#include "support/elementary_replay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <ostream>
#include <vector>

#include "elementary_replay_digests.h"
#include "numerics/elementary.h"
#include "support/x87_precision.h"

namespace permalith::testing::replay {
namespace {

std::vector<std::uint64_t> committed_digests(stream s) {
  const auto of = [](const auto& digests) {
    return std::vector<std::uint64_t>(std::begin(digests), std::end(digests));
  };
  switch (s) {
    case stream::exp_random:
      return of(exp_random_digests);
    case stream::pow_random:
      return of(pow_random_digests);
    case stream::exp_boundary:
      return of(exp_boundary_digests);
    case stream::pow_boundary:
      return of(pow_boundary_digests);
  }
  return {};
}

struct replay_case {
  stream s;
  int x87_precision;  // 0: as the program starts
};

void PrintTo(const replay_case& c, std::ostream* os) { *os << name_of(c.s) << " x87 " << c.x87_precision; }

std::vector<replay_case> replay_cases() {
  std::vector<replay_case> cases;
  for (const stream s : streams) {
    cases.push_back({s, 0});
    cases.push_back({s, 53});
  }
  return cases;
}

class Replay : public ::testing::TestWithParam<replay_case> {};

TEST_P(Replay, GivesTheCorrectlyRoundedBits) {
  const replay_case& c = GetParam();
  const int previous = x87_precision();
  if (c.x87_precision != 0) {
    set_x87_precision(c.x87_precision);
    ASSERT_EQ(x87_precision(), c.x87_precision);
  }
  const std::vector<arguments> args = arguments_of(c.s);
  const std::vector<std::uint64_t> digests = digests_of(args.size(), [&](std::size_t i) {
    return is_exp(c.s) ? numerics::exp(args[i].x) : numerics::pow(args[i].x, args[i].y);
  });
  set_x87_precision(previous);
  const std::vector<std::uint64_t> expected = committed_digests(c.s);
  ASSERT_EQ(digests.size(), expected.size()) << args.size() << " arguments";
  for (std::size_t block = 0; block < digests.size(); ++block) {
    EXPECT_EQ(digests[block], expected[block])
        << "block " << block << ": arguments " << block * block_size << " to "
        << std::min(args.size(), (block + 1) * block_size) - 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, Replay, ::testing::ValuesIn(replay_cases()),
                         [](const ::testing::TestParamInfo<replay_case>& info) {
                           return std::string(name_of(info.param.s)) + "_x87_" +
                                  (info.param.x87_precision == 0 ? std::string("as_started")
                                                                 : std::to_string(info.param.x87_precision));
                         });

}  // namespace
}  // namespace permalith::testing::replay
