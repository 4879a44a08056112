// The clock: time of day, date, day of the week, and day numbers.
//
// One interface, real or manual. The runtime's timers and every wait of the
// programs run on the same clock, so a test can drive a monitor through hours of
// schedule in milliseconds (virtual time).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace qir::platform {

// One reading of the clock, in local time.
struct ClockReading {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
  int weekday = 0;  // 1 = Monday ... 7 = Sunday

  std::string hhmmsscc() const;  // time as 8 digits
  std::string yymmdd() const;    // date as 6 digits
  std::string yyyymmdd() const;  // date as 8 digits
  std::int64_t millis_of_day() const;
};

class Clock {
 public:
  virtual ~Clock() = default;

  // The current reading, or nothing when the read failed (the caller keeps its item).
  virtual std::optional<ClockReading> read() = 0;

  // Waits `ms` milliseconds of this clock: sleeps on the real clock, moves the manual
  // clock forward at once.
  virtual void wait(std::chrono::milliseconds ms) = 0;

  // True for a manual clock: waits take no real time.
  virtual bool is_virtual() const = 0;

  // Reads into the caller's 8-digit time HHMMSScc / 6-digit date YYMMDD; returns false
  // and leaves `out` as it was when the read failed.
  bool read_time(std::string& out);
  bool read_date(std::string& out);
  // Day of the week, 1 = Monday ... 7 = Sunday.
  bool read_weekday(int& out);
};

// The computer's clock, local time.
class RealClock : public Clock {
 public:
  std::optional<ClockReading> read() override;
  void wait(std::chrono::milliseconds ms) override;
  bool is_virtual() const override { return false; }
};

// A clock that stands still until it is moved: for tests and virtual-time runs.
class ManualClock : public Clock {
 public:
  // Starts at the given local date and time.
  ManualClock(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int hundredths = 0);

  std::optional<ClockReading> read() override;
  void wait(std::chrono::milliseconds ms) override { advance(ms); }
  bool is_virtual() const override { return true; }

  void advance(std::chrono::milliseconds ms) { millis_ += ms.count(); }
  void set(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int hundredths = 0);
  // Makes the next `n` reads fail.
  void fail_reads(int n) { failures_ = n; }
  // Milliseconds since 0001-01-01 00:00 of this clock.
  std::int64_t millis() const { return millis_; }

 private:
  std::int64_t millis_ = 0;
  int failures_ = 0;
};

// Parses "YYYY-MM-DDTHH:MM:SS"; nothing when it is not a valid date and time.
std::optional<ClockReading> parse_iso_time(std::string_view text);

// Calendar arithmetic. Day numbers count from 1601-01-01 = 1 (so 1600-12-31 is 0).
// `day_number` of a date YYYYMMDD; nothing when it is not a valid date of years 1601-9999.
std::optional<std::int64_t> day_number(std::int64_t yyyymmdd);
// The date YYYYMMDD of a day number; nothing outside 1601-01-01 .. 9999-12-31.
std::optional<std::int64_t> date_of_day_number(std::int64_t day);
// Day of the week of a day number, 1 = Monday ... 7 = Sunday.
int weekday_of_day_number(std::int64_t day);

}  // namespace qir::platform
