// One table of the result types' names.
#include "ResultTypes.h"

#include "VexaDecodeApi.h"

namespace vexa::scan_tool {

namespace {

// How a decode is delivered: the --deliver name, the --result-type name
// (the library's own word), the result type.
struct Delivery {
    const char* deliverName;
    const char* resultTypeName;
    uint32_t type;
};
constexpr Delivery kDeliveries[] = {
    {"message", "message", RESULT_TYPE_MESSAGE},
    {"keys", "keyboard", RESULT_TYPE_KEYBOARD},
    {"clipboard", "clipboard", RESULT_TYPE_CLIPBOARD},
};

}  // namespace

bool DeliveryForName(const std::string& name, uint32_t* type) {
    for (const Delivery& entry : kDeliveries) {
        if (name == entry.deliverName) {
            *type = entry.type;
            return true;
        }
    }
    return false;
}

bool ResultTypeForName(const std::string& name, uint32_t* type) {
    for (const Delivery& entry : kDeliveries) {
        if (name == entry.resultTypeName) {
            *type = entry.type;
            return true;
        }
    }
    return false;
}

const char* DeliveryName(uint32_t type) {
    for (const Delivery& entry : kDeliveries) {
        if (entry.type == type) return entry.deliverName;
    }
    return nullptr;
}

}  // namespace vexa::scan_tool
