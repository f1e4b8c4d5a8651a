#ifndef TESSARLINK_CORE_WIRE_IDENTITY_H
#define TESSARLINK_CORE_WIRE_IDENTITY_H

#include <cstdint>
#include <string>

constexpr std::uint32_t kCurrentFirmwareVersion = 0x013D0000;  // 1.61.0
constexpr std::uint32_t kFlowControlFieldVersion = 0x013C0300; // 1.60.3

// The adapter's kind and firmware version, learnt from its identity text (type 1501). A new
// session starts with neither known.
class TAdapterIdentity {
public:
    // 0 until the first valid identity text, then 1 (configuration blocks) or 2 (parameters).
    std::uint8_t Type() const { return type_; }
    // major << 24 | minor << 16 | patch << 8; 0 until known.
    std::uint32_t Version() const { return version_; }

    // Parses an identity text (up to its first zero) and updates type and version. True only
    // when the parse went the whole way (marker, "Revision " and version): only then does a
    // type 2 adapter get its parameters read. A text with a marker but no "Revision " changes
    // the type all the same.
    bool Parse(const std::string& text);

    // False exactly for a type 1 adapter below 1.61.0.
    bool IsCurrentFirmware() const;

private:
    std::uint8_t type_ = 0;
    std::uint32_t version_ = 0;
};

#endif
