// The trials programs' command lines: what a program does not know (an option, a job, a
// value) stops it before any trial, with its usage line and exit code 2; --help prints
// the usage line and runs nothing.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e_support.h"

namespace qir::e2e {
namespace {

std::string trials_program(const std::string& name) { return (build_dir() / "tests" / "trials" / name).string(); }

TEST(TrialOptions, WhatAProgramDoesNotKnowIsRefusedWithItsUsageLine) {
  const struct Case {
    const char* program;
    std::vector<std::string> options;
  } cases[] = {
      {"crash_trials", {"--job", "nosuch"}},
      {"crash_trials", {"--trials", "x"}},
      {"crash_trials", {"--trials", "3x"}},
      {"crash_trials", {"--trials", "0"}},
      {"crash_trials", {"--trials"}},
      {"crash_trials", {"--seed", "-1"}},
      {"crash_trials", {"--rounds", "3"}},  // the lock stress's
      {"crash_trials", {"trials", "3"}},
      {"lock_stress", {"--job", "transfers"}},
      {"lock_stress", {"--products", "x"}},
      {"lock_stress", {"--imports", "0"}},
      {"lock_stress", {"--rounds", "1", "--minutes", "-5"}},
      {"power_cut_trials", {"--plant", "early:.JNL"}},
      {"power_cut_trials", {"--states", "10", "--verbose", "--nosuch"}},
      {"power_cut_trials", {"--job", "goods entries", "--minutes"}},
      {"power_cut_trials", {"--job", "goods entries", "--replay"}},
      {"damage_trials", {"--rounds", "0"}},
      {"damage_trials", {"--trials", "3"}},  // the kill trials'
      {"damage_trials", {"--job", "catalogue import"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{trials_program(c.program)};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(fmt::format("{}", fmt::join(argv, " ")));
    const RunResult r = run(argv);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find(fmt::format("\nusage: {} [--", c.program)), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");  // no trial begun
  }
}

TEST(TrialOptions, HelpPrintsTheUsageLineAndRunsNothing) {
  for (const char* program : {"crash_trials", "lock_stress", "power_cut_trials", "damage_trials"}) {
    SCOPED_TRACE(program);
    const RunResult r = run({trials_program(program), "--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.out.starts_with(fmt::format("usage: {} [--", program))) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;  // that line alone
  }
}

}  // namespace
}  // namespace qir::e2e
