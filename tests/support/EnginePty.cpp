#include "EnginePty.h"

#include <stdlib.h>

namespace vexa::testing {

EnginePty::EnginePty(sim::Options options) : engine(std::move(options)) {}

EnginePty::~EnginePty() {
    if (opened_) Vexa_Decode_DeInit();
    engine.Stop();
    unsetenv("VEXA_COM3");
}

bool EnginePty::Start(std::string* error) {
    if (!engine.Start(error)) return false;
    setenv("VEXA_COM3", engine.Path().c_str(), 1);
    return true;
}

bool EnginePty::OpenLibrary() {
    opened_ = true;
    return Vexa_Decode_Init(1) == 1 && Vexa_Decode_SetResultType(RESULT_TYPE_MESSAGE) == 1;
}

int EnginePty::CloseLibrary() {
    opened_ = false;
    return Vexa_Decode_DeInit();
}

bool EnginePty::Reopen(std::string* error) {
    if (!engine.Reopen(error)) return false;
    setenv("VEXA_COM3", engine.Path().c_str(), 1);
    return true;
}

}  // namespace vexa::testing
