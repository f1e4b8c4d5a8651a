/*
 * Collects the adapter's pairing entries up to a fixed cap, turns them into grid rows of name and
 * address text, and converts a row's address text back into an address.
 */
#include "core/devices/PairedDevices.h"

#include "core/devices/DeviceList.h"

void TPairedBuffer::Add(const BD_ADDR& address) {
    // Entries past the cap are silently ignored, so a list of 60 keeps its first 50.
    if (entries_.size() < kMaxPairedDevices)
        entries_.push_back(address);
}

std::vector<BD_ADDR> TPairedBuffer::Take() {
    std::vector<BD_ADDR> list;
    // Swapping hands the collected entries out without copying and leaves entries_ empty, so the
    // next list starts from zero.
    list.swap(entries_);
    return list;
}

std::vector<TPairedRow> PairedRows(const std::vector<BD_ADDR>& addresses, const TDeviceList& devices) {
    std::vector<TPairedRow> rows;
    rows.reserve(addresses.size());
    for (const BD_ADDR& address : addresses)
        rows.push_back(TPairedRow{devices.DeviceNameText(address), BdAddrToText(address)});
    return rows;
}

std::string DeletePairingQuestion(const std::string& shown) {
    return "Wollen Sie die Kopplung für \"" + shown + " \" wirklich löschen?";
}

BD_ADDR PairedRowAddress(const std::string& addressText) {
    return TextToBdAddr(addressText.c_str());
}
