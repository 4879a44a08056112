/*
 * Serves the simulated site over an httplib server. `install` adds catch-all GET and POST
 * handlers, and each request first gets its arrival number from `arrive`. A post may then be
 * refused, stalled or read in full. `handle` applies the faults in a fixed order before `answer`
 * keeps an upload or serves a reply file. `mu_` guards the arrival counter, the `stopped_` flag
 * that stalls wait on, and the appends to requests.log; `stop` wakes every waiting stall.
 */
#include "tools/site-sim/site.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>

namespace qir::tools {
namespace fs = std::filesystem;
namespace {

const std::set<std::string> kUploads = {"WRT_BANCO", "WRT_TRANSF", "WRT_ENTRADA"};
const std::set<std::string> kDownloads = {"GET_SITE", "GET_TRANSF", "GET_ENTRADA"};

bool plain_word(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The endpoint name of a request path ("WRT_BANCO"), or "" when the site has no such page.
std::string endpoint_of(std::string path) {
  // The prefix is removed only when a "/" follows it, so "/Fontes_php/ValmeraX.php" keeps it and
  // then matches no endpoint.
  for (const char* folder : {"/Fontes_php/Valmera", "/Fontes_php/Tornavi"}) {
    if (path.starts_with(std::string(folder) + "/")) {
      path.erase(0, std::char_traits<char>::length(folder));
      break;
    }
  }
  if (!path.starts_with("/") || !path.ends_with(".php")) return "";
  // Drops the leading "/" and the trailing ".php": "/GET_SITE.php" (13 bytes) gives substr(1, 8) =
  // "GET_SITE".
  std::string name = path.substr(1, path.size() - 5);
  return kUploads.count(name) || kDownloads.count(name) ? name : "";
}

std::string read_whole(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The transfer ids whose return line a WRT_TRANSF body in `posts` carries with an
// invoice number ("Lnnn=<id 10>|<invoice 9>|...&").
std::set<std::string> returned_transfers(const fs::path& posts) {
  std::set<std::string> ids;
  std::error_code ec;
  // With `ec`, a missing or unreadable posts folder gives an empty set instead of throwing.
  for (const auto& e : fs::directory_iterator(posts, ec)) {
    if (!e.path().filename().string().ends_with("-WRT_TRANSF.body")) continue;
    const std::string body = read_whole(e.path());
    // Each '=' is a candidate: 10 id bytes at at+1, a '|' at at+11 and 9 invoice bytes at at+12,
    // hence at+21 <= size. An invoice of nine zeros counts as none.
    for (std::size_t at = body.find('='); at != std::string::npos; at = body.find('=', at + 1))
      if (at + 21 <= body.size() && body[at + 11] == '|' && body.compare(at + 12, 9, "000000000") != 0)
        ids.insert(body.substr(at + 1, 10));
  }
  return ids;
}

// `reply` without its transfer lines (8 lead bytes, then the id) whose id is in `ids`.
std::string without_transfers(const std::string& reply, const std::set<std::string>& ids) {
  std::string out;
  std::size_t at = 0;
  while (at < reply.size()) {
    std::size_t end = reply.find('\n', at);
    // A last line with no line feed runs to the end of the reply.
    end = end == std::string::npos ? reply.size() : end + 1;
    const std::string line = reply.substr(at, end - at);
    // Only lines of 41 bytes or more, line feed included, are taken as transfer lines, with the id
    // at bytes 8 to 17; shorter lines are always kept.
    if (!(line.size() >= 41 && ids.count(line.substr(8, 10)))) out += line;
    at = end;
  }
  return out;
}

}  // namespace

std::optional<fs::path> reply_file(const fs::path& replies, const std::string& endpoint, const std::string& tipo,
                                   const std::string& codiemp) {
  std::string base = endpoint;
  if (endpoint == "GET_SITE") {
    // Any other TIPO, an empty one included, gives no reply file, so the request ends with 404.
    if (tipo != "GERAL" && tipo != "PRODUTOS") return std::nullopt;
    base += "_" + tipo;
  }
  std::error_code ec;
  // A CODIEMP that is empty or holds anything but letters and digits skips the per-company file
  // and goes straight to the general one.
  if (plain_word(codiemp)) {
    const fs::path own = replies / (base + "_" + codiemp + ".txt");
    if (fs::is_regular_file(own, ec)) return own;
  }
  const fs::path general = replies / (base + ".txt");
  if (fs::is_regular_file(general, ec)) return general;
  return std::nullopt;
}

Site::Site(fs::path replies, fs::path posts, Faults faults)
    : replies_(std::move(replies)), posts_(std::move(posts)), faults_(std::move(faults)) {}

void Site::install(httplib::Server& server) {
  server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(arrive(req), req, "", res); });
  // A post's body is read here, as it comes, not by the library: the library refuses a
  // form body (wget posts its file as one) over 8,192 bytes before any handler sees it.
  server.Post(".*", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
    const int number = arrive(req);
    if (req.is_multipart_form_data()) {  // never from wget: the pages take the body as posted
      res.status = 415;
      log(number, req, res.status);
      return;
    }
    // A stop during this wait answers 503 without reading the body, so nothing is kept.
    if (!stall(faults_.stall_body, number)) {
      res.status = 503;
      log(number, req, res.status);
      return;
    }
    std::string body;
    const bool whole = read([&body](const char* data, std::size_t size) {
      body.append(data, size);
      return true;
    });
    if (!whole) {  // the sender went before its whole body came: the page never ran
      res.status = 400;
      log(number, req, res.status);
      return;
    }
    handle(number, req, body, res);
  });
}

void Site::stop() {
  std::lock_guard lock(mu_);
  stopped_ = true;
  stopped_cv_.notify_all();
}

// Under `mu_`, concurrent requests each get a distinct number, counted from 1 in arrival order.
// The arrival line goes out before any stall.
int Site::arrive(const httplib::Request& req) {
  std::lock_guard lock(mu_);
  ++arrivals_;
  if (arrivals_out_) {
    fmt::print(arrivals_out_, "arrived {:06} {} {}\n", arrivals_, req.method, req.target.empty() ? req.path : req.target);
    std::fflush(arrivals_out_);
  }
  return arrivals_;
}

bool Site::stall(const std::map<int, int>& stalls, int number) {
  const auto it = stalls.find(number);
  if (it == stalls.end()) return true;
  std::unique_lock lock(mu_);
  // `wait_for` returns the predicate's value, so a stop, even one made before the wait began,
  // makes this return false.
  return !stopped_cv_.wait_for(lock, std::chrono::seconds(it->second), [this] { return stopped_; });
}

void Site::handle(int number, const httplib::Request& req, const std::string& body, httplib::Response& res) {
  const std::string endpoint = endpoint_of(req.path);
  // Order of the faults: the stall comes first, then fail, redirect and fail_body. A stalled
  // request can still fail, and with `--fail 3:404` and `--redirect`, request 3 gets 404.
  if (!stall(faults_.stall, number)) {
    res.status = 503;
  } else if (const auto f = faults_.fail.find(number); f != faults_.fail.end()) {
    res.status = f->second;
    res.set_content("erro simulado\n", "text/plain");
  } else if (!faults_.redirect.empty()) {
    res.status = 302;
    res.set_header("Location", faults_.redirect + (req.target.empty() ? req.path : req.target));
    res.set_content("movido\n", "text/plain");
  } else if (req.method == "POST" && !faults_.fail_body.empty() && body.find(faults_.fail_body) != std::string::npos) {
    res.status = 500;
    res.set_content("erro simulado\n", "text/plain");
  } else {
    answer(number, endpoint, req, body, res);
  }
  log(number, req, res.status);
}

void Site::answer(int number, const std::string& endpoint, const httplib::Request& req, const std::string& body,
                  httplib::Response& res) {
  if (req.method == "POST" && kUploads.count(endpoint)) {
    // Request 7 to WRT_BANCO is kept as "000007-WRT_BANCO.body". It is written as ".part" and then
    // renamed, so the scan in `returned_transfers` never reads a half-written body.
    const fs::path kept = posts_ / fmt::format("{:06}-{}.body", number, endpoint);
    const fs::path part = fs::path(kept).concat(".part");
    std::ofstream(part, std::ios::binary).write(body.data(), static_cast<std::streamsize>(body.size()));
    fs::rename(part, kept);
    res.status = 200;
    const fs::path answer = replies_ / (endpoint + ".txt");
    std::error_code ec;
    res.set_content(fs::is_regular_file(answer, ec) ? read_whole(answer) : std::string("OK"), "text/html");
    return;
  }
  // A POST to a download page or a GET to an upload page falls through to 404.
  if (req.method == "GET" && kDownloads.count(endpoint)) {
    const auto file = reply_file(replies_, endpoint, req.get_param_value("TIPO"), req.get_param_value("CODIEMP"));
    if (file) {
      res.status = 200;
      std::string content = read_whole(*file);
      // The posts folder is scanned again on every such download, so a WRT_TRANSF post kept
      // earlier takes effect on the next GET_TRANSF.
      if (faults_.drop_returned && endpoint == "GET_TRANSF") content = without_transfers(content, returned_transfers(posts_));
      res.set_content(content, "text/plain");
      return;
    }
  }
  res.status = 404;
  res.set_content("nada aqui\n", "text/plain");
}

void Site::log(int number, const httplib::Request& req, int status) {
  std::lock_guard lock(mu_);
  // The lock keeps lines from concurrent handlers from mixing; the log is opened in append mode on
  // each call.
  std::ofstream out(posts_ / "requests.log", std::ios::app | std::ios::binary);
  out << fmt::format("{:06} {} {} {}\n", number, req.method, req.target.empty() ? req.path : req.target, status);
}

}  // namespace qir::tools
