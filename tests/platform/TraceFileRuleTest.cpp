// What makes a file fit to hold the wire trace, as the library and vexa-scan
// both judge it: by its type, its owner and who else may read or write it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/posix/TraceFileRule.h"

namespace {

using namespace vexa::platform;

TEST(TraceFileRule, ARegularFileOfTheUsersOwnThatNoOneElseCanReadOrWrite) {
    const uid_t user = 1000;
    struct Row {
        const char* legend;
        mode_t mode;
        uid_t owner;
        TraceFileVerdict verdict;
    };
    const Row rows[] = {
        {"0600", S_IFREG | 0600, user, kTraceFileFit},
        {"0400", S_IFREG | 0400, user, kTraceFileFit},
        {"0700", S_IFREG | 0700, user, kTraceFileFit},
        {"executable by the group and others", S_IFREG | 0711, user, kTraceFileFit},
        {"readable by the group", S_IFREG | 0640, user, kTraceFileOpenToOthers},
        {"writable by the group", S_IFREG | 0620, user, kTraceFileOpenToOthers},
        {"readable by others", S_IFREG | 0604, user, kTraceFileOpenToOthers},
        {"writable by others", S_IFREG | 0602, user, kTraceFileOpenToOthers},
        {"0644", S_IFREG | 0644, user, kTraceFileOpenToOthers},
        {"another user's", S_IFREG | 0600, user + 1, kTraceFileNotOwned},
        {"root's, to a user", S_IFREG | 0600, 0, kTraceFileNotOwned},
        {"another user's, 0644", S_IFREG | 0644, user + 1, kTraceFileNotOwned},
        {"a link", S_IFLNK | 0777, user, kTraceFileIsLink},
        {"a FIFO", S_IFIFO | 0600, user, kTraceFileNotRegular},
        {"a character device", S_IFCHR | 0600, user, kTraceFileNotRegular},
        {"a block device", S_IFBLK | 0600, user, kTraceFileNotRegular},
        {"a directory", S_IFDIR | 0700, user, kTraceFileNotRegular},
        {"a socket", S_IFSOCK | 0600, user, kTraceFileNotRegular},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(JudgeTraceFile(row.mode, row.owner, user), row.verdict) << row.legend;
    }
    // Root's own file is fit for root.
    EXPECT_EQ(JudgeTraceFile(S_IFREG | 0600, 0, 0), kTraceFileFit);
}

}  // namespace
