// site-sim: the site's endpoints on loopback.
//
//   site-sim --replies DIR --posts DIR [--host 127.0.0.1] [--port 0]
//            [--fail N[:STATUS]]... [--stall N:SECONDS]... [--stall-body N:SECONDS]...
//            [--fail-body TEXT] [--drop-returned]
//            [--redirect URL] [--arrivals]
//
// Prints "listening on HOST:PORT" on standard output once it listens (port 0 picks a
// free port), then serves until SIGTERM or SIGINT; with --arrivals, also a line
// "arrived NNNNNN METHOD PATH" as each request arrives. A bad command line exits with
// code 2.
#include <signal.h>

#include <atomic>
#include <chrono>

#include <cstdio>
#include <filesystem>
#include <thread>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "qir_version.h"
#include "tools/site-sim/site.h"

namespace {

// "N" or "N:VALUE" -> (N, VALUE or `fallback`); throws CLI::ValidationError.
std::pair<int, int> number_pair(const std::string& text, int fallback, const char* flag) {
  const auto colon = text.find(':');
  try {
    std::size_t used = 0;
    const int n = std::stoi(text.substr(0, colon), &used);
    if (used != (colon == std::string::npos ? text.size() : colon) || n < 1) throw std::invalid_argument(text);
    if (colon == std::string::npos) {
      if (fallback < 0) throw std::invalid_argument(text);
      return {n, fallback};
    }
    const int v = std::stoi(text.substr(colon + 1), &used);
    if (used != text.size() - colon - 1 || v < 0) throw std::invalid_argument(text);
    return {n, v};
  } catch (const std::exception&) {
    throw CLI::ValidationError(flag, "bad value: " + text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"The site's endpoints on loopback, for tests and the demo"};
  app.set_version_flag("--version", fmt::format("site-sim {}", qir::version()));
  std::string host = "127.0.0.1";
  int port = 0;
  std::filesystem::path replies = ".", posts = ".";
  std::vector<std::string> fails, stalls, body_stalls;
  qir::tools::Faults faults;
  app.add_option("--host", host, "address to listen on (default 127.0.0.1)");
  app.add_option("--port", port, "port to listen on; 0 = any free port")->check(CLI::Range(0, 65535));
  app.add_option("--replies", replies, "folder of the download reply files")->check(CLI::ExistingDirectory);
  app.add_option("--posts", posts, "folder that keeps the posted bodies and requests.log")->check(CLI::ExistingDirectory);
  app.add_option("--fail", fails, "answer request number N with STATUS (default 500): N[:STATUS]");
  app.add_option("--stall", stalls, "wait SECONDS before answering request number N (a post: its body read): N:SECONDS");
  app.add_option("--stall-body", body_stalls,
                 "wait SECONDS before reading the body of request number N, a post (the site has not got it): N:SECONDS");
  app.add_option("--fail-body", faults.fail_body, "answer every post whose body holds TEXT with 500");
  app.add_flag("--drop-returned", faults.drop_returned,
               "serve no more the transfer lines whose return line a kept WRT_TRANSF post brought with an invoice");
  bool arrivals = false;
  app.add_flag("--arrivals", arrivals, "print \"arrived NNNNNN METHOD PATH\" as each request arrives, before any stall");
  app.add_option("--redirect", faults.redirect,
                 "answer every request with a redirect (302) to URL followed by the request's path and query");
  try {
    app.parse(argc, argv);
    for (const auto& f : fails) faults.fail.insert(number_pair(f, 500, "--fail"));
    for (const auto& s : stalls) faults.stall.insert(number_pair(s, -1, "--stall"));
    for (const auto& s : body_stalls) faults.stall_body.insert(number_pair(s, -1, "--stall-body"));
  } catch (const CLI::Error& e) {
    return app.exit(e) == 0 ? 0 : 2;  // --help and --version: 0; a bad command line: 2
  }

  // Signals are taken by one thread only; the server's threads never see them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  qir::tools::Site site(replies, posts, faults);
  if (arrivals) site.tell_arrivals(stdout);
  httplib::Server server;
  site.install(server);
  const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (bound < 0) {
    fmt::print(stderr, "site-sim: cannot listen on {}:{}\n", host, port);
    return 1;
  }
  fmt::print("listening on {}:{}\n", host, bound);
  std::fflush(stdout);

  std::atomic<bool> listening_ended{false};
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    site.stop();
    // A stop before the server has begun to listen does nothing: repeat it until the
    // listen has ended, so that a signal right after start-up still ends the simulator.
    while (!listening_ended) {
      server.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  server.listen_after_bind();
  listening_ended = true;
  // listen ended by itself (not by a signal): wake the stopper so it can end too.
  kill(getpid(), SIGTERM);
  stopper.join();
  return 0;
}
