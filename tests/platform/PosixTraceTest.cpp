// The POSIX backend's wire trace: what VEXA_TRACE may name. It holds what
// was scanned, so only a regular file of the user's own that no one else
// can read or write takes it; nothing else (a link, a FIFO, a device,
// another user's file) is written or waited on. On standard error, a
// reader that has gone never ends the application.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "DefaultSigpipe.h"
#include "ScopedVariable.h"
#include "ScratchFolder.h"
#include "platform/Platform.h"

namespace {

using vexa::platform::TraceSink;
using vexa::testing::DefaultSigpipe;
using vexa::testing::ScopedVariable;
using vexa::testing::ScratchFolder;

const char kLine[] = "[    0.000] tx 00  wake-up\n";
const char kEarlier[] = "earlier\n";

std::optional<std::string> ReadAll(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(got));
    close(fd);
    return text;
}

bool WriteAll(const std::string& path, const std::string& text, mode_t mode) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Set after the open, whatever the umask.
    return close(fd) == 0 && written && chmod(path.c_str(), mode) == 0;
}

// The trace VEXA_TRACE = `path` opens, written a line to and closed; false
// when there was none. The open runs on a thread of its own so that an open
// that blocks fails the test instead of hanging it: after a bounded wait
// the path gets a reader, which lets an open of a FIFO return.
bool TraceALine(const std::string& path, bool* returned) {
    const ScopedVariable trace("VEXA_TRACE", path);
    vexa::platform::Platform& os = vexa::platform::Native();
    std::future<TraceSink> opening = std::async(std::launch::async, [&os] { return os.OpenTrace(); });
    *returned = opening.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    const int reader = *returned ? -1 : open(path.c_str(), O_RDONLY | O_NONBLOCK);
    const TraceSink sink = opening.get();
    if (sink != 0) {
        os.WriteTrace(sink, kLine, sizeof kLine - 1);
        os.CloseTrace(sink);
    }
    if (reader >= 0) close(reader);
    return sink != 0;
}

TEST(PosixTrace, OnlyARegularFileOfTheUsersOwnThatNoOneElseCanReadOrWriteIsTraced) {
    struct Row {
        const char* legend;
        // Makes what the trace's path names; returns the file looked at
        // after (the path itself, or what a link points to).
        std::function<std::string(const ScratchFolder&, const std::string& path)> make;
        bool traced;
        // That file's content after; nullopt: it must not exist.
        std::optional<std::string> content;
        bool needsRoot;  // to give a file to another user
    };
    const auto file = [](mode_t mode) {
        return [mode](const ScratchFolder&, const std::string& path) {
            EXPECT_TRUE(WriteAll(path, kEarlier, mode));
            return path;
        };
    };
    const std::string appended = std::string(kEarlier) + kLine;
    const Row rows[] = {
        {"a new file", [](const ScratchFolder&, const std::string& path) { return path; }, true, kLine, false},
        {"a file of ours, 0600", file(0600), true, appended, false},
        {"a file of ours, 0700", file(0700), true, appended, false},
        {"readable by others, 0644", file(0644), false, kEarlier, false},
        {"readable by the group, 0640", file(0640), false, kEarlier, false},
        {"writable by the group, 0620", file(0620), false, kEarlier, false},
        {"writable by others, 0602", file(0602), false, kEarlier, false},
        {"a link to a file of ours",
         [](const ScratchFolder& folder, const std::string& path) {
             const std::string target = folder.Path("target");
             EXPECT_TRUE(WriteAll(target, kEarlier, 0600));
             EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0);
             return target;
         },
         false, kEarlier, false},
        {"a link to nothing yet",
         [](const ScratchFolder& folder, const std::string& path) {
             const std::string target = folder.Path("target");
             EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0);
             return target;
         },
         false, std::nullopt, false},
        {"a directory",
         [](const ScratchFolder&, const std::string& path) {
             EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
             return path;
         },
         false, "", false},
        {"a FIFO nobody reads",
         [](const ScratchFolder&, const std::string& path) {
             EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
             return path;
         },
         false, "", false},
        {"another user's file, 0600",
         [](const ScratchFolder&, const std::string& path) {
             EXPECT_TRUE(WriteAll(path, kEarlier, 0600));
             EXPECT_EQ(chown(path.c_str(), geteuid() + 4242, getegid() + 4242), 0);
             return path;
         },
         false, kEarlier, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        if (row.needsRoot && geteuid() != 0) continue;  // TraceFileRuleTest covers the rule itself
        const ScratchFolder folder;
        ASSERT_TRUE(folder.Made());
        const std::string path = folder.Path("trace");
        const std::string looked = row.make(folder, path);
        bool returned = false;
        EXPECT_EQ(TraceALine(path, &returned), row.traced);
        EXPECT_TRUE(returned) << "the open blocked";
        struct stat status {};
        const bool isDirectory = lstat(looked.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        EXPECT_EQ(isDirectory ? std::optional<std::string>("") : ReadAll(looked), row.content);
    }
}

// A FIFO with a reader opens at once, and is refused all the same: the
// reader gets nothing.
TEST(PosixTrace, AFifoWithAReaderGetsNothing) {
    const ScratchFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::string path = folder.Path("trace");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    bool returned = false;
    EXPECT_FALSE(TraceALine(path, &returned));
    EXPECT_TRUE(returned);
    char byte = 0;
    EXPECT_LE(read(reader, &byte, 1), 0);
    close(reader);
}

TEST(PosixTrace, StandardErrorWhoseReaderHasGoneRaisesNoSigpipe) {
    const DefaultSigpipe sigpipe;
    ASSERT_TRUE(sigpipe.Set());
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const int savedError = dup(STDERR_FILENO);
    ASSERT_GE(savedError, 0);
    ASSERT_EQ(dup2(ends[1], STDERR_FILENO), STDERR_FILENO);
    close(ends[1]);

    bool opened = false;
    {
        const ScopedVariable trace("VEXA_TRACE", "-");
        vexa::platform::Platform& os = vexa::platform::Native();
        const vexa::platform::TraceSink sink = os.OpenTrace();
        opened = sink != 0;
        if (opened) {
            os.WriteTrace(sink, "[    0.000] tx 00  wake-up\n", 27);
            os.CloseTrace(sink);
        }
    }

    dup2(savedError, STDERR_FILENO);
    close(savedError);
    EXPECT_TRUE(opened);
    EXPECT_FALSE(DefaultSigpipe::Pending());
}

}  // namespace
