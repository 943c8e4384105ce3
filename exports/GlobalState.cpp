#include "GlobalState.h"

namespace vexa {

namespace {
// Zero-filled static storage: nothing runs at load but the link's
// constructor and the registration of the destructor that closes it.
DecoderState state;
}  // namespace

DecoderState& State() { return state; }

void ResetState() { ResetToLoadState(state); }

}  // namespace vexa
