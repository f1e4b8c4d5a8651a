// The identity parser on the input as text: once whole (zero bytes included, which must
// end the text) and once cut at its first zero; both must leave the same type and version.

#include "core/wire/Identity.h"
#include "fuzz/FuzzSupport.h"

namespace {

const std::string kType1Marker = "Tavrix VEXO PLUG";
const std::string kType2Marker = "Orvel_Elektron Tessarlink";

struct TIdentity {
    std::uint8_t type;
    std::uint32_t version;
    bool operator==(const TIdentity&) const = default;
};

// A new identity, as a new session starts with.
TIdentity ParseFromStart(const std::string& text) {
    TAdapterIdentity adapter;
    adapter.Parse(text);
    const TIdentity identity{adapter.Type(), adapter.Version()};
    Require(adapter.IsCurrentFirmware() ==
            !(identity.type == 1 && identity.version < kCurrentFirmwareVersion));
    return identity;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::unique_ptr<std::uint8_t[]> bytes = HeapCopy(data, size);
    const std::string whole(reinterpret_cast<const char*>(bytes.get()), size);
    const std::string text = whole.substr(0, whole.find('\0'));

    const TIdentity identity = ParseFromStart(text);
    Require(ParseFromStart(whole) == identity);

    // Bits 0-7 of a version are always zero.
    Require((identity.version & 0xFF) == 0);
    if (text.find(kType2Marker) != std::string::npos)
        Require(identity.type == 2);
    else if (text.find(kType1Marker) != std::string::npos)
        Require(identity.type == 1);
    else
        Require(identity == TIdentity{0, 0});
    return 0;
}
