// A desktop of a test's own: Xvfb on a display number it finds free, a
// temporary HOME, and the tests' X client holding the focus; everything
// stopped and removed when the test ends, whatever happened. Also what the
// tests look at: the keyboard as the server has it, the children of the
// test process, UTF-8 of 16-bit texts.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "ScopedVariable.h"

namespace vexa::testing::desktop {

// Bounds for waits on other processes, generous for a loaded machine: only
// a hang reaches them.
inline constexpr int kPatienceMilliseconds = 10000;

// A folder under the temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const { return path_; }
    // Writes `contents` to `name` in the folder; its path.
    std::string Write(const std::string& name, const std::string& contents, bool executable = false) const;

private:
    std::string path_;
};

// A child process of the test's, stopped and reaped at the end; it stops with
// the test process too.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `arguments` with the given descriptors as its 0, 1 and 2 (-1:
    // /dev/null) and `keep` left open for it. False when it cannot start.
    bool Start(const std::vector<std::string>& arguments, int in, int out, int err, int keep = -1);
    // SIGTERM, then SIGKILL if it lingers; reaped either way.
    void Stop();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

bool XvfbInstalled();

// Xvfb on a display of its own choosing, with its own HOME; DISPLAY names
// it and WAYLAND_DISPLAY is unset while it runs.
class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    // `options` go to Xvfb after the library's own.
    bool Start(std::string* error, const std::vector<std::string>& options = {});
    // Stops the server: every client loses its connection.
    void Stop() { server_.Stop(); }
    const std::string& name() const { return name_; }
    const TemporaryFolder& home() const { return home_; }
    pid_t pid() const { return server_.pid(); }

private:
    TemporaryFolder home_;
    std::optional<ScopedVariable> homeVariable_;
    std::optional<ScopedVariable> displayVariable_;
    std::optional<ScopedVariable> waylandVariable_;
    ChildProcess server_;
    std::string name_;
};

// The tests' X client (vexa_desktop_client) on the display in DISPLAY.
class RecordingClient {
public:
    RecordingClient() = default;
    ~RecordingClient();
    // Starts it and waits until it holds the focus.
    bool Start(std::string* error);
    // The UTF-8 of every key press it has received, once it equals
    // `expected` or has stopped on its way there (or the patience ran out).
    std::string WaitForTyped(const std::string& expected);
    // The UTF-8 of every key press it has received so far; nullopt when it
    // no longer answers.
    std::optional<std::string> Typed();
    // The clipboard's text as UTF8_STRING; nullopt when there is none.
    std::optional<std::string> Paste();
    pid_t pid() const { return process_.pid(); }

private:
    // Sends a command and returns the reply after `prefix`, or nullopt.
    std::optional<std::string> Ask(const std::string& command, const std::string& prefix);
    std::optional<std::string> ReadLine();

    ChildProcess process_;
    int commands_ = -1;
    int replies_ = -1;
    std::string pending_;
};

// The keyboard as the server has it, seen through a connection of the
// test's own to the display in DISPLAY.
struct KeyboardState {
    int perKeycode = 0;
    std::vector<unsigned long> map;  // XGetKeyboardMapping, every keycode
    std::vector<int> keysDown;       // XQueryKeymap
};
KeyboardState ReadKeyboard();

// Children of this process: all, and those left unreaped.
std::vector<pid_t> Children();
std::vector<pid_t> ZombieChildren();

std::string Utf8(const std::u16string& text);

// Where a text received differs from the one expected, in a line short
// enough to read for the longest texts; empty when they are the same.
std::string Difference(const std::string& received, const std::string& expected);

}  // namespace vexa::testing::desktop
