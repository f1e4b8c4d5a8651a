/*
 * Tests for the service-record parser. ParseAttributeList walks attribute id/value pairs into a
 * ServiceRecord and hands sequence-valued attributes to ParseServiceClassIdList,
 * ParseProtocolDescriptorList, ParseAdditionalProtocolLists and ParseSupportedFormats.
 * ParseServiceRecord takes one whole sequence of such pairs. Inputs are hex text built with Seq
 * from the fixed records kSerialPort, kHcrp and kObjectPush, and results are read from the
 * returned stop offset and the record's fields. The class list comes before the protocol lists in
 * these records, and the results depend on that order, because the protocol-list parser keeps a
 * kind already set from the class. Further tests cover the record lifecycle and ServiceDcEqual
 * with its trace lines.
 */
#include "core/bt/ServiceRecord.h"
#include "core/common/Trace.h"
#include "tests/support/SdpTestBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// A handle attribute (0x0000, skipped by the parser), a class list with 0x1101, and a protocol
// list whose RFCOMM entry carries channel 5, then a name text of 0x0B = 11 bytes.
const std::string kSerialPort = "09 0000 0A 00010005  09 0001 " + Seq("19 1101") + " 09 0004 " +
                                Seq(Seq("19 0100") + Seq("19 0003 08 05")) + " 09 0100 25 0B 'Serial Port'";

// HCRP print service: control channel in the main list, notification and data channel in the
// additional lists, then the HCRP texts with the formats list between them.
const std::string kHcrp =
    "09 0001 " + Seq("19 1126") + " 09 0004 " + Seq(Seq("19 0100 09 1001") + Seq("19 0012")) + " 09 000D " +
    Seq(Seq(Seq("19 0100 09 1005") + Seq("19 0016")) + Seq(Seq("19 0100 09 1003") + Seq("19 0014"))) +
    " 09 0100 25 07 'Printer'"
    " 09 0300 25 0D 00 0D 'MFG:Tavrix;'"
    " 09 0302 25 06 'Dev-42'"
    " 09 0303 " +
    Seq("08 01") +
    " 09 0304 25 08 'Office 3'"
    " 09 0305 08 01"
    " 09 0102 25 02 'TV'";

// The protocol list ends in an OBEX entry (0x0008), which clears formats. The 0x0303 list comes
// after it, so its values 01, 02 and FF decide the final formats.
const std::string kObjectPush = "09 0001 " + Seq("19 1105") + " 09 0004 " +
                                Seq(Seq("19 0100") + Seq("19 0003 08 09") + Seq("19 0008")) +
                                " 09 0100 25 10 'OBEX Object Push' 09 0303 " + Seq("08 01 08 02 08 FF");

// Result of one ParseAttributeList call: the filled record, plus the stop and input size as
// offsets. Offsets stay valid after the buffer they were measured in is gone.
struct Parsed {
    std::unique_ptr<ServiceRecord> record = NewServiceRecord();
    long stop = 0; // where the parse stopped
    long size = 0; // of the input
};

// The buffer lives only inside this function, so the stop pointer is turned into an offset before
// return. The record's texts are std::string copies and do not point into the buffer.
Parsed ParseList(const std::string& hex) {
    Parsed parsed;
    const ExactBuffer buffer(Hex(hex));
    parsed.stop = buffer.Offset(ParseAttributeList(*parsed.record, buffer.begin(), buffer.end()));
    parsed.size = static_cast<long>(buffer.size());
    return parsed;
}

// Gives nullptr for none so that EXPECT_STREQ can compare an absent text with an expected nullptr.
// The pointer is valid only while the optional lives.
const char* Text(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
}

// When expected is nullptr, the text must be absent. The streamed *(actual) is evaluated by
// googletest only when the assertion fails, that is, only when a value is present. The
// do/while(false) makes the macro one statement, so it is safe inside an unbraced if/else.
#define EXPECT_TEXT(actual, expected)                                                                        \
    do {                                                                                                     \
        const char* expectedText = (expected);                                                               \
        if (expectedText)                                                                                    \
            EXPECT_STREQ(Text(actual), expectedText);                                                        \
        else                                                                                                 \
            EXPECT_FALSE((actual).has_value()) << *(actual);                                                 \
    } while (false)

// A full record parsed to the end. psm becomes kRfcommPsm because the L2CAP entry has no PSM of
// its own.
TEST(ParseAttributeList, SerialPortRecord) {
    const Parsed p = ParseList(kSerialPort);
    const ServiceRecord& r = *p.record;
    EXPECT_EQ(p.stop, p.size);
    EXPECT_EQ(r.handle, 0u) << "attribute 0x0000 is skipped, the handle comes from the search";
    EXPECT_TRUE(IsUuid16(r.classUuid, 0x1101));
    EXPECT_EQ(r.kind, SERVICE_KIND_SERIAL);
    EXPECT_EQ(r.channel, 5);
    EXPECT_EQ(r.psm, kRfcommPsm);
    EXPECT_STREQ(Text(r.name), "Serial Port");
    EXPECT_FALSE(r.description.has_value());
    EXPECT_FALSE(r.provider.has_value());
}

// Each HCRP channel takes the L2CAP PSM listed just before it. The control channel (0x0012) sets
// controlPsm, the data channel (0x0014) sets channel, and the notification channel (0x0016) is
// stored in the low 16 bits of formats. psm is simply overwritten by each L2CAP PSM, so it ends at
// 0x1003 from the last additional list. The 0x0300 text has two leading bytes dropped, and the
// 0x0303 list is skipped because the class is not Object Push.
TEST(ParseAttributeList, HcrpRecord) {
    const Parsed p = ParseList(kHcrp);
    const ServiceRecord& r = *p.record;
    EXPECT_EQ(p.stop, p.size);
    EXPECT_EQ(r.kind, SERVICE_KIND_HCRP);
    EXPECT_EQ(r.controlPsm, 0x1001);
    EXPECT_EQ(r.channel, 0x1003) << "data channel";
    EXPECT_EQ(r.formats & 0xFFFF, 0x1005u) << "notification, from its own list's L2CAP entry";
    EXPECT_EQ(r.psm, 0x1003) << "the last L2CAP PSM seen";
    EXPECT_STREQ(Text(r.name), "Printer");
    EXPECT_STREQ(Text(r.id1284), "MFG:Tavrix;");
    EXPECT_STREQ(Text(r.deviceName), "Dev-42");
    EXPECT_STREQ(Text(r.friendlyName), "Office 3");
    EXPECT_STREQ(Text(r.provider), "TV") << "attributes after the HCRP texts are still parsed";
}

// Attributes 0x0300, 0x0302 and 0x0304 are skipped unless the class is HCRP, yet parsing
// continues, so the 0x0101 description after them is still stored.
TEST(ParseAttributeList, HcrpTextsOnlyOnHcrpRecords) {
    const Parsed p = ParseList(kSerialPort + " 09 0300 25 04 00 04 'ab' 09 0302 25 01 'd' 09 0304 25 01 'f'" +
                               " 09 0101 25 02 'ok'");
    EXPECT_EQ(p.stop, p.size);
    EXPECT_FALSE(p.record->id1284.has_value());
    EXPECT_FALSE(p.record->deviceName.has_value());
    EXPECT_FALSE(p.record->friendlyName.has_value());
    EXPECT_STREQ(Text(p.record->description), "ok");
}

TEST(ParseAttributeList, Hcrp1284IdOfAtMostTwoBytesIsNone) {
    const std::string hcrpClass = "09 0001 " + Seq("19 1125");
    // The 1284 id drops its first two bytes. A text of 2 bytes leaves nothing and stays none,
    // while 3 bytes leave "X". The first input also shows that the attribute after it is parsed.
    EXPECT_FALSE(ParseList(hcrpClass + " 09 0300 25 02 00 02 09 0100 25 01 'n'").record->id1284.has_value());
    EXPECT_STREQ(Text(ParseList(hcrpClass + " 09 0300 25 03 00 03 'X'").record->id1284), "X");
}

// Value FF in the formats list sets FORMAT_ANY, and channel 9 comes from the RFCOMM entry before
// the OBEX one.
TEST(ParseAttributeList, ObjectPushRecord) {
    const Parsed p = ParseList(kObjectPush);
    const ServiceRecord& r = *p.record;
    EXPECT_EQ(p.stop, p.size);
    EXPECT_EQ(r.kind, SERVICE_KIND_OBEX_PUSH);
    EXPECT_EQ(r.channel, 9);
    EXPECT_EQ(r.psm, kRfcommPsm);
    EXPECT_EQ(r.formats, static_cast<std::uint32_t>(FORMAT_ANY));
    EXPECT_STREQ(Text(r.name), "OBEX Object Push");
}

// The 0x0303 list is read only for Object Push (0x1105). Values 1 to 6 each map to one format, and
// together they give 0x3F. Values such as 0, 7 and 0xFE add nothing. The first element that is not
// an unsigned integer ends the list, but the name attribute after it is still parsed.
TEST(ParseSupportedFormats, MapsListValues) {
    struct Case {
        const char* name;
        std::string classUuid;
        std::string list;
        std::uint32_t formats;
    };
    const Case cases[] = {
        {"every single format", "1105", Seq("08 01 08 02 08 03 08 04 08 05 08 06"), 0x3F},
        {"unknown values are ignored", "1105", Seq("08 03 08 07 08 00 08 FE"), FORMAT_VCAL10},
        {"wider integers are taken", "1105", Seq("09 0005 0A 00000006"), FORMAT_VNOTE | FORMAT_VMESSAGE},
        {"a 64-bit value reads as 0", "1105", Seq("0B 0000000000000001 08 02"), FORMAT_VCARD30},
        {"a text ends the list", "1105", Seq("08 01 25 01 'a' 08 02"), FORMAT_VCARD21},
        {"empty list", "1105", Seq(""), 0},
        {"not Object Push: skipped", "1101", Seq("08 01"), 0},
    };
    for (const Case& c : cases) {
        // The name attribute after the list shows that the attribute walk goes on past the formats
        // list in every case.
        const Parsed p =
            ParseList("09 0001 " + Seq("19 " + c.classUuid) + " 09 0303 " + c.list + " 09 0100 25 02 'ok'");
        EXPECT_EQ(p.record->formats, c.formats) << c.name;
        EXPECT_STREQ(Text(p.record->name), "ok") << c.name;
    }
}

// Only the list's first element counts. A 32-bit UUID is treated like its 16-bit form, and an
// unlisted class or a first element that is not a UUID gives SERVICE_KIND_UNKNOWN. An empty list,
// or one that starts with another type, leaves classUuid all zero, which UuidToShort reports as 0.
TEST(ParseServiceClassIdList, SetsClassAndKind) {
    struct Case {
        const char* list;
        std::uint16_t shortUuid;
        std::uint8_t kind;
    };
    const Case cases[] = {
        {"19 1101", 0x1101, SERVICE_KIND_SERIAL},
        {"19 1102", 0x1102, SERVICE_KIND_SERIAL},
        {"19 1103", 0x1103, SERVICE_KIND_SERIAL},
        {"19 1111", 0x1111, SERVICE_KIND_SERIAL},
        {"19 1105", 0x1105, SERVICE_KIND_OBEX_PUSH},
        {"19 1106", 0x1106, SERVICE_KIND_OBEX_FILES},
        {"19 1125", 0x1125, SERVICE_KIND_HCRP},
        {"19 1126", 0x1126, SERVICE_KIND_HCRP},
        {"19 1127", 0x1127, SERVICE_KIND_HCRP},
        {"1A 00001101", 0x1101, SERVICE_KIND_SERIAL},
        {"19 110A", 0x110A, SERVICE_KIND_UNKNOWN},
        {"19 1234 19 1101", 0x1234, SERVICE_KIND_UNKNOWN}, // only the first class counts
        {"08 01 19 1101", 0, SERVICE_KIND_UNKNOWN},
        {"", 0, SERVICE_KIND_UNKNOWN},
    };
    for (const Case& c : cases) {
        const Parsed p = ParseList("09 0001 " + Seq(c.list) + " 09 0100 25 02 'ok'");
        EXPECT_EQ(UuidToShort(p.record->classUuid), c.shortUuid) << c.list;
        EXPECT_EQ(p.record->kind, c.kind) << c.list;
        EXPECT_STREQ(Text(p.record->name), "ok") << c.list;
    }
}

// Any sequence taken first clears classUuid, even when no UUID is found. An unlisted class does
// not overwrite a kind that is already set, so SERVICE_KIND_HCRP survives.
TEST(ParseServiceClassIdList, ClearsThePreviousClassAndKeepsTheKindOfUnknownClasses) {
    auto record = NewServiceRecord();
    record->kind = SERVICE_KIND_HCRP;
    record->classUuid.fill(0x77);
    const ExactBuffer buffer(Hex(Seq("1C 00112233 4455 6677 8899 AABBCCDDEEFF") + " 00"));
    // 19 = 2 sequence header bytes + 17 UUID element bytes, and the trailing 00 is left for the
    // caller.
    EXPECT_EQ(buffer.Offset(ParseServiceClassIdList(buffer.begin(), buffer.end(), *record)), 19);
    EXPECT_EQ(record->classUuid[0], 0x00);
    EXPECT_EQ(record->classUuid[15], 0xFF);
    EXPECT_EQ(record->kind, SERVICE_KIND_HCRP);
}

// Each inner list starts with a protocol UUID followed by its parameters. RFCOMM (0x0003) sets
// kind SERIAL, sets channel from the low 8 bits of its integer (0x0105 gives 5), and sets psm to 3
// only if no L2CAP PSM came before it. L2CAP (0x0100) keeps the low 16 bits of its integer
// (0x00021003 gives 0x1003). An entry that is not a sequence, or that overruns, ends the list but
// not the attribute walk.
TEST(ParseProtocolDescriptorList, Entries) {
    struct Case {
        const char* name;
        std::string list;
        std::uint8_t kind;
        std::uint16_t psm;
        std::uint16_t channel;
        std::uint16_t controlPsm;
        std::uint32_t formats;
    };
    // In "bare L2CAP runs to the list end", the bare L2CAP UUID takes the rest of the outer list
    // as its parameters. The RFCOMM UUID is therefore read as a PSM of another type, and nothing
    // is set.
    const Case cases[] = {
        {"serial port", Seq(Seq("19 0100") + Seq("19 0003 08 05")), SERVICE_KIND_SERIAL, 3, 5, 0, 0},
        {"an L2CAP PSM stays", Seq(Seq("19 0100 09 1001") + Seq("19 0003 08 02")), SERVICE_KIND_SERIAL,
         0x1001, 2, 0, 0},
        {"RFCOMM without a channel", Seq(Seq("19 0100") + Seq("19 0003")), SERVICE_KIND_SERIAL, 3, 0, 0, 0},
        {"RFCOMM channel of another type", Seq(Seq("19 0003 25 01 'a'")), SERVICE_KIND_SERIAL, 3, 0, 0, 0},
        {"SCN is the low 8 bits", Seq(Seq("19 0003 09 0105")), SERVICE_KIND_SERIAL, 3, 5, 0, 0},
        {"L2CAP PSM of another type", Seq(Seq("19 0100 25 01 'a'")), SERVICE_KIND_UNKNOWN, 0, 0, 0, 0},
        {"L2CAP PSM is the low 16 bits", Seq(Seq("19 0100 0A 00021003")), SERVICE_KIND_UNKNOWN, 0x1003, 0, 0,
         0},
        {"bare RFCOMM UUID takes what follows", Seq("19 0003 08 07"), SERVICE_KIND_SERIAL, 3, 7, 0, 0},
        {"bare L2CAP runs to the list end", Seq("19 0100 19 0003 08 07"), SERVICE_KIND_UNKNOWN, 0, 0, 0, 0},
        {"HCRP channels use the L2CAP PSM before them",
         Seq(Seq("19 0100 09 1001") + Seq("19 0012") + Seq("19 0100 09 1005") + Seq("19 0016")),
         SERVICE_KIND_UNKNOWN, 0x1005, 0, 0x1001, 0x1005},
        {"HCRP data channel without L2CAP", Seq(Seq("19 0014")), SERVICE_KIND_UNKNOWN, 0, 0, 0, 0},
        {"an entry of another type ends the list", Seq("08 01" + Seq("19 0003 08 05")), SERVICE_KIND_UNKNOWN,
         0, 0, 0, 0},
        {"an entry overrunning the list ends it", Seq(Seq("19 0003 08 05").replace(0, 5, "35 06")),
         SERVICE_KIND_UNKNOWN, 0, 0, 0, 0},
        {"empty list", Seq(""), SERVICE_KIND_UNKNOWN, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Each list is followed by a name attribute, so every case also proves the walk resumes
        // after the list.
        const Parsed p = ParseList("09 0004 " + c.list + " 09 0100 25 02 'ok'");
        const ServiceRecord& r = *p.record;
        EXPECT_EQ(r.kind, c.kind) << c.name;
        EXPECT_EQ(r.psm, c.psm) << c.name;
        EXPECT_EQ(r.channel, c.channel) << c.name;
        EXPECT_EQ(r.controlPsm, c.controlPsm) << c.name;
        EXPECT_EQ(r.formats, c.formats) << c.name;
        EXPECT_STREQ(Text(r.name), "ok") << c.name << ": the attribute after the list is parsed";
    }
}

// RFCOMM does not replace a kind already set from the class list, so OBEX_FILES stays. The OBEX
// entry resets formats to 0 whatever it held before.
TEST(ParseProtocolDescriptorList, ObexClearsFormatsAndKindComesFromTheClassFirst) {
    auto record = NewServiceRecord();
    record->kind = SERVICE_KIND_OBEX_FILES;
    record->formats = 0x1234;
    const ExactBuffer buffer(Hex(Seq(Seq("19 0003 08 04") + Seq("19 0008"))));
    EXPECT_EQ(ParseProtocolDescriptorList(buffer.begin(), buffer.end(), *record), buffer.end());
    EXPECT_EQ(record->kind, SERVICE_KIND_OBEX_FILES);
    EXPECT_EQ(record->channel, 4);
    EXPECT_EQ(record->formats, 0u);
}

// Where a value is of a type its parser does not take, the attribute list ends at it.
TEST(ParseAttributeList, StopsWhereItCannotGoOn) {
    // One attribute-walk case: the input, the expected name (0x0100) and description (0x0101)
    // texts, and the stop offset.
    struct Case {
        const char* name;
        std::string list;
        const char* name0100;
        const char* description;
        long stop; // -2: the end of the input
    };
    const long kEnd = -2;
    // 7 bytes: a 3-byte id element plus a 4-byte text element, so a stop of 7 means the walk
    // halted right after this pair.
    const std::string head = "09 0100 25 02 'ok' ";
    // A missing, malformed or non-integer id stops the walk at that id. A value its parser refuses
    // (a text of another type, or a list that is not a sequence) stops at the value, offset 3. An
    // overrunning value stops at the input end, while unknown or skipped attributes such as
    // 0x0000, 0x0002 and 0x0200 are passed over. A 64-bit id reads as 0, so its value is skipped
    // like the handle.
    const Case cases[] = {
        {"last attribute id without value", head + "09 0101", "ok", nullptr, 7},
        {"malformed attribute id", head + "09 01", "ok", nullptr, 7},
        {"id of another type", head + "25 01 'x' 09 0101 25 01 'd'", "ok", nullptr, 7},
        {"class list that is not a sequence", "09 0001 19 1101 " + head, nullptr, nullptr, 3},
        {"text of another type", "09 0100 08 01 09 0101 25 01 'd'", nullptr, nullptr, 3},
        {"protocol list that is not a sequence", "09 0004 19 0100 " + head, nullptr, nullptr, 3},
        {"formats list that is not a sequence", "09 0303 08 01 " + head, nullptr, nullptr, 3},
        {"additional lists that are not a sequence", "09 000D 08 01 " + head, nullptr, nullptr, 3},
        {"value overrunning the input", head + "09 0101 25 09 'abc'", "ok", nullptr, kEnd},
        {"empty text at the very end is malformed", head + "09 0101 25 00", "ok", nullptr, kEnd},
        {"empty text before more input", head + "09 0101 25 00 09 0102 25 01 'p'", "ok", nullptr, kEnd},
        {"64-bit value skipped", "09 0200 0B 0102030405060708 " + head + "09 0101 25 01 'd'", "ok", "d",
         kEnd},
        {"128-bit value skipped", "09 0200 0C 00112233445566778899AABBCCDDEEFF " + head, "ok", nullptr, kEnd},
        {"64-bit id reads as 0", "0B 0000000000000100 25 01 'x' 09 0101 25 01 'd'", nullptr, "d", kEnd},
        {"record handle and state are skipped", "09 0000 0A 00010000 09 0002 0A 00000001 " + head, "ok",
         nullptr, kEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = ParseList(c.list);
        EXPECT_TEXT(p.record->name, c.name0100);
        EXPECT_TEXT(p.record->description, c.description);
        // kEnd means the walk consumed or rejected everything up to the input end.
        EXPECT_EQ(p.stop, c.stop == kEnd ? p.size : c.stop);
    }
}

TEST(ParseAdditionalProtocolLists, ElementThatIsNotAListEndsTheAttributeOnly) {
    // The first inner list is taken, the bare UUID stops this attribute, the name after it is read.
    const Parsed p = ParseList(
        "09 000D " + Seq(Seq(Seq("19 0100 09 1003") + Seq("19 0014")) + "19 0100" + Seq("19 0012")) +
        " 09 0100 25 02 'ok'");
    // The first inner list sets psm and channel to 0x1003. The bare UUID after it ends this
    // attribute, so the control list after it never sets controlPsm.
    EXPECT_EQ(p.record->psm, 0x1003);
    EXPECT_EQ(p.record->channel, 0x1003);
    EXPECT_EQ(p.record->controlPsm, 0) << "nothing after the bare UUID is taken";
    EXPECT_STREQ(Text(p.record->name), "ok");
    EXPECT_EQ(p.stop, p.size);
}

// The data channel in the second list finds no L2CAP PSM in its own list and is left 0, even
// though psm still holds 0x1003 from the first list.
TEST(ParseAdditionalProtocolLists, EachListStartsWithoutAnL2capPsm) {
    const Parsed p = ParseList("09 000D " + Seq(Seq(Seq("19 0100 09 1003")) + Seq(Seq("19 0014"))));
    EXPECT_EQ(p.record->channel, 0);
    EXPECT_EQ(p.record->psm, 0x1003);
}

// Wraps inner hex text in a sequence header with a 16-bit length. For a 5-byte inner text, the
// header is "36 0005 ". The buffer holds those 8 characters plus the terminator.
std::string Seq16(const std::string& inner) {
    char head[16];
    std::snprintf(head, sizeof head, "36 %04zX ", Hex(inner).size());
    return head + inner;
}

// The record must be one sequence, with an 8-bit or 16-bit length here. The return points just
// past it and leaves any following bytes. A sequence that overruns the input, a bare attribute
// list, or an alternative all return the input end and leave the record unparsed.
TEST(ParseServiceRecord, TakesOneWholeSequence) {
    struct Case {
        const char* name;
        std::string bytes;
        long next; // -2: the end of the input
        bool parsed;
    };
    const long kEnd = -2;
    // Byte length of the record with its 8-bit sequence header. The 16-bit header case is one byte
    // longer.
    const long whole = static_cast<long>(Hex(Seq(kSerialPort)).size());
    // The overrunning case keeps the header of a sequence that also counts an extra attribute,
    // then supplies only kSerialPort's bytes after it.
    const Case cases[] = {
        {"sequence", Seq(kSerialPort), whole, true},
        {"bytes after the sequence are left", Seq(kSerialPort) + " 09 0101", whole, true},
        {"16-bit sequence length", Seq16(kSerialPort), whole + 1, true},
        {"sequence running past the input",
         Seq(kSerialPort + " 09 0101 25 01 'x'").substr(0, 6) + kSerialPort, kEnd, false},
        {"not a sequence", kSerialPort, kEnd, false},
        {"alternative", "3D" + Seq(kSerialPort).substr(2), kEnd, false},
    };
    for (const Case& c : cases) {
        const ExactBuffer buffer(Hex(c.bytes));
        auto record = NewServiceRecord();
        EXPECT_EQ(buffer.Offset(ParseServiceRecord(*record, buffer.begin(), buffer.end())),
                  c.next == kEnd ? static_cast<long>(buffer.size()) : c.next)
            << c.name;
        // kind and name together show whether the attribute walk ran at all.
        EXPECT_EQ(record->kind, c.parsed ? SERVICE_KIND_SERIAL : SERVICE_KIND_UNKNOWN) << c.name;
        EXPECT_EQ(record->name.has_value(), c.parsed) << c.name;
    }
}

// The four sequence-valued attribute parsers and the record parser on values that are, or
// are not, one whole sequence.
TEST(SequenceValues, WhereEachParserStops) {
    // Expected stops for one input. next is shared by the four attribute parsers, record is for
    // ParseServiceRecord, and taken says whether the class-list parser cleared the preset class.
    struct Case {
        const char* name;
        const char* bytes;
        long next;   // of the attribute parsers; -2: the end of the input
        long record; // of ParseServiceRecord
        bool taken;  // the class list parser cleared the class it had
    };
    const long kEnd = -2;
    // All five parsers agree on a whole sequence and on malformed input. For an element of another
    // type or an alternative, the attribute parsers return offset 0, its start, so
    // ParseAttributeList can stop there. ParseServiceRecord returns the input end instead.
    const Case cases[] = {
        {"8-bit length", "35 02 08 01 00", 4, 4, true},
        {"16-bit length", "36 0002 08 01 00", 5, 5, true},
        {"32-bit length", "37 00000002 08 01 00", 7, 7, true},
        {"empty sequence", "35 00 00", 2, 2, true},
        {"empty sequence at the very end is malformed", "35 00", kEnd, kEnd, false},
        {"content running past the input", "35 03 08 01", kEnd, kEnd, false},
        {"cut length field", "36 00", kEnd, kEnd, false},
        {"header alone", "35", kEnd, kEnd, false},
        {"no input", "", kEnd, kEnd, false},
        {"whole element of another type", "08 01 00", 0, kEnd, false},
        {"alternative", "3D 02 08 01 00", 0, kEnd, false},
        {"cut element of another type", "09 01", kEnd, kEnd, false},
    };
    using AttributeParser = const std::uint8_t* (*)(const std::uint8_t*, const std::uint8_t*, ServiceRecord&);
    const AttributeParser parsers[] = {ParseServiceClassIdList, ParseProtocolDescriptorList,
                                       ParseAdditionalProtocolLists, ParseSupportedFormats};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExactBuffer buffer(Hex(c.bytes));
        const long size = static_cast<long>(buffer.size());
        for (const AttributeParser parse : parsers) {
            auto record = NewServiceRecord();
            // Preset to 0x77 so that a cleared first byte proves the class-list parser accepted
            // the sequence.
            record->classUuid.fill(0x77);
            EXPECT_EQ(buffer.Offset(parse(buffer.begin(), buffer.end(), *record)),
                      c.next == kEnd ? size : c.next);
            // The class is cleared only in the taken cases, never on rejection.
            if (parse == ParseServiceClassIdList) {
                EXPECT_EQ(record->classUuid[0] == 0x00, c.taken);
            }
        }
        auto record = NewServiceRecord();
        EXPECT_EQ(buffer.Offset(ParseServiceRecord(*record, buffer.begin(), buffer.end())),
                  c.record == kEnd ? size : c.record);
    }
}

// NewServiceRecord starts with every field empty or zero. ResetServiceRecord clears the class, the
// texts, kind and psm, and the test checks that handle and controlPsm keep their values.
TEST(ServiceRecordLifecycle, NewResetFree) {
    auto record = NewServiceRecord();
    EXPECT_EQ(record->handle, 0u);
    EXPECT_EQ(record->address, BD_ADDR{});
    EXPECT_EQ(record->classUuid, Uuid128{});
    EXPECT_FALSE(record->name.has_value());

    const ExactBuffer buffer(Hex(kHcrp));
    // kHcrp fills texts and PSMs, including controlPsm 0x1001, so the reset has something to
    // clear.
    ParseAttributeList(*record, buffer.begin(), buffer.end());
    record->handle = 0x10005;
    ResetServiceRecord(*record);
    EXPECT_EQ(record->classUuid, Uuid128{});
    EXPECT_FALSE(record->name.has_value());
    EXPECT_FALSE(record->provider.has_value());
    EXPECT_EQ(record->kind, SERVICE_KIND_UNKNOWN);
    EXPECT_EQ(record->psm, 0);
    // The rest is left for the message that fills the record.
    EXPECT_EQ(record->handle, 0x10005u);
    EXPECT_EQ(record->controlPsm, 0x1001);

    // release hands the record over so that FreeServiceRecord is the only one to free it. The
    // second call shows nullptr is accepted.
    FreeServiceRecord(record.release());
    FreeServiceRecord(nullptr);
}

// Reads the whole file as text. If the file is missing, the result is empty, and the find checks
// after it then fail.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Builds only the fields ServiceDcEqual compares. Kind numbers in the cases follow their labels: 0
// unknown, 1 serial, 2 HCRP, 3 object push, 4 file transfer.
ServiceRecord Endpoint(std::uint8_t kind, std::uint16_t channel, std::uint16_t controlPsm = 0,
                       std::uint32_t formats = 0) {
    ServiceRecord record;
    record.kind = kind;
    record.channel = channel;
    record.controlPsm = controlPsm;
    record.formats = formats;
    return record;
}

// Serial and object push compare the low 8 bits of channel, so 0x0105 equals 0x0005. HCRP compares
// channel, controlPsm and the low 16 bits of formats, so 0xFFFF1005 equals 0x1005. Unknown and
// file transfer kinds are never equal, even to an identical record.
TEST(ServiceDcEqual, ComparesTheEndpointOfEachKind) {
    struct Case {
        const char* name;
        ServiceRecord a;
        ServiceRecord b;
        bool equal;
    };
    const Case cases[] = {
        {"serial, same SCN", Endpoint(1, 5), Endpoint(1, 5), true},
        {"serial, SCN is the low 8 bits", Endpoint(1, 0x0105), Endpoint(1, 0x0005), true},
        {"serial, other SCN", Endpoint(1, 5), Endpoint(1, 6), false},
        {"object push, same SCN", Endpoint(3, 9), Endpoint(3, 9), true},
        {"kinds differ", Endpoint(1, 5), Endpoint(3, 5), false},
        {"HCRP, all three PSMs", Endpoint(2, 0x1003, 0x1001, 0x1005), Endpoint(2, 0x1003, 0x1001, 0xFFFF1005),
         true},
        {"HCRP, other data PSM", Endpoint(2, 0x1003, 0x1001, 0x1005), Endpoint(2, 0x1007, 0x1001, 0x1005),
         false},
        {"HCRP, other control PSM", Endpoint(2, 0x1003, 0x1001, 0x1005), Endpoint(2, 0x1003, 0x1007, 0x1005),
         false},
        {"HCRP, other notification PSM", Endpoint(2, 0x1003, 0x1001, 0x1005),
         Endpoint(2, 0x1003, 0x1001, 0x1007), false},
        {"unknown never matches", Endpoint(0, 5), Endpoint(0, 5), false},
        {"file transfer never matches", Endpoint(4, 5), Endpoint(4, 5), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServiceDcEqual(c.a, c.b), c.equal) << c.name;
}

// The trace target comes from the environment variable set here. TraceReopen is called after
// setting it and again after unsetting it, so the trace output is redirected to this file for just
// these two calls.
TEST(ServiceDcEqual, WritesItsTraceLines) {
    const std::filesystem::path trace =
        std::filesystem::temp_directory_path() / ("sdp-trace-" + std::to_string(::getpid()) + ".txt");
    // The file name includes the process id, and any leftover file from an earlier run is removed
    // so that only these calls' lines are read.
    std::filesystem::remove(trace);
    ::setenv("TESSARLINK_TRACE", trace.c_str(), 1);
    TraceReopen();
    ServiceDcEqual(Endpoint(1, 5), Endpoint(3, 5));
    ServiceDcEqual(Endpoint(2, 0x1003, 0x1001, 0x1005), Endpoint(2, 0x1003, 0x1001, 0x1007));
    ::unsetenv("TESSARLINK_TRACE");
    TraceReopen();

    const std::string text = ReadFile(trace);
    std::filesystem::remove(trace);
    EXPECT_NE(text.find("ServiceDcEqual: type 0x1 <> 0x3\n"), std::string::npos) << text;
    // The type line is written for the HCRP pair too, even though both kinds are 2.
    EXPECT_NE(text.find("ServiceDcEqual: type 0x2 <> 0x2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ServiceDcEqual: HCRP PSM notif 0x1005 <> 0x1007\n"), std::string::npos) << text;
    // The notification line appears once, from the HCRP pair, so the first and last find positions
    // match.
    EXPECT_EQ(text.find("HCRP PSM notif"), text.rfind("HCRP PSM notif")) << "only kind 2 pairs write it";
}

} // namespace
