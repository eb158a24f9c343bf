/*
 * Unit tests that pin the wire helpers to exact bytes: the password block and its hex form, the
 * login lengths and parse, each command builder's range checks, the prefix length check that must
 * not wrap, and the serial parser. Each test builds bytes with the helpers, then checks fixed
 * offsets or round-trips them back.
 */
#include "netlib/wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "netlib/net_session.h"

namespace vtl::netlib {
namespace {

TEST(PasswordBlock, EncodesAsTheServerExpectsAndRoundTrips) {
    // With random 0x1234, byte 0 is 0x34 and is XORed into every byte from 2 on. After the
    // reversal, the random bytes sit at 31 and 30, the password XORed with 0x34 sits at 15 down to
    // 13, and every zero byte reads 0x34.
    const auto block = encodePassword("abc", 0x1234);
    EXPECT_EQ(block[31], 0x34);
    EXPECT_EQ(block[30], 0x12);
    for (int i = 16; i <= 29; ++i)
        EXPECT_EQ(block[i], 0x34) << i;
    EXPECT_EQ(block[13], 0x63 ^ 0x34);
    EXPECT_EQ(block[14], 0x62 ^ 0x34);
    EXPECT_EQ(block[15], 0x61 ^ 0x34);
    for (int i = 0; i <= 12; ++i)
        EXPECT_EQ(block[i], 0x34) << i;

    EXPECT_EQ(decodePassword(block), "abc");
    // Fifteen characters is the longest password that still leaves a zero byte for decoding to
    // stop at.
    EXPECT_EQ(decodePassword(encodePassword("fifteen-chars!!", 0x7FFF)), "fifteen-chars!!");
    const std::string hex = passwordBlockToHex(block);
    ASSERT_EQ(hex.size(), 64u);
    // The last two bytes hold the random value, so the hex ends in its digits.
    EXPECT_EQ(hex.substr(60), "1234");
    EXPECT_EQ(passwordBlockFromHex(hex), block);
    EXPECT_FALSE(passwordBlockFromHex(hex.substr(1)));
    EXPECT_FALSE(passwordBlockFromHex(std::string(63, '0') + "G"));
}

TEST(Login, HasItsLengthsAndParsesBack) {
    LoginRequest login;
    login.options = kNetWantVideo | kNetWantTalk;
    login.user = "admin";
    login.encodedPassword = encodePassword("secret", 0x0101);
    uint8_t out[102];
    // Without an alias the payload is 50 bytes, so the message is 20 + 50 = 70, and the prefix
    // announces header 20 and payload 50.
    EXPECT_EQ(buildLogin(out, login), 70u);
    EXPECT_EQ(get32(out), tag("CTRL"));
    EXPECT_EQ(get32(out + 4), 20u);
    EXPECT_EQ(get32(out + 8), 50u);
    EXPECT_EQ(out[12], 1);
    EXPECT_EQ(get32(out + 16), tag("LOGI"));
    // Bytes 20 and 21 are the options byte and the constant 1 that follows it.
    EXPECT_EQ(out[20], 5);
    EXPECT_EQ(out[21], 1);

    login.alias = "relay-7";
    ASSERT_EQ(buildLogin(out, login), 102u);
    // parseLogin takes the payload after the command tag: 102 - 20 = 82 bytes, which include the
    // alias field.
    const auto parsed = parseLogin(std::span<const uint8_t>(out + 20, 82));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->user, "admin");
    EXPECT_EQ(parsed->alias, "relay-7");
    EXPECT_EQ(decodePassword(parsed->encodedPassword), "secret");
    // 49 bytes is one short of the user and password fields, so the parse fails.
    EXPECT_FALSE(parseLogin(std::span<const uint8_t>(out + 20, 49)));
}

TEST(Commands, RefuseValuesOutsideTheirRanges) {
    struct Case {
        const char* name;
        std::optional<Command> command;
        bool built;
        uint32_t firstValue;
    };
    const uint8_t pctl255[255] = {};
    const uint8_t pctl256[256] = {};
    // The first four characters of each name must equal the built tag. firstValue is the payload's
    // first 32-bit word: VRES 160 gives 7, the last listed width, and PCTL packs channel 1 low and
    // control id 0x2002 high.
    const std::vector<Case> cases = {
        {"SFPS 0", commandFrameRate(0), false, 0},
        {"SFPS 1", commandFrameRate(1), true, 1},
        {"SFPS 30", commandFrameRate(30), true, 30},
        {"SFPS 31", commandFrameRate(31), false, 0},
        {"DOUT 1", commandDigitalOutput(1), true, 1},
        {"DOUT 2", commandDigitalOutput(2), false, 0},
        {"VBIT 31", commandBitrate(31), false, 0},
        {"VBIT 32", commandBitrate(32), true, 32},
        {"VBIT 4000", commandBitrate(4000), true, 4000},
        {"VBIT 4001", commandBitrate(4001), false, 0},
        {"VRES 720", commandResolution(720), true, 1},
        {"VRES 160", commandResolution(160), true, 7},
        {"VRES 800", commandResolution(800), false, 0},
        {"VENC MP4S", commandVideoCodec("MP4S"), true, tag("MP4S")},
        {"VENC XVID", commandVideoCodec("XVID"), false, 0},
        {"VFRM 0", commandFrameMode(0), false, 0},
        {"VFRM 3", commandFrameMode(3), true, 3},
        {"VFRM 4", commandFrameMode(4), false, 0},
        {"VGRS 90", commandIFrameInterval(90), true, 90},
        {"VGRS 91", commandIFrameInterval(91), false, 0},
        {"ASET IPCM", commandAudioFormat("IPCM", 1, 4, 8), true, tag("IPCM")},
        {"ASET WAVE", commandAudioFormat("WAVE", 1, 16, 8), false, 0},
        {"PCTL 255", commandCameraControl(1, 0x2002, pctl255), true, 0x20020001},
        {"PCTL 256", commandCameraControl(1, 0x2002, pctl256), false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.command.has_value(), c.built) << c.name;
        if (c.command && c.built) {
            EXPECT_EQ(std::string(c.command->tag.data(), 4), std::string(c.name, 4)) << c.name;
            EXPECT_EQ(get32(c.command->data.data()), c.firstValue) << c.name;
        }
    }
    // PCTL is 4 bytes of channel and id plus the data, 4 + 255 = 259. ASET is four 32-bit values,
    // 16 bytes, and its sample rate passes unchecked.
    EXPECT_EQ(commandCameraControl(1, 2, pctl255)->length, 259u);
    EXPECT_EQ(commandAudioFormat("MPCM", 1, 4, 8000)->length, 16u);

    // Mode 6 keeps the channel numbers; any other mode writes zeros in their place.
    const auto free = commandScreenMode(6, {1, 2, 3, 4});
    const auto fixed = commandScreenMode(2, {1, 2, 3, 4});
    ASSERT_EQ(free->length, 5u);
    EXPECT_EQ(free->data[4], 4);
    EXPECT_EQ(fixed->data[4], 0);
}

TEST(Prefix, LengthsAreCheckedWithoutWrapping) {
    struct Case {
        uint32_t headerLength, payloadLength;
        PrefixCheck expected;
    };
    // 262144 is kMaxMessage, so 20 + 262124 sits exactly on the limit and one byte more fails.
    const Case cases[] = {
        {15, 100, PrefixCheck::TooShort},
        {16, 0, PrefixCheck::Ok},
        {20, 262124, PrefixCheck::Ok},
        {20, 262125, PrefixCheck::TooLong},
        // A 32-bit sum would wrap to 8 and pass.
        {0x10, 0xFFFFFFF8u, PrefixCheck::TooLong},
        {0xFFFFFFF0u, 0x20, PrefixCheck::TooLong},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkPrefix({tag("VIDE"), c.headerLength, c.payloadLength}, nullptr), c.expected)
            << c.headerLength << "+" << c.payloadLength;
    }
}

TEST(Serial, KnownPortsOnlyAndDataWithinTheMessage) {
    // Builds a SERI message: the tag, the port tag, the announced data size, channel 2, then
    // `actual` filler bytes.
    auto message = [](const char* port, uint32_t size, size_t actual) {
        std::vector<uint8_t> m(16 + actual, 'x');
        put32(m.data(), tag("SERI"));
        std::memcpy(m.data() + 4, port, 4);
        put32(m.data() + 8, size);
        put32(m.data() + 12, 2);
        return m;
    };
    const auto rs232 = message("P232", 3, 3);
    const auto parsed = parseSerial(rs232);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->portKind, 232u);
    EXPECT_EQ(parsed->channel, 2u);
    EXPECT_EQ(parsed->bytes.size(), 3u);
    EXPECT_EQ(parseSerial(message("P485", 0, 0))->portKind, 485u);
    // An unknown port, a size one past the data and a size that would wrap if added to the offset
    // are all refused.
    EXPECT_FALSE(parseSerial(message("P999", 3, 3)));
    EXPECT_FALSE(parseSerial(message("P232", 4, 3)));
    EXPECT_FALSE(parseSerial(message("P232", 0xFFFFFFFFu, 3)));
}

}  // namespace
}  // namespace vtl::netlib
