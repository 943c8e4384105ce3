// Opening, hanging up and linking the engine's end of the line.
#include "EngineLine.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/PosixSerialLine.h"

namespace vexa::sim::detail {

namespace {

// Reads errno, so callers run it before close or unlink, which may overwrite the value. It returns
// false so that a caller can return its result directly.
bool Fail(std::string* error, const std::string& what) {
    if (error != nullptr) *error = what + ": " + std::strerror(errno);
    return false;
}

// Setting -1 makes a second call harmless, which lets Release follow HangUp.
void CloseQuietly(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

}  // namespace

bool OpenPseudoTerminal(int baud, bool controllingTerminal, EngineLine* line, std::string* error) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return Fail(error, "posix_openpt");
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        const bool failed = Fail(error, "pseudo-terminal set-up");
        close(master);
        return failed;
    }
    // O_NOCTTY keeps the open from claiming a controlling terminal; only the explicit ioctl below
    // does so.
    const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        const bool failed = Fail(error, std::string("open ") + name);
        close(master);
        return failed;
    }
    if (!platform::MakeRaw(slave, baud) || fcntl(master, F_SETFL, O_NONBLOCK) != 0) {
        const bool failed = Fail(error, "raw mode");
        close(slave);
        close(master);
        return failed;
    }
    if (controllingTerminal && ioctl(slave, TIOCSCTTY, 0) != 0) {
        const bool failed = Fail(error, "TIOCSCTTY (is the process a session leader?)");
        close(slave);
        close(master);
        return failed;
    }
    // Filled in only after every step has succeeded, so a failure leaves the caller's line as it
    // was.
    line->fd = master;
    line->slaveFd = slave;
    line->path = name;
    return true;
}

bool OpenSerialDevice(const std::string& path, int baud, EngineLine* line, std::string* error) {
    // O_NONBLOCK keeps the open from waiting for a carrier signal, and later reads and writes do
    // not block either.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(error, "open " + path);
    if (!platform::MakeRaw(fd, baud)) {
        const bool failed = Fail(error, "raw mode on " + path);
        close(fd);
        return failed;
    }
    line->fd = fd;
    // No slave exists for a device; -1 makes Release skip it.
    line->slaveFd = -1;
    line->path = path;
    return true;
}

void HangUp(EngineLine* line) { CloseQuietly(&line->fd); }

void Release(EngineLine* line) {
    CloseQuietly(&line->fd);
    CloseQuietly(&line->slaveFd);
}

bool PointLink(const std::string& linkPath, const std::string& target, std::string* error) {
    // symlink cannot replace an existing name, but rename can. The suffix keeps the temporary link
    // in the same directory, as rename needs a single file system.
    const std::string temporary = linkPath + ".vexa-engine-new";
    // A leftover temporary link would make symlink fail.
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0) return Fail(error, "symlink " + temporary);
    if (rename(temporary.c_str(), linkPath.c_str()) != 0) {
        const bool failed = Fail(error, "rename to " + linkPath);
        unlink(temporary.c_str());
        return failed;
    }
    return true;
}

void RemoveLink(const std::string& linkPath) {
    struct stat status {};
    // lstat examines the link itself, so a dangling link is removed too, while a regular file or
    // device at that path stays.
    if (lstat(linkPath.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) unlink(linkPath.c_str());
}

}  // namespace vexa::sim::detail
