// POSIX desktop: sounds through libcanberra, a file descriptor standing in
// for the notification window, keys through XTest and the clipboard through
// the desktop's clipboard program (see docs/linux-desktop.md).
#include "delivery/Desktop.h"
#include "PosixClipboard.h"
#include "PosixNotification.h"
#include "PosixSound.h"
#include "X11Keys.h"

namespace vexa {
namespace delivery {

namespace {

class PosixDesktop : public Desktop {
public:
    void PlaySoundFile(const VEXA_WCHAR* path) { PlayThroughCanberra(path); }

    void PostNotification(VEXA_HWND window) { PostNotificationToDescriptor(window); }

    // Keys reach X11 (and XWayland) only.
    DeliveryOutcome TypeText(const VEXA_WCHAR* text, size_t length, TypingObserver* observer) {
        return TypeThroughXTest(text, length, observer);
    }

    DeliveryOutcome CopyToClipboard(const VEXA_WCHAR* text, size_t length) {
        return CopyToDesktopClipboard(text, length);
    }
};

PosixDesktop native;

}  // namespace

Desktop& Native() { return native; }

}  // namespace delivery
}  // namespace vexa
