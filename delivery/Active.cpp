// Selection of the desktop in use.
#include "Desktop.h"

namespace vexa {
namespace delivery {

namespace {
Desktop* installed = 0;
}

Desktop& Active() { return installed != 0 ? *installed : Native(); }

void Install(Desktop* desktop) { installed = desktop; }

}  // namespace delivery
}  // namespace vexa
