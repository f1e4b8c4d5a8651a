#ifndef TESSARLINK_FUZZ_FUZZHANDLERS_H
#define TESSARLINK_FUZZ_FUZZHANDLERS_H

#include "core/wire/FrameSink.h"
#include "core/wire/TlDecode.h"
#include "core/wire/TlFrames.h"
#include "fuzz/FuzzSupport.h"

#include <clocale>
#include <optional>

// Names are converted into the C library's character set: copied as UTF-8 as a rule, through
// iconv in an 8-bit locale. The input's length picks one, so that both ways are fuzzed and a
// replay takes the same way. scripts/fuzz provides the Latin-1 locale where the system lacks
// it; without it every input runs in UTF-8.
inline void PickLocale(std::size_t inputSize) {
    static int current = -1;
    const int wanted = static_cast<int>(inputSize % 2);
    if (wanted != current) {
        current = wanted;
        if (!wanted || !std::setlocale(LC_CTYPE, "de_DE.ISO-8859-1"))
            std::setlocale(LC_CTYPE, "C.UTF-8");
    }
}

// Takes the frames the router sends (the extended block request after a configuration
// block) and checks that each is that request.
class TFuzzSink final : public TFrameSink {
public:
    int WriteData(int count, const std::uint8_t* data) override {
        static const std::uint8_t kReadConfigExt[] = {0x01, 0xFB, 0x00, 0x00};
        Require(count == sizeof kReadConfigExt &&
                std::memcmp(data, kReadConfigExt, sizeof kReadConfigExt) == 0);
        ++frames;
        return count;
    }
    int frames = 0;
};

// Handlers that take whatever the router hands on, read all of it and check what the
// handler interface promises about it. calls counts every handler call.
class TFuzzHandlers final : public TDispatchHandlers {
public:
    int calls = 0;

    void OnAdapterEvent(const std::uint8_t* frame, std::size_t size) override {
        ++calls;
        Require(size >= kFrameHeaderSize);
        Touch(frame, size);
    }
    void OnPinRequest(const std::uint8_t* payload, std::size_t length) override {
        ++calls;
        Require(length >= 6);
        Touch(payload, length);
    }
    void OnServiceSearchResponse(const std::uint8_t* frame, std::size_t size) override {
        ++calls;
        Require(size >= kFrameHeaderSize);
        Touch(frame, size);
    }
    void OnSearchModeChanged(bool) override { ++calls; }
    void OnConfigBlock(const std::uint8_t* payload, std::size_t length) override {
        ++calls;
        Touch(payload, length);
    }
    void OnConfigBlockExt(const std::uint8_t* payload, std::size_t length) override {
        ++calls;
        Touch(payload, length);
    }
    void OnIdentity(const std::string& text) override {
        ++calls;
        Require(text.find('\0') == std::string::npos);
        Touch(text);
    }
    void OnLocalBdAddr(const BD_ADDR& address) override {
        ++calls;
        Touch(address.data(), address.size());
    }
    void OnModuleVersion(const std::string& text) override {
        ++calls;
        Require(text.size() <= 255 && text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
        Touch(text);
    }
    void OnLocalName(const std::string& localName) override {
        ++calls;
        // Converted into a buffer of 250 bytes, its zero included.
        Require(localName.size() < 250 && localName.find('\0') == std::string::npos);
        Touch(localName);
    }
    void OnInquiryResult(const TInquiryResult& result) override {
        ++calls;
        Require(result.classOfDevice <= 0xFFFFFF);
        Touch(result.address.data(), result.address.size());
    }
    void OnInquiryComplete(std::uint8_t) override { ++calls; }
    void OnRemoteName(std::uint8_t status, const BD_ADDR* address, const std::string& utf8Name) override {
        ++calls;
        // A name answer without an address is a failed one, and has no name.
        Require(address || (status != 0 && utf8Name.empty()));
        Require(utf8Name.find('\0') == std::string::npos);
        if (address)
            Touch(address->data(), address->size());
        Touch(utf8Name);
    }
    void NextNameRequest() override { ++calls; }
    void OnServiceRecord(const ServiceRecord& record) override {
        ++calls;
        Touch(record.address.data(), record.address.size());
        // The names were converted into buffers of 766 bytes, zero included.
        for (const std::optional<std::string>* text : {&record.name, &record.description, &record.provider}) {
            if (*text) {
                Require((*text)->size() < 766 && (*text)->find('\0') == std::string::npos);
                Touch(**text);
            }
        }
        for (const std::optional<std::string>* text :
             {&record.deviceName, &record.friendlyName, &record.id1284}) {
            if (*text)
                Touch(**text);
        }
    }
    void OnPairedDevice(const BD_ADDR& address) override {
        ++calls;
        Touch(address.data(), address.size());
    }
    void OnPairedListEnd() override { ++calls; }
    void OnParameterSetConfirm(const std::uint8_t* payload, std::size_t length) override {
        ++calls;
        Touch(payload, length);
    }
    void OnParameterAnswer(const std::uint8_t* payload, std::size_t length) override {
        ++calls;
        Touch(payload, length);
    }
};

#endif
