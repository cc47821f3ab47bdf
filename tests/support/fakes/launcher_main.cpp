// Starts the fake portal, Supabase and geolocation servers on loopback for tests that run the
// real agent from outside (the Node window tests), prints where they listen, and keeps them up
// until standard input closes or SIGTERM/SIGINT arrives.
//
//   PORTAL_URL=http://127.0.0.1:<port>
//   SUPABASE_URL=http://127.0.0.1:<port>
//   GEOLOCATION_URL=http://127.0.0.1:<port>
//   ready
#include "support/fakes/fake_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>

int main() {
    using namespace pelto::testing;
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);  // before the servers' threads start

    FakePortal portal;
    FakeSupabase supabase;
    FakeGeolocation geolocation;
    std::printf("PORTAL_URL=%s\nSUPABASE_URL=%s\nGEOLOCATION_URL=%s\nready\n", portal.url().c_str(),
                supabase.url().c_str(), geolocation.url().c_str());
    std::fflush(stdout);

    const int signals = ::signalfd(-1, &quit, SFD_CLOEXEC);
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signals, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) break;
        if (fds[0].revents) {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
        }
    }
    return 0;
}
