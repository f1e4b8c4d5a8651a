// The three line profiles, the mode string, and how a profile reaches the line.

#include "LinkTestSupport.h"

#include <termios.h>

using namespace linktest;

namespace {

// Every field away from what any profile sets, so that "unchanged" is visible.
TLineSettings Unusual() {
    TLineSettings s;
    s.baud = 4800;
    s.dataBits = 6;
    s.parity = TParity::Even;
    s.stopBits = TStopBits::Two;
    s.binary = false;
    s.parityCheck = false;
    s.ctsOutFlow = true;
    s.dsrOutFlow = true;
    s.dtrControl = TDtrControl::Handshake;
    s.dsrSensitivity = true;
    s.rtsControl = TRtsControl::Enable;
    s.xonXoffOut = true;
    s.xonXoffIn = true;
    s.xonLimit = 7;
    s.xoffLimit = 9;
    s.xonChar = 0x41;
    s.xoffChar = 0x42;
    s.abortOnError = false;
    s.nullStripping = true;
    s.errorCharReplace = true;
    s.errorChar = 0x01;
    s.eofChar = 0x02;
    s.evtChar = 0x03;
    return s;
}

// What the plug-and-play and the direct profile have in common.
void SetCommonFields(TLineSettings& s) {
    s.dataBits = 8;
    s.parity = TParity::None;
    s.stopBits = TStopBits::One;
    s.binary = true;
    s.parityCheck = true;
    s.xonXoffOut = false;
    s.xonXoffIn = false;
    s.xonChar = 0x11;
    s.xoffChar = 0x13;
    s.dsrOutFlow = false;
    s.dsrSensitivity = false;
    s.dtrControl = TDtrControl::Disable;
    s.nullStripping = false;
    s.errorCharReplace = false;
    s.errorChar = 0xAA;
    s.eofChar = 0xFF;
    s.evtChar = 0xFE;
}

struct ProfileCase {
    const char* name;
    void (*apply)(TLineSettings&);
    void (*expect)(TLineSettings&);
};

const ProfileCase kProfiles[] = {
    {"plug-and-play", [](TLineSettings& s) { ApplyPlugAndPlayProfile(s); },
     [](TLineSettings& s) {
         SetCommonFields(s);
         s.baud = 1200;
         s.dataBits = 7;
         s.ctsOutFlow = false;
         s.rtsControl = TRtsControl::Disable;
         s.abortOnError = false;
     }},
    {"adapter link", [](TLineSettings& s) { ASSERT_TRUE(ApplyAdapterLinkProfile(s)); },
     [](TLineSettings& s) {
         s.baud = 115200;
         s.dataBits = 8;
         s.parity = TParity::None;
         s.stopBits = TStopBits::One;
         s.binary = true;
         s.xonXoffIn = false;
         s.xonXoffOut = false;
         s.dsrOutFlow = false; // the mode string switches output flow control off
         s.xonLimit = 500;
         s.xoffLimit = 2000;
         s.rtsControl = TRtsControl::Handshake;
         s.ctsOutFlow = true;
     }},
    {"direct with flow control", [](TLineSettings& s) { ApplyDirectProfile(s, 115200, true); },
     [](TLineSettings& s) {
         SetCommonFields(s);
         s.baud = 115200;
         s.ctsOutFlow = true;
         s.rtsControl = TRtsControl::Enable;
         s.abortOnError = true;
     }},
    {"direct without flow control", [](TLineSettings& s) { ApplyDirectProfile(s, 57600, false); },
     [](TLineSettings& s) {
         SetCommonFields(s);
         s.baud = 57600;
         s.ctsOutFlow = false;
         s.rtsControl = TRtsControl::Disable;
         s.abortOnError = true;
     }},
};

} // namespace

TEST(LineProfiles, EachProfileSetsItsFieldsAndKeepsTheRest) {
    for (const ProfileCase& c : kProfiles) {
        SCOPED_TRACE(c.name);
        TLineSettings actual = Unusual();
        c.apply(actual);
        TLineSettings expected = Unusual();
        c.expect(expected);
        EXPECT_EQ(actual, expected);
    }
}

TEST(LineProfiles, ModeStrings) {
    struct Case {
        const char* mode;
        bool ok;
        void (*expect)(TLineSettings&);
    };
    const Case cases[] = {
        {"baud=115200 parity=N data=8 stop=1", true,
         [](TLineSettings& s) {
             s.baud = 115200;
             s.parity = TParity::None;
             s.dataBits = 8;
             s.stopBits = TStopBits::One;
         }},
        {"BAUD=9600  PARITY=e DATA=7 STOP=2", true,
         [](TLineSettings& s) {
             s.baud = 9600;
             s.parity = TParity::Even;
             s.dataBits = 7;
             s.stopBits = TStopBits::Two;
         }},
        {"baud=110", true,
         [](TLineSettings& s) {
             s.baud = 110;
             s.stopBits = TStopBits::Two;
         }},
        {"baud=110 stop=1", true,
         [](TLineSettings& s) {
             s.baud = 110;
             s.stopBits = TStopBits::One;
         }},
        {"parity=m stop=1.5 data=5", true,
         [](TLineSettings& s) {
             s.parity = TParity::Mark;
             s.stopBits = TStopBits::OneAndHalf;
             s.dataBits = 5;
         }},
        {"xon=on octs=on odsr=on idsr=off dtr=hs rts=off to=on", true,
         [](TLineSettings& s) {
             s.xonXoffIn = s.xonXoffOut = true;
             s.ctsOutFlow = s.dsrOutFlow = true;
             s.dsrSensitivity = false;
             s.dtrControl = TDtrControl::Handshake;
             s.rtsControl = TRtsControl::Disable;
         }},
        {"", false, nullptr},
        {"   ", false, nullptr},
        {"baud", false, nullptr},
        {"baud=", false, nullptr},
        {"=115200", false, nullptr},
        {"baud=0", false, nullptr},
        {"baud=-1", false, nullptr},
        {"baud=1152000000000", false, nullptr},
        {"parity=x", false, nullptr},
        {"parity=NN", false, nullptr},
        {"data=9", false, nullptr},
        {"data=4", false, nullptr},
        {"stop=3", false, nullptr},
        {"xon=maybe", false, nullptr},
        {"rts=tg", false, nullptr},
        {"speed=9600", false, nullptr},
        {"baud=9600 parity=N data=8 stop=1 junk", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TLineSettings actual = Unusual();
        EXPECT_EQ(PortStateFromMode(c.mode, actual), c.ok);
        TLineSettings expected = Unusual();
        if (c.ok) {
            // Flow control is off unless the string says otherwise.
            expected.binary = true;
            expected.xonXoffIn = expected.xonXoffOut = false;
            expected.ctsOutFlow = expected.dsrOutFlow = false;
            c.expect(expected);
        }
        EXPECT_EQ(actual, expected);
    }
    EXPECT_FALSE(PortStateFromMode(nullptr, *std::make_unique<TLineSettings>()));
}

TEST(LineProfiles, ProfilesReachTheLineRaw) {
    struct Case {
        const char* name;
        void (*apply)(TLineSettings&);
        speed_t speed;
        bool hardwareFlow;
    };
    const Case cases[] = {
        {"plug-and-play", [](TLineSettings& s) { ApplyPlugAndPlayProfile(s); }, B1200, false},
        {"adapter link", [](TLineSettings& s) { ApplyAdapterLinkProfile(s); }, B115200, true},
        {"direct", [](TLineSettings& s) { ApplyDirectProfile(s, 115200, true); }, B115200, true},
        {"direct, no flow control", [](TLineSettings& s) { ApplyDirectProfile(s, 9600, false); }, B9600,
         false},
    };
    TPtyPeer peer;
    ASSERT_TRUE(peer.Ok());
    const PortHandle handle = PortOpen(peer.SlaveName());
    ASSERT_NE(handle, kInvalidPort);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLineSettings settings;
        ASSERT_TRUE(PortGetState(handle, settings));
        c.apply(settings);
        ASSERT_TRUE(PortSetState(handle, settings));

        // The adapter's side sees the same line (a pty keeps 8 data bits whatever it is told).
        termios tio{};
        ASSERT_EQ(tcgetattr(peer.Master(), &tio), 0);
        EXPECT_EQ(cfgetospeed(&tio), c.speed);
        EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, c.hardwareFlow);
        EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), 0u);
        EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);

        TLineSettings back;
        ASSERT_TRUE(PortGetState(handle, back));
        EXPECT_EQ(back.baud, settings.baud);
        EXPECT_EQ(back.ctsOutFlow, c.hardwareFlow);
    }

    TLineSettings odd;
    ASSERT_TRUE(PortGetState(handle, odd));
    odd.baud = 12345;
    EXPECT_FALSE(PortSetState(handle, odd));
    PortClose(handle);
}

TEST(LineProfiles, BinaryDataPassesUnchanged) {
    TPtyPeer peer;
    ASSERT_TRUE(peer.Ok());
    TAsyncComm comm(peer.OpenRaw());
    ASSERT_TRUE(comm.IsAttached());
    std::vector<std::uint8_t> all(256);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<std::uint8_t>(i);

    peer.Write(all);
    std::vector<std::uint8_t> in(all.size());
    ASSERT_EQ(comm.ReadData(static_cast<int>(in.size()), in.data()), static_cast<int>(in.size()));
    EXPECT_EQ(in, all);

    ASSERT_EQ(comm.WriteData(static_cast<int>(all.size()), all.data()), static_cast<int>(all.size()));
    EXPECT_EQ(peer.Read(all.size()), all);
}
