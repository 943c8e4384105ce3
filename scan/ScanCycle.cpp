#include "ScanCycle.h"

namespace vexa {

int Trigger(int /*start*/) { return 0; }

}  // namespace vexa
