// A child with its output on two pipes, read until it closes them.
#include "ClientProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace vexa::testing {

namespace {

// Only a hang reaches these, on a loaded machine too.
constexpr std::chrono::seconds kOutputLimit{120};
constexpr std::chrono::seconds kExitLimit{20};

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv,
                      const std::vector<std::pair<std::string, std::string>>& environment) {
    ProgramRun run;
    int out[2];
    int err[2];
    // Close-on-exec keeps the original pipe ends out of the new program; the copies dup2 makes on
    // stdout and stderr do not carry the flag and survive.
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    if (pipe2(err, O_CLOEXEC) != 0) return run;
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> arguments;
        for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        execvp(arguments[0], arguments.data());
        // Reached only when execvp fails, and seen by the caller as status 127. _exit skips exit
        // handlers and does not flush stdio buffers copied from the parent.
        _exit(127);
    }
    // The parent must drop its write ends, or the reads below would never see end of file after
    // the child closes its own.
    close(out[1]);
    close(err[1]);
    const auto end = std::chrono::steady_clock::now() + kOutputLimit;
    // Both pipes are watched together, because a child blocked on a full stderr pipe would never
    // finish its stdout.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < end) {
        // The 200 ms timeout brings the loop back to its deadline check even when the child prints
        // nothing.
        if (poll(fds, 2, 200) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char chunk[4096];
            const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                sinks[i]->append(chunk, static_cast<size_t>(got));
            } else {
                // poll skips negative descriptors, so a finished pipe no longer wakes the loop;
                // the descriptor itself is closed at the end through out or err.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    pid_t done = 0;
    const auto exitEnd = std::chrono::steady_clock::now() + kExitLimit;
    // The child may close its output before it exits, so it gets 20 s more, checked every 10 ms.
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < exitEnd) {
        usleep(10000);
    }
    if (done == 0) {
        kill(child, SIGKILL);
        // Reaps the killed child so no zombie remains; run.status keeps its -1, as it does for a
        // child ended by a signal.
        waitpid(child, &status, 0);
    } else if (done == child && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    close(out[0]);
    close(err[0]);
    return run;
}

}  // namespace vexa::testing
