// One table of the result types' names, one of the text encodings'.
#include "ResultTypes.h"

#include <vector>

#include "VexaDecodeApi.h"

namespace vexa::scan_tool {

namespace {

// Rows are searched in order, both ways: a name finds its value through any row, while a value's
// name and the printed lists pass over rows marked older. The functions at the end only bind a
// table to these templates, so a further name needs just a row.
struct NameRow {
    const char* name;
    uint32_t value;
    bool olderName;  // still taken, never shown
};
// Row order is also the order of the printed list.
constexpr NameRow kResultTypes[] = {
    {"keyboard", RESULT_TYPE_KEYBOARD, false},
    {"clipboard", RESULT_TYPE_CLIPBOARD, false},
    {"message", RESULT_TYPE_MESSAGE, false},
    // What --deliver first called keyboard: units already installed give it.
    {"keys", RESULT_TYPE_KEYBOARD, true},
};
constexpr NameRow kEncodings[] = {
    {"bytes", VEXA_TEXT_BYTES, false},
    {"utf-8", VEXA_TEXT_UTF8, false},
};

// The match is exact, case included; on false, `*value` is left untouched.
template <size_t N>
bool ValueForName(const NameRow (&rows)[N], const std::string& name, uint32_t* value) {
    for (const NameRow& row : rows) {
        if (name == row.name) {
            *value = row.value;
            return true;
        }
    }
    return false;
}

template <size_t N>
const char* NameOf(const NameRow (&rows)[N], uint32_t value) {
    for (const NameRow& row : rows) {
        // Two rows hold RESULT_TYPE_KEYBOARD; the flag makes the answer "keyboard" wherever "keys"
        // stands.
        if (row.value == value && !row.olderName) return row.name;
    }
    return nullptr;
}

// "a, b or c".
template <size_t N>
std::string NameList(const NameRow (&rows)[N]) {
    // Collected first, because the last separator depends on how many names are shown, not on N.
    std::vector<const char*> shown;
    for (const NameRow& row : rows) {
        if (!row.olderName) shown.push_back(row.name);
    }
    std::string names;
    for (size_t i = 0; i < shown.size(); ++i) {
        // With three names, i = 1 adds ", " (2 < 3) and i = 2 adds " or ".
        if (i > 0) names += i + 1 < shown.size() ? ", " : " or ";
        names += shown[i];
    }
    return names;
}

}  // namespace

bool ResultTypeForName(const std::string& name, uint32_t* type) { return ValueForName(kResultTypes, name, type); }
const char* ResultTypeName(uint32_t type) { return NameOf(kResultTypes, type); }
std::string ResultTypeNames() { return NameList(kResultTypes); }

// No encoding row is marked older, so every name taken here is also listed.
bool EncodingForName(const std::string& name, uint32_t* encoding) { return ValueForName(kEncodings, name, encoding); }
const char* EncodingName(uint32_t encoding) { return NameOf(kEncodings, encoding); }
std::string EncodingNames() { return NameList(kEncodings); }

}  // namespace vexa::scan_tool
