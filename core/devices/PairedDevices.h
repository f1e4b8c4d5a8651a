#ifndef TESSARLINK_CORE_DEVICES_PAIREDDEVICES_H
#define TESSARLINK_CORE_DEVICES_PAIREDDEVICES_H

#include "core/bt/BdAddr.h"

#include <cstddef>
#include <string>
#include <vector>

class TDeviceList;

// The adapter sends its pairings one entry at a time and then an end; the page shows at most
// this many of one list.
constexpr std::size_t kMaxPairedDevices = 50;

// Collects the entries between two list ends, independent of the page.
class TPairedBuffer {
public:
    // Entries beyond kMaxPairedDevices are dropped.
    void Add(const BD_ADDR& address);
    // The list so far, in the order received; the buffer starts anew.
    std::vector<BD_ADDR> Take();
    std::size_t Count() const { return entries_.size(); }

private:
    std::vector<BD_ADDR> entries_;
};

// One row of the paired devices grid.
struct TPairedRow {
    std::string name;        // as far as the environment knows it (local character set), else empty
    std::string addressText; // "00-0A-3A-12-34-56"
};
std::vector<TPairedRow> PairedRows(const std::vector<BD_ADDR>& addresses, const TDeviceList& devices);

// The question before a pairing is deleted; shown is the row's name, or its address text when it
// has none. UTF-8.
std::string DeletePairingQuestion(const std::string& shown);

// The address of a row's address text; a text that is not six hexadecimal groups gives all zero.
BD_ADDR PairedRowAddress(const std::string& addressText);

#endif
