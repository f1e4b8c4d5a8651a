/*
 * Replays the binary SDP fixtures under tests/fixtures/sdp through both service record parsers.
 * Every prefix of every fixture is parsed from a buffer of exactly that length, checking only that
 * each parser stops inside the buffer. A few named samples are then parsed whole and their decoded
 * fields compared. ReadBytes and Fixtures feed the first test, ParseFixture the second.
 */
#include "core/bt/ServiceRecord.h"
#include "tests/support/SdpTestBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// The fixtures live next to the tests in the source tree.
fs::path FixtureDir() {
    // __FILE__ names this source, so three parent steps drop the file name, sdp and unit to reach
    // tests; a relative __FILE__ resolves against the working directory.
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "fixtures" / "sdp";
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    // Reads the whole file as raw bytes; binary mode keeps every byte as stored.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> Fixtures() {
    std::vector<fs::path> files;
    // directory_iterator throws if the directory is missing, so a wrong path fails loudly instead
    // of quietly finding nothing.
    for (const auto& entry : fs::directory_iterator(FixtureDir())) {
        if (entry.path().extension() == ".bin")
            files.push_back(entry.path());
    }
    // Sorted so the fixtures run in the same order everywhere, since directory order is
    // unspecified.
    std::sort(files.begin(), files.end());
    return files;
}

// Every fixture and every prefix of it, in a buffer of exactly that size, through both
// parsers: the sanitizers catch any read past the end; no parser may answer past it either.
TEST(SdpFixtures, ReplayEveryPrefixThroughBothParsers) {
    const std::vector<fs::path> files = Fixtures();
    ASSERT_FALSE(files.empty()) << "no fixtures in " << FixtureDir();
    for (const fs::path& path : files) {
        const std::vector<std::uint8_t> bytes = ReadBytes(path);
        // Runs from the empty buffer up to and including the full length, so both edges are
        // covered.
        for (std::size_t size = 0; size <= bytes.size(); ++size) {
            const ExactBuffer buffer(bytes, size);
            auto list = NewServiceRecord();
            // The returned pointer is where parsing stopped; it may be anywhere from begin to end
            // but never outside.
            const std::uint8_t* stop = ParseAttributeList(*list, buffer.begin(), buffer.end());
            EXPECT_TRUE(stop >= buffer.begin() && stop <= buffer.end())
                << path.filename() << " cut to " << size;
            auto record = NewServiceRecord();
            const std::uint8_t* next = ParseServiceRecord(*record, buffer.begin(), buffer.end());
            EXPECT_TRUE(next >= buffer.begin() && next <= buffer.end())
                << path.filename() << " cut to " << size;
        }
    }
}

// Both forms must consume the buffer to its very end; the record is returned even when that check
// fails, so the field checks still run and report.
std::unique_ptr<ServiceRecord> ParseFixture(const char* name, bool wholeRecord) {
    const ExactBuffer buffer(ReadBytes(FixtureDir() / name));
    auto record = NewServiceRecord();
    if (wholeRecord)
        EXPECT_EQ(ParseServiceRecord(*record, buffer.begin(), buffer.end()), buffer.end()) << name;
    else
        EXPECT_EQ(ParseAttributeList(*record, buffer.begin(), buffer.end()), buffer.end()) << name;
    return record;
}

// The sound fixtures decode as their script says, so they stay meaningful samples.
TEST(SdpFixtures, SamplesDecode) {
    for (const bool wholeRecord : {false, true}) {
        const auto serial = ParseFixture(
            wholeRecord ? "sample-serial-port-record.bin" : "sample-serial-port.bin", wholeRecord);
        EXPECT_EQ(serial->kind, SERVICE_KIND_SERIAL);
        EXPECT_EQ(serial->channel, 5);
        EXPECT_EQ(serial->psm, kRfcommPsm);
        // value_or keeps a missing text from throwing and makes it show as -.
        EXPECT_EQ(serial->name.value_or("-"), "Serial Port");
    }

    const auto push = ParseFixture("sample-object-push.bin", false);
    EXPECT_EQ(push->kind, SERVICE_KIND_OBEX_PUSH);
    EXPECT_EQ(push->channel, 9);
    EXPECT_EQ(push->formats, static_cast<std::uint32_t>(FORMAT_ANY));

    const auto hcrp = ParseFixture("sample-hcrp.bin", false);
    EXPECT_EQ(hcrp->kind, SERVICE_KIND_HCRP);
    EXPECT_EQ(hcrp->controlPsm, 0x1001);
    EXPECT_EQ(hcrp->channel, 0x1003);
    EXPECT_EQ(hcrp->formats, 0x1005u);
    EXPECT_EQ(hcrp->id1284.value_or("-"), "MFG:Tavrix;");
    EXPECT_EQ(hcrp->friendlyName.value_or("-"), "Office 3");

    const auto texts = ParseFixture("sample-odd-texts.bin", false);
    // The literal is split so the hex escape stops before e, which would otherwise be read as one
    // more hex digit.
    EXPECT_EQ(texts->name.value_or("-"), "Gr\xE4\xDF"
                                         "e");
    // Newline, quote and backslash must come through as the bytes themselves, not escaped.
    EXPECT_EQ(texts->description.value_or("-"), "\xC3\xA4\n\"\\");
}

} // namespace
