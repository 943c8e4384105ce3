/*
 * Runs a virtual X server and a recording X client as child processes, and reads back what the
 * server and the client have seen. VirtualDisplay::Start waits for the display number from Xvfb
 * and only then sets DISPLAY, through which RecordingClient and ReadKeyboard find the server, so
 * it has to come first. The client answers each command line with one reply line, and bytes read
 * past a line wait in `pending_` for the next call. Waits on both processes are bounded by
 * kPatienceMilliseconds. The environment and the set of live folders are shared by the whole
 * process.
 */
#include "Desktop.h"

#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/Utf16.h"

namespace vexa::testing::desktop {

namespace {

using Clock = std::chrono::steady_clock;

void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Reads what `fd` has until a line end, waiting at most `milliseconds`.
bool ReadUntilLineEnd(int fd, std::string* pending, int milliseconds) {
    // One deadline for the whole line: bytes that trickle in do not extend the wait. A line
    // already in `pending` returns at once, without a look at `fd`.
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (pending->find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Also keeps a negative timeout from poll, which would wait without end.
        if (left <= 0) return false;
        pollfd ready{fd, POLLIN, 0};
        // Nothing yet, or a signal broke the wait: go round again with the time that is left.
        if (poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
        char chunk[4096];
        const ssize_t got = read(fd, chunk, sizeof chunk);
        // At the end of the stream no line can follow; what came before stays in `pending`.
        if (got <= 0) return false;
        pending->append(chunk, static_cast<size_t>(got));
    }
    return true;
}

// Two digits make a byte: "c3a9" gives the two bytes of é. An odd last digit is dropped, and a
// pair such as "zz" makes std::stoi throw.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// (pid, state) of each child of this process, from /proc.
std::vector<std::pair<pid_t, char>> ChildStates() {
    std::vector<std::pair<pid_t, char>> children;
    DIR* const proc = opendir("/proc");
    if (proc == nullptr) return children;
    while (const dirent* entry = readdir(proc)) {
        std::ifstream file(std::string("/proc/") + entry->d_name + "/stat");
        std::string stat;
        // Passes over entries that are no process, and processes that ended since the folder was
        // listed.
        if (!std::getline(file, stat)) continue;
        // "pid (name) state ppid ...": the name may hold anything, even ")".
        const size_t nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos) continue;
        // For "12 (a) b) Z 7" the last ')' leaves " Z 7": state Z, parent 7.
        std::istringstream rest(stat.substr(nameEnd + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == getpid()) children.emplace_back(std::atoi(entry->d_name), state);
    }
    closedir(proc);
    return children;
}

// The overload with an error code does not throw on a file it cannot remove; destructors call
// this, and an exception leaving one would end the process.
void Remove(const std::string& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Folders still there when the process exits (a test that ended it early,
// as Xlib does when a connection is lost) go with it.
struct LiveFolders {
    ~LiveFolders() {
        for (const std::string& folder : paths) Remove(folder);
    }
    std::set<std::string> paths;
};
// Built on first use, inside the constructor of a TemporaryFolder. A static folder is therefore
// finished later and destroyed earlier than this set, which its destructor still needs.
LiveFolders& Live() {
    static LiveFolders live;
    return live;
}

}  // namespace

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexa-desktop-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's, so `pattern` must be a buffer of our own. On
    // failure `path_` stays empty, which the destructor and VirtualDisplay::Start check.
    if (mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    Live().paths.insert(path_);
}

TemporaryFolder::~TemporaryFolder() {
    if (path_.empty()) return;
    Remove(path_);
    Live().paths.erase(path_);
}

std::string TemporaryFolder::Write(const std::string& name, const std::string& contents, bool executable) const {
    const std::string file = path_ + "/" + name;
    // The stream is a temporary: the file is written and closed at the end of this statement,
    // before chmod and before a caller runs it. An existing file of that name is replaced.
    std::ofstream(file, std::ios::binary) << contents;
    if (executable) chmod(file.c_str(), 0755);
    return file;
}

ChildProcess::~ChildProcess() { Stop(); }

// True means that the fork worked. A program that cannot be executed shows only as a child that
// exits with 127, so callers wait for a first line from it.
bool ChildProcess::Start(const std::vector<std::string>& arguments, int in, int out, int err, int keep) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // Stops with the test, even when the test dies first: SIGTERM, so
        // that Xvfb still removes its socket and lock file.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl, its death signal would never come; a changed parent
        // tells. _exit, here and below, skips the static destructors, which in this copy of the
        // process would remove the test's folders.
        if (getppid() != parent) _exit(127);
        const int devNull = open("/dev/null", O_RDWR);
        const int ends[3] = {in, out, err};
        // The copies that dup2 makes are not close-on-exec, so ends opened with that flag still
        // reach the program as 0, 1 and 2.
        for (int target = 0; target < 3; ++target) dup2(ends[target] >= 0 ? ends[target] : devNull, target);
        // Without this the child would hold copies of the test's other pipes and sockets, and
        // their readers would not see the end of the stream when the real writer goes.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != keep) close(fd);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    pid_ = child;
    return true;
}

// Does nothing when no child is running, so an explicit Stop followed by the destructor is fine.
void ChildProcess::Stop() {
    if (pid_ < 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // waitpid gives 0 while the child runs. Its pid (now reaped) or an error ends the loop.
    for (int waited = 0; waitpid(pid_, &status, WNOHANG) == 0; waited += 10) {
        if (waited >= kPatienceMilliseconds) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        Pause(10);
    }
    pid_ = -1;
}

bool XvfbInstalled() {
    const char* path = getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (access((folder + "/Xvfb").c_str(), X_OK) == 0) return true;
    }
    return false;
}

VirtualDisplay::~VirtualDisplay() {
    // Xvfb removes its socket and lock file as it stops.
    server_.Stop();
    // Undone in the reverse order of Start. The folder is a member and goes after this body, so
    // HOME is restored before the folder it named is removed.
    waylandVariable_.reset();
    displayVariable_.reset();
    homeVariable_.reset();
}

bool VirtualDisplay::Start(std::string* error, const std::vector<std::string>& options) {
    if (home_.path().empty()) {
        *error = "no temporary folder";
        return false;
    }
    homeVariable_.emplace("HOME", home_.path());
    int number[2];
    // A plain pipe, without close-on-exec: Xvfb must find the write end open under the very number
    // its arguments name.
    if (pipe(number) != 0) {
        *error = "pipe";
        return false;
    }
    const int log = open((home_.path() + "/Xvfb.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // -displayfd: Xvfb picks a free display number and writes it there.
    std::vector<std::string> arguments = {"Xvfb",     "-displayfd", std::to_string(number[1]), "-nolisten", "tcp",
                                          "-noreset", "-screen",    "0",                       "640x480x24"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const bool started = server_.Start(arguments, -1, log, log, number[1]);
    // With our copy closed, an Xvfb that exits early ends the stream, and the read below fails at
    // once in place of waiting out the full bound.
    close(number[1]);
    if (log >= 0) close(log);
    std::string line;
    const bool read = started && ReadUntilLineEnd(number[0], &line, kPatienceMilliseconds);
    close(number[0]);
    if (!read) {
        std::ifstream logged(home_.path() + "/Xvfb.log");
        *error = "Xvfb did not start: " + std::string(std::istreambuf_iterator<char>(logged), {});
        return false;
    }
    // Xvfb writes the number and a line end: "99\n" becomes ":99".
    name_ = ":" + line.substr(0, line.find('\n'));
    displayVariable_.emplace("DISPLAY", name_);
    waylandVariable_.emplace("WAYLAND_DISPLAY", std::nullopt);
    return true;
}

RecordingClient::~RecordingClient() {
    if (commands_ >= 0) {
        (void)send(commands_, "quit\n", 5, MSG_NOSIGNAL);
        close(commands_);
    }
    // The reply pipe is closed only after this, so the client never writes to a pipe without a
    // reader.
    process_.Stop();
    if (replies_ >= 0) close(replies_);
}

bool RecordingClient::Start(std::string* error) {
    // Commands go through a socket: sent with MSG_NOSIGNAL, they never
    // raise SIGPIPE in the test when the client is gone.
    int in[2];
    int out[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        *error = "pipe";
        return false;
    }
    // Xlib keeps what it allocates for the life of a client: no leak report.
    ScopedVariable sanitizer("ASAN_OPTIONS", "detect_leaks=0");
    const bool started = process_.Start({VEXA_DESKTOP_CLIENT}, in[0], out[1], STDERR_FILENO);
    // The client has its own copies. Closing ours lets ReadLine see the end of the stream when the
    // client is gone.
    close(in[0]);
    close(out[1]);
    // Kept before the check below, so that the destructor closes them after a failed start too.
    commands_ = in[1];
    replies_ = out[0];
    const std::optional<std::string> ready = started ? ReadLine() : std::nullopt;
    // An empty optional differs from "ready" as well, so a failed fork, a timeout and a wrong line
    // all end here.
    if (ready != "ready") {
        *error = "the X client did not start";
        return false;
    }
    return true;
}

std::optional<std::string> RecordingClient::ReadLine() {
    if (!ReadUntilLineEnd(replies_, &pending_, kPatienceMilliseconds)) return std::nullopt;
    const size_t end = pending_.find('\n');
    const std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    return line;
}

// The reply "typed c3a9" with the prefix "typed " gives "c3a9". A send cut short, no reply in time
// or another prefix gives nullopt.
std::optional<std::string> RecordingClient::Ask(const std::string& command, const std::string& prefix) {
    const std::string line = command + "\n";
    if (send(commands_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        return std::nullopt;
    }
    const std::optional<std::string> reply = ReadLine();
    if (!reply || reply->compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return reply->substr(prefix.size());
}

std::optional<std::string> RecordingClient::Typed() {
    const std::optional<std::string> hex = Ask("typed", "typed ");
    if (!hex) return std::nullopt;
    return FromHex(*hex);
}

std::string RecordingClient::WaitForTyped(const std::string& expected) {
    std::string typed;
    for (int waited = 0; waited < kPatienceMilliseconds; waited += 20) {
        const std::optional<std::string> now = Typed();
        if (!now) break;
        typed = *now;
        // Stops as soon as waiting cannot help. With "abc" expected, "ab" waits on, "abc" is
        // complete, and "ax" returns at once, so a wrong key fails without the full wait.
        if (typed.size() >= expected.size() || expected.compare(0, typed.size(), typed) != 0) break;
        Pause(20);
    }
    return typed;
}

std::optional<std::string> RecordingClient::Paste() {
    const std::optional<std::string> reply = Ask("clipboard", "clipboard ");
    // "none" cannot be mistaken for contents, as 'n' is no hex digit.
    if (!reply || *reply == "none") return std::nullopt;
    return FromHex(*reply);
}

KeyboardState ReadKeyboard() {
    KeyboardState state;
    Display* const display = XOpenDisplay(nullptr);
    // The map stays empty, which tells a caller that there was no display to read.
    if (display == nullptr) return state;
    int first = 0;
    int last = 0;
    XDisplayKeycodes(display, &first, &last);
    KeySym* const symbols =
        XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &state.perKeycode);
    state.map.assign(symbols, symbols + (last - first + 1) * state.perKeycode);
    XFree(symbols);
    char keys[32];
    XQueryKeymap(display, keys);
    for (int keycode = 0; keycode < 256; ++keycode) {
        // One bit for each keycode, the lowest first in each byte: keycode 38 is bit 6 of byte 4.
        if (keys[keycode / 8] & (1 << (keycode % 8))) state.keysDown.push_back(keycode);
    }
    XCloseDisplay(display);
    return state;
}

std::vector<pid_t> Children() {
    std::vector<pid_t> children;
    for (const auto& [pid, state] : ChildStates()) children.push_back(pid);
    return children;
}

// Looking reaps nothing: a child left unreaped is still there at the next call.
std::vector<pid_t> ZombieChildren() {
    std::vector<pid_t> zombies;
    for (const auto& [pid, state] : ChildStates()) {
        if (state == 'Z') zombies.push_back(pid);
    }
    return zombies;
}

std::string Utf8(const std::u16string& text) {
    // A unit needs at most three bytes, and a surrogate pair four for its two units, so the text
    // fits: U+1F600 gets 7 bytes here and is cut to the 4 it used.
    std::string bytes(text.size() * 3 + 1, '\0');
    bytes.resize(ToUtf8(reinterpret_cast<const VEXA_WCHAR*>(text.data()), text.size(), bytes.data(), bytes.size()));
    return bytes;
}

std::string Difference(const std::string& received, const std::string& expected) {
    if (received == expected) return "";
    // If one text is the start of the other, this stops at the end of the shorter; substr accepts
    // that offset and gives an empty piece. Offsets count bytes, so a piece may begin or end
    // inside a character.
    const auto [at, unused] = std::mismatch(received.begin(), received.end(), expected.begin(), expected.end());
    const size_t offset = static_cast<size_t>(at - received.begin());
    return "received " + std::to_string(received.size()) + " of " + std::to_string(expected.size()) +
           " bytes, the first difference at byte " + std::to_string(offset) + ": \"" + received.substr(offset, 12) +
           "\" in place of \"" + expected.substr(offset, 12) + "\"";
}

}  // namespace vexa::testing::desktop
