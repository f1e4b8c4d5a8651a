// The Win32 serial backend on its own: port names, mode strings against the system's own
// reading of them, and the errors of a failed open.

#include "link/SerialPort.h"
#include "link/TAsyncComm.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

TEST(Win32PortNames, ComNamesOpenThroughTheDeviceNamespace) {
    const struct {
        const char* name;
        const char* device;
    } cases[] = {
        {"COM1", "\\\\.\\COM1"},
        {"COM9", "\\\\.\\COM9"},
        {"COM10", "\\\\.\\COM10"},        // only reachable this way
        {"com3", "\\\\.\\com3"},          // names are not case-sensitive
        {"\\\\.\\COM12", "\\\\.\\COM12"}, // already in the device form
        {"\\\\.\\CNCA0", "\\\\.\\CNCA0"}, // a virtual port of another name
        {"COM0", "COM0"},                 // no such port: fails to open as it stands
        {"COM", "COM"},
        {"COM1x", "COM1x"},
        {"COM1234567", "COM1234567"},
        {"LPT1", "LPT1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortDevicePath(c.name), c.device) << c.name;
}

// Ordering goes by port number, not character by character: COM2 precedes COM10 although '1' sorts
// before '2'.
TEST(Win32PortNames, NaturalOrderAndTheTestMapper) {
    EXPECT_TRUE(PortNameLess("COM2", "COM10"));
    EXPECT_FALSE(PortNameLess("COM10", "COM2"));
    EXPECT_TRUE(PortNameLess("COM10", "COM11"));
    EXPECT_FALSE(PortNameLess("COM10", "COM10"));

    // An empty string from the mapper leaves the name to the usual rule, so COM2 keeps its default
    // path while COM1 is redirected.
    SetPortPathMapper(
        [](const std::string& name) { return name == "COM1" ? std::string("\\\\.\\COM7") : ""; });
    EXPECT_EQ(PortDevicePath("COM1"), "\\\\.\\COM7");
    EXPECT_EQ(PortDevicePath("COM2"), "\\\\.\\COM2");
    // Resetting to nullptr restores the default path, so later tests in this process see no
    // redirect.
    SetPortPathMapper(nullptr);
    EXPECT_EQ(PortDevicePath("COM1"), "\\\\.\\COM1");
}

// The failed open records kind NotFound and the device path it tried, and PortErrorText gives an
// empty text for that kind. SerialPortPresent and OpenPort agree with it.
TEST(Win32PortNames, AMissingPortIsNotFoundAndNeedsNoText) {
    EXPECT_EQ(PortOpen("COM199"), kInvalidPort);
    EXPECT_EQ(LastPortError().kind, TPortError::Kind::NotFound);
    EXPECT_EQ(LastPortError().device, "\\\\.\\COM199");
    EXPECT_EQ(PortErrorText(LastPortError()), "");
    EXPECT_FALSE(SerialPortPresent("COM199"));
    EXPECT_EQ(OpenPort("COM199"), kInvalidPort);
}

TEST(Win32PortNames, SystemErrorTextsComeWithoutLineBreak) {
    const std::string text = PortSystemErrorText(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

// The shared mode-string reader must agree with the system's BuildCommDCB. (Wine's knows no
// handshake values for dtr= and rts=, so those are left to the mode-string tests.)
TEST(Win32ModeStrings, AgreeWithBuildCommDCB) {
    const char* const modes[] = {
        kAdapterLinkMode,
        "baud=1200 parity=E data=7 stop=2",
        "baud=9600 parity=O data=8 stop=1 xon=on",
        "baud=19200 parity=N data=8 stop=1 octs=on rts=off dtr=off",
        "baud=57600 parity=M data=8 stop=1 odsr=on idsr=on dtr=on rts=on",
        "baud=300 parity=S data=5 stop=1.5",
        "baud=110 parity=N data=8",
    };
    for (const char* mode : modes) {
        SCOPED_TRACE(mode);
        TLineSettings settings;
        ASSERT_TRUE(PortStateFromMode(mode, settings));

        // BuildCommDCBA changes only what the mode names, so the DCB starts with the reader's baud
        // and with DTR and RTS enabled. Modes without dtr= or rts= thus check that the reader
        // defaults to enable.
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        dcb.BaudRate = settings.baud;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        ASSERT_TRUE(BuildCommDCBA(mode, &dcb));
        EXPECT_EQ(dcb.BaudRate, settings.baud);
        EXPECT_EQ(dcb.ByteSize, settings.dataBits);
        // These tables are indexed by enum value. So the parity enum must keep the order none,
        // odd, even, mark, space; the stop bits one, one and a half, two; and DTR and RTS control
        // disable, enable, handshake.
        static constexpr BYTE parities[] = {NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY};
        EXPECT_EQ(dcb.Parity, parities[static_cast<int>(settings.parity)]);
        static constexpr BYTE stops[] = {ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS};
        EXPECT_EQ(dcb.StopBits, stops[static_cast<int>(settings.stopBits)]);
        EXPECT_EQ(dcb.fOutX != 0, settings.xonXoffOut);
        EXPECT_EQ(dcb.fInX != 0, settings.xonXoffIn);
        EXPECT_EQ(dcb.fOutxCtsFlow != 0, settings.ctsOutFlow);
        EXPECT_EQ(dcb.fOutxDsrFlow != 0, settings.dsrOutFlow);
        EXPECT_EQ(dcb.fDsrSensitivity != 0, settings.dsrSensitivity);
        static constexpr DWORD dtr[] = {DTR_CONTROL_DISABLE, DTR_CONTROL_ENABLE, DTR_CONTROL_HANDSHAKE};
        EXPECT_EQ(dcb.fDtrControl, dtr[static_cast<int>(settings.dtrControl)]);
        static constexpr DWORD rts[] = {RTS_CONTROL_DISABLE, RTS_CONTROL_ENABLE, RTS_CONTROL_HANDSHAKE};
        EXPECT_EQ(dcb.fRtsControl, rts[static_cast<int>(settings.rtsControl)]);
    }
}

// Empty baud, unknown parity letter, 9 data bits, 3 stop bits and an unknown key: the reader and
// the system must both reject each.
TEST(Win32ModeStrings, RefusedByBothSides) {
    for (const char* mode : {"baud=", "parity=X", "data=9", "stop=3", "speed=9600"}) {
        SCOPED_TRACE(mode);
        TLineSettings settings;
        EXPECT_FALSE(PortStateFromMode(mode, settings));
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        EXPECT_FALSE(BuildCommDCBA(mode, &dcb));
    }
}

} // namespace
