// The POSIX backend's wire trace on standard error: a reader that has gone
// (a trace piped into a program that quit) never ends the application.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/Platform.h"

namespace {

TEST(PosixTrace, StandardErrorWhoseReaderHasGoneRaisesNoSigpipe) {
    // The default action of SIGPIPE ends the process: reaching the checks
    // below is the proof.
    struct sigaction previous {};
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ASSERT_EQ(sigaction(SIGPIPE, &byDefault, &previous), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const int savedError = dup(STDERR_FILENO);
    ASSERT_GE(savedError, 0);
    ASSERT_EQ(dup2(ends[1], STDERR_FILENO), STDERR_FILENO);
    close(ends[1]);
    setenv("VEXA_TRACE", "-", 1);

    vexa::platform::Platform& os = vexa::platform::Native();
    const vexa::platform::TraceSink sink = os.OpenTrace();
    const bool opened = sink != 0;
    if (opened) {
        os.WriteTrace(sink, "[    0.000] tx 00  wake-up\n", 27);
        os.CloseTrace(sink);
    }

    unsetenv("VEXA_TRACE");
    dup2(savedError, STDERR_FILENO);
    close(savedError);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    EXPECT_TRUE(opened);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
