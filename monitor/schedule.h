// The schedule: each edition's table of rules, tested in order against the rule time
// of a check. A rule matches by minute (characters 3-4 of HHMMSScc) or by hour and
// minute (characters 1-4), and its steps log a message, set `W-CHAMADA` or open a job
// window.
#pragma once

#include <string_view>
#include <vector>

#include "common/field.h"
#include "common/program.h"

namespace qir::monitor {

// The fields of a clock time HHMMSScc.
inline constexpr FieldDesc kTimeHhmm{1, 4};
inline constexpr FieldDesc kTimeHour{1, 2};
inline constexpr FieldDesc kTimeMinute{3, 2};
inline constexpr FieldDesc kTimeSecond{5, 2};

struct ScheduleStep {
  enum Kind {
    kLog,           // a log step with the message `arg` (UTF-8)
    kChamada,       // W-CHAMADA := arg
    kSalesChamada,  // W-CHAMADA := "VENDASG" at minute 10, else "VENDAS"
    kOpen,          // call form of the module `arg`
  };
  Kind kind;
  std::string_view arg;
};

struct ScheduleRule {
  std::string_view name;
  std::vector<std::string_view> minutes;  // "MM" values, or
  std::vector<std::string_view> times;    // "HHMM" values
  std::vector<ScheduleStep> steps;

  // True when the rule's test matches the rule time HHMMSScc.
  bool matches(std::string_view hhmmsscc) const;
};

// The rule table of the edition, in the order in which a check tests it.
const std::vector<ScheduleRule>& schedule_rules(Edition edition);

}  // namespace qir::monitor
