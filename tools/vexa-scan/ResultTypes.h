// The result types by the names vexa-scan gives them, for --deliver,
// --result-type and what --show-settings prints.
#pragma once

#include <cstdint>
#include <string>

namespace vexa::scan_tool {

// The result type a --deliver name stands for; false for any other name.
bool DeliveryForName(const std::string& name, uint32_t* type);
// The result type a --result-type name (the library's own word) stands for.
bool ResultTypeForName(const std::string& name, uint32_t* type);

// The --deliver name of a result type ("keys"), or nullptr for a type that
// delivers nothing.
const char* DeliveryName(uint32_t type);

}  // namespace vexa::scan_tool
