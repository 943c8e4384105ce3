/*
 * Keeps the doubles installed during both resets, so whatever backend calls those make land there,
 * and the constructor then clears them from the record.
 */
#include "ScopedTestPlatform.h"

#include "Packets.h"
#include "exports/GlobalState.h"

namespace vexa::testing {

ScopedTestPlatform::ScopedTestPlatform() {
    platform_.commandReply = packets::Ack();
    platform::Install(&platform_);
    delivery::Install(&desktop_);
    ResetState();
    ClearCalls();
}

ScopedTestPlatform::~ScopedTestPlatform() {
    ResetState();
    delivery::Install(nullptr);
    platform::Install(nullptr);
}

}  // namespace vexa::testing
