// The library's result types and text encodings by the names vexa-scan
// gives them: the library's own words (RESULT_TYPE_KEYBOARD is keyboard,
// VEXA_TEXT_UTF8 is utf-8), for --deliver, --result-type, --encoding and
// what --show-settings prints.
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

// The text encoding a name stands for ("bytes", "utf-8"); false for any
// other.
bool EncodingForName(const std::string& name, uint32_t* encoding);
// Its name, or nullptr for a value that is none.
const char* EncodingName(uint32_t encoding);
// "bytes or utf-8".
std::string EncodingNames();

}  // namespace vexa::scan_tool
