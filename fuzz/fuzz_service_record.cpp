// The service record parser on the input as one record (a data element sequence).

#include "core/bt/ServiceRecord.h"
#include "fuzz/FuzzSupport.h"

// Parses the whole input as one service record into a new record, requires the returned position
// to stay within the input, then reads every text field the parse filled in.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size heap copy, so that a read past the input's end is seen.
    const std::unique_ptr<std::uint8_t[]> bytes = HeapCopy(data, size);
    const std::uint8_t* begin = bytes.get();
    const std::uint8_t* end = begin + size;
    const std::unique_ptr<ServiceRecord> record = NewServiceRecord();
    const std::uint8_t* next = ParseServiceRecord(*record, begin, end);
    // On empty input begin equals end, so only that position passes.
    Require(next >= begin && next <= end);
    for (const auto* text : {&record->name, &record->description, &record->provider, &record->deviceName,
                             &record->friendlyName, &record->id1284}) {
        // Unset fields are skipped; set ones are read through Touch.
        if (*text)
            Touch(**text);
    }
    return 0;
}
