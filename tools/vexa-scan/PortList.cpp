// The serial ports under a root: /sys/class/tty for the terminals, the
// sysfs device tree above each for its driver and USB device, and
// /dev/serial/by-id for the names udev gives them.
#include "PortList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include "PortReasons.h"

namespace vexa::scan_tool {

namespace {

constexpr int kMostLinks = 40;  // as the kernel's own path walk
// From a tty's device up to its USB device: ttyUSB0 -> interface -> device
// (a CDC-ACM tty's device is the interface itself).
constexpr int kLevelsToUsbDevice = 3;
// This one ends in a slash because tty names are appended to it directly; kById has none, and its
// users add the slash.
constexpr char kTtyClass[] = "/sys/class/tty/";
constexpr char kById[] = "/dev/serial/by-id";
constexpr char kPseudoTerminals[] = "/dev/pts/";

// Puts the root in front of a path that starts with a slash: "/tmp/tree/" and "/dev/ttyS0" give
// "/tmp/tree/dev/ttyS0". The result is for system calls and is not stored in a SerialPort.
std::string Under(const std::string& root, const std::string& path) {
    if (root.empty() || root == "/") return path;
    return (root.back() == '/' ? root.substr(0, root.size() - 1) : root) + path;
}

// Empty parts are dropped, so "/dev//ttyS0" gives "dev" and "ttyS0"; "." and ".." are kept for
// ResolveUnder to interpret.
std::deque<std::string> Components(const std::string& path) {
    std::deque<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string path;
    for (const std::string& part : parts) path += "/" + part;
    return path.empty() ? "/" : path;
}

// The parent of "/dev" and of "/" is "/", the value at which the climb in UsbDeviceAbove stops.
std::string Parent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string Basename(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The first line of a small sysfs attribute, without its line end; empty
// when there is none.
std::string Attribute(const std::string& root, const std::string& path) {
    std::string file;
    // Links are resolved first, so that an absolute target stays under root; the result has no
    // link left, which is why O_NOFOLLOW can be used on it.
    if (ResolveUnder(root, path, &file) != 0) return "";
    const int fd = open(Under(root, file).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return "";
    char text[256];
    ssize_t got = -1;
    do {
        got = read(fd, text, sizeof text);
    } while (got < 0 && errno == EINTR);
    close(fd);
    if (got <= 0) return "";
    std::string value(text, static_cast<size_t>(got));
    return value.substr(0, value.find('\n'));
}

// lstat looks at the entry itself, so a symbolic link counts as present wherever it points.
bool Exists(const std::string& root, const std::string& path) {
    struct stat status;
    return lstat(Under(root, path).c_str(), &status) == 0;
}

// A directory that is missing or cannot be opened gives an empty list, so a system without by-id
// links simply has no such names. readdir promises no order; the sort here is what orders both the
// port list and each port's byId.
std::vector<std::string> Entries(const std::string& root, const std::string& directory) {
    std::vector<std::string> names;
    std::string resolved;
    if (ResolveUnder(root, directory, &resolved) != 0) return names;
    DIR* listing = opendir(Under(root, resolved).c_str());
    if (listing == nullptr) return names;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

// The USB device a tty's device sits in: the first directory on the way up
// that has a vendor id.
std::optional<UsbIdentity> UsbDeviceAbove(const std::string& root, std::string directory) {
    // The limit covers the starting directory and two above it. For ttyUSB0 the vendor id is found
    // at level 2, for a CDC-ACM tty at level 1; a UART's climb ends without one and yields
    // nullopt.
    for (int level = 0; level < kLevelsToUsbDevice && directory != "/"; ++level, directory = Parent(directory)) {
        const std::string vendor = Attribute(root, directory + "/idVendor");
        if (vendor.empty()) continue;
        UsbIdentity usb;
        usb.vendorId = vendor;
        usb.productId = Attribute(root, directory + "/idProduct");
        usb.manufacturer = Attribute(root, directory + "/manufacturer");
        usb.product = Attribute(root, directory + "/product");
        usb.serialNumber = Attribute(root, directory + "/serial");
        return usb;
    }
    return std::nullopt;
}

// What sysfs says of the tty `name`; false when it is no serial port.
bool FromSysfs(const std::string& root, const std::string& name, SerialPort* port) {
    const std::string entry = kTtyClass + name;
    std::string device;
    if (ResolveUnder(root, entry + "/device", &device) != 0) return false;
    // A tty without a type attribute reads as "" here and is kept; an explicit "0" is what rules
    // it out.
    if (Attribute(root, entry + "/type") == "0") return false;
    port->usb = UsbDeviceAbove(root, device);
    port->kind = port->usb ? PortKind::kUsb : PortKind::kBuiltIn;
    // A USB port's driver tells the adapter's chip (ftdi_sio, cp210x) or a
    // modem class (cdc_acm); a UART's says nothing to its user.
    std::string driver;
    if (port->usb && ResolveUnder(root, device + "/driver", &driver) == 0) port->driver = Basename(driver);
    return true;
}

// port->device must be set before this call, since each link's resolved target is compared with
// it. Links that lead nowhere fail to resolve and are skipped.
void AddByIdNames(const std::string& root, SerialPort* port) {
    for (const std::string& name : Entries(root, kById)) {
        const std::string link = std::string(kById) + "/" + name;
        std::string target;
        if (ResolveUnder(root, link, &target) == 0 && target == port->device) port->byId.push_back(link);
    }
}

const char* KindWords(PortKind kind) {
    switch (kind) {
    case PortKind::kUsb: return "USB";
    case PortKind::kBuiltIn: return "built-in serial port";
    case PortKind::kPseudoTerminal: return "pseudo-terminal";
    case PortKind::kUnknown: break;
    }
    return "not a serial port";
}

}  // namespace

// Walks the path part by part: done holds the parts already resolved, pending those still to come.
// For /dev/serial/by-id/x linking to ../../ttyUSB0, x is taken off done, the two ".." remove by-id
// and serial, and the result is /dev/ttyUSB0. *resolved is written on success alone.
int ResolveUnder(const std::string& root, const std::string& path, std::string* resolved) {
    std::deque<std::string> pending = Components(path);
    std::vector<std::string> done;
    int links = 0;
    while (!pending.empty()) {
        const std::string part = pending.front();
        pending.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            // At the top ".." changes nothing, so a path cannot climb out of root.
            if (!done.empty()) done.pop_back();
            continue;
        }
        done.push_back(part);
        const std::string here = Under(root, Joined(done));
        struct stat status;
        if (lstat(here.c_str(), &status) != 0) return errno;
        if (!S_ISLNK(status.st_mode)) continue;
        // The count runs over the whole walk, so links that point at each other end in ELOOP
        // instead of looping forever.
        if (++links > kMostLinks) return ELOOP;
        char target[4096];
        const ssize_t length = readlink(here.c_str(), target, sizeof target - 1);
        if (length <= 0) return length < 0 ? errno : ENOENT;
        // A relative target starts from the directory that holds the link, so the link's own name
        // goes; an absolute one starts again from root.
        done.pop_back();
        if (target[0] == '/') done.clear();
        std::deque<std::string> more = Components(std::string(target, static_cast<size_t>(length)));
        // The target's parts go in front, because what followed the link in the path is to be
        // looked up inside its target.
        pending.insert(pending.begin(), more.begin(), more.end());
    }
    *resolved = Joined(done);
    return 0;
}

std::vector<SerialPort> ListSerialPorts(const std::string& root) {
    std::vector<SerialPort> ports;
    for (const std::string& name : Entries(root, kTtyClass)) {
        SerialPort port;
        port.path = port.device = "/dev/" + name;
        if (!FromSysfs(root, name, &port)) continue;
        AddByIdNames(root, &port);
        ports.push_back(port);
    }
    return ports;
}

SerialPort DescribePort(const std::string& root, const std::string& path) {
    SerialPort port;
    port.path = path;
    port.problem = ResolveUnder(root, path, &port.device);
    // The device is still empty here and the kind kUnknown; callers check problem before they use
    // either.
    if (port.problem != 0) return port;
    if (port.device.rfind(kPseudoTerminals, 0) == 0) {
        port.kind = PortKind::kPseudoTerminal;
    } else if (Parent(port.device) == "/dev" && Exists(root, kTtyClass + Basename(port.device))) {
        // The result can be ignored: when sysfs shows no serial port, the kind stays kUnknown, and
        // ProbePort then refuses to write to it.
        FromSysfs(root, Basename(port.device), &port);
    }
    AddByIdNames(root, &port);
    return port;
}

// A USB port may read "/dev/ttyUSB0  USB 1234:5678, serial 42, driver cp210x". Texts the device
// does not give are left out along with their comma.
std::string PortLines(const SerialPort& port) {
    std::string head = port.path;
    if (port.device != port.path && port.problem == 0) head += " -> " + port.device;
    if (port.problem != 0) return head + "  " + PortFailureText(port.problem) + "\n";
    std::vector<std::string> words{KindWords(port.kind)};
    if (port.usb) {
        words[0] += " " + port.usb->vendorId + ":" + port.usb->productId;
        for (const std::string* text : {&port.usb->manufacturer, &port.usb->product}) {
            if (!text->empty()) words.push_back(*text);
        }
        if (!port.usb->serialNumber.empty()) words.push_back("serial " + port.usb->serialNumber);
    }
    if (!port.driver.empty()) words.push_back("driver " + port.driver);
    std::string lines = head + "  " + words[0];
    for (size_t i = 1; i < words.size(); ++i) lines += ", " + words[i];
    lines += "\n";
    for (const std::string& name : port.byId) lines += "    " + name + "\n";
    return lines;
}

}  // namespace vexa::scan_tool
