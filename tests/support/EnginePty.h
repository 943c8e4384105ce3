// The virtual engine on a new pseudo-terminal, named to the library as its
// serial port 3, for everything that runs the library for real: the pty
// tests, the soak and the benchmark. The library is reached through its
// exported interface only, as an application reaches it.
#pragma once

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

    // Starts the engine and points VEXA_COM3 at its terminal.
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
    bool opened_ = false;
};

}  // namespace vexa::testing
