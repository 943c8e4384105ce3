#include "PosixSound.h"

#include <stddef.h>

#include "SharedObject.h"
#include "delivery/Desktop.h"
#include "platform/Utf16.h"

namespace vexa {
namespace delivery {

namespace {

// From canberra.h, by its ABI: an opaque context; ca_context_play takes an
// id (a uint32_t) and property names and values, ending with a null.
struct CanberraContext;
typedef int (*CreateContext)(CanberraContext** context);
typedef int (*PlayInContext)(CanberraContext* context, VEXA_ULONG id, ...);
const char* const kMediaFilename = "media.filename";  // CA_PROP_MEDIA_FILENAME
const VEXA_ULONG kSoundId = 0;

// Three bytes a unit, and the terminator.
const size_t kMostPathBytes = kMostSoundPathUnits * 3 + 1;

// One context for the life of the process: playing goes on in canberra's
// own thread after the call, with the context it was started in. Set up
// once: without libcanberra, no scan looks for it again.
CanberraContext* context = 0;
PlayInContext play = 0;
bool setUpTried = false;

bool Ready() {
    if (setUpTried) return context != 0;
    setUpTried = true;
    void* const library = OpenSharedObject("libcanberra.so.0");
    CreateContext create = 0;
    if (library == 0 || !FindFunction(library, "ca_context_create", &create) ||
        !FindFunction(library, "ca_context_play", &play)) {
        return false;
    }
    if (create(&context) != 0) context = 0;
    return context != 0;
}

}  // namespace

void PlayThroughCanberra(const VEXA_WCHAR* path) {
    size_t length = 0;
    while (path[length] != 0) ++length;
    char utf8[kMostPathBytes];
    if (ToUtf8(path, length, utf8, sizeof utf8) == sizeof utf8 || !Ready()) return;
    // Fails at once, playing nothing, when the file or the device is missing.
    (void)play(context, kSoundId, kMediaFilename, utf8, static_cast<const char*>(0));
}

}  // namespace delivery
}  // namespace vexa
