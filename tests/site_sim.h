// The site simulator as a child process of an end-to-end test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace qir::e2e {

struct SiteSimOptions {
  std::filesystem::path replies;  // reply files of the downloads (may be empty: none)
  std::filesystem::path posts;    // posted bodies and requests.log
  // Listening address; empty: a loopback address of its own (127.x.y.z) at port 59000,
  // the port that the programs' test environment uses, retried on another address if taken.
  std::string host;
  int port = 0;                     // with a host: 0 = any free port
  std::vector<std::string> flags;   // further flags, e.g. {"--fail", "2:500"}
};

// A simulator at any free port of 127.0.0.1 that serves the replies in `replies` and
// keeps what is posted in `posts`.
inline SiteSimOptions local_site_options(std::filesystem::path replies, std::filesystem::path posts,
                                         std::vector<std::string> flags = {}) {
  return {std::move(replies), std::move(posts), "127.0.0.1", 0, std::move(flags)};
}

// Starts tools/site-sim, waits until it listens, and stops it (SIGTERM) when it goes.
class SiteSim {
 public:
  explicit SiteSim(SiteSimOptions options);
  ~SiteSim();
  SiteSim(const SiteSim&) = delete;
  SiteSim& operator=(const SiteSim&) = delete;

  const std::string& host() const { return host_; }
  int port() const { return port_; }
  std::string address() const { return host_ + ":" + std::to_string(port_); }

  // With the flag "--arrivals": waits until request number `number` has arrived (before
  // its answer, which a stall holds back); false when the simulator ended or `guard`
  // passed first (a guard against a hang, not a measure).
  bool wait_for_arrival(int number, std::chrono::seconds guard = std::chrono::seconds(120));

  // The lines of requests.log, in the order they were written.
  std::vector<std::string> requests() const;
  // The posted bodies kept so far, in arrival order (optionally of one endpoint, e.g. "WRT_BANCO").
  std::vector<std::filesystem::path> bodies(const std::string& endpoint = "") const;
  // The contents of those bodies, in the same order.
  std::vector<std::string> posted(const std::string& endpoint = "") const;

 private:
  bool start(const std::string& host, int port);

  SiteSimOptions options_;
  std::string host_;
  int port_ = 0;
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;  // what it printed after its first line
};

}  // namespace qir::e2e
