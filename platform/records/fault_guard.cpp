#include "platform/records/fault_guard.h"

#include <signal.h>

#include <atomic>
#include <mutex>

namespace qir::records {

namespace guard_detail {

thread_local constinit Frame* innermost = nullptr;

namespace {

constexpr int kSignals[] = {SIGBUS, SIGSEGV, SIGFPE};
struct sigaction g_before[3];  // the handlers that were there before ours
std::atomic<bool> g_installed{false};
thread_local int t_last_fault = 0;
thread_local const void* t_last_address = nullptr;

struct sigaction& before(int sig) { return g_before[sig == SIGBUS ? 0 : sig == SIGSEGV ? 1 : 2]; }

void on_fault(int sig, siginfo_t* info, void* context) {
  if (Frame* f = innermost; f != nullptr) {
    f->signal = sig;
    f->address = info != nullptr ? info->si_addr : nullptr;
    siglongjmp(f->env, 1);
  }
  // Not a guarded read: what was there before acts.
  const struct sigaction& old = before(sig);
  if ((old.sa_flags & SA_SIGINFO) != 0 && old.sa_sigaction != nullptr) {
    old.sa_sigaction(sig, info, context);
    return;
  }
  if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN && old.sa_handler != nullptr) {
    old.sa_handler(sig);
    return;
  }
  // The default action: the faulting instruction runs again and ends the process.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
}

}  // namespace

void install() {
  if (g_installed.load(std::memory_order_acquire)) return;
  static std::mutex once;
  std::lock_guard<std::mutex> lock(once);
  if (g_installed.load(std::memory_order_relaxed)) return;
  for (int sig : kSignals) {
    struct sigaction sa {};
    sa.sa_sigaction = on_fault;
    sigemptyset(&sa.sa_mask);
    // SA_NODEFER: the jump out of the handler leaves the signal unblocked.
    sa.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigaction(sig, &sa, &before(sig));
  }
  g_installed.store(true, std::memory_order_release);
}

void recover(int signal, void* address) {
  t_last_fault = signal;
  t_last_address = address;
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace guard_detail

namespace {

void on_assertion(MDB_env*, const char*) {
  if (guard_detail::Frame* f = guard_detail::innermost; f != nullptr) {
    f->signal = SIGABRT;
    siglongjmp(f->env, 1);
  }
  // Outside a guarded operation the engine goes on to abort, as it always did.
}

}  // namespace

void guard_assertions(MDB_env* env) { mdb_env_set_assert(env, on_assertion); }

int last_fault() { return guard_detail::t_last_fault; }

const void* last_fault_address() { return guard_detail::t_last_address; }

}  // namespace qir::records
