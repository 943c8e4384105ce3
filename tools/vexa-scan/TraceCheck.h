// Before a run, why the library will not write the wire trace that
// VEXA_TRACE asks for, so that the user hears of it: the library itself
// only goes on without a trace.
#pragma once

#include <optional>
#include <string>

namespace vexa::scan_tool {

// The message, when VEXA_TRACE names a path that the library will refuse
// (platform/posix/TraceFileRule.h) or cannot create; nothing when it is
// unset, "-" (standard error) or a path it will trace to.
std::optional<std::string> WhyNoTrace();

}  // namespace vexa::scan_tool
