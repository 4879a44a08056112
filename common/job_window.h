// The frame of every job window.
//
// A caller sets the common-area items that the job reads and opens the job window by
// its module name (call form); the window runs its whole job once and closes itself.
// The job starts from the opened event, or from the single tick of a 1 ms timer that
// it switches off first; the main procedure runs the job only while `W-ACAO` holds
// "ABRAR" and 10 blanks, and blanks it at its end. The key event turns Enter into Tab
// while `W-ENTERTAB` holds "E".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "common/field.h"
#include "common/program.h"
#include "common/text.h"
#include "platform/forms/window.h"

namespace qir {

class JobWindow : public forms::Window {
 public:
  // How the job is started.
  struct StartTimer {
    std::string name;           // designer name of the timer, e.g. "Cm_Timer"
    forms::Geometry geometry;   // its place in the layout
  };

  // A job that starts from the opened event.
  JobWindow(Program& program, forms::WindowLayout layout);
  // A job that starts from the tick of its 1 ms timer (enabled in the layout).
  JobWindow(Program& program, forms::WindowLayout layout, StartTimer timer);

  // W-ACAO as it stands ("ABRAR" and 10 blanks while the job runs).
  std::string_view action() const { return w_acao.view(); }

  static constexpr std::uint16_t kEnter = 13;
  static constexpr std::uint16_t kTab = 9;

 protected:
  // The ABRAR section: the job itself, which ends with close_form().
  virtual void job() = 0;
  // The closed event: a job closes the store files that it keeps open here.
  virtual void closed() {}

  Program& program() { return program_; }
  CommonArea& common() { return program_.common; }

  // A console line: the text written in UTF-8 in the source, the values as the files
  // hold them (Windows-1252).
  template <typename... Args>
  void say(std::string_view utf8_text, const Args&... args) {
    runtime().console_line(fmt::format(fmt::runtime(cp1252(utf8_text)), args...));
  }
  // A diagnostic of our own (standard error, not the console), written as say() writes.
  template <typename... Args>
  void diagnose(std::string_view utf8_text, const Args&... args) {
    runtime().diagnostic_line(fmt::format(fmt::runtime(cp1252(utf8_text)), args...));
  }

  // The window's own items: zero bytes at program start, kept between openings.
  Field<15> w_acao{'\0'};     // W-ACAO
  Field<1> w_entertab{'\0'};  // W-ENTERTAB

  void on_opened() override;
  void on_closed() override;
  void on_key(std::uint16_t& key, std::uint16_t& shift) override;
  void on_timer(forms::Timer& timer) override;

  // The main procedure: runs the job while W-ACAO holds "ABRAR" and 10 blanks, then
  // blanks W-ACAO in every case.
  void main_procedure();

 private:
  Program& program_;
  std::unique_ptr<forms::Timer> start_timer_;
};

}  // namespace qir
