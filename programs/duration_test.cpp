/*
 * Checks parse_duration against a table of texts and their expected milliseconds. The refusals
 * include empty text, a unit without digits, an unknown unit, a trailing bare number and a sign.
 */
#include "programs/duration.h"

#include <gtest/gtest.h>

namespace qir::programs {
namespace {

TEST(ParseDuration, Table) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;
  } cases[] = {{"13m", 780'000},     {"90s", 90'000},  {"2h", 7'200'000}, {"1h30m", 5'400'000},
               {"500ms", 500},       {"45", 45'000},   {"", std::nullopt}, {"m", std::nullopt},
               {"10x", std::nullopt}, {"1h30", std::nullopt}, {"-5s", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_duration(c.text), c.ms) << c.text;
}

}  // namespace
}  // namespace qir::programs
