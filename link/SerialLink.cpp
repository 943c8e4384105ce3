#include "SerialLink.h"

namespace vexa {

namespace {

const size_t kPortNameCapacity = platform::kMostPortNameUnits + 1;

}  // namespace

SerialLink::SerialLink() : handle_(0), open_(0), gone_(false), baudRate_(9600) { portName_[0] = 0; }

SerialLink::~SerialLink() { Close(); }

int SerialLink::Open(const VEXA_WCHAR* portName, int portNumber, int baudRate) {
    if (open_ != 0) return 1;
    platform::Platform& os = platform::Active();
    const platform::SerialHandle device = os.SerialOpen(portName, portNumber);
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
    gone_ = false;
    baudRate_ = baudRate;
    size_t length = 0;
    for (; length + 1 < kPortNameCapacity && portName[length] != 0; ++length) portName_[length] = portName[length];
    portName_[length] = 0;
    trace_.Start();
    return open_;
}

bool SerialLink::IsOpenOn(const VEXA_WCHAR* portName, int baudRate) const {
    if (!Usable() || baudRate != baudRate_) return false;
    for (size_t i = 0; i < kPortNameCapacity; ++i) {
        if (portName[i] != portName_[i]) return false;
        if (portName[i] == 0) return true;
    }
    return false;
}

int SerialLink::Close() {
    if (!Usable()) return 1;
    trace_.Stop();
    platform::Active().SerialClose(handle_);
    handle_ = 0;
    open_ = 0;
    gone_ = false;
    return 1;
}

int SerialLink::WriteByte(Byte value) { return platform::Active().SerialWriteByte(handle_, value) ? 1 : 0; }

int SerialLink::Write(const Byte* bytes, int count) {
    if (!Usable()) return 0;
    for (int i = 0; i < count; ++i) {
        if (WriteByte(bytes[i]) == 0) {
            platform::Active().SerialDiscardOutput(handle_);
            if (platform::Active().SerialGone(handle_)) gone_ = true;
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

void SerialLink::WaitForInput(int bytesWanted, VEXA_ULONG until) {
    if (!Usable()) return;
    platform::Platform& os = platform::Active();
    const VEXA_ULONG now = os.NowMilliseconds();
    if (platform::Reached(now, until)) return;
    if (!gone_ && os.SerialWaitForInput(handle_, bytesWanted, until - now) != platform::kDeviceGone) return;
    gone_ = true;
    const VEXA_ULONG later = os.NowMilliseconds();
    if (!platform::Reached(later, until)) os.Pause(until - later);
}

}  // namespace vexa
