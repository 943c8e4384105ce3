// The serial ports of a system as the kernel's sysfs and /dev show them, for
// vexa-scan --list-ports and --probe: each with the terminal it is, its
// stable /dev/serial/by-id names and, behind a USB port, the USB device.
//
// Everything is read under a root directory given by the caller ("/" for
// the system itself), links included: a test hands it a fake tree, since a
// pseudo-terminal has no sysfs entry and a test machine may have no udev.
// Paths in and out are as the described system sees them ("/dev/ttyUSB0"),
// never with the root in front.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vexa::scan_tool {

enum class PortKind {
    kUsb,             // a USB serial adapter or a USB device of its own (CDC-ACM)
    kBuiltIn,         // a UART of the machine itself
    kPseudoTerminal,  // /dev/pts/N, as the virtual engine opens
    kUnknown,         // a terminal the kernel lists no serial port for
};

// What a USB device says of itself; a text it does not give stays empty.
struct UsbIdentity {
    std::string vendorId;  // four hex digits, as the device gives them
    std::string productId;
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
};

struct SerialPort {
    std::string path;    // as given, or /dev/NAME for a listed port
    std::string device;  // the terminal the path leads to, links followed
    PortKind kind = PortKind::kUnknown;
    std::vector<std::string> byId;  // /dev/serial/by-id/... links to it, sorted
    std::string driver;             // of a USB port: ftdi_sio, cp210x, cdc_acm, ...
    std::optional<UsbIdentity> usb;
    int problem = 0;  // errno when the path leads nowhere; 0 otherwise
};

// Every serial port the kernel has, sorted by name. A terminal is one when
// sysfs links it to a device (virtual consoles and ptmx have none), unless
// its UART type is 0: the kernel keeps ttyS0 to ttyS31 whether or not a
// UART answered there, and marks the ones without as of unknown type.
std::vector<SerialPort> ListSerialPorts(const std::string& root);

// The port `path` leads to (a device, a by-id name, any symbolic link, a
// pseudo-terminal). `path` is absolute.
SerialPort DescribePort(const std::string& root, const std::string& path);

// Where `path` leads under `root`, every symbolic link followed (an absolute
// target taken under `root` again); 0 and the path, or errno (ENOENT for a
// part that is missing, ELOOP after 40 links).
int ResolveUnder(const std::string& root, const std::string& path, std::string* resolved);

// --list-ports' lines for one port: the path, what it is, then a line per
// by-id name; each line ends with a line end.
std::string PortLines(const SerialPort& port);

}  // namespace vexa::scan_tool
