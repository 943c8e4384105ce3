// SIGPIPE at its default action, which ends the process, for a scope, and
// put back as it was after: a test that reaches its end under it has raised
// none, and Pending() finds one that was held back and left behind.
#pragma once

#include <signal.h>

namespace vexa::testing {

class DefaultSigpipe {
public:
    DefaultSigpipe() {
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        set_ = sigaction(SIGPIPE, &byDefault, &previous_) == 0;
    }
    ~DefaultSigpipe() {
        if (set_) sigaction(SIGPIPE, &previous_, nullptr);
    }
    DefaultSigpipe(const DefaultSigpipe&) = delete;
    DefaultSigpipe& operator=(const DefaultSigpipe&) = delete;

    bool Set() const { return set_; }

    static bool Pending() {
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        return sigismember(&pending, SIGPIPE) == 1;
    }

private:
    struct sigaction previous_ {};
    bool set_ = false;
};

}  // namespace vexa::testing
