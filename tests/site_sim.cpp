/*
 * Starts the site simulator as a child process with its standard output on a pipe, reads its first
 * "listening on" line to learn host and port, and stops it on destruction. Without a host in the
 * options, the constructor tries up to eight random loopback addresses at port 59000 until one
 * starts. wait_for_arrival keeps reading that pipe into output_; requests, bodies and posted read
 * only files in the posts folder.
 */
#include "tests/site_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/e2e_support.h"

extern char** environ;

namespace qir::e2e {
namespace fs = std::filesystem;

SiteSim::SiteSim(SiteSimOptions options) : options_(std::move(options)) {
  if (!options_.host.empty()) {
    if (!start(options_.host, options_.port)) throw std::runtime_error("site-sim did not start on " + options_.host);
    return;
  }
  std::random_device rd;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const unsigned r = rd();
    // The octets fall in 1..250, 0..255 and 2..250; for example r = 0x030201 gives 127.122.2.5.
    const std::string host = "127." + std::to_string(1 + r % 250) + "." + std::to_string((r >> 8) % 256) + "." +
                             std::to_string(2 + (r >> 16) % 250);
    if (start(host, 59000)) return;
  }
  throw std::runtime_error("site-sim did not start on any loopback address");
}

bool SiteSim::start(const std::string& host, int port) {
  std::vector<std::string> argv = {bin("site-sim").string(), "--host", host, "--port", std::to_string(port),
                                   "--posts", options_.posts.string()};
  if (!options_.replies.empty()) argv.insert(argv.end(), {"--replies", options_.replies.string()});
  argv.insert(argv.end(), options_.flags.begin(), options_.flags.end());

  int out[2];
  // dup2 onto descriptor 1 drops close-on-exec for the child's copy only, so no other child
  // inherits the pipe.
  if (pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent's write end must be closed here, or read would never see end of output when the
  // simulator exits.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start site-sim");
  }

  // Its first line says where it listens; end of output means it could not.
  std::string line;
  char c;
  pollfd p{out[0], POLLIN, 0};
  while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0 && read(out[0], &c, 1) == 1) line += c;
  const std::string prefix = "listening on " + host + ":";
  // A failed start reaps the child and returns false, so the constructor can try another address.
  if (!line.starts_with(prefix)) {
    close(out[0]);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return false;
  }
  host_ = host;
  // The port comes from the printed line, so a requested port 0 yields the one actually bound.
  port_ = std::stoi(line.substr(prefix.size()));
  pid_ = pid;
  out_ = out[0];
  return true;
}

SiteSim::~SiteSim() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // It ends at once; should it not, a test must still never hang on it.
    for (int i = 0; i < 1000 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) usleep(10000);
    // If the loop reaped the child, kill with signal 0 fails; success means it still runs.
    if (kill(pid_, 0) == 0) {
      ADD_FAILURE() << "site-sim did not end on SIGTERM";
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (out_ >= 0) close(out_);
}

bool SiteSim::wait_for_arrival(int number, std::chrono::seconds guard) {
  const std::string line = fmt::format("arrived {:06} ", number);
  const auto until = std::chrono::steady_clock::now() + guard;
  while (output_.find(line) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    pollfd p{out_, POLLIN, 0};
    // The time left is recomputed on each pass, so `guard` bounds the whole wait.
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[512];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

std::vector<std::string> SiteSim::requests() const {
  std::vector<std::string> lines;
  std::istringstream in(read_file(options_.posts / "requests.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<fs::path> SiteSim::bodies(const std::string& endpoint) const {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(options_.posts)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".body") && (endpoint.empty() || name.ends_with("-" + endpoint + ".body")))
      out.push_back(e.path());
  }
  // Sorted by full path, so the order follows the simulator's file names.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> SiteSim::posted(const std::string& endpoint) const {
  std::vector<std::string> out;
  for (const auto& p : bodies(endpoint)) out.push_back(read_file(p));
  return out;
}

}  // namespace qir::e2e
