// The shared library as an application loads it: dlopen, its functions
// found by name, the line named through VEXA_COM3. A speed other than
// 9600 baud needs Vexa_Decode_SetBaudRate, looked up the same way: a
// library without it can only be measured at 9600.
#pragma once

#include "ScanHost.h"
#include "VexaDecodeApi.h"

namespace vexa::bench {

class LibraryHost final : public ScanHost {
public:
    // False (and dlerror's reason) when the library or one of the
    // functions every scan needs cannot be found.
    bool Load(const char* path, std::string* error);

    const char* Name() const override { return "library"; }
    bool CanOpenAt(int baud) const override;
    bool Open(const std::string& path, int baud, int notifyFd) override;
    void Close() override;
    int Trigger() override { return Trigger_(1); }
    int SetEnable(int enable) override { return SetEnable_(enable); }
    int SetScanTimeout(unsigned long milliseconds) override { return SetScanTimeout_(milliseconds); }
    bool LastDecodeIs(const sim::Bytes& data) override;

private:
    template <typename Function>
    bool Find(Function* function, const char* symbol);

    void* handle_ = nullptr;
    decltype(&Vexa_Decode_Init) Init_ = nullptr;
    decltype(&Vexa_Decode_DeInit) DeInit_ = nullptr;
    decltype(&Vexa_Decode_Trigger) Trigger_ = nullptr;
    decltype(&Vexa_Decode_SetEnable) SetEnable_ = nullptr;
    decltype(&Vexa_Decode_SetScanTimeout) SetScanTimeout_ = nullptr;
    decltype(&Vexa_Decode_SetResultType) SetResultType_ = nullptr;
    decltype(&Vexa_Decode_SetResultTarget) SetResultTarget_ = nullptr;
    decltype(&Vexa_Decode_GetResult) GetResult_ = nullptr;
    // Not in every library: found when it is there.
    int (*SetBaudRate_)(VEXA_ULONG) = nullptr;
    bool open_ = false;
};

}  // namespace vexa::bench
