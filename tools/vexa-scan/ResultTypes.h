// The result types by the names vexa-scan gives them: the library's own
// words (RESULT_TYPE_KEYBOARD is keyboard), for --deliver, --result-type
// and what --show-settings prints.
#pragma once

#include <cstdint>
#include <string>

namespace vexa::scan_tool {

// The result type a name stands for: a name of the list, or the older
// --deliver name `keys`; false for any other.
bool ResultTypeForName(const std::string& name, uint32_t* type);

// The name of a result type ("keyboard"), or nullptr for a type that
// delivers nothing.
const char* ResultTypeName(uint32_t type);

// "keyboard, clipboard or message", as --help and a refusal list them.
std::string ResultTypeNames();

}  // namespace vexa::scan_tool
