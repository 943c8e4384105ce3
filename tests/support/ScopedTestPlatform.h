// Puts the test doubles in place of the native backends for the life of a
// test: a TestPlatform for the line, playing an engine whose
// acknowledgement is the real one, and a TestDesktop numbering its calls
// in the line's sequence. Resets the library's state before and after.
#pragma once

#include "delivery/test/TestDesktop.h"
#include "platform/test/TestPlatform.h"

namespace vexa::testing {

class ScopedTestPlatform {
public:
    ScopedTestPlatform();
    ~ScopedTestPlatform();
    ScopedTestPlatform(const ScopedTestPlatform&) = delete;
    ScopedTestPlatform& operator=(const ScopedTestPlatform&) = delete;
    platform::TestPlatform& operator*() { return platform_; }
    platform::TestPlatform* operator->() { return &platform_; }
    delivery::TestDesktop& Desktop() { return desktop_; }

    // Forgets the calls of both doubles.
    void ClearCalls() {
        platform_.calls.clear();
        desktop_.calls.clear();
    }

private:
    platform::TestPlatform platform_;
    delivery::TestDesktop desktop_{platform_};
};

}  // namespace vexa::testing
