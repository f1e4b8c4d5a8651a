// The three line profiles, the mode string, and how a profile reaches the line.

#include "tests/support/LinkTestSupport.h"

#include <iterator>
#include <termios.h>
#include <type_traits>
#include <utility>

using namespace linktest;

namespace {

// Every field away from what any profile sets, so that "unchanged" is visible. The second
// start differs from the first in every field, so that a field a profile leaves alone
// cannot pass for one it sets to the value the start happened to have.
TLineSettings Unusual(bool second = false) {
    TLineSettings s;
    // Each field gets a value no profile writes, and the two starts differ in every field. For
    // example, baud is 4800 in the first start and 2400 in the second, and neither is a profile's
    // rate.
    s.baud = second ? 2400 : 4800;
    s.dataBits = second ? 5 : 6;
    s.parity = second ? TParity::Odd : TParity::Even;
    s.stopBits = second ? TStopBits::OneAndHalf : TStopBits::Two;
    // The booleans flip with second, so across both starts every flag is seen both on and off
    // before the profile runs.
    s.binary = second;
    s.parityCheck = second;
    s.ctsOutFlow = !second;
    s.dsrOutFlow = !second;
    s.dtrControl = second ? TDtrControl::Enable : TDtrControl::Handshake;
    s.dsrSensitivity = !second;
    s.rtsControl = second ? TRtsControl::Handshake : TRtsControl::Enable;
    s.xonXoffOut = !second;
    s.xonXoffIn = !second;
    s.xonLimit = second ? 8 : 7;
    s.xoffLimit = second ? 10 : 9;
    s.xonChar = second ? 0x43 : 0x41;
    s.xoffChar = second ? 0x44 : 0x42;
    s.abortOnError = second;
    s.nullStripping = !second;
    s.errorCharReplace = !second;
    s.errorChar = second ? 0x04 : 0x01;
    s.eofChar = second ? 0x05 : 0x02;
    s.evtChar = second ? 0x06 : 0x03;
    return s;
}

// One field of the settings, read and written as a number.
struct TField {
    // Every field is read and written as a long, whatever its type, so one row type covers bools,
    // enums, characters and numbers alike.
    long (*get)(const TLineSettings&);
    void (*set)(TLineSettings&, long);
};

// F<&S::member> builds the two accessors for one member pointer. The setter casts the long back to
// the member's own type, for example 1 to true for a bool, or kNone back to TParity.
// remove_reference_t is needed because s.*Member is an lvalue, so decltype yields a reference
// type.
template <auto Member>
constexpr TField F = {
    [](const TLineSettings& s) { return static_cast<long>(s.*Member); },
    [](TLineSettings& s, long value) {
        s.*Member = static_cast<std::remove_reference_t<decltype(s.*Member)>>(value);
    },
};

using S = TLineSettings;
// Expected never writes a kKeep cell, and the test compares that field with its value before the
// profile ran.
constexpr long kKeep = -1; // the profile leaves the field as it found it
constexpr long kOn = 1;
constexpr long kOff = 0;
// Enum values are turned into longs so they can share table cells with plain numbers.
constexpr long kNone = static_cast<long>(TParity::None);
constexpr long kOne = static_cast<long>(TStopBits::One);
constexpr long kDtrOff = static_cast<long>(TDtrControl::Disable);
constexpr long kRtsOff = static_cast<long>(TRtsControl::Disable);
constexpr long kRtsOn = static_cast<long>(TRtsControl::Enable);
constexpr long kRtsHs = static_cast<long>(TRtsControl::Handshake);

// A profile as the test sees it: a name for the trace and a function that applies the profile to
// the settings in place.
struct TProfile {
    const char* name;
    void (*apply)(TLineSettings&);
};

// The adapter link profile reports success. The ASSERT inside the lambda works because the lambda
// returns void, and a false result fails the running test. The two direct columns call the same
// function with different baud rates and flow control flags.
const TProfile kProfiles[] = {
    {"plug-and-play", [](TLineSettings& s) { ApplyPlugAndPlayProfile(s); }},
    {"adapter link", [](TLineSettings& s) { ASSERT_TRUE(ApplyAdapterLinkProfile(s)); }},
    {"direct, flow control", [](TLineSettings& s) { ApplyDirectProfile(s, 115200, true); }},
    {"direct, no flow control", [](TLineSettings& s) { ApplyDirectProfile(s, 57600, false); }},
};

// One row per field, holding its name for failure messages, its accessors, and one expected value
// for each column of kProfiles.
struct TRow {
    const char* field;
    TField access;
    long expected[std::size(kProfiles)];
};

// What each profile must leave in each field, column by column as in kProfiles.
// clang-format off
const TRow kExpected[] = {
    // field           member                      plug-and-play  adapter link  direct, flow  direct, no flow
    {"baud",           F<&S::baud>,                {1200,         115200,       115200,       57600}},
    {"data bits",      F<&S::dataBits>,            {7,            8,            8,            8}},
    {"parity",         F<&S::parity>,              {kNone,        kNone,        kNone,        kNone}},
    {"stop bits",      F<&S::stopBits>,            {kOne,         kOne,         kOne,         kOne}},
    {"binary",         F<&S::binary>,              {kOn,          kOn,          kOn,          kOn}},
    {"parity check",   F<&S::parityCheck>,         {kOn,          kKeep,        kOn,          kOn}},
    // The mode string switches XON/XOFF and DSR output flow off.
    {"XON/XOFF out",   F<&S::xonXoffOut>,          {kOff,         kOff,         kOff,         kOff}},
    {"XON/XOFF in",    F<&S::xonXoffIn>,           {kOff,         kOff,         kOff,         kOff}},
    {"XON char",       F<&S::xonChar>,             {0x11,         kKeep,        0x11,         0x11}},
    {"XOFF char",      F<&S::xoffChar>,            {0x13,         kKeep,        0x13,         0x13}},
    {"XON limit",      F<&S::xonLimit>,            {kKeep,        500,          kKeep,        kKeep}},
    {"XOFF limit",     F<&S::xoffLimit>,           {kKeep,        2000,         kKeep,        kKeep}},
    {"CTS out flow",   F<&S::ctsOutFlow>,          {kOff,         kOn,          kOn,          kOff}},
    {"DSR out flow",   F<&S::dsrOutFlow>,          {kOff,         kOff,         kOff,         kOff}},
    {"DSR sensitive",  F<&S::dsrSensitivity>,      {kOff,         kKeep,        kOff,         kOff}},
    {"DTR control",    F<&S::dtrControl>,          {kDtrOff,      kKeep,        kDtrOff,      kDtrOff}},
    {"RTS control",    F<&S::rtsControl>,          {kRtsOff,      kRtsHs,       kRtsOn,       kRtsOff}},
    {"abort on error", F<&S::abortOnError>,        {kOff,         kKeep,        kOn,          kOn}},
    {"null stripping", F<&S::nullStripping>,       {kOff,         kKeep,        kOff,         kOff}},
    {"error replace",  F<&S::errorCharReplace>,    {kOff,         kKeep,        kOff,         kOff}},
    {"error char",     F<&S::errorChar>,           {0xAA,         kKeep,        0xAA,         0xAA}},
    {"EOF char",       F<&S::eofChar>,             {0xFF,         kKeep,        0xFF,         0xFF}},
    {"event char",     F<&S::evtChar>,             {0xFE,         kKeep,        0xFE,         0xFE}},
};
// clang-format on

// The settings profile `column` must produce from `before`.
TLineSettings Expected(std::size_t column, const TLineSettings& before) {
    // Starts from before and overwrites every cell that is not kKeep. For the adapter link column,
    // the parity check stays as it was, while baud becomes 115200 and the XON and XOFF limits
    // become 500 and 2000.
    TLineSettings s = before;
    for (const TRow& row : kExpected) {
        if (row.expected[column] != kKeep)
            row.access.set(s, row.expected[column]);
    }
    return s;
}

} // namespace

TEST(LineProfiles, EachProfileSetsItsFieldsAndKeepsTheRest) {
    // Every profile runs from both unusual starts and every row is checked, so a profile that
    // writes a field it should keep fails in at least one start.
    for (std::size_t column = 0; column < std::size(kProfiles); ++column) {
        for (const bool second : {false, true}) {
            SCOPED_TRACE(testing::Message() << kProfiles[column].name << (second ? ", second start" : ""));
            const TLineSettings before = Unusual(second);
            TLineSettings actual = before;
            kProfiles[column].apply(actual);
            for (const TRow& row : kExpected) {
                // For a kKeep cell, the wanted value is the field's value before the profile ran.
                const long want =
                    row.expected[column] == kKeep ? row.access.get(before) : row.expected[column];
                EXPECT_EQ(row.access.get(actual), want) << row.field;
            }
        }
    }
    // The driver buffers that the adapter link asks for.
    EXPECT_EQ(kAdapterInQueue, 16384u);
    // The adapter link's queue sizes are fixed values, checked alongside the profiles.
    EXPECT_EQ(kAdapterOutQueue, 2048u);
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
             // baud=110 on its own also gives two stop bits; the next case shows that an explicit
             // stop=1 wins.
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
             // "to=on" is accepted, but the expectation changes no field for it.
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
        // The mode string is applied to an unusual start, so the fields it leaves alone show.
        TLineSettings actual = Unusual();
        EXPECT_EQ(PortStateFromMode(c.mode, actual), c.ok);
        TLineSettings expected = Unusual();
        // On success, the string forces binary on and the four flow flags off before its own keys
        // apply. On failure, expected stays untouched, so a rejected string must not change a
        // single field, not even one it parsed before the bad part.
        if (c.ok) {
            // Flow control is off unless the string says otherwise.
            expected.binary = true;
            expected.xonXoffIn = expected.xonXoffOut = false;
            expected.ctsOutFlow = expected.dsrOutFlow = false;
            c.expect(expected);
        }
        EXPECT_EQ(actual, expected);
    }
    // A null mode string is refused as well.
    EXPECT_FALSE(PortStateFromMode(nullptr, *std::make_unique<TLineSettings>()));
}

TEST(LineProfiles, ProfilesReachTheLineRaw) {
    const std::pair<std::uint32_t, speed_t> speeds[] = {{1200, B1200}, {57600, B57600}, {115200, B115200}};
    TPtyPeer peer;
    ASSERT_TRUE(peer.Ok());
    // The port is opened by name through the port functions rather than through OpenRaw, so
    // PortSetState and PortGetState are what put each profile on the line.
    const PortHandle handle = PortOpen(peer.SlaveName());
    ASSERT_NE(handle, kInvalidPort);
    for (std::size_t column = 0; column < std::size(kProfiles); ++column) {
        SCOPED_TRACE(kProfiles[column].name);
        // Start from a line far from every profile, then set the profile as the program does.
        ASSERT_TRUE(PortSetState(handle, Unusual()));
        TLineSettings settings;
        // The start is read back rather than taken from Unusual, because the pty need not keep
        // every field. Expected then works from what the line really holds.
        ASSERT_TRUE(PortGetState(handle, settings));
        const TLineSettings want = Expected(column, settings);
        kProfiles[column].apply(settings);
        ASSERT_TRUE(PortSetState(handle, settings));

        // What the adapter's side sees. A pty forces 8 data bits without parity, so those two
        // cannot be read back here.
        termios tio{};
        ASSERT_EQ(tcgetattr(peer.Master(), &tio), 0);
        // Maps the expected rate to its termios code. Every profile's rate (1200, 57600 or 115200)
        // is in the table, so speed is never left at B0 for a profile.
        speed_t speed = B0;
        for (const auto& [rate, code] : speeds) {
            if (rate == want.baud)
                speed = code;
        }
        EXPECT_EQ(cfgetospeed(&tio), speed);
        EXPECT_EQ(cfgetispeed(&tio), speed);
        // CSTOPB is set for any stop setting other than one stop bit.
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, want.stopBits != TStopBits::One);
        EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, want.ctsOutFlow);
        EXPECT_EQ((tio.c_iflag & IXON) != 0, want.xonXoffOut);
        EXPECT_EQ((tio.c_iflag & IXOFF) != 0, want.xonXoffIn);
        EXPECT_EQ(tio.c_cc[VSTART], want.xonChar);
        EXPECT_EQ(tio.c_cc[VSTOP], want.xoffChar);
        EXPECT_EQ(tio.c_iflag & INPCK, 0u); // nothing to check on a line without parity

        // Raw: binary frames pass untouched.
        EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        EXPECT_EQ(tio.c_iflag & (IXANY | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK), 0u);
    }

    TLineSettings odd;
    ASSERT_TRUE(PortGetState(handle, odd));
    // 12345 has no termios speed code, so PortSetState refuses the settings.
    odd.baud = 12345;
    EXPECT_FALSE(PortSetState(handle, odd));
    PortClose(handle);
}

// All 256 byte values travel both ways, including the XON, XOFF, CR and LF codes a cooked line
// would act on, and they must come out in the same order.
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
    // ReadData waits for the full count, so it returns only once every byte written above has
    // arrived.
    ASSERT_EQ(comm.ReadData(static_cast<int>(in.size()), in.data()), static_cast<int>(in.size()));
    EXPECT_EQ(in, all);

    ASSERT_EQ(comm.WriteData(static_cast<int>(all.size()), all.data()), static_cast<int>(all.size()));
    EXPECT_EQ(peer.Read(all.size()), all);
}
