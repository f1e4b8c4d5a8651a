/*
 * Drives TFrameRouter::Route with whole frames and checks, through a recording TDispatchHandlers,
 * which handler each frame type reaches and with which arguments. A frame is a two-byte big-endian
 * type, a two-byte big-endian payload length and the payload; TlBuildFrame builds it and
 * ExactBuffer copies it. Within one test the router keeps state from frame to frame: the
 * search-mode flag, the last inquiry address and an open service record. It can also send frames
 * of its own through a TFrameWriter into TFrameRecorder. HCI events arrive as the payload of
 * TL_EV_HCI_EVENT frames.
 */
#include "core/wire/TlDecode.h"

#include "tests/support/DecodeTestSupport.h"
#include "core/wire/FrameSink.h"
#include "core/wire/TlFrames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes every handler call as one line of text, so that a case is the frame and the lines.
class TRecorder : public TDispatchHandlers {
public:
    // One entry per handler call, in call order. Payloads are written by HexText as upper-case hex
    // pairs, so an empty payload leaves only the blank after the handler name.
    std::vector<std::string> calls;
    // Keeps a copy of every record, so the tests can read its fields after OnServiceRecord has
    // returned.
    std::vector<std::unique_ptr<ServiceRecord>> records;

    // Receives the whole frame, header included, so the expected lines start with the type and
    // length bytes.
    void OnAdapterEvent(const std::uint8_t* frame, std::size_t size) override {
        calls.push_back("AdapterEvent " + HexText(frame, size));
    }
    void OnPinRequest(const std::uint8_t* payload, std::size_t length) override {
        calls.push_back("PinRequest " + HexText(payload, length));
    }
    void OnServiceSearchResponse(const std::uint8_t* frame, std::size_t size) override {
        calls.push_back("ServiceSearchResponse " + HexText(frame, size));
    }
    void OnSearchModeChanged(bool byAdapter) override {
        calls.push_back(std::string("SearchMode ") + (byAdapter ? "adapter" : "host"));
    }
    void OnConfigBlock(const std::uint8_t* payload, std::size_t length) override {
        calls.push_back("ConfigBlock " + HexText(payload, length));
    }
    void OnConfigBlockExt(const std::uint8_t* payload, std::size_t length) override {
        calls.push_back("ConfigBlockExt " + HexText(payload, length));
    }
    void OnIdentity(const std::string& text) override { calls.push_back("Identity [" + text + "]"); }
    void OnLocalBdAddr(const BD_ADDR& address) override {
        calls.push_back(std::string("LocalBdAddr ") + BdAddrToText(address));
    }
    void OnModuleVersion(const std::string& text) override {
        calls.push_back("ModuleVersion [" + text + "]");
    }
    void OnLocalName(const std::string& localName) override {
        calls.push_back("LocalName [" + localName + "]");
    }
    void OnInquiryResult(const TInquiryResult& r) override {
        char line[96];
        std::snprintf(line, sizeof line, "InquiryResult %s %u %u %u 0x%06X 0x%04X",
                      BdAddrToText(r.address).c_str(), r.pageScanRepetitionMode, r.pageScanPeriodMode,
                      r.pageScanMode, static_cast<unsigned>(r.classOfDevice), r.clockOffset);
        calls.push_back(line);
    }
    void OnInquiryComplete(std::uint8_t status) override {
        calls.push_back("InquiryComplete " + std::to_string(status));
    }
    // A null address is written as "none"; the router passes one when a remote-name payload is too
    // short to carry a name after the address.
    void OnRemoteName(std::uint8_t status, const BD_ADDR* address, const std::string& utf8Name) override {
        calls.push_back("RemoteName " + std::to_string(status) + " " +
                        (address ? BdAddrToText(*address) : "none") + " [" + utf8Name + "]");
    }
    // Logged as its own line, so the tests can check that 2006 and HCI remote-name events ask for
    // the next name while 2004 does not.
    void NextNameRequest() override { calls.push_back("NextNameRequest"); }
    void OnServiceRecord(const ServiceRecord& record) override {
        calls.push_back(std::string("ServiceRecord ") + BdAddrToText(record.address));
        records.push_back(std::make_unique<ServiceRecord>(record));
    }
    void OnPairedDevice(const BD_ADDR& address) override {
        calls.push_back(std::string("PairedDevice ") + BdAddrToText(address));
    }
    void OnPairedListEnd() override { calls.push_back("PairedListEnd"); }
    void OnParameterSetConfirm(const std::uint8_t* payload, std::size_t length) override {
        calls.push_back("ParameterSetConfirm " + HexText(payload, length));
    }
    void OnParameterAnswer(const std::uint8_t* payload, std::size_t length) override {
        calls.push_back("ParameterAnswer " + HexText(payload, length));
    }
};

// Collects the frames the router sends; returning count reports every byte as written.
class TFrameRecorder : public TFrameSink {
public:
    std::vector<Bytes> frames;
    int WriteData(int count, const std::uint8_t* data) override {
        frames.emplace_back(data, data + count);
        return count;
    }
};

using Lines = std::vector<std::string>;

// Address 56-34-12-EF-CD-AB as stored (least significant byte first) reads AB-CD-EF-12-34-56.
const std::string kAddress = "56 34 12 EF CD AB";
// kAddress as BdAddrToText prints it: the six bytes reversed, in upper-case hex, joined by '-'.
const std::string kAddressText = "AB-CD-EF-12-34-56";
// Page-scan modes 1, 2, 3; Class of Device 0x5A020C (least significant byte first); clock offset.
const std::string kInquiryEntry = kAddress + " 01 02 03 0C 02 5A 12 34";

// Each case routes through a router of its own, whose writer sends to the case's recorder.
class RouteFrameTest : public ::testing::Test {
protected:
    // Routes one frame from an exact heap copy, so that any read past it is seen.
    void Route(std::uint16_t type, const Bytes& payload) { RouteRaw(TlBuildFrame(type, payload)); }
    // Passes the frame bytes unchanged, so tests can hand the router headers that disagree with
    // their payload.
    void RouteRaw(const Bytes& frame) {
        const ExactBuffer exact(frame);
        router.Route(exact.data(), exact.size(), handlers);
    }
    // The HCI event goes in as the payload: an event code, a parameter-length byte, then the
    // parameters.
    void Hci(const Bytes& event) { Route(TL_EV_HCI_EVENT, event); }

    // Members are built in declaration order: frames is given sink and router is given frames, so
    // each one exists before the member that takes it.
    TRecorder handlers;
    TFrameRecorder sink;
    TFrameWriter frames{&sink};
    TFrameRouter router{frames};
};

// An empty expected list means the frame must reach no handler at all.
struct RouteCase {
    const char* name;
    std::uint16_t type;
    Bytes payload;
    Lines expected;
};

TEST_F(RouteFrameTest, EachTypeReachesItsHandlerWithItsArguments) {
    // Type 1001 is 0x03E9; after it come the payload length 00 03 and the three payload bytes.
    const std::string frameOf1001 = "03 E9 00 03 01 02 03";
    // A PIN request, a local address or a paired device needs six address bytes. A 1026 frame
    // needs exactly one byte, and any non-zero value means adapter. Identity text stops at the
    // first zero. An inquiry result needs all 14 bytes. 2003 without a status reports 0. 2006
    // needs a status, an address and at least one more byte; otherwise it reports status 1 with no
    // address, and it always asks for the next name.
    const RouteCase cases[] = {
        {"L2CAP failed", 1001, Hex("01 02 03"), {"AdapterEvent " + frameOf1001}},
        {"L2CAP disconnected", 1002, {}, {"AdapterEvent 03 EA 00 00"}},
        {"L2CAP connected", 1003, Hex("07"), {"AdapterEvent 03 EB 00 01 07"}},
        {"L2CAP data", 1004, Hex("00 40 00 01 FF"), {"AdapterEvent 03 EC 00 05 00 40 00 01 FF"}},
        {"RFCOMM connected", 1016, Hex("00"), {"AdapterEvent 03 F8 00 01 00"}},
        {"RFCOMM disconnected", 1017, {}, {"AdapterEvent 03 F9 00 00"}},
        {"PIN request", 1008, Hex(kAddress), {"PinRequest " + kAddress}},
        {"PIN request with more", 1008, Hex(kAddress + " 00"), {"PinRequest " + kAddress + " 00"}},
        {"PIN request too short", 1008, Hex("56 34 12 EF CD"), {}},
        {"service response", 1024, Hex("00 01"), {"ServiceSearchResponse 04 00 00 02 00 01"}},
        {"service search complete", 1025, {}, {"ServiceSearchResponse 04 01 00 00"}},
        {"search mode adapter", 1026, Hex("01"), {"SearchMode adapter"}},
        {"search mode any non-zero", 1026, Hex("80"), {"SearchMode adapter"}},
        {"search mode host", 1026, Hex("00"), {"SearchMode host"}},
        {"search mode of two bytes", 1026, Hex("01 01"), {}},
        {"search mode empty", 1026, {}, {}},
        {"extended block", 1504, Hex("AA BB"), {"ConfigBlockExt AA BB"}},
        {"identity up to zero", 1501, Hex("'Tavrix VEXO PLUG' 00 'rest'"), {"Identity [Tavrix VEXO PLUG]"}},
        {"identity without zero", 1501, Hex("'abc'"), {"Identity [abc]"}},
        {"identity empty", 1501, {}, {"Identity []"}},
        {"local address", 2001, Hex(kAddress), {"LocalBdAddr " + kAddressText}},
        {"local address too short", 2001, Hex("56 34 12 EF CD"), {}},
        {"inquiry result",
         2002,
         Hex(kInquiryEntry),
         {"InquiryResult " + kAddressText + " 1 2 3 0x5A020C 0x1234"}},
        {"inquiry result too short", 2002, Hex(kAddress + " 01 02 03 0C 02 5A 12"), {}},
        {"inquiry complete", 2003, Hex("05"), {"InquiryComplete 5"}},
        {"inquiry complete empty", 2003, {}, {"InquiryComplete 0"}},
        {"remote name",
         2006,
         Hex("00 " + kAddress + " 'Phone' 00 'x'"),
         {"RemoteName 0 " + kAddressText + " [Phone]", "NextNameRequest"}},
        {"remote name failed with address",
         2006,
         Hex("04 " + kAddress + " 00"),
         {"RemoteName 4 " + kAddressText + " []", "NextNameRequest"}},
        {"remote name of 7 bytes", 2006, Hex("00 " + kAddress), {"RemoteName 1 none []", "NextNameRequest"}},
        {"remote name of 7 bytes, failed",
         2006,
         Hex("04 " + kAddress),
         {"RemoteName 4 none []", "NextNameRequest"}},
        {"remote name empty", 2006, {}, {"RemoteName 1 none []", "NextNameRequest"}},
        {"paired device", 2021, Hex(kAddress), {"PairedDevice " + kAddressText}},
        {"paired device too short", 2021, Hex("56 34 12 EF CD"), {}},
        {"paired list end", 2022, {}, {"PairedListEnd"}},
        {"parameter confirm", 2102, Hex("00 05 01"), {"ParameterSetConfirm 00 05 01"}},
        {"parameter answer", 2103, Hex("00 05 08 07"), {"ParameterAnswer 00 05 08 07"}},
        {"parameter answer empty", 2103, {}, {"ParameterAnswer "}},
        {"ignored 1502", 1502, Hex("01 02"), {}},
        {"ignored 2007", 2007, Hex(kAddress), {}},
        {"ignored 2008", 2008, {}, {}},
        {"ignored 2009", 2009, Hex("00"), {}},
        {"unknown 0", 0, Hex("00"), {}},
        {"unknown 1006", 1006, Hex("00"), {}},
        {"unknown 65535", 65535, {}, {}},
    };
    // The router and recorder are shared across rows, so only calls is reset; router state such as
    // the search-mode flag carries over from row to row.
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        handlers.calls.clear();
        Route(c.type, c.payload);
        EXPECT_EQ(handlers.calls, c.expected);
    }
    EXPECT_TRUE(sink.frames.empty()) << "only a configuration block makes the router send";
}

TEST_F(RouteFrameTest, HciEventsAreDecoded) {
    // A second entry: address 00-00-00-00-00-01, modes 0, 1 and 0, class bytes 04 01 00 read as
    // 0x000104, and clock-offset bytes 00 01 read as 0x0100.
    const std::string entry2 = "01 00 00 00 00 00 00 01 00 04 01 00 00 01";
    // The parameter-length byte is not checked against the data: 0xFF comes before a short remote
    // name, and a count of 3 with two entries gives two results. Read_BD_ADDR is opcode 0x1009,
    // sent low byte first as 09 10, and a non-zero status drops it. A remote-name event needs at
    // least one byte after the status and the address; otherwise it reports status 1 with no
    // address.
    const RouteCase cases[] = {
        {"inquiry complete", 0, Hex("01 01 00"), {"InquiryComplete 0"}},
        {"inquiry complete with status", 0, Hex("01 01 0B"), {"InquiryComplete 11"}},
        {"inquiry complete without parameters", 0, Hex("01"), {"InquiryComplete 0"}},
        {"one inquiry result",
         0,
         Hex("02 0F 01 " + kInquiryEntry),
         // HCI order: the clock offset is least significant byte first.
         {"InquiryResult " + kAddressText + " 1 2 3 0x5A020C 0x3412"}},
        {"two inquiry results",
         0,
         Hex("02 1D 02 " + kInquiryEntry + " " + entry2),
         {"InquiryResult " + kAddressText + " 1 2 3 0x5A020C 0x3412",
          "InquiryResult 00-00-00-00-00-01 0 1 0 0x000104 0x0100"}},
        {"more results announced than sent",
         0,
         Hex("02 1D 03 " + kInquiryEntry + " " + entry2),
         {
             "InquiryResult " + kAddressText + " 1 2 3 0x5A020C 0x3412",
             "InquiryResult 00-00-00-00-00-01 0 1 0 0x000104 0x0100",
         }},
        {"second result cut",
         0,
         Hex("02 1D 02 " + kInquiryEntry + " 01 00 00"),
         {"InquiryResult " + kAddressText + " 1 2 3 0x5A020C 0x3412"}},
        {"no count", 0, Hex("02 00"), {}},
        {"zero results", 0, Hex("02 01 00 " + kInquiryEntry), {}},
        {"remote name complete",
         0,
         Hex("07 FF 00 " + kAddress + " 'Printer' 00"),
         {"RemoteName 0 " + kAddressText + " [Printer]", "NextNameRequest"}},
        {"remote name without zero",
         0,
         Hex("07 FF 00 " + kAddress + " 'PC'"),
         {"RemoteName 0 " + kAddressText + " [PC]", "NextNameRequest"}},
        {"remote name of 10 bytes",
         0,
         Hex("07 08 00 " + kAddress + " 41"),
         {"RemoteName 1 none []", "NextNameRequest"}},
        {"remote name of 10 bytes, failed",
         0,
         Hex("07 08 04 " + kAddress + " 00"),
         {"RemoteName 1 none []", "NextNameRequest"}},
        {"remote name without status", 0, Hex("07"), {"RemoteName 1 none []", "NextNameRequest"}},
        {"Read_BD_ADDR", 0, Hex("0E 0A 01 09 10 00 " + kAddress), {"LocalBdAddr " + kAddressText}},
        {"Read_BD_ADDR failed", 0, Hex("0E 0A 01 09 10 01 " + kAddress), {}},
        {"Read_BD_ADDR cut", 0, Hex("0E 0A 01 09 10 00 56 34 12 EF CD"), {}},
        {"opcode in HCI order only", 0, Hex("0E 0A 01 10 09 00 " + kAddress), {}},
        {"vendor version", 0, Hex("0E 0A 01 0F FC 00 '1.2' 0D 0A 00 'x'"), {"ModuleVersion [1.2]"}},
        {"vendor version with inner breaks",
         0,
         Hex("0E 0A 01 0F FC 00 0D 'A' 0A 0D 'B'"),
         {"ModuleVersion [AB]"}},
        {"vendor version empty", 0, Hex("0E 04 01 0F FC 00"), {"ModuleVersion []"}},
        {"vendor version failed", 0, Hex("0E 0A 01 0F FC 12 '1.2' 00"), {}},
        {"local name", 0, Hex("0E 0A 01 14 0C 00 'Tessarlink' 00 'junk'"), {"LocalName [Tessarlink]"}},
        {"local name without zero", 0, Hex("0E 0A 01 14 0C 00 'Box'"), {"LocalName [Box]"}},
        {"other command", 0, Hex("0E 04 01 13 0C 00"), {}},
        {"command complete cut", 0, Hex("0E 04 01 09 10"), {}},
        {"command status", 0, Hex("0F 04 00 01 01 04"), {}},
        {"event 0x19", 0, Hex("19 02 00 00"), {}},
        {"empty event", 0, {}, {}},
    };
    // The vendor version (opcode 0xFC0F) drops every CR and LF and stops at a zero. The local name
    // (0x0C14) stops at a zero. Any other opcode, a command-status event (0x0F) or an unknown
    // event reaches no handler.
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        handlers.calls.clear();
        Hci(c.payload);
        EXPECT_EQ(handlers.calls, c.expected);
    }
}

// 300 characters before the zero come out as the first 255.
TEST_F(RouteFrameTest, VendorVersionKeepsAtMost255Characters) {
    const std::string longText(300, 'v');
    Hci(Hex("0E FF 01 0F FC 00 '" + longText + "' 00"));
    ASSERT_EQ(handlers.calls.size(), 1u);
    EXPECT_EQ(handlers.calls[0], "ModuleVersion [" + std::string(255, 'v') + "]");

    // Line breaks do not count against the limit.
    handlers.calls.clear();
    std::string withBreaks;
    // 255 characters mixed with 510 break bytes make 765 bytes, yet all 255 characters are kept,
    // because the breaks are dropped before counting.
    for (int i = 0; i < 255; ++i)
        withBreaks += "v\r\n";
    Hci(Hex("0E FF 01 0F FC 00 '" + withBreaks + "'"));
    ASSERT_EQ(handlers.calls.size(), 1u);
    EXPECT_EQ(handlers.calls[0], "ModuleVersion [" + std::string(255, 'v') + "]");
}

// With a zero after 248 characters, the name ends there; 300 characters without a zero are cut to
// 249.
TEST_F(RouteFrameTest, LocalNameIsCutToItsField) {
    Hci(Hex("0E FF 01 14 0C 00 '" + std::string(248, 'n') + "' 00"));
    ASSERT_EQ(handlers.calls.size(), 1u);
    EXPECT_EQ(handlers.calls[0], "LocalName [" + std::string(248, 'n') + "]");

    handlers.calls.clear();
    Hci(Hex("0E FF 01 14 0C 00 '" + std::string(300, 'n') + "'"));
    ASSERT_EQ(handlers.calls.size(), 1u);
    EXPECT_EQ(handlers.calls[0], "LocalName [" + std::string(249, 'n') + "]");
}

TEST_F(RouteFrameTest, FrameWhoseLengthFieldDisagreesIsDropped) {
    // 07 D1 is type 2001 and 07 D6 is type 2006. Any frame whose length field disagrees with the
    // bytes that follow reaches no handler, and so do a bare type and an empty frame.
    const Bytes frames[] = {
        Hex("07 D1 00 07 " + kAddress),    // says 7, carries 6
        Hex("07 D1 00 05 " + kAddress),    // says 5, carries 6
        Hex("07 D3 00 01"),                // 2003 with its status missing
        Hex("07 D3"),                      // shorter than a header
        Hex("07 D6 FF FF 00 " + kAddress), // 2006 claiming 65535 bytes
        {},
    };
    for (const Bytes& frame : frames) {
        SCOPED_TRACE(HexText(frame.data(), frame.size()));
        RouteRaw(frame);
        EXPECT_TRUE(handlers.calls.empty());
    }
    // A null pointer with size 0 is accepted and reaches no handler.
    router.Route(nullptr, 0, handlers);
    EXPECT_TRUE(handlers.calls.empty());
}

// The flag starts false, changes only on a 1026 payload of exactly one byte, and then follows that
// byte.
TEST_F(RouteFrameTest, SearchModeFlagFollows1026OfLengthOne) {
    EXPECT_FALSE(router.ServiceSearchByAdapter());
    Route(1026, Hex("01"));
    EXPECT_TRUE(router.ServiceSearchByAdapter());
    Route(1026, Hex("00 00"));
    EXPECT_TRUE(router.ServiceSearchByAdapter()) << "another length is ignored";
    Route(1026, Hex("00"));
    EXPECT_FALSE(router.ServiceSearchByAdapter());
}

// Type 1500 reaches OnConfigBlock and makes the router write one frame: type 0x01FB with length 0
// and no payload.
TEST_F(RouteFrameTest, ConfigBlockAsksForTheExtendedBlockAfterItsHandler) {
    Route(1500, Hex("01 02 03"));
    EXPECT_EQ(handlers.calls, Lines{"ConfigBlock 01 02 03"});
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.frames[0], Hex("01 FB 00 00")); // ReadConfigExt (507)
}

// A 2004 frame carries only a name. The router pairs it with the address of the last 2002 inquiry
// result, all zeros before any has arrived, and always reports status 0. The name stops at a zero,
// and an empty payload gives an empty name.
TEST_F(RouteFrameTest, NameOfTheLastInquiryAddress) {
    Route(2004, Hex("'early'"));
    Route(2002, Hex(kInquiryEntry));
    Route(2002, Hex("01 02 03 04 05 06 00 00 00 00 00 00 00 00"));
    Route(2004, Hex("'Headset' 00 'tail'"));
    Route(2004, {});
    EXPECT_EQ(handlers.calls, (Lines{
                                  "RemoteName 0 00-00-00-00-00-00 [early]",
                                  "InquiryResult " + kAddressText + " 1 2 3 0x5A020C 0x1234",
                                  "InquiryResult 06-05-04-03-02-01 0 0 0 0x000000 0x0000",
                                  "RemoteName 0 06-05-04-03-02-01 [Headset]",
                                  "RemoteName 0 06-05-04-03-02-01 []",
                              }))
        << "no name request follows 2004";
    EXPECT_EQ(BdAddrToText(router.LastInquiryAddress()), std::string("06-05-04-03-02-01"));

    // The HCI form does not move the last inquiry address.
    Hci(Hex("02 0F 01 " + kInquiryEntry));
    EXPECT_EQ(BdAddrToText(router.LastInquiryAddress()), std::string("06-05-04-03-02-01"));
}

// TraceCapture sends the trace to a temporary file for this test. The router's texts for 2002,
// 1025 and 2003 must appear there, each ending its line.
TEST_F(RouteFrameTest, DebuggerAndTraceTexts) {
    TraceCapture trace;
    ::testing::internal::CaptureStderr();
    Route(2002, Hex(kInquiryEntry));
    Route(1025, {});
    // The debugger texts land in the trace; standard error belongs to the user.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(trace.Text().find("Inquiry Result\n"), std::string::npos);
    EXPECT_NE(trace.Text().find("SDP Service Completed\n"), std::string::npos);

    Route(2003, Hex("05"));
    EXPECT_NE(trace.Text().find("Inquiry Complete 5\n"), std::string::npos);
}

// A serial port record as a bare attribute list: class 0x1101, ((L2CAP), (RFCOMM, 5)), name.
const std::string kSerialAttributes = "09 0001 35 03 19 1101"
                                      "09 0004 35 0C 35 03 19 0100 35 05 19 0003 08 05";
// SDP data elements: 09 opens a 16-bit attribute id, and 25 a text with a one-byte length, here
// 0x0B for the 11 name bytes. 35 is a sequence with a one-byte length, 19 a 16-bit UUID and 08 an
// 8-bit value.
const std::string kNameAttribute = "09 0100 25 0B 'Serial Port'";

TEST_F(RouteFrameTest, WholeServiceRecordIn2005) {
    // 2005 carries a whole record at once: six address bytes, then the attribute list. Attribute
    // 0x0100 fills name and 0x0102 fills provider. 0x0101 is absent, so description stays empty,
    // and the RFCOMM channel 5 sets channel and psm.
    Route(2005, Hex(kAddress + kSerialAttributes + kNameAttribute + "09 0102 25 03 'Box'"));
    ASSERT_EQ(handlers.calls, Lines{"ServiceRecord " + kAddressText});
    const ServiceRecord& record = *handlers.records.at(0);
    EXPECT_EQ(record.kind, SERVICE_KIND_SERIAL);
    EXPECT_EQ(record.channel, 5);
    EXPECT_EQ(record.psm, kRfcommPsm);
    EXPECT_EQ(record.handle, 0u);
    EXPECT_EQ(record.name, "Serial Port");
    EXPECT_EQ(record.description, std::nullopt);
    EXPECT_EQ(record.provider, "Box");
    EXPECT_EQ(router.CurrentServiceRecord(), nullptr) << "2005 does not touch the record under construction";

    handlers.calls.clear();
    Route(2005, Hex(kAddress)); // address only: an empty record
    // Five bytes cannot hold an address, so this frame gives no record.
    Route(2005, Hex("56 34 12 EF CD"));
    EXPECT_EQ(handlers.calls, Lines{"ServiceRecord " + kAddressText});
    EXPECT_EQ(handlers.records.at(1)->kind, SERVICE_KIND_UNKNOWN);
}

TEST_F(RouteFrameTest, RecordNameTextsAreConvertedToTheLocalSet) {
    LocaleSwitch locale;
    ASSERT_TRUE(locale.Use({"C"}));
    // Without a chosen locale the local set is UTF-8, as the toolkit sees it: names keep
    // their umlauts; a malformed byte becomes "?".
    Route(2005, Hex(kAddress + "09 0100 25 05 'B' C3 BC 'ro' 09 0101 25 03 E2 82 FF 09 0102 25 02 'ok'"));
    ASSERT_EQ(handlers.records.size(), 1u);
    EXPECT_EQ(handlers.records[0]->name, "B\xC3\xBCro");
    EXPECT_EQ(handlers.records[0]->description, "???");
    EXPECT_EQ(handlers.records[0]->provider, "ok");
}

// 2010 opens a record for the address, 2011 frames add attribute lists to it without calling any
// handler, and 2012 hands the finished record to OnServiceRecord and closes it.
TEST_F(RouteFrameTest, RecordBuiltFrom2010To2012) {
    Route(2010, Hex(kAddress));
    ASSERT_NE(router.CurrentServiceRecord(), nullptr);
    EXPECT_EQ(BdAddrToText(router.CurrentServiceRecord()->address), kAddressText);
    Route(2011, Hex(kSerialAttributes));
    Route(2011, Hex(kNameAttribute));
    EXPECT_TRUE(handlers.calls.empty());
    Route(2012, {});
    EXPECT_EQ(router.CurrentServiceRecord(), nullptr);
    ASSERT_EQ(handlers.calls, Lines{"ServiceRecord " + kAddressText});
    const ServiceRecord& record = *handlers.records.at(0);
    EXPECT_EQ(record.kind, SERVICE_KIND_SERIAL);
    EXPECT_EQ(record.channel, 5);
    EXPECT_EQ(record.name, "Serial Port");
}

// A 2010 while a record is open discards that record: the name from the first 2011 is gone, and
// only the record for the second address is delivered.
TEST_F(RouteFrameTest, SecondStartReplacesTheOpenRecord) {
    Route(2010, Hex(kAddress));
    Route(2011, Hex(kNameAttribute));
    Route(2010, Hex("01 02 03 04 05 06"));
    Route(2011, Hex(kSerialAttributes));
    Route(2012, {});
    ASSERT_EQ(handlers.records.size(), 1u);
    EXPECT_EQ(BdAddrToText(handlers.records[0]->address), std::string("06-05-04-03-02-01"));
    EXPECT_EQ(handlers.records[0]->name, std::nullopt) << "nothing of the first record survives";
    EXPECT_EQ(handlers.records[0]->kind, SERVICE_KIND_SERIAL);
}

TEST_F(RouteFrameTest, RecordPiecesWithoutAStartAreDroppedWithATrace) {
    TraceCapture trace;
    Route(2011, Hex(kNameAttribute));
    Route(2012, {});
    Route(2010, Hex("56 34 12 EF CD")); // too short to start a record
    Route(2012, {});
    Route(2010, Hex(kAddress));
    Route(2012, {});
    Route(2012, {}); // the record went with the first 2012
    EXPECT_EQ(handlers.calls, Lines{"ServiceRecord " + kAddressText});

    const std::string text = trace.Text();
    std::size_t orphans = 0;
    for (std::size_t at = text.find("ServiceAtribute == NULL!!!"); at != std::string::npos;
         at = text.find("ServiceAtribute == NULL!!!", at + 1))
        ++orphans;
    // Four orphans: the first 2011, the first 2012, the 2012 after the too-short 2010, and the
    // last 2012, which comes after the record was delivered.
    EXPECT_EQ(orphans, 4u);
    EXPECT_NE(text.find("ServiceAttributeStart"), std::string::npos);
    EXPECT_NE(text.find("ServiceAttributeComeplete"), std::string::npos);
}

TEST_F(RouteFrameTest, RecordLeftOpenIsFreedWithTheRouter) {
    // LeakSanitizer checks that the open record goes with the router.
    Route(2010, Hex(kAddress));
    Route(2011, Hex(kSerialAttributes + kNameAttribute));
    ASSERT_NE(router.CurrentServiceRecord(), nullptr);
    // A fresh start is a new router, which has no record open.
    const TFrameRouter fresh(frames);
    EXPECT_EQ(fresh.CurrentServiceRecord(), nullptr);
}

// 0x27 is a text with a four-byte length and 0x36 a sequence with a two-byte length. Both claim
// more bytes than the frame holds, and the lone 09 ends inside an attribute id. Both records are
// still delivered.
TEST_F(RouteFrameTest, MalformedAttributeDataStaysInsideTheFrame) {
    // A text claiming far more bytes than the frame holds, and a sequence running past it.
    Route(2005, Hex(kAddress + "09 0100 27 FF FF FF FF 'abc'"));
    Route(2010, Hex(kAddress));
    Route(2011, Hex("09 0001 36 FF FF 19"));
    Route(2011, Hex("09"));
    Route(2012, {});
    EXPECT_EQ(handlers.records.size(), 2u);
}

} // namespace
