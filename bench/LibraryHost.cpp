/*
 * Drives the shared library through function pointers looked up at run time. Load must succeed
 * before any other call, since the rest use those pointers unchecked, apart from the optional
 * speed setter. Open then names the line, sets the speed, initialises the library and directs its
 * results to the notification descriptor.
 */
#include "LibraryHost.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdint>

#include "state/DecoderState.h"

namespace vexa::bench {

template <typename Function>
bool LibraryHost::Find(Function* function, const char* symbol) {
    *function = reinterpret_cast<Function>(dlsym(handle_, symbol));
    return *function != nullptr;
}

bool LibraryHost::Load(const char* path, std::string* error) {
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    // The chain stops at the first failure, so dlerror below describes that one.
    const bool found = handle_ != nullptr && Find(&Init_, "Vexa_Decode_Init") &&
                       Find(&DeInit_, "Vexa_Decode_DeInit") && Find(&Trigger_, "Vexa_Decode_Trigger") &&
                       Find(&SetEnable_, "Vexa_Decode_SetEnable") &&
                       Find(&SetScanTimeout_, "Vexa_Decode_SetScanTimeout") &&
                       Find(&SetResultType_, "Vexa_Decode_SetResultType") &&
                       Find(&SetResultTarget_, "Vexa_Decode_SetResultTarget") &&
                       Find(&GetResult_, "Vexa_Decode_GetResult");
    if (!found) {
        *error = dlerror();
        return false;
    }
    (void)Find(&SetBaudRate_, "Vexa_Decode_SetBaudRate");
    return true;
}

bool LibraryHost::CanOpenAt(int baud) const { return baud == static_cast<int>(kDefaultBaudRate) || SetBaudRate_ != nullptr; }

bool LibraryHost::Open(const std::string& path, int baud, int notifyFd) {
    if (!CanOpenAt(baud)) return false;
    setenv("VEXA_COM3", path.c_str(), 1);
    // The speed the next Init opens the line at.
    if (SetBaudRate_ != nullptr && SetBaudRate_(static_cast<VEXA_ULONG>(baud)) != 1) return false;
    // Set before Init so that Close still calls DeInit when Init fails partway.
    open_ = true;
    if (Init_(1) != 1) return false;
    SetResultType_(RESULT_TYPE_MESSAGE);
    // The descriptor travels as a window handle; intptr_t widens it to pointer size first.
    SetResultTarget_(reinterpret_cast<VEXA_HWND>(static_cast<intptr_t>(notifyFd)));
    return true;
}

void LibraryHost::Close() {
    if (open_) DeInit_();
    open_ = false;
}

bool LibraryHost::LastDecodeIs(const sim::Bytes& data) {
    DECODE_RESULT result;
    GetResult_(&result);
    // DataLength is one more than the data, while RawData is compared from its first element.
    if (result.DataLength != static_cast<VEXA_INT32>(data.size() + 1)) return false;
    for (size_t i = 0; i < data.size(); ++i) {
        if (result.RawData[i] != data[i]) return false;
    }
    return true;
}

}  // namespace vexa::bench
