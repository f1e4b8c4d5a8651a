// The backup file reader. A backup is a text file a user may have from anywhere, edited by
// hand or damaged: it is read like adapter input.
//
// Input: the file's text. A backup that is taken must write out as a file that reads back to
// the same configuration, before and after the clone rule has made it another adapter's.

#include "core/config/ConfigBackup.h"
#include "fuzz/FuzzSupport.h"

namespace {

const BD_ADDR kDestination{0x00, 0x0A, 0x3A, 0x12, 0x34, 0x56};

// The configuration written out and read back gives the same file again.
void CheckRoundTrip(const TAdapterConfig& config) {
    const std::string written = FormatBackup(config);
    TAdapterConfig again;
    std::string error;
    Require(ParseBackup(written, again, error));
    Require(FormatBackup(again) == written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::unique_ptr<std::uint8_t[]> copy = HeapCopy(data, size);
    const std::string text(reinterpret_cast<const char*>(copy.get()), size);
    TAdapterConfig config;
    std::string error;
    if (!ParseBackup(text, config, error)) {
        // Refused with a reason, and the caller's configuration untouched.
        Require(!error.empty() && config.type == 0 && config.block.empty() && config.parameters.empty());
        return 0;
    }
    Require(config.type == 1 || config.type == 2);
    Require(BackupFitsAdapter(config, config.type, error));
    CheckRoundTrip(config);
    for (const std::string& note : ApplyCloneRule(config, kDestination))
        Touch(note);
    CheckRoundTrip(config);
    return 0;
}
