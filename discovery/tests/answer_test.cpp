/*
 * Tests the request bytes and parseAnswer against answers assembled by the Answer builder. The
 * builder writes the fields in wire order and computes the length field from the final size. Each
 * test changes one part (version, flags, texts, blocks, options or length delta) and then checks
 * either the record's bytes or that no record is returned.
 */
#include "discovery/answer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vtl::discovery {
namespace {

using Bytes = std::vector<uint8_t>;

// An answer put together field by field; bytes() fixes the length field
// unless a test sets it.
struct Answer {
    uint8_t version = 2;
    uint8_t flags = 0;
    std::string name = "cam";
    std::string second = "second";
    Bytes extra;  // flags bit 0: the counted extra block
    Bytes addressBlock = Bytes(12, 0xee);
    Bytes afterAddress;  // IPv4 extra texts and their 9 bytes, the padding byte
    Bytes options;
    int lengthDelta = 0;

    Bytes bytes() const {
        // The fixed header: model 7, data A a1 to a4, data B b1 and b2, data C 0xff, then the
        // flags byte.
        Bytes b = {'L',  'U',  'M',  'O',  version, 0,    0,    5,    7,
                   0xa1, 0xa2, 0xa3, 0xa4, 0xb1,    0xb2, 0xff, flags};
        b.push_back(static_cast<uint8_t>(name.size()));
        b.insert(b.end(), name.begin(), name.end());
        b.push_back(static_cast<uint8_t>(second.size()));
        b.insert(b.end(), second.begin(), second.end());
        if (flags & 1) {
            b.push_back(static_cast<uint8_t>(extra.size()));
            b.insert(b.end(), extra.begin(), extra.end());
        }
        b.insert(b.end(), addressBlock.begin(), addressBlock.end());
        b.insert(b.end(), afterAddress.begin(), afterAddress.end());
        b.insert(b.end(), options.begin(), options.end());
        // lengthDelta shifts the field: -1 on a 40-byte answer writes 39.
        const size_t length = b.size() + lengthDelta;
        b[5] = static_cast<uint8_t>(length);
        b[6] = static_cast<uint8_t>(length >> 8);
        return b;
    }
};

Sender ipv4Sender() {
    Sender s;
    s.ipv4 = {10, 0, 0, 5};
    return s;
}

Sender ipv6Sender() {
    Sender s;
    s.family = Family::Ipv6;
    s.ipv6 = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    s.scopeId = 3;
    return s;
}

std::optional<LumoRecord> parse(const Answer& a, const Sender& sender = ipv4Sender()) {
    const Bytes b = a.bytes();
    return parseAnswer(b, sender);
}

TEST(LumoRequest, NineBytes) {
    const Bytes search = {'A', 'D', 'C', 'T', 2, 9, 0, 3, 255};
    const Bytes scan = {'A', 'D', 'C', 'T', 2, 9, 0, 131, 255};
    // static_cast<uint8_t>(-1) is 255, which matches the expected last byte.
    const auto s = buildRequest(RequestType::Search, static_cast<uint8_t>(-1));
    const auto r = buildRequest(RequestType::RemoteScan, 255);
    EXPECT_EQ(Bytes(s.begin(), s.end()), search);
    EXPECT_EQ(Bytes(r.begin(), r.end()), scan);
}

TEST(LumoAnswer, RecordOverIpv4ByteByByte) {
    Answer a;
    // The type-1 option with 3 bytes is skipped; then type 2, length 1, value 1 sets audio to 1.
    a.options = {1, 3, 9, 9, 9, 2, 1, 1};
    const auto record = parse(a);
    ASSERT_TRUE(record);
    // Data C 0xff arrives as 0x7f because only the low 7 bits are kept. Every byte not set here,
    // including the IPv6 fields, must be zero.
    uint8_t expected[268] = {10, 0, 0, 5, 7, 0xa1, 0xa2, 0xa3, 0xa4, 0xb1, 0xb2, 0x7f};
    const uint32_t audio = 1;
    // audio is compared in native byte order by copying the 32-bit value.
    std::memcpy(expected + 12, &audio, 4);
    std::memcpy(expected + 16, "second", 6);
    std::memcpy(expected + 144, "cam", 3);
    EXPECT_EQ(std::memcmp(&*record, expected, sizeof expected), 0);
}

TEST(LumoAnswer, RecordOverIpv6) {
    Answer a;
    a.addressBlock = Bytes(76, 0xee);
    a.options = {2, 0, 1, 0};  // an empty audio option: the flag is the byte after its length
    const auto record = parse(a, ipv6Sender());
    ASSERT_TRUE(record);
    const uint8_t zero[4] = {};
    EXPECT_EQ(std::memcmp(record->ipv4Address, zero, 4), 0);
    EXPECT_EQ(record->ipv6Address[0], 0xfe);
    EXPECT_EQ(record->ipv6Address[15], 1);
    EXPECT_EQ(record->ipv6ScopeId, 3u);
    EXPECT_EQ(record->audio, 1u);
    // The 12-byte IPv4 block is too short for an answer over IPv6.
    a.addressBlock = Bytes(12, 0);
    a.options.clear();
    EXPECT_FALSE(parse(a, ipv6Sender()));
}

TEST(LumoAnswer, TextsAreCutToTheirFields) {
    Answer a;
    a.name = std::string(40, 'N');
    a.second = std::string(200, 'S');
    const auto record = parse(a);
    ASSERT_TRUE(record);
    // The 40-byte name is cut to 31 bytes, which leaves room for a zero. The 200-byte text fills
    // all 128 bytes with no terminator, so it is read with an explicit size.
    EXPECT_EQ(std::string(record->name), std::string(31, 'N'));
    EXPECT_EQ(std::string(record->secondText, sizeof record->secondText), std::string(128, 'S'));
}

TEST(LumoAnswer, AudioFlagFromTheFirstAudioOptionOfAVersionTwoAnswer) {
    struct Case {
        const char* what;
        uint8_t version;
        Bytes options;
        uint32_t audio;
    };
    // Example: {2, 0, 4, 0} gives 4, because an empty type-2 option takes its flag from the byte
    // after its zero length.
    const Case cases[] = {
        {"no options", 2, {}, 0},
        {"one-byte option", 2, {2, 1, 1}, 1},
        {"value passed on", 2, {2, 1, 0x80}, 0x80},
        {"version 1 ignores options", 1, {2, 1, 1}, 0},
        {"longer type-2 option skipped", 2, {2, 2, 1, 1, 2, 1, 0}, 0},
        {"only the first counts", 2, {2, 1, 0, 2, 1, 1}, 0},
        {"empty option reads the next byte", 2, {2, 0, 4, 0}, 4},
        {"empty option at the end", 2, {2, 0}, 0},
    };
    for (const Case& c : cases) {
        Answer a;
        a.version = c.version;
        a.options = c.options;
        const auto record = parse(a);
        ASSERT_TRUE(record) << c.what;
        EXPECT_EQ(record->audio, c.audio) << c.what;
    }
}

TEST(LumoAnswer, AThousandOptionsAreDelivered) {
    Answer a;
    // 999 fillers plus the audio option make 1000 options, about 3000 bytes, so the parser must
    // not cap the option count.
    for (int i = 0; i < 999; ++i)
        a.options.insert(a.options.end(), {9, 1, 0});
    a.options.insert(a.options.end(), {2, 1, 1});
    const auto record = parse(a);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->audio, 1u);
}

TEST(LumoAnswer, OptionalBlocksAreWalked) {
    Answer a;
    a.flags = 0x01 | 0x02 | 0x10;  // extra block, 16-byte IPv4 block, padding byte
    a.extra = {1, 2, 3};
    a.addressBlock = Bytes(16, 0);
    // The counted texts "ab", "" and "c", then nine bytes, then the padding byte that flag 0x10
    // asks for.
    a.afterAddress = {2, 'a', 'b', 0, 1, 'c', 1, 2, 3, 4, 5, 6, 7, 8, 9, /*padding*/ 0};
    a.options = {2, 1, 1};
    auto record = parse(a);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->audio, 1u);
    // Over IPv6 the 76-byte block stands for the address and the extra texts.
    a.addressBlock = Bytes(76, 0);
    // Over IPv6, only the padding byte follows the 76-byte block.
    a.afterAddress = {0};
    record = parse(a, ipv6Sender());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->audio, 1u);
}

TEST(LumoAnswer, InvalidAnswersAreDroppedWhole) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Builds a valid IPv4 answer with an audio option and then applies one change, so each case
    // differs from a valid answer in one respect.
    auto with = [](auto change) {
        Answer a;
        a.options = {2, 1, 1};
        change(a);
        return a.bytes();
    };
    Bytes wrongMagic = with([](Answer&) {});
    wrongMagic[0] = 'X';
    Bytes wrongType = with([](Answer&) {});
    wrongType[7] = 4;
    Bytes nameTooLong = with([](Answer& a) { a.options.clear(); });
    // Byte 17 is the name's count, right after the 17-byte header; 200 runs past the end of this
    // short answer.
    nameTooLong[17] = 200;
    const Case cases[] = {
        {"length field one less", with([](Answer& a) { a.lengthDelta = -1; })},
        {"length field one more", with([](Answer& a) { a.lengthDelta = 1; })},
        {"wrong magic", wrongMagic},
        {"wrong type", wrongType},
        {"too short for the header", Bytes{'L', 'U', 'M', 'O', 2, 5, 0, 5}},
        {"name past the end", nameTooLong},
        {"address block cut", with([](Answer& a) {
             // The block is one byte short of the 12 an IPv4 answer needs.
             a.addressBlock.resize(11);
             a.options.clear();
         })},
        {"extra block past the end", with([](Answer& a) {
             a.flags = 1;
             a.extra = Bytes(3, 0);
             a.addressBlock.clear();
             a.options.clear();
         })},
        {"extra texts past the end", with([](Answer& a) {
             a.flags = 1;
             a.afterAddress = {1, 'a', 1, 'b', 9, 'c'};
             a.options.clear();
         })},
        {"padding byte missing", with([](Answer& a) {
             a.flags = 0x10;
             a.options.clear();
         })},
        {"option length past the end", with([](Answer& a) { a.options = {2, 1, 1, 9, 5, 0}; })},
        {"option without its length", with([](Answer& a) {
             // A type-9 option whose length byte is missing.
             a.options = {2, 1, 1, 9};
         })},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(parseAnswer(c.bytes, ipv4Sender())) << c.what;
    }
}

}  // namespace
}  // namespace vtl::discovery
