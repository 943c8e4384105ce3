// Why a serial port cannot be used, in words that say what to do: one table
// for --list-ports and --probe.
#pragma once

#include <string>

namespace vexa::scan_tool {

// The words for errno `code` from finding, opening or using a port; for a
// permission denied, `group` (the device's group, when known) says whom to
// join.
std::string PortFailureText(int code, const std::string& group = "");

}  // namespace vexa::scan_tool
