#include "CommandExchange.h"

#include "platform/Platform.h"

namespace vexa {

namespace {
constexpr uint8_t kWakeUp = 0x00;
}

int ReadAck(SerialLink& link, ReplyBytes* reply) {
    ReplyBytes local;
    ReplyBytes& read = reply != nullptr ? *reply : local;
    read.count = link.Read(read.bytes, ReplyBytes::kCapacity);
    for (int i = 0; i < read.count; ++i) {
        if (read.bytes[i] == kOpcodeAcknowledge) return 1;
    }
    return 0;
}

int SendCommand(SerialLink& link, const EnginePacket& packet, int waitAck, ReplyBytes* reply) {
    if (reply != nullptr) reply->count = 0;
    if (!link.IsOpen()) return 0;
    link.DiscardInput();
    if (link.Write(&kWakeUp, 1) == 0) return 0;
    platform::Active().Pause();
    // A late reply can still land during the wake-up pause; the engine
    // answers nothing to the wake-up byte itself.
    link.DiscardInput();
    if (link.Write(packet.bytes, packet.totalLength) == 0) return 0;
    if (waitAck == 0) return 1;
    platform::Active().Pause();
    return ReadAck(link, reply);
}

}  // namespace vexa
