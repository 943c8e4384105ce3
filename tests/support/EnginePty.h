// The virtual engine on a new pseudo-terminal, set up for the tests: named
// to the library as its serial port 3, for everything that runs the library
// for real (the pty tests, the soak and the benchmark; the library reached
// through its exported interface only, as an application reaches it); or
// with the test's own raw host on its other end, for the engine's protocol
// seen from the line.
#pragma once

#include <memory>
#include <string>

#include "VexaDecodeApi.h"
#include "virtual_engine/VirtualEngine.h"

namespace vexa::testing {

// Bounds for waits on the engine's thread: generous, for a loaded machine;
// only a hang reaches them.
inline constexpr sim::Milliseconds kPatience{10000};

class EnginePty {
public:
    explicit EnginePty(sim::Options options = {});
    // Closes the library (if opened here) and stops the engine.
    ~EnginePty();
    EnginePty(const EnginePty&) = delete;
    EnginePty& operator=(const EnginePty&) = delete;

    // Starts the engine and points VEXA_COM3 at its terminal, or at the
    // link the engine publishes it through (Options::linkPath), a name that
    // stays when the engine comes back on a new terminal.
    bool Start(std::string* error = nullptr);
    // Vexa_Decode_Init(1) on the engine's terminal; true when it returned 1.
    // Decodes then go by window message without a target, which needs no
    // desktop: these runs are about the line (keys: tests/desktop).
    bool OpenLibrary();
    // Vexa_Decode_DeInit(); its result.
    int CloseLibrary();
    // The engine back on a new terminal (after a vanish), VEXA_COM3 with it.
    bool Reopen(std::string* error = nullptr);

    sim::VirtualEngine engine;

private:
    // The name the library opens: the link, or the terminal's own path.
    std::string DeviceName() const { return link_.empty() ? engine.Path() : link_; }

    std::string link_;
    bool opened_ = false;
};

}  // namespace vexa::testing

namespace vexa::sim::tests {
class HostLine;
}

namespace vexa::testing {

// The engine with a raw host end (HostLine) on its terminal: the test sends
// packets and reads what the engine writes, byte for byte.
class RawEnginePty {
public:
    RawEnginePty();
    ~RawEnginePty();
    RawEnginePty(const RawEnginePty&) = delete;
    RawEnginePty& operator=(const RawEnginePty&) = delete;

    // A new engine with `options` on a new terminal, the host's end opened
    // on it (any earlier engine stopped first); false and a reason when
    // either cannot be opened.
    bool Begin(sim::Options options, std::string* error);

    sim::VirtualEngine& Engine() { return *engine_; }
    sim::tests::HostLine& Host() { return *host_; }

    // Sends one command as the library does (wake-up byte, packet), waits
    // until the engine has framed it and written all it writes before the
    // host's next move, and reads those bytes into `written`; false when
    // the command could not be sent, the engine did not settle within
    // kPatience, or its bytes did not all come.
    bool Exchange(const sim::Bytes& packet, sim::Bytes* written);

private:
    std::unique_ptr<sim::tests::HostLine> host_;
    std::unique_ptr<sim::VirtualEngine> engine_;
};

}  // namespace vexa::testing
