// The repair's temporary file: its name, and its removal on an ending signal.
#include "check/repair_temporary.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

namespace check {

namespace {

constexpr int ending_signals[] = {SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2,  SIGALRM,
                                  SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF, SIGPWR,  SIGSTKFLT};
constexpr int signal_count = sizeof ending_signals / sizeof ending_signals[0];

// What the handler reads: a slot's directory and entry are complete whenever its mark is set.
int armed_directory[TemporaryGuard::most_armed];
char armed_entry[TemporaryGuard::most_armed][NAME_MAX + 1];
volatile std::sig_atomic_t armed[TemporaryGuard::most_armed] = {};

struct sigaction previous[signal_count];
struct sigaction previous_xfsz;

// Only calls that are safe in a signal handler: unlinkat, sigaction, raise.
extern "C" void remove_and_end(int signal) {
    for (int i = 0; i < TemporaryGuard::most_armed; ++i)
        if (armed[i]) unlinkat(armed_directory[i], armed_entry[i], 0);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);  // delivered as the handler returns, the signal being blocked in it until then
}

}  // namespace

std::string temporary_name(const std::string& formed_index_name) { return formed_index_name + ".REPAIR"; }

TemporaryGuard::TemporaryGuard() {
    struct sigaction action {};
    action.sa_handler = remove_and_end;
    sigemptyset(&action.sa_mask);
    // Each ending signal waits while the handler of another one runs.
    for (const int s : ending_signals) sigaddset(&action.sa_mask, s);
    for (int i = 0; i < signal_count; ++i) sigaction(ending_signals[i], &action, &previous[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previous_xfsz);
}

TemporaryGuard::~TemporaryGuard() {
    for (int i = 0; i < most_armed; ++i) disarm(i);
    for (int i = 0; i < signal_count; ++i) sigaction(ending_signals[i], &previous[i], nullptr);
    sigaction(SIGXFSZ, &previous_xfsz, nullptr);
}

int TemporaryGuard::arm(int directory, const std::string& entry) {
    if (entry.size() > NAME_MAX) return -1;
    for (int i = 0; i < most_armed; ++i) {
        if (armed[i]) continue;
        armed_directory[i] = fcntl(directory, F_DUPFD_CLOEXEC, 0);
        if (armed_directory[i] < 0) return -1;
        std::memcpy(armed_entry[i], entry.c_str(), entry.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        armed[i] = 1;
        return i;
    }
    return -1;
}

void TemporaryGuard::disarm(int slot) {
    if (slot < 0 || !armed[slot]) return;
    armed[slot] = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ::close(armed_directory[slot]);
}

}  // namespace check
