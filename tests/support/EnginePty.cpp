// The engine's pseudo-terminal set-ups for the tests.
#include "EnginePty.h"

#include <stdlib.h>

#include "HostLine.h"

namespace vexa::testing {

EnginePty::EnginePty(sim::Options options) : engine(options), link_(options.linkPath) {}

// The library is closed while the engine still runs, and only if OpenLibrary was called without a
// CloseLibrary since.
EnginePty::~EnginePty() {
    if (opened_) Vexa_Decode_DeInit();
    engine.Stop();
    unsetenv("VEXA_COM3");
}

bool EnginePty::Start(std::string* error) {
    if (!engine.Start(error)) return false;
    // Set only after the start, since without a link the name is the engine's own path.
    setenv("VEXA_COM3", DeviceName().c_str(), 1);
    return true;
}

bool EnginePty::OpenLibrary() {
    // Set before Init, so the destructor calls DeInit even when a step here fails.
    opened_ = true;
    return Vexa_Decode_Init(1) == 1 && Vexa_Decode_SetResultType(RESULT_TYPE_MESSAGE) == 1;
}

int EnginePty::CloseLibrary() {
    opened_ = false;
    return Vexa_Decode_DeInit();
}

bool EnginePty::Reopen(std::string* error) {
    if (!engine.Reopen(error)) return false;
    setenv("VEXA_COM3", DeviceName().c_str(), 1);
    return true;
}

RawEnginePty::RawEnginePty() = default;

// Closes the host's end first; left to themselves, members go in reverse order of declaration, the
// engine before the host.
RawEnginePty::~RawEnginePty() {
    host_.reset();
    engine_.reset();
}

bool RawEnginePty::Begin(sim::Options options, std::string* error) {
    host_.reset();
    engine_ = std::make_unique<sim::VirtualEngine>(std::move(options));
    if (!engine_->Start(error)) return false;
    host_ = std::make_unique<sim::tests::HostLine>(engine_->Path());
    if (host_->IsOpen()) return true;
    if (error != nullptr) *error = "cannot open " + engine_->Path();
    return false;
}

bool RawEnginePty::Exchange(const sim::Bytes& packet, sim::Bytes* written) {
    const sim::Counters before = engine_->GetCounters();
    if (!host_->Command(packet)) return false;
    // Damaged packets count too, so a command sent with a bad checksum also settles, one above the
    // earlier sum.
    if (!sim::tests::Settled(*engine_, before.packetsReceived + before.badChecksums + 1)) return false;
    const size_t count = static_cast<size_t>(engine_->GetCounters().bytesSent - before.bytesSent);
    *written = host_->Read(count);
    return written->size() == count;
}

}  // namespace vexa::testing
