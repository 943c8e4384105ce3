// The POSIX backend's wire trace on standard error: a reader that has gone
// (a trace piped into a program that quit) never ends the application.
#include <gtest/gtest.h>

#include <unistd.h>

#include "DefaultSigpipe.h"
#include "ScopedVariable.h"
#include "platform/Platform.h"

namespace {

using vexa::testing::DefaultSigpipe;
using vexa::testing::ScopedVariable;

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
