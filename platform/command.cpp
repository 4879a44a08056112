#include "platform/command.h"

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <thread>

#include <fmt/format.h>

#include "platform/output.h"
#include "platform/program_start.h"

namespace qir::platform {
namespace fs = std::filesystem;
namespace {

constexpr long long kWaitingSlice = 50;  // ms between two calls of the waiting hook

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool iequals(std::string_view a, std::string_view b) { return upper(a) == upper(b); }

bool starts_with_i(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

bool ends_with_i(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && iequals(s.substr(s.size() - suffix.size()), suffix);
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view trim_trailing(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// True for the two names under which the programs call GNU Wget on the current drive.
bool is_wget_program(std::string_view word, char drive) {
  std::string w = upper(word);
  if (w.size() >= 2 && w[1] == ':') {
    if (w[0] != drive) return false;
    w.erase(0, 2);
  }
  if (ends_with_i(w, ".EXE")) w.resize(w.size() - 4);
  return w == upper(kWgetProgram) || w == upper(kWgetProgram1114);
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// Waits for `pid` until `deadline`, or until `stopping` (when set) says true, calling
// `waiting` (when set) before each slice of the wait; the exit status, or nothing when
// time ran out or the stop came. A signal that comes meanwhile ends the slice at once.
std::optional<int> wait_until(pid_t pid, int pidfd, std::chrono::steady_clock::time_point deadline,
                              const std::function<void()>& waiting, const std::function<bool()>& stopping = {}) {
  using namespace std::chrono;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return 1 << 8;
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0 || (stopping && stopping())) return std::nullopt;
    if (waiting) waiting();
    const int slice =
        static_cast<int>(std::min<long long>(left.count(), waiting || stopping ? kWaitingSlice : 1000));
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      poll(&p, 1, slice);
    } else {
      std::this_thread::sleep_for(milliseconds(std::min(slice, 5)));
    }
  }
}

// Writes `input` to the program's standard input until it is all written, the program
// has stopped reading, or `deadline` has passed. A program that exits without reading
// does not stop the caller with SIGPIPE: the write fails with EPIPE instead.
void feed(int fd, std::string_view input, std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  sigset_t pipe_signal, old;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  while (!input.empty()) {
    const ssize_t n = write(fd, input.data(), input.size());
    if (n > 0) {
      input.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) break;
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
  }
  // A SIGPIPE raised meanwhile is taken here, so that it never reaches the program.
  const timespec none{0, 0};
  while (sigtimedwait(&pipe_signal, nullptr, &none) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

std::string_view exit_meaning(int code) {
  switch (code) {
    case 0: return "SEM ERRO";
    case 1: return "ERRO DO WGET";
    case 2: return "OPCAO DO WGET INVALIDA";
    case 3: return "ERRO DE ARQUIVO";
    case 4: return "FALHA DE REDE";
    case 5: return "FALHA NA VERIFICACAO SSL";
    case 6: return "FALHA DE AUTENTICACAO";
    case 7: return "ERRO DE PROTOCOLO";
    case 8: return "O SERVIDOR RESPONDEU COM ERRO";
    case CommandRunner::kRefused: return "COMANDO RECUSADO";
    case CommandRunner::kNotFound: return "PROGRAMA OU ARQUIVO DE COMANDOS NAO ENCONTRADO";
    case CommandRunner::kTimedOut: return "TEMPO ESGOTADO";
    case CommandRunner::kStopped: return "COMANDO INTERROMPIDO NA PARADA DO PROGRAMA";
    default: return code > 128 && code < 128 + 65 ? "COMANDO INTERROMPIDO POR SINAL" : "RETORNO DESCONHECIDO";
  }
}

std::optional<std::vector<std::string>> split_command_words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (char c : line) {
    if (c == '%' || c == '\0' || c == '\n' || c == '\r') return std::nullopt;
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else if (!quoted && (c == '&' || c == '|' || c == '<' || c == '>' || c == '^')) {
      return std::nullopt;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quoted) return std::nullopt;
  if (in_word) words.push_back(std::move(word));
  return words;
}

CommandRunner::CommandRunner(const Paths& paths, std::string wget, int timeout_seconds, Console console)
    : paths_(paths), wget_(std::move(wget)), timeout_seconds_(timeout_seconds), console_(std::move(console)) {
  // wget runs in the drive's top folder: a relative path is taken from here, not from there.
  if (wget_.find('/') != std::string::npos) wget_ = fs::absolute(wget_).string();
  if (!console_) console_ = [](std::string_view line) { write_line(stderr, line); };
}

int CommandRunner::refuse(std::string_view why) {
  console_(fmt::format("CMD.EXE: comando recusado: {}", why));
  return kRefused;
}

std::optional<std::string> CommandRunner::host_path(std::string_view windows_path) {
  auto p = paths_.host(windows_path);
  if (!p) return std::nullopt;
  return p->string();
}

int CommandRunner::run(std::string_view command_line) {
  const auto words = split_command_words(trim_trailing(command_line));
  if (!words) return refuse(fmt::format("caracteres especiais na linha \"{}\"", trim_trailing(command_line)));
  if (words->size() < 3 || !(iequals((*words)[0], "CMD.EXE") || iequals((*words)[0], "CMD")) ||
      !iequals((*words)[1], "/C"))
    return refuse(fmt::format("esperado CMD.EXE /C: \"{}\"", trim_trailing(command_line)));
  return run_words({words->begin() + 2, words->end()}, false);
}

int CommandRunner::run_words(const std::vector<std::string>& words, bool from_batch) {
  if (iequals(words[0], "DEL")) return run_del(words);
  if (is_wget_program(words[0], paths_.drive())) return run_wget(words);
  if (!from_batch && words.size() == 1 && (ends_with_i(words[0], ".BAT") || ends_with_i(words[0], ".CMD")))
    return run_batch(words[0]);
  return refuse(fmt::format("programa não permitido: {}", words[0]));
}

int CommandRunner::run_batch(const std::string& batch_path) {
  const auto host = host_path(batch_path);
  if (!host) return refuse(fmt::format("caminho fora da raiz: {}", batch_path));
  std::ifstream in(*host, std::ios::binary);
  if (!in) {
    console_(fmt::format("CMD.EXE: arquivo de comandos não encontrado: {}", batch_path));
    return kNotFound;
  }
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const auto words = split_command_words(trim_trailing(line));
  if (!words) return refuse(fmt::format("caracteres especiais em {}", batch_path));
  if (words->empty()) return refuse(fmt::format("arquivo de comandos vazio: {}", batch_path));
  return run_words(*words, true);
}

int CommandRunner::run_wget(const std::vector<std::string>& words) {
  // The runner's own option, whatever the batch line says: wget follows no redirect, so
  // that no other host's reply is ever taken for the site's; a redirect reply ends wget
  // with its exit code 8 (an error reply), and its output file holds nothing.
  std::vector<std::string> argv{wget_, std::string(kNoRedirect)};
  // A path option's value: mapped into the root, or the command is refused.
  auto map_value = [&](std::string_view option, std::string_view value) -> bool {
    const auto host = host_path(value);
    if (!host) return false;
    argv.push_back(fmt::format("{}={}", option, *host));
    return true;
  };
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    const bool has_next = i + 1 < words.size();
    if (w == "--post-file" || w == "--output-document" || w == "-O") {
      if (!has_next) return refuse(fmt::format("{} sem arquivo", w));
      const std::string option = w == "-O" ? "--output-document" : w;
      if (!map_value(option, words[++i])) return refuse(fmt::format("caminho fora da raiz: {}", words[i]));
    } else if (w.starts_with("--post-file=") || w.starts_with("--output-document=")) {
      const auto eq = w.find('=');
      if (!map_value(w.substr(0, eq), w.substr(eq + 1)))
        return refuse(fmt::format("caminho fora da raiz: {}", w.substr(eq + 1)));
    } else if (w == "--no-cache" || w == "--no-check-certificate") {
      argv.push_back(w);
    } else if ((w == "-t" || w == "-T") && has_next && all_digits(words[i + 1])) {
      argv.push_back(w);
      argv.push_back(words[++i]);
    } else if ((w.starts_with("--tries=") || w.starts_with("--timeout=")) && all_digits(w.substr(w.find('=') + 1))) {
      argv.push_back(w);
    } else if (starts_with_i(w, "http://") || starts_with_i(w, "https://")) {
      argv.push_back(w);
    } else {
      return refuse(fmt::format("opção do WGET não permitida: {}", w));
    }
  }

  // The program stops: no request reaches the site any more.
  if (stopping_ && stopping_()) return kStopped;
  // Start wget in the current drive's top folder, no shell. A post under way at a stop
  // gets its grace; a download has nothing that the site keeps, and ends at once.
  const bool post = std::any_of(argv.begin(), argv.end(), [](const std::string& a) { return a.starts_with("--post-file="); });
  const fs::path cwd = paths_.drive_folder(paths_.drive());
  std::string why;
  const ProgramRun ran = run_program(argv, cwd, {}, timeout_seconds_, waiting_, &why, stopping_,
                                     post ? std::chrono::milliseconds(kPostGrace) : std::chrono::milliseconds(0));
  switch (ran.outcome) {
    case ProgramRun::kNotStarted:
      console_(fmt::format("CMD.EXE: não foi possível iniciar {} em {}: {}", wget_, cwd.string(), why));
      return kNotFound;
    case ProgramRun::kTimedOut:
      console_(fmt::format("CMD.EXE: comando interrompido após {} segundos: {}", timeout_seconds_, words[0]));
      return kTimedOut;
    case ProgramRun::kStopped:
      return kStopped;
    case ProgramRun::kExited:
      break;
  }
  return ran.exit_code;
}

namespace {

// The file that starts `name`: `name` itself when it holds a slash, else the first
// executable file of that name in PATH (or in /bin and /usr/bin without one). Nothing,
// with the reason in `err`, when there is none. Looked up before the fork: the child
// may only make calls that are safe after a fork.
std::optional<std::string> program_file(const std::string& name, int* err) {
  if (name.empty()) {
    *err = ENOENT;
    return std::nullopt;
  }
  if (name.find('/') != std::string::npos) return name;
  const char* env = std::getenv("PATH");
  const std::string path = env ? env : "/bin:/usr/bin";
  *err = ENOENT;
  for (std::size_t from = 0;;) {
    const std::size_t colon = path.find(':', from);
    const std::string folder = path.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    const std::string file = (folder.empty() ? std::string(".") : folder) + "/" + name;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(file.c_str(), X_OK) == 0) return file;
      *err = EACCES;
    }
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  return std::nullopt;
}

// Closes the descriptors of `fds` that are open.
void close_all(std::initializer_list<int> fds) {
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
}

}  // namespace

ProgramRun run_program(const std::vector<std::string>& argv, const fs::path& cwd, std::string_view input,
                       int timeout_seconds, const std::function<void()>& waiting, std::string* why,
                       const std::function<bool()>& stopping, std::chrono::milliseconds grace) {
  auto not_started = [why](int err) {
    if (why) *why = std::strerror(err);
    return ProgramRun{ProgramRun::kNotStarted, 0};
  };
  int err = 0;
  const auto file = program_file(argv.empty() ? std::string() : argv[0], &err);
  if (!file) return not_started(err);
  std::vector<std::string> words = argv;
  std::vector<char*> args;
  for (auto& a : words) args.push_back(a.data());
  args.push_back(nullptr);
  const std::string folder = cwd.string();

  // Every descriptor made here is closed at the exec; the child's 0, 1 and 2 are copies.
  int in_pipe[2] = {-1, -1};
  const int null_in = input.empty() ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
  const int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if ((!input.empty() && pipe2(in_pipe, O_CLOEXEC) != 0) || (input.empty() && null_in < 0) || null_out < 0) {
    err = errno;
    close_all({in_pipe[0], in_pipe[1], null_in, null_out});
    return not_started(err);
  }

  // The stop's check and the start are one step for the signal handlers (and none of
  // them runs in the child before its exec).
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  pid_t pid = -1;
  const bool stopped_before = stopping && stopping();
  if (!stopped_before)
    pid = start_program({file->c_str(), args.data(), folder.c_str(), input.empty() ? null_in : in_pipe[0], null_out},
                        &err);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close_all({in_pipe[0], null_in, null_out});
  if (stopped_before || pid < 0) {
    close_all({in_pipe[1]});
    if (stopped_before) return {ProgramRun::kStopped, 0};
    return not_started(err);
  }

  using namespace std::chrono;
  const auto deadline = steady_clock::now() + seconds(timeout_seconds);
  if (in_pipe[1] >= 0) {
    feed(in_pipe[1], input, deadline);
    ::close(in_pipe[1]);
  }
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  auto status = wait_until(pid, pidfd, deadline, waiting, stopping);
  const bool stopped = !status && stopping && stopping();
  // A stop lets the program run for its grace more (never past its time-out).
  if (stopped && grace.count() > 0)
    status = wait_until(pid, pidfd, std::min(deadline, steady_clock::now() + grace), waiting);
  if (!status) {
    kill(-pid, SIGTERM);
    status = wait_until(pid, pidfd, steady_clock::now() + seconds(2), waiting);
    if (!status) {
      kill(-pid, SIGKILL);
      int st = 0;
      while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
    }
    if (pidfd >= 0) close(pidfd);
    return {stopped ? ProgramRun::kStopped : ProgramRun::kTimedOut, 0};
  }
  if (pidfd >= 0) close(pidfd);
  return {ProgramRun::kExited, exit_code_of(*status)};
}

int CommandRunner::run_del(const std::vector<std::string>& words) {
  // One file, and at most the quiet switch /Q (which only spares the prompt that a
  // wildcard would bring), before or after it.
  std::vector<std::string> files;
  bool quiet = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (iequals(words[i], "/Q") && !quiet) quiet = true;
    else files.push_back(words[i]);
  }
  if (files.size() != 1) return refuse("DEL aceita um só arquivo");
  const std::string& name = files[0];
  if (name.find_first_of("*?") != std::string::npos || name.starts_with("/"))
    return refuse(fmt::format("DEL de um só arquivo, sem curingas nem opções: {}", name));
  const auto host = host_path(name);
  if (!host) return refuse(fmt::format("caminho fora da raiz: {}", name));
  std::error_code ec;
  const auto type = fs::symlink_status(*host, ec).type();
  if (type == fs::file_type::not_found) {
    console_(fmt::format("CMD.EXE: arquivo não encontrado: {}", name));
    return 1;
  }
  if (type == fs::file_type::directory) return refuse(fmt::format("DEL de uma pasta: {}", name));
  if (!fs::remove(*host, ec) || ec) {
    console_(fmt::format("CMD.EXE: não foi possível apagar {}: {}", name, ec.message()));
    return 1;
  }
  return 0;
}

}  // namespace qir::platform
