// Puts a TestPlatform in place of the native backend for the life of a test,
// playing an engine whose acknowledgement is the real one, and resets the
// library's state before and after it.
#pragma once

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

private:
    platform::TestPlatform platform_;
};

}  // namespace vexa::testing
