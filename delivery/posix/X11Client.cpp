#include "X11Client.h"

#include "SharedObject.h"

namespace vexa {
namespace delivery {

namespace {

const X11Bool kFalse = 0;

// Each library is looked for once: one missing at the first use stays
// missing, so that a headless system does not search for it at every scan.
Xlib xlib;
bool xlibTried = false;
bool xlibLoaded = false;
XTest xtest;
bool xtestTried = false;
bool xtestLoaded = false;

// What the open connection has met; the handlers are process-wide, and the
// library has one connection open at a time.
bool requestFailed = false;
bool connectionLost = false;

int RecordError(X11Display* /*display*/, X11ErrorEvent* /*event*/) {
    requestFailed = true;
    return 0;
}

// Xlib calls this and then the exit handler below; neither ends the process.
int IgnoreIOError(X11Display* /*display*/) { return 0; }

void RecordLostConnection(X11Display* /*display*/, void* /*data*/) { connectionLost = true; }

bool FindXlib(void* library, Xlib* functions) {
    // Optional: older libX11 lacks it.
    if (!FindFunction(library, "XSetIOErrorExitHandler", &functions->SetIOErrorExitHandler)) {
        functions->SetIOErrorExitHandler = 0;
    }
    return FindFunction(library, "XOpenDisplay", &functions->OpenDisplay) &&
           FindFunction(library, "XCloseDisplay", &functions->CloseDisplay) &&
           FindFunction(library, "XSync", &functions->Sync) && FindFunction(library, "XFree", &functions->Free) &&
           FindFunction(library, "XSetErrorHandler", &functions->SetErrorHandler) &&
           FindFunction(library, "XSetIOErrorHandler", &functions->SetIOErrorHandler) &&
           FindFunction(library, "XDisplayKeycodes", &functions->DisplayKeycodes) &&
           FindFunction(library, "XGetKeyboardMapping", &functions->GetKeyboardMapping) &&
           FindFunction(library, "XChangeKeyboardMapping", &functions->ChangeKeyboardMapping) &&
           FindFunction(library, "XInternAtom", &functions->InternAtom) &&
           FindFunction(library, "XGetSelectionOwner", &functions->GetSelectionOwner);
}

}  // namespace

const Xlib* LoadXlib() {
    if (!xlibTried) {
        xlibTried = true;
        void* const library = OpenSharedObject("libX11.so.6");
        xlibLoaded = library != 0 && FindXlib(library, &xlib);
    }
    return xlibLoaded ? &xlib : 0;
}

const XTest* LoadXTest() {
    if (!xtestTried) {
        xtestTried = true;
        void* const library = OpenSharedObject("libXtst.so.6");
        xtestLoaded = library != 0 && FindFunction(library, "XTestQueryExtension", &xtest.QueryExtension) &&
                      FindFunction(library, "XTestFakeKeyEvent", &xtest.FakeKeyEvent);
    }
    return xtestLoaded ? &xtest : 0;
}

X11Connection::X11Connection(const Xlib& functions)
    : xlib_(functions), display_(functions.OpenDisplay(0)), previousErrorHandler_(0), previousIOErrorHandler_(0) {
    if (display_ == 0) return;
    requestFailed = false;
    connectionLost = false;
    previousErrorHandler_ = xlib_.SetErrorHandler(RecordError);
    // Without an exit handler of its own, a lost connection ends the
    // process anyway; the application's handler is left to say why.
    if (xlib_.SetIOErrorExitHandler != 0) {
        xlib_.SetIOErrorExitHandler(display_, RecordLostConnection, 0);
        previousIOErrorHandler_ = xlib_.SetIOErrorHandler(IgnoreIOError);
    }
}

X11Connection::~X11Connection() {
    if (display_ == 0) return;
    (void)Sync();
    // Closing may still meet the lost connection: the handlers stay ours
    // until it is closed.
    (void)xlib_.CloseDisplay(display_);
    (void)xlib_.SetErrorHandler(previousErrorHandler_);
    if (xlib_.SetIOErrorExitHandler != 0) (void)xlib_.SetIOErrorHandler(previousIOErrorHandler_);
}

bool X11Connection::Sync() {
    if (!connectionLost) (void)xlib_.Sync(display_, kFalse);
    return !Failed();
}

bool X11Connection::Failed() const { return requestFailed || connectionLost; }

bool X11Connection::Lost() const { return connectionLost; }

}  // namespace delivery
}  // namespace vexa
