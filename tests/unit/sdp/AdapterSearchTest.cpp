// The adapter-run service search without its window: compact records, the completion with
// the texts it asks for, and frames that are cut or lie about their length.
#include "core/sdp/AdapterSearch.h"

#include "core/common/StringTable.h"
#include "core/wire/ErrorTexts.h"
#include "core/wire/FrameSink.h"
#include "core/wire/TlFrames.h"
#include "tests/support/HexBytes.h"
#include "tests/support/DecodeTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Least significant byte first, as in frames; kOther differs only in that first byte.
const BD_ADDR kRemote{0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB}; // AB-CD-EF-12-34-56
const BD_ADDR kOther{0x57, 0x34, 0x12, 0xEF, 0xCD, 0xAB};
// The same address bytes as hex text, for splicing into payload strings.
const std::string kRemoteHex = "56 34 12 EF CD AB";
const std::string kSerialUuid = "00 00 11 01 00 00 10 00 80 00 00 80 5F 9B 34 FB";

// A serial port service with handle 00 01 00 00, name COM, no description, no provider, SCN 1.
const std::string kSerialPortRecord = "00 01 00 00 | " + kRemoteHex + " | " + kSerialUuid +
                                      " | 00 03 | 00 01 | 00 03 'COM' | 00 00 | 00 00 | 01";

// A compact record's head for the remote device: handle 7, a class UUID, PSM, kind.
std::string Head(const std::string& psmAndKind) {
    // Handle 00 00 00 07 (7), the address, a 16-byte class UUID, then 2 bytes of PSM and 2 of
    // kind, as given by the caller.
    return "00 00 00 07 " + kRemoteHex + " 00 00 11 26 00 00 10 00 80 00 00 80 5F 9B 34 FB " + psmAndKind;
}

// Keeps the frames the search sends.
class TSentFrames final : public TFrameSink {
public:
    // Appends every write to one stream, so a test compares everything sent, however it was split.
    int WriteData(int count, const std::uint8_t* data) override {
        bytes.insert(bytes.end(), data, data + count);
        return count;
    }
    Bytes bytes;
};

// The frame as the router hands it on, in a block of exactly its size.
std::optional<TSearchCompletion> Dispatch(TAdapterSearch& search, std::uint16_t type,
                                          const std::string& payloadHex) {
    const ExactBuffer frame(TlBuildFrame(type, Hex(payloadHex)));
    // Gives a completion only for a completion frame; service responses and other frames return
    // none.
    return SDP2::DispatchResponse(search, frame.data(), frame.size());
}

// Four leading bytes, then the address and a 16-bit status, high byte first (01 39 is 0x139).
std::string Completion(const std::string& addressHex, const std::string& statusHex) {
    return "DE AD BE EF " + addressHex + " " + statusHex;
}

// A search for the remote device that has been started (the request goes nowhere).
struct TRunningSearch {
    // The third Start argument is true, so the request's final byte is 0 and the name is not asked
    // for.
    explicit TRunningSearch(bool interactive = true) {
        EXPECT_TRUE(search.Start(kRemote, interactive, true));
    }
    // at() fails the test with an exception rather than reading past the results when a record is
    // missing.
    const ServiceRecord& Record(std::size_t index) const { return *search.Results().at(index)->record; }

    // Declared in the order they are built: search gets frames, which sends to sent.
    TSentFrames sent;
    TFrameWriter frames{&sent};
    TAdapterSearch search{frames};
};

// Quotes a present text, so an empty text ("") can be told apart from an absent one (none).
std::string Text(const std::optional<std::string>& text) {
    return text ? "\"" + *text + "\"" : "none";
}

// Parsed as: handle 0x00010000, address, UUID, PSM 3, kind 1, name of length 3 "COM", two empty
// texts, then SCN 1.
TEST(CompactRecord, SerialPortExample) {
    TRunningSearch s;
    EXPECT_FALSE(Dispatch(s.search, TL_EV_SERVICE_RESPONSE, kSerialPortRecord));
    ASSERT_EQ(s.search.Results().size(), 1u);
    EXPECT_EQ(s.search.Count(), 1);
    const TService& service = *s.search.Results()[0];
    EXPECT_TRUE(service.valid);
    // A kept record is stamped with a nonzero query time.
    EXPECT_GT(service.queried.time_since_epoch().count(), 0);
    const ServiceRecord& r = *service.record;
    EXPECT_EQ(r.handle, 0x00010000u);
    EXPECT_EQ(BdAddrToText(r.address), "AB-CD-EF-12-34-56");
    EXPECT_EQ(HexText(r.classUuid.data(), r.classUuid.size()), HexText(Hex(kSerialUuid).data(), 16));
    EXPECT_EQ(r.psm, 3);
    EXPECT_EQ(r.kind, SERVICE_KIND_SERIAL);
    EXPECT_EQ(r.channel, 1);
    EXPECT_EQ(Text(r.name), "\"COM\"");
    EXPECT_EQ(Text(r.description), "\"\"") << "a length of 0 is an empty text, not none";
    EXPECT_EQ(Text(r.provider), "\"\"");
    EXPECT_EQ(Text(r.deviceName), "none");
}

// Each case gives a head with PSM and kind, three empty texts, then the kind's tail; for kind 2
// the tail is three 16-bit values (channel 0x1003, control PSM 0x1001, formats 0x1005) and three
// texts.
TEST(CompactRecord, TailsByKind) {
    struct Case {
        const char* what;
        std::string payload;
        std::uint8_t kind;
        std::uint16_t psm, channel, controlPsm;
        std::uint32_t formats;
        const char* deviceName;
    };
    const std::string noTexts = " 00 00 00 00 00 00 ";
    const Case cases[] = {
        {"HCRP: three PSMs and three more texts; the record names no PSM",
         Head("10 01 00 02") + noTexts +
             "10 03 10 01 10 05 00 06 'Dev-42' 00 08 'Office 3' 00 0B 'MFG:Tavrix;'",
         SERVICE_KIND_HCRP, 0, 0x1003, 0x1001, 0x1005, "\"Dev-42\""},
        {"Object Push: SCN and the formats set", Head("00 03 00 03") + noTexts + "09 00 00 00 23",
         SERVICE_KIND_OBEX_PUSH, 3, 9, 0, 0x23, "none"},
        {"File Transfer: SCN", Head("00 03 00 04") + noTexts + "0A", SERVICE_KIND_OBEX_FILES, 3, 10, 0, 0,
         "none"},
        {"unknown kind: no tail, the bytes behind are not read", Head("00 03 00 00") + noTexts + "0B 0C 0D",
         SERVICE_KIND_UNKNOWN, 3, 0, 0, 0, "none"},
        {"a kind beyond 4 is kept and has no tail", Head("00 05 00 07") + noTexts + "0B", 7, 5, 0, 0, 0,
         "none"},
        {"only the low byte of the kind counts", Head("00 03 01 01") + noTexts + "0C", SERVICE_KIND_SERIAL, 3,
         12, 0, 0, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRunningSearch s;
        Dispatch(s.search, TL_EV_SERVICE_RESPONSE, c.payload);
        ASSERT_EQ(s.search.Results().size(), 1u);
        const ServiceRecord& r = s.Record(0);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.psm, c.psm);
        EXPECT_EQ(r.channel, c.channel);
        EXPECT_EQ(r.controlPsm, c.controlPsm);
        EXPECT_EQ(r.formats, c.formats);
        EXPECT_EQ(Text(r.deviceName), c.deviceName);
        // Only the unknown kind is marked invalid; kind 7 counts as valid.
        EXPECT_EQ(s.search.Results()[0]->valid, c.kind != SERVICE_KIND_UNKNOWN);
    }
    // A separate run for the first payload checks its two remaining texts.
    TRunningSearch s;
    Dispatch(s.search, TL_EV_SERVICE_RESPONSE, cases[0].payload);
    EXPECT_EQ(Text(s.Record(0).friendlyName), "\"Office 3\"");
    EXPECT_EQ(Text(s.Record(0).id1284), "\"MFG:Tavrix;\"");
}

TEST(CompactRecord, TextsEndAtAZeroAndAreCutToTheirBuffer) {
    TRunningSearch s;
    const std::string longName(1000, 'N');
    // The name's length is 5 but a zero follows "AB"; the provider claims 0x03E8 = 1000 bytes.
    const std::string payload =
        Head("00 03 00 01") + " 00 05 'AB' 00 'CD' 00 04 'Desc' 03 E8 '" + longName + "' 05";
    Dispatch(s.search, TL_EV_SERVICE_RESPONSE, payload);
    ASSERT_EQ(s.search.Results().size(), 1u);
    const ServiceRecord& r = s.Record(0);
    EXPECT_EQ(Text(r.name), "\"AB\"") << "a zero ends the text, the next field starts behind all its bytes";
    EXPECT_EQ(Text(r.description), "\"Desc\"");
    EXPECT_EQ(r.provider->size(), kCompactTextCapacity - 1);
    // Channel 5 is read only after all 1000 provider bytes are skipped.
    EXPECT_EQ(r.channel, 5);
}

TEST(CompactRecord, MalformedUtf8BecomesQuestionMarks) {
    TRunningSearch s;
    // The name holds 'a', an invalid FF, 'b' and a C3 lead byte with no continuation byte; four
    // zero bytes follow as the empty description and provider.
    Dispatch(s.search, TL_EV_SERVICE_RESPONSE, Head("00 03 00 00") + " 00 04 'a' FF 'b' C3 00 00 00 00");
    ASSERT_EQ(s.search.Results().size(), 1u);
    const std::string name = *s.Record(0).name;
    EXPECT_EQ(name.substr(0, 3), "a?b");
    EXPECT_EQ(name.find('\xFF'), std::string::npos);
}

TEST(CompactRecord, AnotherDevicesRecordIsDropped) {
    TRunningSearch s;
    // Keeps the trace lines written while it is alive, here the two addresses from the rejection.
    TraceCapture trace;
    std::string other = kSerialPortRecord;
    other.replace(other.find(kRemoteHex), kRemoteHex.size(), "57 34 12 EF CD AB");
    Dispatch(s.search, TL_EV_SERVICE_RESPONSE, other);
    EXPECT_TRUE(s.search.Results().empty());
    EXPECT_EQ(s.search.Count(), 0);
    const std::string lines = trace.Text();
    EXPECT_NE(lines.find("AB-CD-EF-12-34-57"), std::string::npos) << lines;
    EXPECT_NE(lines.find("AB-CD-EF-12-34-56"), std::string::npos) << lines;
}

TEST(CompactRecord, CutAnywhereNeverReadsPastTheFrame) {
    const std::string full = Head("10 01 00 02") +
                             " 00 01 'N' 00 01 'D' 00 01 'P' 10 03 10 01 10 05 00 01 'd' 00 01 'f' 00 01 'i'";
    const Bytes bytes = Hex(full);
    // Every cut from 1 byte up to one short of the full payload must be handled without reading
    // past the frame.
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        SCOPED_TRACE("payload cut to " + std::to_string(cut) + " bytes");
        TRunningSearch s;
        const ExactBuffer frame(TlBuildFrame(TL_EV_SERVICE_RESPONSE, bytes.data(), cut));
        EXPECT_FALSE(SDP2::DispatchResponse(s.search, frame.data(), frame.size()));
        // Below a whole head no record is kept; from there on the record survives with its handle
        // and kind.
        if (cut < kCompactRecordHead) {
            EXPECT_TRUE(s.search.Results().empty()) << "without its whole head a record is not kept";
            continue;
        }
        ASSERT_EQ(s.search.Results().size(), 1u);
        EXPECT_EQ(s.Record(0).handle, 7u);
        EXPECT_EQ(s.Record(0).kind, SERVICE_KIND_HCRP);
    }

    // Cut inside the description: the name stays, the rest is as a fresh record has it.
    TRunningSearch s;
    // Head + 4 holds the name (00 01 'N') and one byte of the description length.
    const ExactBuffer frame(TlBuildFrame(TL_EV_SERVICE_RESPONSE, bytes.data(), kCompactRecordHead + 4));
    SDP2::DispatchResponse(s.search, frame.data(), frame.size());
    const ServiceRecord& r = s.Record(0);
    EXPECT_EQ(Text(r.name), "\"N\"");
    EXPECT_EQ(Text(r.description), "none");
    EXPECT_EQ(Text(r.provider), "none");
    EXPECT_EQ(r.channel, 0);
    EXPECT_EQ(r.psm, 0) << "an HCRP record names no PSM, tail or not";

    // A text whose length runs past the payload is not taken at all.
    TRunningSearch t;
    // Length 9 with only 3 bytes left, so the name is dropped rather than partly taken.
    Dispatch(t.search, TL_EV_SERVICE_RESPONSE, Head("00 03 00 01") + " 00 09 'COM'");
    EXPECT_EQ(Text(t.Record(0).name), "none");
}

TEST(CompactRecord, TheFrameSizeBoundsTheRecordWhateverItsLengthSays) {
    TRunningSearch s;
    Bytes frame = TlBuildFrame(TL_EV_SERVICE_RESPONSE, Hex(kSerialPortRecord));
    // 0x0FA0 is 4000, while the buffer holds only the real record bytes.
    frame[2] = 0x0F; // says 4000 bytes
    frame[3] = 0xA0;
    const ExactBuffer exact(frame);
    SDP2::DispatchResponse(s.search, exact.data(), exact.size());
    ASSERT_EQ(s.search.Results().size(), 1u);
    // The SCN is still read from the real bytes, so parsing is bounded by the buffer size, not by
    // the length field.
    EXPECT_EQ(s.Record(0).channel, 1);

    // No payload: nothing; a frame cut inside its header: nothing.
    EXPECT_FALSE(Dispatch(s.search, TL_EV_SERVICE_RESPONSE, ""));
    // Three bytes, one short of a frame header.
    const ExactBuffer header(Hex("04 00 00"));
    EXPECT_FALSE(SDP2::DispatchResponse(s.search, header.data(), header.size()));
    EXPECT_FALSE(Dispatch(s.search, TL_EV_SEARCH_MODE, "01")) << "not a search response";
    // None of the rejected frames changed the count or ended the search.
    EXPECT_EQ(s.search.Count(), 1);
    EXPECT_TRUE(s.search.Running());
}

TEST(AdapterSearch, StartSendsOneRequestAndRefusesASecond) {
    TSentFrames sent;
    TFrameWriter frames(&sent);
    TAdapterSearch search(frames);
    EXPECT_TRUE(search.Start(kRemote, true, false));
    // 27 bytes = 4 header + 6 address + 16 zero filter bytes + a final 01, because Start's third
    // argument was false.
    EXPECT_EQ(
        HexText(sent.bytes.data(), sent.bytes.size()),
        HexText(
            Hex("00 14 00 17 " + kRemoteHex + " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01").data(),
            27))
        << "the name is unknown: the adapter asks for it too";
    EXPECT_TRUE(search.Running());
    // A second start while one is running is refused and leaves the remote and interactive flag
    // unchanged.
    EXPECT_FALSE(search.Start(kOther, false, true));
    EXPECT_EQ(sent.bytes.size(), 27u) << "nothing sent for the refused start";
    EXPECT_EQ(search.Remote(), kRemote);
    EXPECT_TRUE(search.Interactive());

    // Ending the search allows a new Start.
    search.ServicesCompleted(&kRemote, 0);
    sent.bytes.clear();
    EXPECT_TRUE(search.Start(kOther, false, true));
    EXPECT_EQ(sent.bytes.back(), 0) << "a known name is not asked for";
}

TEST(AdapterSearch, Completions) {
    // The expected count text is string 8020, the count, then string 8021.
    const std::string countText2 = std::string(LoadStr(8020)) + "2" + LoadStr(8021);
    struct Case {
        const char* what;
        bool interactive;
        int services;
        std::string status;
        bool handOver;
        std::string text;
        bool offerOk;
        bool close;
    };
    // Only status 0 hands the list over; with services the count text is shown, otherwise string
    // 8001 on success or the HCI error text on failure; only an interactive search without
    // services offers OK, and every other case closes.
    const Case cases[] = {
        {"success with services", true, 2, "00 00", true, countText2, false, true},
        {"success without services: the empty list is handed over", true, 0, "00 00", true, LoadStr(8001),
         true, false},
        {"failure after services: the count is shown, nothing handed over", true, 2, "00 04", false,
         countText2, false, true},
        {"failure without services: the error is shown", true, 0, "00 04", false, HciErrorText(4), true,
         false},
        {"an adapter's own error code is 16 bits wide", true, 0, "01 39", false, HciErrorText(0x139), true,
         false},
        {"not interactive: no texts, the dialog closes", false, 0, "00 04", false, "", false, true},
        {"not interactive, success", false, 1, "00 00", true, "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRunningSearch s(c.interactive);
        // Each response adds one serial port record.
        for (int i = 0; i < c.services; ++i)
            Dispatch(s.search, TL_EV_SERVICE_RESPONSE, kSerialPortRecord);
        const auto done = Dispatch(s.search, TL_EV_SERVICE_COMPLETE, Completion(kRemoteHex, c.status));
        ASSERT_TRUE(done);
        EXPECT_FALSE(s.search.Running());
        EXPECT_EQ(s.search.Count(), 0);
        EXPECT_EQ(done->count, c.services);
        EXPECT_EQ(done->remote, kRemote);
        EXPECT_FALSE(done->wrongAddress);
        EXPECT_EQ(done->handOver, c.handOver);
        EXPECT_EQ(done->services.size(), c.handOver ? std::size_t(c.services) : 0u);
        // What is not handed over stays until the next start.
        EXPECT_EQ(s.search.Results().size(), c.handOver ? 0u : std::size_t(c.services));
        EXPECT_EQ(done->statusText, c.text);
        EXPECT_EQ(done->offerOk, c.offerOk);
        EXPECT_EQ(done->close, c.close);
    }
}

// The completion carries kOther, yet the search ends and hands over its records under the searched
// address.
TEST(AdapterSearch, CompletionForAnotherDeviceStillEndsTheSearch) {
    TRunningSearch s;
    Dispatch(s.search, TL_EV_SERVICE_RESPONSE, kSerialPortRecord);
    TraceCapture trace;
    const auto done = Dispatch(s.search, TL_EV_SERVICE_COMPLETE, Completion("57 34 12 EF CD AB", "00 00"));
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->wrongAddress);
    EXPECT_TRUE(done->handOver) << "handed over under the searched address";
    EXPECT_EQ(done->remote, kRemote);
    EXPECT_EQ(done->services.size(), 1u);
    EXPECT_NE(trace.Text().find("ServicesCompleted, WRONG BD ADDR !!!!!"), std::string::npos);
}

TEST(AdapterSearch, CutCompletionEndsTheSearchAsFailed) {
    // An empty payload and one whose status is cut to a single byte are both treated as failures
    // with no address.
    for (const std::string payload : {"", "DE AD BE EF 56 34 12 EF CD AB 00"}) {
        SCOPED_TRACE(payload);
        TRunningSearch s;
        Dispatch(s.search, TL_EV_SERVICE_RESPONSE, kSerialPortRecord);
        const auto done = Dispatch(s.search, TL_EV_SERVICE_COMPLETE, payload);
        ASSERT_TRUE(done);
        EXPECT_FALSE(s.search.Running());
        EXPECT_FALSE(done->handOver);
        EXPECT_NE(done->status, 0);
        EXPECT_TRUE(done->wrongAddress) << "no address to match";
        // A failed completion leaves the collected record in place.
        EXPECT_EQ(s.search.Results().size(), 1u);
    }
}

TEST(AdapterSearch, AttributeListRecordsCountAndANewStartClearsWhatWasLeft) {
    TRunningSearch s;
    // Records added this way skip the address check and are counted, but they are marked invalid.
    auto unknown = NewServiceRecord();
    unknown->address = kOther; // records of attribute lists are not checked
    s.search.AddService(std::move(unknown));
    Dispatch(s.search, TL_EV_SERVICE_RESPONSE, kSerialPortRecord);
    EXPECT_EQ(s.search.Count(), 2);
    EXPECT_FALSE(s.search.Results()[0]->valid);
    EXPECT_TRUE(s.search.Results()[1]->valid);

    // Status 8 is a failure, so nothing is handed over and both records remain until the next
    // Start clears them.
    const auto done = Dispatch(s.search, TL_EV_SERVICE_COMPLETE, Completion(kRemoteHex, "00 08"));
    ASSERT_TRUE(done);
    EXPECT_EQ(s.search.Results().size(), 2u);
    ASSERT_TRUE(s.search.Start(kRemote, true, true));
    EXPECT_TRUE(s.search.Results().empty());
    EXPECT_EQ(s.search.Count(), 0);
}

} // namespace
