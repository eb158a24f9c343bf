/*
 * Builds device answers and requests and reads them back through the library's own parsers. Each
 * scripted fault is built for one address family and parsed with a loopback sender, and the test
 * checks whether a record is delivered and, if so, its fields. Requests are checked for their
 * length, their type and their leading magic byte.
 */
#include "discovery/device_answer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vtl::discovery {
namespace {

// Gives parseAnswer a sender of the same family the answer was built for, at 127.0.0.1.
Sender senderOver(Family family) {
    Sender s;
    s.family = family;
    s.ipv4 = {127, 0, 0, 1};
    return s;
}

// What a device sends must read back through the library's own parser, and
// each scripted fault must have exactly the effect the library's tests expect.
TEST(DeviceAnswer, FaultsAsTheReaderSeesThem) {
    struct Case {
        const char* fault;
        Family family;
        bool delivered;
        std::string name;
        uint32_t audio;
    };
    // The empty name and zero audio of undelivered cases are never compared, because the loop
    // moves on when no record comes back.
    const Case cases[] = {
        {"none", Family::Ipv4, true, "R24C", 1},
        {"none", Family::Ipv6, true, "R24C", 1},
        {"short-length", Family::Ipv4, false, "", 0},
        {"long-name", Family::Ipv4, true, "R24CNNNNNNNNNNNNNNNNNNNNNNNNNNN", 1},
        {"version1", Family::Ipv4, true, "R24C", 0},
        {"overrun", Family::Ipv6, false, "", 0},
        {"options1000", Family::Ipv4, true, "R24C", 1},
    };
    DeviceAnswer device;
    device.name = "R24C";
    // The 130-character text is expected back as exactly 128 characters, filling the record's
    // field with nothing after it.
    device.secondText = std::string(130, 's');
    device.model = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const auto fault = answerFaultFromText(c.fault);
        ASSERT_TRUE(fault);
        const auto bytes = buildAnswer(device, c.family, *fault);
        const auto record = parseAnswer(bytes, senderOver(c.family));
        ASSERT_EQ(record.has_value(), c.delivered);
        if (!record) continue;
        EXPECT_EQ(std::string(record->name), c.name);
        EXPECT_EQ(record->audio, c.audio);
        EXPECT_EQ(record->model, 7);
        EXPECT_EQ(std::string(record->secondText, sizeof record->secondText),
                  std::string(128, 's'));
    }
    // An unknown fault name gives an empty result, not some default fault.
    EXPECT_FALSE(answerFaultFromText("sometimes"));
}

TEST(DeviceAnswer, RequestsAreNineBytesOfAKnownType) {
    const auto search = buildRequest(RequestType::Search, 255);
    const auto parsed = parseRequest(search);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->type, RequestType::Search);
    EXPECT_EQ(parsed->argument, 255);

    auto unknown = buildRequest(RequestType::RemoteScan, 255);
    // Writing 4 into byte 7 must make the parse fail, because 4 is not a request type the parser
    // accepts.
    unknown[7] = 4;
    EXPECT_FALSE(parseRequest(unknown));
    // Eight of the nine bytes are too short to parse.
    EXPECT_FALSE(parseRequest(std::span(search).first(8)));
    auto wrongMagic = search;
    // Changing the first byte of the magic rejects the request.
    wrongMagic[0] = 'X';
    EXPECT_FALSE(parseRequest(wrongMagic));
}

}  // namespace
}  // namespace vtl::discovery
