// The virtual scan engine: plays the engine's side of the serial line on a
// pseudo-terminal (or a given device), so that the library, its tests, the
// benchmarks and application developers can run without hardware.
//
// It frames the host's packets, acknowledges them, keeps the state they set
// (packet mode, scanning enabled, decode time-out), answers start decode with
// queued bar codes after a delay, paces every byte at the line's byte time,
// and can misbehave on request (named faults). Every accessor is thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Barcode.h"
#include "EngineOptions.h"
#include "Faults.h"
#include "Observations.h"
#include "Wire.h"

namespace vexa::sim {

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
    void SetFaultSettings(const FaultSettings& settings);

    // Brings the engine back on a NEW pseudo-terminal (a path different
    // from the last one), as after power-on; the queue, the faults and the
    // counters stay. With a device, reopens it. False (and a reason) when
    // the line cannot be opened.
    bool Reopen(std::string* error = nullptr);
    // From now on the engine comes back on its own `delay` after a hang-up,
    // as Reopen does (Options::returnAfter); already gone, it comes back
    // `delay` from now. None: it stays gone until Reopen.
    void ReturnAfter(std::optional<Milliseconds> delay);

    // Observation.
    std::vector<Bytes> ReceivedPackets() const;  // valid and damaged, as framed
    std::vector<Bytes> SentPackets() const;      // every packet, bare data and garbage
    Counters GetCounters() const;
    EngineState State() const;
    uint64_t CountReceived(uint8_t opcode) const;
    uint64_t StartDecodes() const;
    uint64_t HostAcknowledgements() const;
    uint64_t DecodesSent() const;
    std::optional<SentDecode> LastDecode() const;
    // Forgets the recorded packets and zeroes the counters.
    void ResetObservations();

    // Wait until the condition holds, at most `timeout`; true when it held.
    // The predicate runs under the engine's lock: it must not call back.
    bool WaitFor(const std::function<bool(const Snapshot&)>& condition, Milliseconds timeout) const;
    bool WaitForHostAcknowledgements(uint64_t count, Milliseconds timeout) const;
    bool WaitForReceived(uint8_t opcode, uint64_t count, Milliseconds timeout) const;
    bool WaitForDecodesSent(uint64_t count, Milliseconds timeout) const;
    // No scan pending, nothing left to write, and nothing the engine sent
    // waiting for the host's answer (so nothing will be sent again).
    bool WaitForIdle(Milliseconds timeout) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vexa::sim
