#include "programs/operator_input.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>

#include "common/text.h"

namespace qir::programs {
namespace {

constexpr int kPollMs = 100;  // how often a wait for input looks for a stop

// `text` in upper case, runs of blanks and line ends made one blank, none at the ends.
std::string normal(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string button_names(forms::Window& window) {
  std::string names;
  for (forms::Control* c : window.controls())
    if (auto* b = dynamic_cast<forms::Button*>(c)) names += (names.empty() ? "" : ", ") + normal(b->caption());
  return names;
}

// Reads the next line of `fd` into `line`; false at the end of the input or on a stop.
bool next_line(forms::Runtime& runtime, int fd, std::string& pending, std::string& line) {
  for (;;) {
    if (const auto eol = pending.find('\n'); eol != std::string::npos) {
      line = pending.substr(0, eol);
      pending.erase(0, eol + 1);
      return true;
    }
    if (runtime.stop_requested()) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kPollMs);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {  // the end of the input: a last line without its line end still counts
      line.swap(pending);
      pending.clear();
      return !line.empty();
    }
    pending.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

forms::Button* find_button(forms::Window& window, std::string_view name) {
  const std::string wanted = normal(name);
  if (wanted.empty()) return nullptr;
  for (forms::Control* c : window.controls()) {
    auto* b = dynamic_cast<forms::Button*>(c);
    if (b && (normal(b->name()) == wanted || normal(b->caption()) == wanted)) return b;
  }
  return nullptr;
}

void run_operator_input(forms::Runtime& runtime, std::string_view module, int fd) {
  forms::Window* window = runtime.window(module);
  if (!window) return;
  if (::isatty(fd)) runtime.console_line(cp1252("[botões] " + button_names(*window)));
  std::string pending, line;
  while (window->is_open() && next_line(runtime, fd, pending, line)) {
    if (normal(line).empty()) continue;
    if (forms::Button* b = find_button(*window, line)) {
      runtime.click(module, b->name());
    } else {
      runtime.console_line(cp1252("[botão desconhecido] " + line + " (botões: " + button_names(*window) + ")"));
    }
  }
  if (window->is_open()) {
    runtime.request_stop();
    runtime.run_until_closed(module);
  }
}

}  // namespace qir::programs
