// One table of the result types' names.
#include "ResultTypes.h"

#include <vector>

#include "VexaDecodeApi.h"

namespace vexa::scan_tool {

namespace {

struct ResultTypeRow {
    const char* name;
    uint32_t type;
    bool olderName;  // still taken, never shown
};
constexpr ResultTypeRow kResultTypes[] = {
    {"keyboard", RESULT_TYPE_KEYBOARD, false},
    {"clipboard", RESULT_TYPE_CLIPBOARD, false},
    {"message", RESULT_TYPE_MESSAGE, false},
    // What --deliver first called keyboard: units already installed give it.
    {"keys", RESULT_TYPE_KEYBOARD, true},
};

}  // namespace

bool ResultTypeForName(const std::string& name, uint32_t* type) {
    for (const ResultTypeRow& row : kResultTypes) {
        if (name == row.name) {
            *type = row.type;
            return true;
        }
    }
    return false;
}

const char* ResultTypeName(uint32_t type) {
    for (const ResultTypeRow& row : kResultTypes) {
        if (row.type == type && !row.olderName) return row.name;
    }
    return nullptr;
}

std::string ResultTypeNames() {
    std::vector<const char*> shown;
    for (const ResultTypeRow& row : kResultTypes) {
        if (!row.olderName) shown.push_back(row.name);
    }
    std::string names;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (i > 0) names += i + 1 < shown.size() ? ", " : " or ";
        names += shown[i];
    }
    return names;
}

}  // namespace vexa::scan_tool
