// Recorders in a module's import address table: each slot of an imported
// function pointed at a function of the test's, which logs the call and
// passes it on. They see the exact values the module passes to Windows.
#pragma once

#include <windows.h>

#include <cstring>

namespace vexa::wine {

// The slot of `function` imported from `dll` in `module`'s import table.
inline void** ImportSlot(HMODULE module, const char* dll, const char* function) {
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name != 0;
         ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
        auto* name = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; name->u1.AddressOfData != 0; ++name, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
                return reinterpret_cast<void**>(&slot->u1.Function);
            }
        }
    }
    return nullptr;
}

// Writes `target` into `slot`; false when the page cannot be written.
inline bool Redirect(void** slot, void* target) {
    DWORD protection = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) return false;
    *slot = target;
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return true;
}

// Points `module`'s slot for `name` at `hook` for as long as it lives, then
// puts back what was there. Hooked() is false when the module does not
// import it.
class HookedSlot {
public:
    HookedSlot(HMODULE module, const char* dll, const char* name, void* hook) : slot_(ImportSlot(module, dll, name)) {
        if (slot_ == nullptr) return;
        previous_ = *slot_;
        if (!Redirect(slot_, hook)) slot_ = nullptr;
    }
    ~HookedSlot() {
        if (slot_ != nullptr) Redirect(slot_, previous_);
    }
    HookedSlot(const HookedSlot&) = delete;
    HookedSlot& operator=(const HookedSlot&) = delete;

    bool Hooked() const { return slot_ != nullptr; }

private:
    void** slot_;
    void* previous_ = nullptr;
};

}  // namespace vexa::wine
