/*
 * Converts between calendar dates and a day count in which 0001-01-01 is day 0, and builds clock
 * readings from it. The public day numbers use the same count, shifted so that 1601-01-01 is day
 * 1. A ManualClock keeps milliseconds since 0001-01-01 and turns them into a reading on each read.
 * RealClock fills the reading from the local time of the system clock. Every read_* wrapper reads
 * the clock once and writes its output only when the read succeeded.
 */
#include "platform/clock.h"

#include <ctime>
#include <fmt/format.h>
#include <thread>

namespace qir::platform {
namespace {

// The Gregorian rule: 1900 is not a leap year, while 2000 is.
bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(std::int64_t y, int m) {
  // The index is `m - 1`, so `m` must lie in 1..12; February gets 29 through `leap`.
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Days from 0001-01-01 (day 0) to the given date (proleptic Gregorian calendar).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  // Howard Hinnant's algorithm, shifted so that 0001-01-01 is 0.
  y -= m <= 2;
  // This is floor division into 400-year eras of 146097 days. Subtracting 399 first makes a
  // negative year round down, not toward zero.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // This is the day of the year counted from 1 March, which puts February's variable length at the
  // year's end. March gives (0 + 2) / 5 = 0, and January (m + 9 = 10) gives (1530 + 2) / 5 = 306.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 306;  // 0000-03-01 based -> 0001-01-01 based
}

// This is the inverse of days_from_civil. Adding 306 moves day 0 back to 0000-03-01, where the era
// arithmetic starts.
void civil_from_days(std::int64_t z, std::int64_t& y, int& m, int& d) {
  z += 306;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // This subtracts the leap days already passed before dividing by 365, so the last day of an era
  // (doe 146096) gives year 399 and not 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year that began the calendar year before, hence
  // the added 1.
  y = yoe + era * 400 + (m <= 2);
}

constexpr std::int64_t kDay1601 = 584388;  // days_from_civil(1601, 1, 1)
constexpr std::int64_t kMillisPerDay = 86'400'000;

// Splits a millisecond count since 0001-01-01 00:00 into a day count and the time of that day,
// then gets the date from the day count.
ClockReading reading_of_millis(std::int64_t millis) {
  ClockReading r;
  const std::int64_t days = millis / kMillisPerDay;
  std::int64_t ms = millis % kMillisPerDay;
  std::int64_t y;
  civil_from_days(days, y, r.month, r.day);
  r.year = static_cast<int>(y);
  r.hour = static_cast<int>(ms / 3'600'000);
  ms %= 3'600'000;
  r.minute = static_cast<int>(ms / 60'000);
  ms %= 60'000;
  r.second = static_cast<int>(ms / 1000);
  // The last millisecond digit is dropped: 999 ms gives 99 hundredths.
  r.hundredths = static_cast<int>(ms % 1000 / 10);
  r.weekday = static_cast<int>(days % 7) + 1;  // 0001-01-01 was a Monday
  return r;
}

}  // namespace

std::string ClockReading::hhmmsscc() const {
  return fmt::format("{:02}{:02}{:02}{:02}", hour, minute, second, hundredths);
}
// Keeps only the last two digits of the year: 2026 gives "26".
std::string ClockReading::yymmdd() const { return fmt::format("{:02}{:02}{:02}", year % 100, month, day); }
std::string ClockReading::yyyymmdd() const { return fmt::format("{:04}{:02}{:02}", year, month, day); }
std::int64_t ClockReading::millis_of_day() const {
  // Hundredths go back to milliseconds, so 08:05:07.03 gives 29107030.
  return ((hour * 60LL + minute) * 60 + second) * 1000 + hundredths * 10;
}

bool Clock::read_time(std::string& out) {
  auto r = read();
  if (!r) return false;
  out = r->hhmmsscc();
  return true;
}
bool Clock::read_date(std::string& out) {
  auto r = read();
  if (!r) return false;
  out = r->yymmdd();
  return true;
}
bool Clock::read_weekday(int& out) {
  auto r = read();
  if (!r) return false;
  out = r->weekday;
  return true;
}

std::optional<ClockReading> RealClock::read() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  // When localtime_r fails, nothing comes back, so every read_* caller keeps its old value.
  if (!localtime_r(&t, &tm)) return std::nullopt;
  ClockReading r;
  r.year = tm.tm_year + 1900;
  r.month = tm.tm_mon + 1;
  r.day = tm.tm_mday;
  r.hour = tm.tm_hour;
  r.minute = tm.tm_min;
  // A leap second of 60 is shown as 59, so the time keeps its digits in range.
  r.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  // std::tm holds whole seconds only, so the hundredths come from the same `now` as the epoch
  // milliseconds.
  r.hundredths = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000 / 10);
  // std::tm counts Sunday as 0; here Sunday is 7.
  r.weekday = tm.tm_wday == 0 ? 7 : tm.tm_wday;
  return r;
}

void RealClock::wait(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

ManualClock::ManualClock(int year, int month, int day, int hour, int minute, int second, int hundredths) {
  set(year, month, day, hour, minute, second, hundredths);
}

void ManualClock::set(int year, int month, int day, int hour, int minute, int second, int hundredths) {
  // Stores the date and time as one millisecond count since 0001-01-01, so advance() only has to
  // add to it. A change of day, month or year then falls out of the conversion on the next read.
  millis_ = days_from_civil(year, month, day) * kMillisPerDay +
            ((hour * 60LL + minute) * 60 + second) * 1000 + hundredths * 10;
}

std::optional<ClockReading> ManualClock::read() {
  // Each failing read uses up one of the failures set by fail_reads.
  if (failures_ > 0) {
    --failures_;
    return std::nullopt;
  }
  return reading_of_millis(millis_);
}

std::optional<ClockReading> parse_iso_time(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') || s[13] != ':' ||
      s[16] != ':')
    return std::nullopt;
  // Reads `n` characters at `at` as a decimal number. Any non-digit makes it false, so a sign or a
  // blank inside a field is refused.
  auto num = [&](std::size_t at, std::size_t n, int& out) {
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  ClockReading r;
  if (!num(0, 4, r.year) || !num(5, 2, r.month) || !num(8, 2, r.day) || !num(11, 2, r.hour) ||
      !num(14, 2, r.minute) || !num(17, 2, r.second))
    return std::nullopt;
  // A hour of 24 or a minute or second of 60 is refused, and so is a day past the month's length.
  // For example, 2023-02-29 fails because 2023 is not a leap year.
  if (r.year < 1601 || r.month < 1 || r.month > 12 || r.day < 1 || r.day > days_in_month(r.year, r.month) ||
      r.hour > 23 || r.minute > 59 || r.second > 59)
    return std::nullopt;
  // The weekday comes from the day count as in reading_of_millis, since 0001-01-01 was a Monday.
  r.weekday = static_cast<int>(days_from_civil(r.year, r.month, r.day) % 7) + 1;
  return r;
}

std::optional<std::int64_t> day_number(std::int64_t yyyymmdd) {
  // Splits the number into its fields: 20240229 gives year 2024, month 2 and day 29.
  const std::int64_t y = yyyymmdd / 10000;
  const int m = static_cast<int>(yyyymmdd / 100 % 100);
  const int d = static_cast<int>(yyyymmdd % 100);
  // A negative input is refused first, since its remainders would be negative. 100000101 gives
  // year 10000 and is refused as well.
  if (yyyymmdd < 0 || y < 1601 || y > 9999 || m < 1 || m > 12 || d < 1 || d > days_in_month(y, m))
    return std::nullopt;
  // Shifts the count so that 1601-01-01 becomes 1: for 16010101, days_from_civil gives kDay1601,
  // and adding 1 makes it 1.
  return days_from_civil(y, m, d) - kDay1601 + 1;
}

std::optional<std::int64_t> date_of_day_number(std::int64_t day) {
  // The upper limit is the day number of 9999-12-31, which is always a valid date, so
  // dereferencing it holds.
  if (day < 1 || day > *day_number(99991231)) return std::nullopt;
  std::int64_t y;
  int m, d;
  // Undoes the shift of day_number, going back to the count from 0001-01-01.
  civil_from_days(day - 1 + kDay1601, y, m, d);
  return y * 10000 + m * 100 + d;
}

int weekday_of_day_number(std::int64_t day) {
  // Because 584388 is a multiple of 7, day 1 (1601-01-01) gives 0 + 1, which is Monday.
  return static_cast<int>((day - 1 + kDay1601) % 7) + 1;
}

}  // namespace qir::platform
