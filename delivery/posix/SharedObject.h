// The desktop's libraries (X11, XTest, canberra) are loaded at first use,
// so that the library links none of them and runs without them where there
// is no desktop. Loaded libraries stay loaded: the function pointers taken
// from them are kept for the life of the process.
#pragma once

#include <dlfcn.h>
#include <string.h>

namespace vexa {
namespace delivery {

// 0 when the library is not installed. dlopen may allocate inside libc;
// each caller opens its library once, at the first use, found or not.
inline void* OpenSharedObject(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }

// Sets `function` to the library's `name`; false when it has none. The copy
// turns the object pointer dlsym returns into a function pointer, which
// POSIX guarantees to work and C++03 has no cast for.
template <typename Function>
bool FindFunction(void* library, const char* name, Function* function) {
    void* const symbol = dlsym(library, name);
    if (symbol == 0) return false;
    memcpy(function, &symbol, sizeof symbol);
    return true;
}

}  // namespace delivery
}  // namespace vexa
