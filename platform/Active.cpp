// Selection of the backend in use.
#include "Platform.h"

namespace vexa::platform {

namespace {
Platform* installed = nullptr;
}

Platform& Active() { return installed != nullptr ? *installed : Native(); }

void Install(Platform* platform) { installed = platform; }

}  // namespace vexa::platform
