/*
 * Checks the audio wire formats byte by byte: 64-byte ACTRL client blocks, 32-byte ACTRL replies,
 * audio messages made of a header and a payload, and the TCP framer that cuts a byte stream into
 * messages. Each test builds bytes with one helper and either reads them back with the matching
 * parser or compares them with an array written out by hand. audioMessage writes a header whose
 * length field matches its payload, so a test breaks that agreement only by resizing the message
 * or rewriting the field.
 */
#include "filters/audio/audio_wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace vtl::audio {
namespace {

const common::CameraCipher kCipher(common::CameraCipher::keyFromText("quokkas"));

// The header carries the payload length, the sequence, 1000 seconds and 500 microseconds, and the
// payload is filled with `fill`.
std::vector<uint8_t> audioMessage(uint32_t payload, uint32_t sequence, uint8_t fill = 0x5A) {
    std::vector<uint8_t> m(kAudioHeaderSize + payload, fill);
    buildAudioHeader(std::span<uint8_t, kAudioHeaderSize>(m.data(), kAudioHeaderSize),
                     {payload, sequence, 1000, 500});
    return m;
}

TEST(AudioWire, EveryClientBlockKindHasItsBytes) {
    struct Case {
        ActrlBlock block;
        uint8_t kind;
        uint16_t argument;
    };
    // Each block holds the "ACTRL" tag, the kind at byte 5, the argument little-endian in bytes
    // 6-7 and zeros up to 64 bytes; a kind without an argument carries 0xFFFF.
    const Case cases[] = {
        {actrlBlock(ActrlKind::DisconnectReceive), 2, 0xFFFF},
        {actrlBlock(ActrlKind::DisconnectSend), 3, 0xFFFF},
        {actrlBlock(ActrlKind::SamplingVolume, 0x1234), 4, 0x1234},
        {actrlBlock(ActrlKind::Start), 5, 0xFFFF},
        {actrlBlock(ActrlKind::KeepAlive), 6, 0xFFFF},
        {actrlBlock(ActrlKind::ServerVolume, 7), 7, 7},
    };
    for (const auto& c : cases) {
        std::array<uint8_t, 64> want{
            'A', 'C', 'T', 'R', 'L', c.kind, uint8_t(c.argument), uint8_t(c.argument >> 8)};
        EXPECT_EQ(c.block, want) << int(c.kind);
    }
    common::CameraPasswordStore store;
    ASSERT_TRUE(store.setPassword("secret", kCipher));
    const auto login = cipherLoginBlock("root", store);
    // A cipher login is kind 0 with argument 0xFFFF, the user from byte 8 and the store's first 22
    // bytes from byte 32.
    std::array<uint8_t, 64> want{'A', 'C', 'T', 'R', 'L', 0, 0xFF, 0xFF, 'r', 'o', 'o', 't'};
    std::copy_n(store.bytes().begin(), 22, want.begin() + 32);
    EXPECT_EQ(login, want);
    const auto parsed = parseActrlBlock(login);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->kind, 0);
    EXPECT_EQ(parsed->user, "root");
    common::CameraPasswordStore back;
    back.assign(parsed->password);
    // Parsing hands back the store's bytes, so the password survives the round trip and deciphers
    // to the same text.
    EXPECT_EQ(back.decipheredText(kCipher), "secret");
}

TEST(AudioWire, LoginsCarryTheStoreByTheirKindsRules) {
    // A store with a zero among its first bytes, and one with no zero at all.
    common::CameraPasswordStore cut;
    // `cut` has a zero at index 3; `full` has no zero in any of its 45 bytes.
    std::array<uint8_t, 45> bytes{};
    bytes.fill(0x41);
    bytes[3] = 0;
    cut.assign(bytes);
    common::CameraPasswordStore full;
    bytes[3] = 0x41;
    full.assign(bytes);

    const auto textCut = textLoginBlock("u", cut);
    // A text login is kind 1 and copies the store only up to its first zero, so 3 bytes of 0x41
    // arrive.
    EXPECT_EQ(textCut[5], 1);
    EXPECT_EQ(std::count(textCut.begin() + 32, textCut.end(), 0x41), 3);
    const auto textFull = textLoginBlock("u", full);
    // Without a zero, 31 bytes are copied into bytes 32-62, and byte 63 is left as the terminator.
    EXPECT_EQ(std::count(textFull.begin() + 32, textFull.end(), 0x41), 31);
    EXPECT_EQ(textFull[63], 0);  // always terminated

    for (const auto* store : {&cut, &full}) {
        const auto cipher = cipherLoginBlock("u", *store);
        // A cipher login copies exactly 22 bytes, zeros included, and leaves bytes 54-63 at zero.
        EXPECT_TRUE(std::equal(cipher.begin() + 32, cipher.begin() + 54, store->bytes().begin()));
        EXPECT_TRUE(std::all_of(cipher.begin() + 54, cipher.end(), [](uint8_t b) { return !b; }));
    }
    // The user field keeps its terminator: 23 characters at most.
    const auto longUser = cipherLoginBlock(std::string(40, 'x'), full);
    // The user field spans bytes 8-31: 24 bytes, which is 23 characters and a terminator.
    EXPECT_EQ(parseActrlBlock(longUser)->user, std::string(23, 'x'));
    EXPECT_EQ(longUser[31], 0);
}

TEST(AudioWire, RepliesReadTheVolumeWhereTheirChannelPutsIt) {
    std::array<uint8_t, 32> reply{'A', 'C', 'T', 'R', 'L', 1};
    reply[7] = 0x34;
    reply[8] = 0x12;
    reply[9] = 0xFE;
    reply[10] = 0xFF;
    // The send channel reads the volume from bytes 7-8 (0x1234), the receive channel from bytes
    // 9-10 (0xFFFE, which is -2).
    EXPECT_EQ(parseActrlReply(reply, ChannelKind::Send)->volume, 0x1234);
    EXPECT_EQ(parseActrlReply(reply, ChannelKind::Receive)->volume, -2);
    for (auto channel : {ChannelKind::Send, ChannelKind::Receive}) {
        // buildActrlReply puts the volume wherever parseActrlReply looks for it on that channel.
        const auto built = buildActrlReply(kReplyVolume, channel, -300);
        EXPECT_EQ(parseActrlReply(built, channel)->volume, -300);
    }
    EXPECT_EQ(
        parseActrlReply(buildActrlReply('M', ChannelKind::Receive), ChannelKind::Receive)->kind,
        'M');
    // Short replies, other tags and client blocks of the wrong size are nothing.
    EXPECT_FALSE(parseActrlReply(std::span(reply).first(31), ChannelKind::Receive));
    reply[0] = 'X';
    EXPECT_FALSE(parseActrlReply(reply, ChannelKind::Receive));
    const auto start = actrlBlock(ActrlKind::Start);
    // A client block must be exactly 64 bytes; 63 is refused.
    EXPECT_FALSE(parseActrlBlock(std::span(start).first(63)));
    // A reply, even after its tag has been changed, is not an audio message.
    EXPECT_FALSE(parseAudioMessage(reply));
}

TEST(AudioWire, AudioMessagesCheckTheirPayloadLength) {
    const auto good = audioMessage(256, 0x01020304);
    const auto parsed = parseAudioMessage(good);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->header.sequence, 0x01020304u);
    // The message begins with "G7231", and the sequence's low byte lands at offset 15.
    EXPECT_EQ(good[15], 0x04);  // little-endian at 15
    EXPECT_EQ(parsed->header.seconds, 1000u);
    EXPECT_EQ(parsed->header.microseconds, 500u);
    EXPECT_EQ(parsed->payload.size(), 256u);
    EXPECT_EQ(std::memcmp(good.data(), "G7231", 5), 0);

    auto beyond = audioMessage(64, 1);
    // The header claims 64 bytes of payload, but only 40 follow.
    beyond.resize(kAudioHeaderSize + 40);
    EXPECT_FALSE(parseAudioMessage(beyond));
    auto tooLong = audioMessage(288, 1);
    // The parser refuses a 288-byte payload, although it takes 256.
    EXPECT_FALSE(parseAudioMessage(tooLong));
    EXPECT_FALSE(parseAudioMessage(std::span(good).first(20)));
}

// The header is 32 bytes, so wantLengths holds 288 for the first message, 32 for the reply and 64,
// 32 and 128 for the other messages. The noise and the header whose length field says 100000 are
// both skipped, and framing resumes at the next tag.
TEST(AudioWire, TcpFramingFindsMessagesWhateverTheReceivesHold) {
    std::vector<uint8_t> stream;
    auto add = [&](const auto& bytes) { stream.insert(stream.end(), bytes.begin(), bytes.end()); };
    add(audioMessage(256, 1));
    add(buildActrlReply(kReplyVolume, ChannelKind::Receive, 5));
    add(std::string("noise before a tag"));
    add(audioMessage(32, 2));
    auto oversized = audioMessage(0, 3);
    // The payload length field is at byte 11.
    common::put32(&oversized[11], 100000);
    add(oversized);
    add(audioMessage(0, 4));
    add(audioMessage(96, 5));
    const std::vector<size_t> wantLengths = {288, 32, 64, 32, 128};

    std::mt19937 random(7);
    // Round 0 feeds the whole stream in one piece; every other round cuts it into random pieces of
    // 1 to 70 bytes, and seed 7 makes the cuts repeat on every run.
    for (int round = 0; round < 50; ++round) {
        AudioStreamFramer framer;
        std::vector<size_t> lengths;
        std::vector<uint32_t> sequences;
        size_t at = 0;
        while (at < stream.size()) {
            const size_t piece =
                std::min(stream.size() - at, round == 0 ? stream.size() : random() % 70 + 1);
            framer.feed(stream.data() + at, piece, [&](const uint8_t* m, size_t n) {
                lengths.push_back(n);
                if (auto a = parseAudioMessage({m, n})) sequences.push_back(a->header.sequence);
            });
            at += piece;
        }
        EXPECT_EQ(lengths, wantLengths);
        // The reply is framed but does not parse as audio, and message 3 is never framed, so
        // sequence 3 is missing.
        EXPECT_EQ(sequences, (std::vector<uint32_t>{1, 2, 4, 5}));
    }
}

}  // namespace
}  // namespace vtl::audio
