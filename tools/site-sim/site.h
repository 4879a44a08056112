// The site's endpoints, as the programs reach them through wget.
//
// Uploads (`WRT_BANCO.php`, `WRT_TRANSF.php`, `WRT_ENTRADA.php`) keep every posted body,
// of any size, byte for byte, as `<posts>/<arrival number>-<endpoint>.body`, and answer
// with the replies folder's `<endpoint>.txt` when there is one, else "OK". Downloads
// (`GET_SITE.php`, `GET_TRANSF.php`, `GET_ENTRADA.php`) answer with a reply file from
// the replies folder (see `reply_file`). Every endpoint answers at the root and below
// `/Fontes_php/Valmera/` and `/Fontes_php/Tornavi/`. Every request is one line of
// `<posts>/requests.log`: arrival number (6 digits), method, path with query, status.
// Requests are numbered from 1 in arrival order; a request number can be told to fail
// (answered with an error status) or to stall (answered only after a pause; a post's
// body read, or not yet read: the site does not have it then, and a sender that dies
// meanwhile leaves it cut short). A post whose body ends short of its length (its
// sender gone) is not kept: it is logged with 400. With
// `drop_returned`, the transfer lines already returned are served no more; with
// `redirect`, every request is sent elsewhere.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <httplib.h>

namespace qir::tools {

struct Faults {
  std::map<int, int> fail;     // request number -> status to answer with
  std::map<int, int> stall;    // request number -> seconds to wait before answering (a post: with its body read)
  std::map<int, int> stall_body;  // post number -> seconds to wait before its body is read
  std::string fail_body;       // a post whose body holds this text is answered with 500
  // As the real site does: GET_TRANSF leaves out each transfer line whose return line a
  // WRT_TRANSF post kept in the posts folder has brought with an invoice number.
  bool drop_returned = false;
  // Every request is answered with a redirect (302) to this address followed by the
  // request's own path and query, as a site moved to another host would ("" = none).
  std::string redirect;
};

// The reply file for a download, or nothing: `GET_SITE.php` with TIPO=GERAL or
// PRODUTOS and CODIEMP=X gives `GET_SITE_<TIPO>_<X>.txt`, else `GET_SITE_<TIPO>.txt`;
// `GET_TRANSF.php` and `GET_ENTRADA.php` give `<NAME>_<X>.txt`, else `<NAME>.txt`.
// Query values other than letters and digits match no per-company file.
std::optional<std::filesystem::path> reply_file(const std::filesystem::path& replies, const std::string& endpoint,
                                                const std::string& tipo, const std::string& codiemp);

class Site {
 public:
  Site(std::filesystem::path replies, std::filesystem::path posts, Faults faults);

  // Installs the endpoints on `server`.
  void install(httplib::Server& server);

  // Ends every stall at once (for a clean stop).
  void stop();

  // Each request, as it arrives (before any stall), is also one line "arrived NNNNNN
  // METHOD PATH" on `out`, flushed at once: what a test waits for.
  void tell_arrivals(std::FILE* out) { arrivals_out_ = out; }

 private:
  // Request `number` and its body (a post's, as it came; "" for a download).
  void handle(int number, const httplib::Request& req, const std::string& body, httplib::Response& res);
  int arrive(const httplib::Request& req);
  void answer(int number, const std::string& endpoint, const httplib::Request& req, const std::string& body,
              httplib::Response& res);
  void log(int number, const httplib::Request& req, int status);
  // Waits the seconds that `stalls` gives request `number`; false when the site stopped first.
  bool stall(const std::map<int, int>& stalls, int number);

  std::filesystem::path replies_, posts_;
  Faults faults_;
  std::mutex mu_;
  std::condition_variable stopped_cv_;
  bool stopped_ = false;
  int arrivals_ = 0;
  std::FILE* arrivals_out_ = nullptr;
};

}  // namespace qir::tools
