// Test support of every layer: a scratch folder, a umask for a while, a file's bytes read whole, a file
// written whole, and the names in a folder. Header-only, for tests and benchmarks; the
// programs do not use it.
#pragma once

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qir::platform::testing {

// A new empty folder under the system's temporary folder, removed with everything in
// it when the object goes.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qir-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder: " + pattern);
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The process's umask `mask` while the object lives (the programs that a test starts
// inherit it), the one before given back when it goes.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// The whole content of file `p`, byte for byte ("" when it is missing).
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes `bytes` the whole content of file `p`, creating its folder first if needed.
inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The names of the entries of `folder`, sorted.
inline std::vector<std::string> file_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What can stand at a file's name that is no regular file.
enum class OtherKind { kPipe, kFolder, kSocket, kDevice };
inline constexpr OtherKind kOtherKinds[] = {OtherKind::kPipe, OtherKind::kFolder, OtherKind::kSocket,
                                            OtherKind::kDevice};
inline const char* kind_name(OtherKind k) {
  switch (k) {
    case OtherKind::kPipe: return "a named pipe";
    case OtherKind::kFolder: return "a folder";
    case OtherKind::kSocket: return "a socket";
    case OtherKind::kDevice: return "a link to a device";
  }
  return "";
}

// Makes one at `file` (a device: a link to /dev/zero); false when the system refuses.
inline bool make_other_kind(const std::filesystem::path& file, OtherKind kind) {
  std::error_code ec;
  switch (kind) {
    case OtherKind::kPipe: return ::mkfifo(file.c_str(), 0664) == 0;
    case OtherKind::kFolder: return std::filesystem::create_directory(file, ec);
    case OtherKind::kDevice:
      std::filesystem::create_symlink("/dev/zero", file, ec);
      return !ec;
    case OtherKind::kSocket: {
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      if (file.string().size() >= sizeof addr.sun_path) return false;
      std::strcpy(addr.sun_path, file.c_str());
      const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
      const bool bound = s >= 0 && ::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
      if (s >= 0) ::close(s);
      return bound;
    }
  }
  return false;
}

// Runs `body` in a fork of this process, for a step that must never wait: its exit code
// (128 + the signal that ended it), or -1 when it had not ended after `seconds` (it is
// then killed). The fork ends with `body`'s result.
inline int run_bounded(const std::function<int()>& body, int seconds) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  if (pid < 0) return -2;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  pollfd p{pidfd, POLLIN, 0};
  const bool ended = pidfd >= 0 && ::poll(&p, 1, seconds * 1000) == 1;
  if (pidfd >= 0) ::close(pidfd);
  if (!ended) ::kill(pid, SIGKILL);
  int st = 0;
  ::waitpid(pid, &st, 0);
  if (!ended) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

}  // namespace qir::platform::testing
