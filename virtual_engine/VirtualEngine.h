// The virtual scan engine: plays the engine's side of the serial line on a
// pseudo-terminal (or a given device), so that the library, its tests, the
// benchmarks and application developers can run without hardware.
//
// It frames the host's packets, acknowledges them, keeps the state they set
// (packet mode, scanning enabled, decode time-out), answers start decode with
// queued bar codes after a delay, paces every byte at the line's byte time,
// and can misbehave on request (named faults). Every accessor is thread-safe.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/Packets.h"

namespace vexa::sim {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;
using Bytes = std::vector<uint8_t>;

constexpr int kDefaultTimeoutUnits = 99;  // 9.9 s, in units of 100 ms
constexpr int kDefaultBaud = 9600;

// The engine's packets, checksum included.
Bytes AcknowledgePacket();                  // 04 D0 00 00 FF 2C
Bytes NegativeAcknowledgePacket(uint8_t cause);  // 05 D1 00 00 cause + checksum
Bytes DecodePacket(uint8_t codeType, const Bytes& data);  // L F3 00 00 type data + checksum
// "04 D0 00 00 FF 2C".
std::string Hex(const uint8_t* bytes, size_t count);
std::string Hex(const Bytes& bytes);

// One bar code the engine will "see".
struct Barcode {
    uint8_t codeType = 0x03;  // the engine's code type (0x03: Code 128)
    Bytes data;               // 0 to 250 bytes
    // From the end of the start-decode acknowledgement to the first decode
    // byte; negative: the engine's default delay.
    Milliseconds delay{-1};
};

// The engine code type of a symbology name as the library reports it
// ("Code 128", "QR Code", ...), compared without regard to case.
std::optional<uint8_t> CodeTypeForName(std::string_view name);
// The symbology name of an engine code type; empty when unknown.
std::string NameForCodeType(uint8_t codeType);

// "Code 128:HELLO-42" (symbology name) or "0x03:HELLO-42" (raw code type in
// hex) -> a bar code with the default delay. In the data, "\xNN" stands for
// the byte NN and "\\" for a backslash. nullopt (and a reason in `error`)
// for an unknown name, a bad escape or more than 250 data bytes.
std::optional<Barcode> ParseBarcode(std::string_view text, std::string* error = nullptr);

// Named misbehaviours. Command faults act on the next command the engine
// would answer; scan faults act on the next decode it sends.
enum class Fault : int {
    NoAck,            // command: the reply is withheld (the command still acts)
    LateAck,          // command: the reply comes after FaultSettings::lateAck
    BadChecksum,      // scan: the decode packet carries a wrong checksum
    Garbage,          // scan: random bytes on the line before the decode
    Split,            // scan: the decode goes out in pieces with gaps
    BackToBack,       // scan: a second decode packet right behind the first
    DecodeBehindAck,  // scan: the decode follows the acknowledgement at once
    Vanish,           // scan: the engine hangs up halfway through the decode
};
constexpr size_t kFaultCount = 8;

enum class FaultScope {
    Once,    // consumed by the next command or scan it acts on
    Always,  // until cleared
};

struct FaultInfo {
    Fault fault;
    const char* name;   // "no-ack", "late-ack", ...
    bool actsOnScan;    // false: acts on a command reply
    const char* description;
};
// Every fault, in enum order.
const std::array<FaultInfo, kFaultCount>& FaultTable();
std::optional<Fault> FaultFromName(std::string_view name);
const char* FaultName(Fault fault);

struct FaultSettings {
    Milliseconds lateAck{300};
    int splitPieces = 3;
    Milliseconds splitGap{150};
    int garbageBytes = 8;
    // Bytes of the decode written before a vanish; negative: half of them.
    int vanishAfterBytes = -1;
    // From the last of those bytes to the hang-up. A pseudo-terminal drops
    // what the host has not read by then; longer than the host's poll
    // interval, the host reads the piece before it sees the hang-up.
    Milliseconds vanishLinger{20};
    uint32_t seed = 1;  // for the garbage bytes
};

// Receives one log line at a time, without a line end; called on the
// engine's thread (or the caller of Start/Vanish/Reopen), never under the
// engine's lock, one call at a time.
using LogSink = std::function<void(const std::string& line)>;

struct Options {
    // Empty: a new pseudo-terminal. Otherwise a serial device to open.
    std::string device;
    // When set, a symbolic link to the slave path is kept here (replaced
    // atomically on Reopen).
    std::string linkPath;
    int baud = kDefaultBaud;
    // Write each byte at its byte time (10 bits per byte at `baud`); false
    // writes every byte as soon as it is due.
    bool pace = true;
    Barcode defaultBarcode = Barcode{0x03, Bytes{'H', 'E', 'L', 'L', 'O', '-', '4', '2'}, Milliseconds{-1}};
    Milliseconds defaultDelay{200};
    FaultSettings faults;
    // Log every packet as hex: to standard error, and/or to a sink.
    bool logToStderr = false;
    LogSink log;
    // Make the pseudo-terminal this process's controlling terminal. The
    // process must be a session leader without one (see setsid).
    bool ownTerminal = false;
    // Packets kept for ReceivedPackets / SentPackets (the oldest go first);
    // counters are never capped.
    size_t historyLimit = 10000;
};

// What the host's commands have set.
struct EngineState {
    bool packetMode = false;   // decode data as packets (parameter EE = 1)
    bool scanEnabled = true;
    int timeoutUnits = kDefaultTimeoutUnits;
    bool scanPending = false;  // a start decode waits for its decode
    bool outputPending = false;  // bytes scheduled but not yet written
    bool vanished = false;     // the line is hung up (until Reopen)
    bool running = false;
};

struct Counters {
    uint64_t bytesReceived = 0;
    uint64_t bytesSent = 0;
    uint64_t packetsReceived = 0;   // with a valid checksum
    uint64_t badChecksums = 0;      // packets that got the resend answer
    uint64_t bytesDiscarded = 0;    // bytes that could not start or finish a packet
    uint64_t bytesOverrun = 0;      // bytes lost because nobody read the line
    uint64_t acknowledgementsSent = 0;
    uint64_t negativeAcknowledgementsSent = 0;  // resend and denial
    uint64_t denialsSent = 0;
    uint64_t decodesSent = 0;       // decode packets or bare data, completed
    uint64_t scanTimeouts = 0;      // scans that ended with no decode
    uint64_t vanishes = 0;
    std::array<uint64_t, 256> receivedByOpcode{};  // valid packets only

    uint64_t StartDecodes() const { return receivedByOpcode[kOpcodeStartDecode]; }
    uint64_t HostAcknowledgements() const { return receivedByOpcode[kOpcodeAcknowledge]; }
};

struct Snapshot {
    EngineState state;
    Counters counters;
};

// A decode the engine finished writing.
struct SentDecode {
    Barcode barcode;
    bool asPacket = false;
    Clock::time_point lastByteWritten;
};

class VirtualEngine {
public:
    explicit VirtualEngine(Options options = {});
    ~VirtualEngine();  // Stop()
    VirtualEngine(const VirtualEngine&) = delete;
    VirtualEngine& operator=(const VirtualEngine&) = delete;

    // Opens the line and starts the engine's thread; false (and a reason)
    // when the line cannot be opened. The engine starts as after power-on:
    // bare data, scanning enabled, default time-out.
    bool Start(std::string* error = nullptr);
    // Stops the thread and closes the line; pending output is dropped.
    void Stop();

    // The path an application opens: the pseudo-terminal's slave (or the
    // device given). Empty before Start.
    std::string Path() const;

    // Bar codes. Each start decode takes the next queued one, or the default
    // one when the queue is empty.
    void QueueBarcode(Barcode barcode);
    bool QueueBarcode(std::string_view text, std::string* error = nullptr);
    void ClearQueue();
    size_t QueuedBarcodes() const;
    void SetDefaultBarcode(Barcode barcode);
    void SetDefaultDelay(Milliseconds delay);

    // Faults.
    void InjectFault(Fault fault, FaultScope scope = FaultScope::Once);
    void ClearFault(Fault fault);
    void ClearFaults();
    void SetFaultSettings(const FaultSettings& settings);

    // Hangs up now, as the vanish fault does mid-packet.
    void Vanish();
    // Brings the engine back on a NEW pseudo-terminal (a path different
    // from the last one), as after power-on; the queue, the faults and the
    // counters stay. With a device, reopens it. False (and a reason) when
    // the line cannot be opened.
    bool Reopen(std::string* error = nullptr);

    // Observation.
    std::vector<Bytes> ReceivedPackets() const;  // valid and damaged, as framed
    std::vector<Bytes> SentPackets() const;      // every packet, bare data and garbage
    Counters GetCounters() const;
    EngineState State() const;
    Snapshot GetSnapshot() const;
    uint64_t CountReceived(uint8_t opcode) const;
    uint64_t StartDecodes() const;
    uint64_t HostAcknowledgements() const;
    uint64_t DecodesSent() const;
    std::optional<SentDecode> LastDecode() const;
    // When the last byte of the most recent decode was written.
    std::optional<Clock::time_point> LastDecodeWritten() const;
    // Forgets the recorded packets and zeroes the counters.
    void ResetObservations();

    // Wait until the condition holds, at most `timeout`; true when it held.
    // The predicate runs under the engine's lock: it must not call back.
    bool WaitFor(const std::function<bool(const Snapshot&)>& condition, Milliseconds timeout) const;
    bool WaitForHostAcknowledgements(uint64_t count, Milliseconds timeout) const;
    bool WaitForReceived(uint8_t opcode, uint64_t count, Milliseconds timeout) const;
    bool WaitForDecodesSent(uint64_t count, Milliseconds timeout) const;
    // No scan pending and nothing left to write.
    bool WaitForIdle(Milliseconds timeout) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vexa::sim
