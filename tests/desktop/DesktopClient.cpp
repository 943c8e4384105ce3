// vexa_desktop_client: an X client of the tests' own. It holds the keyboard
// focus and takes the key events it receives as any X client takes them
// (Xutf8LookupString on each KeyPress, the keyboard map refreshed on each
// MappingNotify), and pastes the clipboard when asked, as UTF8_STRING.
//
// On standard output, one line each: "ready" once it has the focus; then,
// for each command read on standard input:
//   typed      -> "typed HEX"       the UTF-8 of every key press so far
//   clipboard  -> "clipboard HEX"   the clipboard's text, or "clipboard none"
//   quit       -> exits
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

// Writes two lowercase digits for each byte, the high four bits first, so the euro sign's E2 82 AC
// becomes "e282ac" and an empty text gives an empty string. Taking the bytes as unsigned char
// matters: with a signed char, 0xE2 would be negative and the shift would index before the table.
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

// The flush is needed because standard output to a pipe is buffered in blocks, and whoever waits
// for a reply would not see it until much later.
void Reply(const std::string& line) { std::cout << line << '\n' << std::flush; }

class Client {
public:
    bool Open() {
        std::setlocale(LC_ALL, "C.UTF-8");
        // Selects Xlib's built-in input method whatever XMODIFIERS says. It acts on the current
        // locale and on later XOpenIM calls, so it stands between those two.
        XSetLocaleModifiers("@im=none");
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return Fail("cannot open the display");
        const int screen = DefaultScreen(display_);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, 200, 100, 0,
                                      BlackPixel(display_, screen), WhitePixel(display_, screen));
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask);
        XMapWindow(display_, window_);
        // Waits for the window to be mapped, taking other structure events off the queue on the
        // way. Setting the focus to a window that is not viewable is a BadMatch error, which by
        // default ends the process.
        for (XEvent event; XWindowEvent(display_, window_, StructureNotifyMask, &event), event.type != MapNotify;) {
        }
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        method_ = XOpenIM(display_, nullptr, nullptr, nullptr);
        if (method_ == nullptr) return Fail("no input method");
        context_ = XCreateIC(method_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window_,
                             XNFocusWindow, window_, nullptr);
        if (context_ == nullptr) return Fail("no input context");
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        utf8String_ = XInternAtom(display_, "UTF8_STRING", False);
        pasted_ = XInternAtom(display_, "VEXA_PASTED", False);
        // A round trip to the server: the focus request has been processed before Run says
        // "ready". False keeps events that are already queued for HandleEvents.
        XSync(display_, False);
        return true;
    }

    int Run() {
        Reply("ready");
        std::string input;
        for (;;) {
            // Must come before poll. Xlib may already have read events from the socket into its
            // own queue, where poll cannot see them, and the loop would sleep on them.
            HandleEvents();
            pollfd ready[2] = {{ConnectionNumber(display_), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
            if (poll(ready, 2, -1) < 0) continue;
            if (ready[1].revents != 0) {
                char chunk[256];
                const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
                // End of input or a read error ends the client as "quit" does, so it does not
                // outlive whoever holds the other end of the pipe.
                if (got <= 0) return 0;
                input.append(chunk, static_cast<size_t>(got));
                // A read may bring part of a line or several lines. Complete ones are run in order
                // and the rest waits: "typed\nqu" answers "typed" and keeps "qu" for the next
                // read.
                for (size_t end; (end = input.find('\n')) != std::string::npos;) {
                    const std::string command = input.substr(0, end);
                    input.erase(0, end + 1);
                    if (command == "quit") return 0;
                    Command(command);
                }
            }
        }
    }

private:
    bool Fail(const char* why) {
        std::fprintf(stderr, "vexa_desktop_client: %s\n", why);
        return false;
    }

    void HandleEvents() {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            // The input method takes some events for itself; those must not be looked up again as
            // text.
            if (XFilterEvent(&event, None)) continue;
            // A sender may rebind a keycode between two presses. The notice comes through the same
            // queue as the presses, so refreshing here makes the later ones read with the new map.
            if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
            if (event.type == KeyPress) {
                char text[64];
                KeySym symbol = NoSymbol;
                Status status = 0;
                const int length = Xutf8LookupString(context_, &event.xkey, text, sizeof text, &symbol, &status);
                // With any other status the buffer holds no text to use, as when Shift is pressed
                // alone, so its contents are left out.
                if (status == XLookupChars || status == XLookupBoth) typed_.append(text, static_cast<size_t>(length));
            }
            if (event.type == SelectionNotify) Pasted(event.xselection);
        }
    }

    void Command(const std::string& command) {
        if (command == "typed") {
            Reply("typed " + Hex(typed_));
        } else if (command == "clipboard") {
            // Only asks for the text. The owner answers with a SelectionNotify, which a later
            // HandleEvents hands to Pasted, and the reply line is written there.
            XConvertSelection(display_, clipboard_, utf8String_, pasted_, window_, CurrentTime);
            XFlush(display_);
        } else {
            Reply("unknown " + command);
        }
    }

    void Pasted(const XSelectionEvent& event) {
        // No property means that the clipboard has no owner or that its owner cannot give
        // UTF8_STRING.
        if (event.property == None) return Reply("clipboard none");
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // The length is in units of four bytes, so this reads up to 4 MiB. True deletes the
        // property once it has been read to its end.
        if (XGetWindowProperty(display_, window_, event.property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                               &count, &after, &data) != Success) {
            return Reply("clipboard none");
        }
        const std::string text = data != nullptr ? std::string(reinterpret_cast<char*>(data), count) : "";
        if (data != nullptr) XFree(data);
        // Nothing partial is reported: bytes left over, another type, or an owner that announces a
        // transfer in pieces (type INCR) all end here.
        if (type != utf8String_ || format != 8 || after != 0) return Reply("clipboard not-utf8-whole");
        Reply("clipboard " + Hex(text));
    }

    Display* display_ = nullptr;
    Window window_ = None;
    XIM method_ = nullptr;
    XIC context_ = nullptr;
    Atom clipboard_ = None;
    Atom utf8String_ = None;
    Atom pasted_ = None;
    std::string typed_;
};

}  // namespace

int main() {
    Client client;
    if (!client.Open()) return 1;
    return client.Run();
}
