/*
 * Checks the Bluetooth device address helpers and the UUID helpers: how the null address is set,
 * copied, compared and recognised, how an address becomes text and back, and how 16- and 32-bit
 * UUIDs expand into the 128-bit base form and shrink back again. Addresses are held least
 * significant byte first, so each expected text reads the array backwards.
 */
#include "core/bt/BdAddr.h"
#include "core/bt/Uuid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// All six bytes are 0xFF: the value SetBdAddrNone writes and the one IsBdAddrValid rejects.
constexpr BD_ADDR kNull = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Stored least significant byte first, so its text form is AB-CD-EF-12-34-56.
constexpr BD_ADDR kSample = {0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB};

TEST(BdAddr, NullAddressAndCopies) {
    BD_ADDR address{};
    EXPECT_TRUE(IsBdAddrValid(address)) << "all zero is a fresh record, not the null address";
    SetBdAddrNone(&address);
    EXPECT_EQ(address, kNull);
    EXPECT_FALSE(IsBdAddrValid(address));
    // Null pointers must not crash: a null target is left alone, and a null source copies the null
    // address into the target.
    SetBdAddrNone(nullptr);

    CopyBdAddr(&address, &kSample);
    EXPECT_EQ(address, kSample);
    CopyBdAddr(&address, nullptr);
    EXPECT_EQ(address, kNull);
    CopyBdAddr(nullptr, &kSample);

    const std::uint8_t frame[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x99};
    // Only the first six bytes are taken, in the order they arrive and not reversed; the seventh,
    // 0x99, is ignored.
    EXPECT_EQ(BdAddrFromBytes(frame), (BD_ADDR{0x10, 0x20, 0x30, 0x40, 0x50, 0x60}));
}

TEST(BdAddr, Compare) {
    const BD_ADDR same = kSample;
    BD_ADDR other = kSample;
    other[0] ^= 1;
    EXPECT_EQ(CompareBdAddr(&kSample, &same), 0);
    EXPECT_NE(CompareBdAddr(&kSample, &other), 0);
    // Any null pointer compares unequal, even two nulls, so a null never matches an address.
    EXPECT_NE(CompareBdAddr(&kSample, nullptr), 0);
    EXPECT_NE(CompareBdAddr(nullptr, &kSample), 0);
    EXPECT_NE(CompareBdAddr(nullptr, nullptr), 0);
}

TEST(BdAddrToText, MostSignificantFirstAndEachResultItsOwn) {
    // 0x0A prints as 0A: two upper-case digits per byte, dash-separated, last stored byte first.
    const BD_ADDR second = {0x01, 0x02, 0x03, 0x04, 0x05, 0x0A};
    // Three in one expression: none overwrites another.
    EXPECT_EQ(BdAddrToText(kSample) + " " + BdAddrToText(second) + " " + BdAddrToText(kNull),
              "AB-CD-EF-12-34-56 0A-05-04-03-02-01 FF-FF-FF-FF-FF-FF");
    const std::string kept = BdAddrToText(kSample);
    BdAddrToText(second);
    BdAddrToText(kNull);
    EXPECT_EQ(kept, "AB-CD-EF-12-34-56");
}

TEST(TextToBdAddr, ParsesSixGroups) {
    struct Case {
        const char* text;
        BD_ADDR expected;
    };
    // An address that cannot be parsed comes back all zero, as each failing case below expects.
    const BD_ADDR zero{};
    // Groups are written most significant first and stored reversed, and each keeps only its low 8
    // bits: 1FF gives 0xFF, 100 gives 0x00 and -1 gives 0xFF. Text after the sixth group is
    // allowed; fewer than six groups, a missing last group or another separator gives the zero
    // result.
    const Case cases[] = {
        {"00-11-22-33-44-55", {0x55, 0x44, 0x33, 0x22, 0x11, 0x00}},
        {"AB-CD-EF-12-34-56", kSample},
        {"ab-cd-ef-12-34-56 and more", kSample},
        {"1-2-3-4-5-6", {6, 5, 4, 3, 2, 1}},
        {"0x1- 0X2-+3-4-5-6", {6, 5, 4, 3, 2, 1}},
        {"1FF-100-2-3-4-5", {5, 4, 3, 2, 0x00, 0xFF}},            // low 8 bits of each group
        {"123456789ABCDEF0123-0-0-0-0-0", {0, 0, 0, 0, 0, 0x23}}, // no overflow, still the low 8 bits
        {"-1-0-0-0-0-0", {0, 0, 0, 0, 0, 0xFF}},
        {"1-2-3", zero},
        {"00-11-22-33-44", zero},
        {"00-11-22-33-44-", zero},
        {"00-11-22-33-44-zz", zero},
        {"00:11:22:33:44:55", zero},
        {"00 -11-22-33-44-55", zero}, // the separator must follow the digits at once
        {"", zero},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextToBdAddr(c.text), c.expected) << c.text;
    // A null text gives the same all-zero result as a failed parse.
    EXPECT_EQ(TextToBdAddr(nullptr), zero);
}

TEST(TextToBdAddr, RoundTripsTheTextForm) {
    EXPECT_EQ(TextToBdAddr(BdAddrToText(kSample).c_str()), kSample);
}

TEST(Uuid, ExpansionsAndShortForm) {
    const std::uint8_t serial[2] = {0x11, 0x01};
    Uuid128 uuid;
    // The two bytes go most significant first into bytes 2 and 3 of the base UUID; the swapped
    // value 0x0111 is therefore rejected by IsUuid16.
    UuidFrom16(uuid, serial);
    EXPECT_EQ(uuid, (Uuid128{0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F,
                             0x9B, 0x34, 0xFB}));
    EXPECT_TRUE(IsUuid16(uuid, 0x1101));
    EXPECT_FALSE(IsUuid16(uuid, 0x0111));
    EXPECT_EQ(UuidToShort(uuid), 0x1101);

    struct Case {
        std::uint8_t bytes[4];
        std::uint16_t shortForm;
    };
    // UuidFrom32 fills bytes 0 to 3 and keeps the base tail ending in 0xFB. A short form comes
    // back only when bytes 0 and 1 are zero, so 0x12341105 gives 0; the all-zero value also gives
    // 0, the same answer as a UUID with no short form.
    const Case cases[] = {
        {{0x00, 0x00, 0x11, 0x05}, 0x1105}, // a 32-bit UUID with a 16-bit value
        {{0x12, 0x34, 0x11, 0x05}, 0},      // a true 32-bit UUID
        {{0x00, 0x00, 0x00, 0x00}, 0},
    };
    for (const Case& c : cases) {
        UuidFrom32(uuid, c.bytes);
        EXPECT_EQ(uuid[0], c.bytes[0]);
        EXPECT_EQ(uuid[3], c.bytes[3]);
        EXPECT_EQ(uuid[15], 0xFB);
        EXPECT_EQ(UuidToShort(uuid), c.shortForm);
    }

    Uuid128 vendor = kBluetoothBaseUuid;
    vendor[2] = 0x11;
    vendor[3] = 0x01;
    // Changing only the last byte takes the UUID off the base, so neither UuidToShort nor IsUuid16
    // sees 0x1101 in it.
    vendor[15] = 0xFC;
    EXPECT_EQ(UuidToShort(vendor), 0) << "a 128-bit UUID off the base";
    EXPECT_FALSE(IsUuid16(vendor, 0x1101));
}

} // namespace
