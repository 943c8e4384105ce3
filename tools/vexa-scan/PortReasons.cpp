// The reasons a port cannot be used: a table, the system's own text for the
// rest.
#include "PortReasons.h"

#include <cerrno>
#include <cstring>

namespace vexa::scan_tool {

namespace {

struct PortReason {
    int code;
    const char* words;
};

// EACCES gets the device's group after it (PortFailureText).
constexpr PortReason kPortReasons[] = {
    {ENOENT, "not found"},
    {EACCES, "permission denied"},
    {EPERM, "permission denied"},
    {EBUSY, "busy: another program has it open"},
    {ENOTTY, "not a serial line"},
    {ENXIO, "no device behind it (unplugged?)"},
    {ENODEV, "no device behind it (unplugged?)"},
    {EIO, "input/output error (unplugged?)"},
    {ELOOP, "too many symbolic links"},
};

}  // namespace

std::string PortFailureText(int code, const std::string& group) {
    for (const PortReason& reason : kPortReasons) {
        if (reason.code != code) continue;
        std::string text = reason.words;
        if ((code == EACCES || code == EPERM) && !group.empty()) {
            // In the words a scan's failure to open says it.
            text += "; the device belongs to group '" + group + "': join it (sudo usermod -aG " + group +
                    " $USER), then log in again";
        }
        return text;
    }
    return std::strerror(code);
}

}  // namespace vexa::scan_tool
