// The serial line to the scan engine: byte-wise writes and non-blocking
// reads of whatever the driver has already queued.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace vexa {

class SerialLink {
public:
    SerialLink() = default;
    // Closes the device if it is still open, so an unload leaves none open.
    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // 1 on success, also when already open (the line is then left as it is).
    int Open(int portNumber, int baudRate);
    // Always 1.
    int Close();
    int IsOpen() const { return open_; }

    int WriteByte(uint8_t value);
    // Number of bytes handed to WriteByte; 0 when the link is not open.
    int Write(const uint8_t* bytes, int count);
    // Bytes read, at most maxCount, without waiting; 0 when the link is not
    // open or nothing is queued.
    int Read(uint8_t* buffer, int maxCount);
    // Drops input already queued, so that stale bytes cannot pass for a reply.
    void DiscardInput();

private:
    bool Usable() const { return open_ != 0 && handle_ != nullptr; }

    platform::SerialHandle handle_ = nullptr;
    int32_t open_ = 0;
};

}  // namespace vexa
