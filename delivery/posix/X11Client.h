// The few Xlib and XTest calls the desktop delivery makes, loaded at first
// use from libX11.so.6 and libXtst.so.6. Declared here from the X11 ABI (an
// opaque Display, XIDs as unsigned long, Bool as int, KeyCode as a byte),
// so that the library builds without any X11 development package.
#pragma once

#include "X11Typing.h"

namespace vexa {
namespace delivery {

struct X11Display;     // Xlib's Display
struct X11ErrorEvent;  // Xlib's XErrorEvent
typedef unsigned long X11Atom;
typedef unsigned long X11Window;
typedef int X11Bool;

typedef int (*X11ErrorHandler)(X11Display* display, X11ErrorEvent* event);
typedef int (*X11IOErrorHandler)(X11Display* display);
typedef void (*X11IOErrorExitHandler)(X11Display* display, void* data);

struct Xlib {
    X11Display* (*OpenDisplay)(const char* name);
    int (*CloseDisplay)(X11Display* display);
    int (*Sync)(X11Display* display, X11Bool discard);
    int (*Free)(void* data);
    X11ErrorHandler (*SetErrorHandler)(X11ErrorHandler handler);
    X11IOErrorHandler (*SetIOErrorHandler)(X11IOErrorHandler handler);
    // libX11 1.7 on; 0 before, where a lost connection ends the process
    // whatever the library does.
    void (*SetIOErrorExitHandler)(X11Display* display, X11IOErrorExitHandler handler, void* data);
    int (*DisplayKeycodes)(X11Display* display, int* first, int* last);
    KeySymbol* (*GetKeyboardMapping)(X11Display* display, unsigned char first, int count, int* perKeycode);
    int (*ChangeKeyboardMapping)(X11Display* display, int first, int perKeycode, KeySymbol* symbols, int count);
    X11Atom (*InternAtom)(X11Display* display, const char* name, X11Bool onlyIfExists);
    X11Window (*GetSelectionOwner)(X11Display* display, X11Atom selection);
};

struct XTest {
    X11Bool (*QueryExtension)(X11Display* display, int* eventBase, int* errorBase, int* major, int* minor);
    int (*FakeKeyEvent)(X11Display* display, unsigned int keycode, X11Bool press, unsigned long delay);
};

// The functions, or 0 when the library or one of them is missing.
const Xlib* LoadXlib();
const XTest* LoadXTest();

// A connection of the library's own to the display named in DISPLAY. While
// it is open, X errors are recorded rather than handled by Xlib's default
// (which ends the process), and a lost connection marks it failed rather
// than ending the process (libX11 1.7 on). The application's handlers are
// back in place when it closes. One at a time.
class X11Connection {
public:
    explicit X11Connection(const Xlib& xlib);
    // Waits until the server has handled every request, then closes.
    ~X11Connection();

    // 0 when the display could not be opened.
    X11Display* display() const { return display_; }
    // Waits until the server has handled every request sent so far; false
    // when one failed or the connection is lost.
    bool Sync();
    // A request failed or the connection is lost since the open.
    bool Failed() const;
    // The connection is lost: no request may be sent any more.
    bool Lost() const;

private:
    X11Connection(const X11Connection&);
    X11Connection& operator=(const X11Connection&);

    const Xlib& xlib_;
    X11Display* display_;
    X11ErrorHandler previousErrorHandler_;
    X11IOErrorHandler previousIOErrorHandler_;
};

}  // namespace delivery
}  // namespace vexa
