// A child with its output on two pipes (or a pipe and a terminal), read
// until it closes them.
#include "ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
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

bool OpenErrorSink(bool terminal, int ends[2]) {
    if (!terminal) return pipe2(ends, O_CLOEXEC) == 0;
    if (openpty(&ends[0], &ends[1], nullptr, nullptr, nullptr) != 0) return false;
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    return true;
}

// Reads the output (a descriptor of -1 is none) until it closes.
void Collect(int outFd, int errFd, ProgramRun* run, const std::function<void(const ProgramRun&)>& watch) {
    const auto end = std::chrono::steady_clock::now() + kOutputLimit;
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&run->out, &run->err};
    int open = (outFd >= 0 ? 1 : 0) + (errFd >= 0 ? 1 : 0);
    while (open > 0 && std::chrono::steady_clock::now() < end) {
        if (poll(fds, 2, 200) <= 0) {
            if (watch) watch(*run);
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char chunk[4096];
            const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                sinks[i]->append(chunk, static_cast<size_t>(got));
                if (watch) watch(*run);
            } else {
                fds[i].fd = -1;  // closed, or a terminal whose last holder went
                --open;
            }
        }
    }
}

bool NamedIn(const std::string& entry, const ProgramSetting& setting) {
    const std::string name = entry.substr(0, entry.find('='));
    for (const std::string& unset : setting.unset) {
        if (unset == name) return true;
    }
    for (const auto& variable : setting.environment) {
        if (variable.first == name) return true;
    }
    return false;
}

std::vector<std::string> ChildEnvironment(const ProgramSetting& setting) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!NamedIn(*entry, setting)) entries.emplace_back(*entry);
    }
    for (const auto& [name, value] : setting.environment) entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv, const ProgramSetting& setting) {
    ProgramRun run;
    int out[2] = {-1, -1};
    int err[2];
    const bool ownOutput = setting.standardOutput >= 0;
    if (!ownOutput && pipe2(out, O_CLOEXEC) != 0) return run;
    if (!OpenErrorSink(setting.errorOnTerminal, err)) {
        if (!ownOutput) {
            close(out[0]);
            close(out[1]);
        }
        return run;
    }
    // Made before the fork: a thread of this process (an engine's) may hold
    // the allocator's lock, so the child must not allocate.
    std::vector<std::string> argumentText = argv;
    std::vector<std::string> environmentText = ChildEnvironment(setting);
    const std::vector<char*> arguments = Pointers(argumentText);
    const std::vector<char*> environment = Pointers(environmentText);
    const pid_t child = fork();
    if (child == 0) {
        dup2(ownOutput ? setting.standardOutput : out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        execvpe(arguments[0], arguments.data(), environment.data());
        _exit(127);
    }
    if (!ownOutput) close(out[1]);
    close(err[1]);
    if (child < 0) {
        // No child: nothing to wait for, and nothing to kill.
        if (!ownOutput) close(out[0]);
        close(err[0]);
        return run;
    }
    std::function<void(const ProgramRun&)> seen;
    if (setting.watch) seen = [&](const ProgramRun& sofar) { setting.watch(child, sofar); };
    Collect(out[0], err[0], &run, seen);
    // Its output is closed: it is exiting, or stuck past the limit.
    int status = 0;
    pid_t done = 0;
    const auto exitEnd = std::chrono::steady_clock::now() + kExitLimit;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < exitEnd) {
        usleep(10000);
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    } else if (done == child && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    if (!ownOutput) close(out[0]);
    close(err[0]);
    return run;
}

}  // namespace vexa::testing
