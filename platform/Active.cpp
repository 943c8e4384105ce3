// Selection of the backend in use.
#include "Platform.h"

namespace vexa {
namespace platform {

namespace {
Platform* installed = 0;
}

Platform& Active() { return installed != 0 ? *installed : Native(); }

void Install(Platform* platform) { installed = platform; }

}  // namespace platform
}  // namespace vexa
