// What makes a file fit to hold the wire trace, which holds what was
// scanned: a regular file (nothing that can block an open or a write, nor a
// link that points elsewhere), owned by the user the program runs as, that
// neither group nor others can read or write. A pure function of the
// file's mode and owner, so that the library (on the descriptor it opened)
// and vexa-scan (on the path, before it starts) apply the same rule.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace vexa {
namespace platform {

enum TraceFileVerdict {
    kTraceFileFit,
    kTraceFileIsLink,
    kTraceFileNotRegular,
    kTraceFileNotOwned,
    kTraceFileOpenToOthers
};

// `mode` and `owner` as stat gives them; `user` the effective user.
inline TraceFileVerdict JudgeTraceFile(mode_t mode, uid_t owner, uid_t user) {
    if (S_ISLNK(mode)) return kTraceFileIsLink;
    if (!S_ISREG(mode)) return kTraceFileNotRegular;
    if (owner != user) return kTraceFileNotOwned;
    if ((mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) return kTraceFileOpenToOthers;
    return kTraceFileFit;
}

}  // namespace platform
}  // namespace vexa
