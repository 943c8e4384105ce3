// The library's rule for a trace file, applied to the path before the run:
// lstat, which neither opens nor follows it, so that checking cannot block
// or disturb what the path names. The library checks again on the file it
// opens.
#include "TraceCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/TraceFileRule.h"

namespace vexa::scan_tool {

namespace {

using platform::TraceFileVerdict;

struct Refusal {
    TraceFileVerdict verdict;
    const char* reason;
};

constexpr Refusal kRefusals[] = {
    {platform::kTraceFileIsLink, "it is a symbolic link"},
    {platform::kTraceFileNotRegular, "it is not a regular file"},
    {platform::kTraceFileNotOwned, "it is another user's"},
    {platform::kTraceFileOpenToOthers, "group or others can read or write it (chmod 600)"},
};

std::string Message(const std::string& path, const char* reason) {
    return "no wire trace to " + path + ": " + reason;
}

// The folder a missing file would be created in.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::optional<std::string> WhyNoTrace() {
    const char* variable = std::getenv("VEXA_TRACE");
    if (variable == nullptr || variable[0] == '\0' || std::strcmp(variable, "-") == 0) return std::nullopt;
    const std::string path = variable;
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) return Message(path, std::strerror(errno));
        // The library creates it, readable by its owner only, if it can.
        if (access(FolderOf(path).c_str(), W_OK | X_OK) != 0) return Message(path, std::strerror(errno));
        return std::nullopt;
    }
    const TraceFileVerdict verdict = platform::JudgeTraceFile(status.st_mode, status.st_uid, geteuid());
    for (const Refusal& refusal : kRefusals) {
        if (refusal.verdict == verdict) return Message(path, refusal.reason);
    }
    return std::nullopt;
}

}  // namespace vexa::scan_tool
