// The configuration the adapter sends: parameter answers and confirmations, the configuration
// block and the extended block. The first byte picks the parser, the rest is the payload.

#include "core/config/ConfigBlock.h"
#include "core/config/ParameterTable.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input has no selector byte, so nothing is parsed.
    if (size == 0)
        return 0;
    const std::uint8_t selector = data[0];
    // The payload alone in an exact heap block, so that a parser reading past its length is
    // reported.
    const std::unique_ptr<std::uint8_t[]> payload = HeapCopy(data + 1, size - 1);
    const std::size_t length = size - 1;

    // Selector modulo 3 picks the parser: 0x05, for one, gives 2, the extended block.
    switch (selector % 3) {
    case 0: {
        const TParameterReply reply = DecodeParameterReply(payload.get(), length);
        // A reply counts as valid exactly when at least two payload bytes arrived.
        Require(reply.valid == (length >= 2));
        Touch(reply.text);
        // A reply marked as six-byte text must yield a remote address.
        if (reply.sixByteText)
            Require(reply.RemoteAddress().has_value());
        (void)SetConfirmNeedsReread(reply);
        Touch(LocalTextFromAdapter(reply.text, kLocalNameShowCapacity));
        break;
    }
    case 1:
    case 2: {
        TConfigRecord record;
        const bool whole = selector % 3 == 1 ? record.StoreConfigBlock(payload.get(), length)
                                             : record.StoreConfigBlockExt(payload.get(), length);
        // Both blocks are read back, whichever one was stored.
        const auto block = record.ConfigBlockBytes();
        const auto ext = record.ConfigBlockExtBytes();
        Touch(block.data(), block.size());
        Touch(ext.data(), ext.size());
        Require(record.LocalNameUtf8().size() <= kLocalNameReceiveMax);
        Touch(record.LocalNameUtf8());
        (void)whole;
        const TMainSettings main = MainSettingsFromRecord(record);
        Touch(main.localName);
        const TRS232Selection selection = RS232SelectionFromRecord(record, 0x013C0300);
        // The baud rate pick is kNoItem or an index inside the item list.
        Require(selection.baudRateItem >= kNoItem && selection.baudRateItem < kBaudRateItemCount);
        break;
    }
    }
    return 0;
}
