// The serial-port lister on fake /sys and /dev trees, built as the kernel and
// udev lay them out (relative links from /sys/class/tty into /sys/devices,
// by-id links into /dev): a table of trees, each with what --list-ports
// prints for it.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "tools/vexa-scan/PortList.h"

namespace vexa::scan_tool {
namespace {

namespace fs = std::filesystem;
using vexa::testing::ScratchFolder;

class FakeTree {
public:
    const std::string& Root() const { return folder_.Root(); }

    void File(const std::string& path, const std::string& text = "") {
        fs::create_directories(fs::path(Root() + path).parent_path());
        std::ofstream(Root() + path) << text;
    }
    void Link(const std::string& path, const std::string& target) {
        fs::create_directories(fs::path(Root() + path).parent_path());
        fs::create_symlink(target, Root() + path);
    }
    // A link to `target` (a path in the tree) relative from where it is, as
    // sysfs and udev make them.
    void RelativeLink(const std::string& path, const std::string& target) {
        Link(path, fs::path(target).lexically_relative(fs::path(path).parent_path()).string());
    }
    void Directory(const std::string& path) { fs::create_directories(Root() + path); }

    // A tty in /sys/devices at `device` (its class folder beneath it),
    // listed in /sys/class/tty, with its node in /dev. `device` empty: a
    // virtual tty, with no device behind it.
    void Tty(const std::string& name, const std::string& device, const std::string& type = "") {
        const std::string folder = (device.empty() ? "/sys/devices/virtual/tty" : device + "/tty") + "/" + name;
        Directory(folder);
        if (!device.empty()) RelativeLink(folder + "/device", device);
        if (!type.empty()) File(folder + "/type", type + "\n");
        RelativeLink("/sys/class/tty/" + name, folder);
        File("/dev/" + name);
    }

    // An FTDI adapter: the USB device, its interface, the usb-serial port
    // ttyUSB0 under it (a tty's device is the port, not the interface).
    void UsbAdapter() {
        const std::string usb = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1";
        File(usb + "/idVendor", "0403\n");
        File(usb + "/idProduct", "6001\n");
        File(usb + "/manufacturer", "FTDI\n");
        File(usb + "/product", "FT232R USB UART\n");
        File(usb + "/serial", "A9ABCDEF\n");
        Directory("/sys/bus/usb-serial/drivers/ftdi_sio");
        const std::string port = usb + "/1-1:1.0/ttyUSB0";
        Directory(port);
        RelativeLink(port + "/driver", "/sys/bus/usb-serial/drivers/ftdi_sio");
        Tty("ttyUSB0", port);
        Link("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9ABCDEF-if00-port0", "../../ttyUSB0");
    }

    // A CDC-ACM device (a scanner of its own on USB): the tty's device is
    // the interface; no serial number.
    void AcmDevice() {
        const std::string usb = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
        File(usb + "/idVendor", "05e0\n");
        File(usb + "/idProduct", "1200\n");
        File(usb + "/manufacturer", "Vexa\n");
        File(usb + "/product", "Scan Engine\n");
        Directory("/sys/bus/usb/drivers/cdc_acm");
        const std::string interface = usb + "/1-2:1.0";
        Directory(interface);
        RelativeLink(interface + "/driver", "/sys/bus/usb/drivers/cdc_acm");
        Tty("ttyACM0", interface);
        Link("/dev/serial/by-id/usb-Vexa_Scan_Engine-if00", "../../ttyACM0");
    }

private:
    ScratchFolder folder_;
};

std::string Listed(const std::string& root) {
    std::string text;
    for (const SerialPort& port : ListSerialPorts(root)) text += PortLines(port);
    return text;
}

std::string Described(const std::string& root, const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) text += PortLines(DescribePort(root, path));
    return text;
}

const char kUsbLines[] =
    "/dev/ttyUSB0  USB 0403:6001, FTDI, FT232R USB UART, serial A9ABCDEF, driver ftdi_sio\n"
    "    /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9ABCDEF-if00-port0\n";
const char kAcmLines[] =
    "/dev/ttyACM0  USB 05e0:1200, Vexa, Scan Engine, driver cdc_acm\n"
    "    /dev/serial/by-id/usb-Vexa_Scan_Engine-if00\n";

TEST(PortList, ListsAndDescribesThePortsOfFakeTrees) {
    struct Row {
        const char* legend;
        std::function<void(FakeTree&)> build;
        std::vector<std::string> given;  // empty: the listing
        std::string expected;
    };
    const Row rows[] = {
        {"a USB adapter with its by-id name", [](FakeTree& t) { t.UsbAdapter(); }, {}, kUsbLines},
        {"a CDC-ACM device", [](FakeTree& t) { t.AcmDevice(); }, {}, kAcmLines},
        {"UARTs: one that answered (type 4, a 16550A), one the kernel keeps without hardware (type 0)",
         [](FakeTree& t) {
             t.Tty("ttyS0", "/sys/devices/pnp0/00:01", "4");
             t.Tty("ttyS1", "/sys/devices/platform/serial8250", "0");
         },
         {},
         "/dev/ttyS0  built-in serial port\n"},
        {"virtual terminals and ptmx are no serial ports",
         [](FakeTree& t) {
             t.Tty("tty0", "");
             t.Tty("ptmx", "");
         },
         {},
         ""},
        {"everything at once, by name; no udev (no by-id links) is no failure",
         [](FakeTree& t) {
             t.UsbAdapter();
             t.AcmDevice();
             t.Tty("ttyS0", "/sys/devices/pnp0/00:01", "4");
             t.Tty("tty1", "");
             fs::remove_all(t.Root() + "/dev/serial");
         },
         {},
         "/dev/ttyACM0  USB 05e0:1200, Vexa, Scan Engine, driver cdc_acm\n"
         "/dev/ttyS0  built-in serial port\n"
         "/dev/ttyUSB0  USB 0403:6001, FTDI, FT232R USB UART, serial A9ABCDEF, driver ftdi_sio\n"},
        {"no /sys at all", [](FakeTree&) {}, {}, ""},
        {"a symbolic link to the adapter, and its by-id name given",
         [](FakeTree& t) {
             t.UsbAdapter();
             t.Link("/home/user/scanner", "/dev/ttyUSB0");
         },
         {"/home/user/scanner", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9ABCDEF-if00-port0"},
         "/home/user/scanner -> /dev/ttyUSB0  USB 0403:6001, FTDI, FT232R USB UART, serial A9ABCDEF, driver "
         "ftdi_sio\n"
         "    /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9ABCDEF-if00-port0\n"
         "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9ABCDEF-if00-port0 -> /dev/ttyUSB0  USB 0403:6001, FTDI, "
         "FT232R USB UART, serial A9ABCDEF, driver ftdi_sio\n"
         "    /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9ABCDEF-if00-port0\n"},
        {"a pseudo-terminal and a link to it; a UART without hardware; no port at all",
         [](FakeTree& t) {
             t.File("/dev/pts/5");
             t.Link("/tmp/engine", "../dev/pts/5");
             t.Tty("ttyS1", "/sys/devices/platform/serial8250", "0");
             t.File("/dev/null");
         },
         {"/dev/pts/5", "/tmp/engine", "/dev/ttyS1", "/dev/null"},
         "/dev/pts/5  pseudo-terminal\n"
         "/tmp/engine -> /dev/pts/5  pseudo-terminal\n"
         "/dev/ttyS1  not a serial port\n"
         "/dev/null  not a serial port\n"},
        {"a path that leads nowhere, and links in a loop",
         [](FakeTree& t) {
             t.Link("/dev/a", "b");
             t.Link("/dev/b", "a");
             t.Link("/dev/gone", "ttyUSB7");
         },
         {"/dev/ttyUSB9", "/dev/gone", "/dev/a"},
         "/dev/ttyUSB9  not found\n"
         "/dev/gone  not found\n"
         "/dev/a  too many symbolic links\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        FakeTree tree;
        ASSERT_FALSE(tree.Root().empty());
        row.build(tree);
        EXPECT_EQ(row.given.empty() ? Listed(tree.Root()) : Described(tree.Root(), row.given), row.expected);
    }
}

// Nothing is read outside the root: an absolute link is taken under it, and
// ".." stops at it.
TEST(PortList, LinksAreFollowedUnderTheRootOnly) {
    FakeTree tree;
    ASSERT_FALSE(tree.Root().empty());
    tree.UsbAdapter();
    tree.Link("/dev/absolute", "/dev/ttyUSB0");
    tree.Link("/dev/climbing", "../../../../../../../dev/ttyUSB0");
    std::string resolved;
    EXPECT_EQ(ResolveUnder(tree.Root(), "/dev/absolute", &resolved), 0);
    EXPECT_EQ(resolved, "/dev/ttyUSB0");
    EXPECT_EQ(ResolveUnder(tree.Root(), "/dev/climbing", &resolved), 0);
    EXPECT_EQ(resolved, "/dev/ttyUSB0");
    EXPECT_EQ(ResolveUnder(tree.Root(), "/sys/class/tty/ttyUSB0/device", &resolved), 0);
    EXPECT_EQ(resolved, "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0");
    // /etc/passwd exists on the machine, not in the tree.
    EXPECT_EQ(ResolveUnder(tree.Root(), "/etc/passwd", &resolved), ENOENT);
}

}  // namespace
}  // namespace vexa::scan_tool
