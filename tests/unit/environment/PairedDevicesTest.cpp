// The paired-list buffer, the rows the page shows and the delete question.
#include "core/devices/PairedDevices.h"

#include "core/devices/DeviceList.h"
#include "core/wire/TlDecode.h"

#include <gtest/gtest.h>

namespace {

// Bytes are held least significant first, so Address(0x56) prints as 00-0A-3A-12-34-56, the text
// the row and delete tests compare against.
BD_ADDR Address(std::uint8_t low) {
    return BD_ADDR{low, 0x34, 0x12, 0x3A, 0x0A, 0x00};
}

// Fifty-one adds against a limit of fifty: Address(50) is dropped, not the first, so the list runs
// from 0 to 49.
TEST(PairedDevices, BufferKeepsTheFirstFiftyAndStartsAnew) {
    TPairedBuffer buffer;
    for (int i = 0; i < 51; ++i)
        buffer.Add(Address(static_cast<std::uint8_t>(i)));
    EXPECT_EQ(buffer.Count(), kMaxPairedDevices);
    const std::vector<BD_ADDR> list = buffer.Take();
    ASSERT_EQ(list.size(), 50u);
    EXPECT_EQ(list.front(), Address(0));
    EXPECT_EQ(list.back(), Address(49));
    // Take hands the list over and empties the buffer, so the next Add starts a fresh list of one.
    EXPECT_EQ(buffer.Count(), 0u);
    buffer.Add(Address(7));
    EXPECT_EQ(buffer.Take(), std::vector<BD_ADDR>{Address(7)});
}

TEST(PairedDevices, RowsNameWhatTheEnvironmentKnows) {
    TDeviceList devices(nullptr, nullptr);
    TInquiryResult known;
    known.address = Address(0x56);
    devices.AddOrUpdateDevice(known);
    devices.SetDeviceName(known.address, "Drucker");
    TInquiryResult nameless;
    nameless.address = Address(0x57);
    devices.AddOrUpdateDevice(nameless);

    // Rows follow the order of the addresses given, not that of the device list; a listed device
    // without a name and an address the list lacks both get an empty name.
    const std::vector<TPairedRow> rows = PairedRows({Address(0x57), Address(0x56), Address(0x58)}, devices);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "");
    EXPECT_EQ(rows[0].addressText, "00-0A-3A-12-34-57");
    EXPECT_EQ(rows[1].name, "Drucker");
    EXPECT_EQ(rows[1].addressText, "00-0A-3A-12-34-56");
    EXPECT_EQ(rows[2].name, "");
}

TEST(PairedDevices, DeleteQuestionAndAddress) {
    EXPECT_EQ(DeletePairingQuestion("00-0A-3A-12-34-56"),
              "Wollen Sie die Kopplung für \"00-0A-3A-12-34-56 \" wirklich löschen?");
    EXPECT_EQ(PairedRowAddress("00-0A-3A-12-34-56"), (BD_ADDR{0x56, 0x34, 0x12, 0x3A, 0x0A, 0x00}));
    // Text that is not an address gives a default-constructed BD_ADDR.
    EXPECT_EQ(PairedRowAddress("Drucker"), BD_ADDR{});
}

} // namespace
