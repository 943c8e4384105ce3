#include "SerialLink.h"

namespace vexa {

namespace {

// Woken this much before the last byte of a packet in flight is due, the
// library reads it as it comes: the line's pace is the engine's, not ours.
const VEXA_ULONG kWakeMarginMilliseconds = 2;

VEXA_ULONG Least(VEXA_ULONG a, VEXA_ULONG b) { return a < b ? a : b; }

}  // namespace

SerialLink::SerialLink() : handle_(0), open_(0), baudRate_(9600) {}

SerialLink::~SerialLink() { Close(); }

int SerialLink::Open(int portNumber, int baudRate) {
    if (open_ != 0) return 1;
    platform::Platform& os = platform::Active();
    const platform::SerialHandle device = os.SerialOpen(portNumber);
    if (device == 0) return 0;
    if (!os.SerialConfigure(device, baudRate)) {
        // The settings' error says why, not the close's.
        const int error = os.SavedError();
        os.SerialClose(device);
        os.RestoreError(error);
        return 0;
    }
    os.SerialSetTimeouts(device);
    // Bytes the engine sent before we opened it belong to nobody.
    os.SerialDiscardInput(device);
    handle_ = device;
    open_ = 1;
    baudRate_ = baudRate;
    trace_.Start();
    return open_;
}

int SerialLink::Close() {
    if (!Usable()) return 1;
    trace_.Stop();
    platform::Active().SerialClose(handle_);
    handle_ = 0;
    open_ = 0;
    return 1;
}

int SerialLink::WriteByte(Byte value) { return platform::Active().SerialWriteByte(handle_, value) ? 1 : 0; }

int SerialLink::Write(const Byte* bytes, int count) {
    if (!Usable()) return 0;
    for (int i = 0; i < count; ++i) {
        if (WriteByte(bytes[i]) == 0) {
            platform::Active().SerialDiscardOutput(handle_);
            trace_.Sent(bytes, i + 1, false);
            return i;
        }
    }
    trace_.Sent(bytes, count, true);
    return count > 0 ? count : 0;
}

int SerialLink::Read(Byte* buffer, int maxCount) {
    if (!Usable()) return 0;
    platform::Platform& os = platform::Active();
    const VEXA_INT32 queued = os.SerialQueued(handle_);
    if (queued <= 0) return 0;
    const VEXA_INT32 wanted = queued < maxCount ? queued : maxCount;
    const VEXA_INT32 got = os.SerialRead(handle_, buffer, wanted);
    // Never trust a backend to stay inside the request.
    if (got <= 0) return 0;
    const int taken = got > wanted ? wanted : got;
    trace_.Received(buffer, taken);
    return taken;
}

void SerialLink::DiscardInput() {
    if (!Usable()) return;
    trace_.Dropped();
    platform::Active().SerialDiscardInput(handle_);
}

VEXA_ULONG SerialLink::WireMilliseconds(int bytes) const {
    if (bytes <= 0) return 0;
    const VEXA_ULONG bits = static_cast<VEXA_ULONG>(bytes) * 10;
    return (bits * 1000 + static_cast<VEXA_ULONG>(baudRate_) - 1) / static_cast<VEXA_ULONG>(baudRate_);
}

void SerialLink::WaitForMore(int bytesInFlight, VEXA_ULONG left) {
    if (!Usable() || left == 0) return;
    platform::Platform& os = platform::Active();
    const VEXA_ULONG due = WireMilliseconds(bytesInFlight);
    if (due > kWakeMarginMilliseconds) {
        os.Pause(Least(due - kWakeMarginMilliseconds, left));
        return;
    }
    os.SerialWaitForInput(handle_, Least(platform::kPauseMilliseconds, left));
}

}  // namespace vexa
