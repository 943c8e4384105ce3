#include "ScopedTestPlatform.h"

#include "Packets.h"
#include "exports/GlobalState.h"

namespace vexa::testing {

ScopedTestPlatform::ScopedTestPlatform() {
    platform_.commandReply = packets::Ack();
    platform::Install(&platform_);
    ResetState();
    platform_.calls.clear();
}

ScopedTestPlatform::~ScopedTestPlatform() {
    ResetState();
    platform::Install(nullptr);
}

}  // namespace vexa::testing
