/*
 * Tests the wire helpers, mostly by building each message with its builder and parsing it back.
 * The cases cover command blocks, ctrl requests and SetValueBuilder, media headers and ctrl
 * replies, and the whole-message checks on prop messages. StreamFramer is fed a stream mixed with
 * noise and bad headers in random read sizes, and must produce the same four messages each time.
 * Reassembly is given chunked datagrams and must complete a message only once every byte of it has
 * arrived.
 */
#include "filters/mjpeg/camera_wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace vtl::mjpeg {
namespace {

// Builds a media message whose payload bytes all equal fill, so different messages can be told
// apart byte for byte.
std::vector<uint8_t> jpegMessage(uint32_t payload, uint8_t fill = 0xAB, int16_t channel = 1) {
    std::vector<uint8_t> m(kMediaHeaderSize + payload, fill);
    MediaHeader h;
    h.channel = channel;
    h.payloadLength = payload;
    buildMediaHeader(std::span<uint8_t, kMediaHeaderSize>(m.data(), kMediaHeaderSize), h);
    return m;
}

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

TEST(CameraWire, CommandBlocksCarryTheirArgumentsAndUnusedMarkers) {
    // Each case lists the expected parse of one block: code, byte argument, word argument, both
    // channels and the two extra arguments. In these cases 0xFF and 0xFFFF stand for an argument
    // the command does not use.
    struct Case {
        const char* name;
        CommandBlock block;
        uint8_t code, byteArg;
        uint16_t word, ch1, ch2, a, b;
    };
    const Case cases[] = {
        {"completion", loginCompletionBlock(3), 1, 0xFF, 0xFFFF, 3, 3, 0, 0},
        {"rate", frameRateBlock(2, 120), 3, 120, 0xFFFF, 2, 2, 0, 0},
        {"size 1", pictureSizeBlock(1, 1), 5, 1, 0xFFFF, 1, 1, 0, 0},
        {"size 3 goes as 2", pictureSizeBlock(1, 3), 5, 2, 0xFFFF, 1, 1, 0, 0},
        {"quality", qualityBlock(1, 70), 5, 0xFF, 70, 1, 1, 0, 0},
        {"control", cameraControlBlock(4, 0x100B, 255), 6, 0xFF, 0xFFFF, 4, 4, 0x100B, 255},
        {"switch", switchChannelBlock(1, 2), 7, 0xFF, 0xFFFF, 1, 2, 0, 0},
        {"disconnect", disconnectBlock(1), 8, 0xFF, 0xFFFF, 1, 1, 0, 0},
        {"select", selectChannelBlock(2, 0), 9, 0xFF, 0xFFFF, 2, 2, 0, 0xFFFF},
        {"output on", digitalOutputBlock(1, true), 10, 0xFF, 0xFFFF, 1, 1, 0xFFFF, 2},
        {"output off", digitalOutputBlock(1, false), 10, 0xFF, 0xFFFF, 1, 1, 0xFFFF, 1},
    };
    for (const auto& c : cases) {
        const ParsedCommand p = parseCommandBlock(c.block);
        EXPECT_EQ(p.code, c.code) << c.name;
        EXPECT_EQ(p.byteArgument, c.byteArg) << c.name;
        EXPECT_EQ(p.wordArgument, c.word) << c.name;
        EXPECT_EQ(p.channel, c.ch1) << c.name;
        EXPECT_EQ(p.secondChannel, c.ch2) << c.name;
        EXPECT_EQ(p.argumentA, c.a) << c.name;
        EXPECT_EQ(p.argumentB, c.b) << c.name;
        // Every block leaves bytes 12 onward zero.
        for (size_t i = 12; i < kCommandBlockSize; ++i)
            ASSERT_EQ(c.block[i], 0) << c.name << " byte " << i;
    }
    std::array<uint8_t, 32> password;
    // Bytes 1..32 differ at every position, so a shifted or truncated copy would fail the
    // comparison.
    for (size_t i = 0; i < password.size(); ++i)
        password[i] = uint8_t(i + 1);
    const auto login = loginBlock(1, "administrator", password);
    const ParsedCommand p = parseCommandBlock(login);
    EXPECT_EQ(p.code, 0);
    EXPECT_EQ(p.user, "administ");  // the field holds 8 bytes
    EXPECT_EQ(p.password, password);
    EXPECT_EQ(p.argumentA, 0);
    EXPECT_EQ(login[20], 0);
}

TEST(CameraWire, CtrlRequestsAndTheSetValueBuffer) {
    const auto index = ctrlRequest(1, CtrlKind::IndexList, uint8_t(0x102 & 0xFF));
    // The 16-bit field at offset 4 holds the whole request size, 21. A Value request with an id
    // grows to 23 bytes and has the id at offset 21.
    ASSERT_EQ(index.size(), 21u);
    EXPECT_EQ(get16(&index[4]), 21);
    EXPECT_EQ(get32(&index[6]), 1u);
    // The channel argument is given as 0x102 cut to its low byte, so only 0x02 is sent.
    EXPECT_EQ(index[11], 0x02);  // the channel's low byte
    const auto info = ctrlRequest(7, CtrlKind::Value, 1, 0x1234);
    ASSERT_EQ(info.size(), 23u);
    EXPECT_EQ(info[10], 3);
    EXPECT_EQ(get16(&info[21]), 0x1234);

    SetValueBuilder b;
    b.clear(0x55);
    // The expected item bytes show the text as 0, its length 3 and the characters with no
    // terminator, then the number as 2 followed by its two bytes low first. The two refused
    // appends add nothing, so the count stays at 2.
    ASSERT_TRUE(b.appendText(0, "abc"));
    ASSERT_TRUE(b.appendNumber(2, 2, 0x0102));
    EXPECT_FALSE(b.appendNumber(8, 8, 1));                 // wider than the 32-bit value
    EXPECT_FALSE(b.appendText(0, std::string(256, 'x')));  // one length byte
    const auto request = b.request(9, 1);
    const auto parsed = parseCtrlRequest(request);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->kind, CtrlKind::SetValue);
    EXPECT_EQ(parsed->id, 0x55);
    EXPECT_EQ(parsed->itemCount, 2);
    const std::vector<uint8_t> items(parsed->items.begin(), parsed->items.end());
    EXPECT_EQ(items, (std::vector<uint8_t>{0, 3, 'a', 'b', 'c', 2, 0x02, 0x01}));

    // Filling up to 2028 item bytes works; one byte more is refused and
    // changes nothing.
    SetValueBuilder full;
    full.clear(1);
    // Seven 255-character texts take 257 bytes each, 1799 in all. The eighth gets 2028 - 1799 - 2
    // = 227 characters, which makes exactly 2028 item bytes. The request then adds 24 bytes ahead
    // of the items.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(full.appendText(0, std::string(i < 7 ? 255 : 2028 - 7 * 257 - 2, 'y')));
    EXPECT_FALSE(full.appendNumber(1, 1, 1));
    EXPECT_EQ(full.request(1, 1).size(), 24u + 2028u);
}

TEST(CameraWire, MediaHeaderAndCtrlReplies) {
    MediaHeader h;
    h.form = 'I';
    h.resolutionCode = 3;
    h.quality = -5;
    h.channel = 2;
    h.payloadLength = 1234;
    h.brightness = 1;
    h.sharpness = 2;
    h.zoom = 3;
    h.seconds = 1700000000;
    h.microseconds = 999999;
    h.status = 0x80;
    h.events = 0x82;
    h.formBHeaderLength = 605;
    h.adjustmentsValid = true;
    std::array<uint8_t, kMediaHeaderSize> bytes;
    buildMediaHeader(bytes, h);
    // The tag is "JPEG" followed by the form letter. Byte 31 holds the adjustments flag.
    EXPECT_EQ(std::memcmp(bytes.data(), "JPEGI", 5), 0);
    EXPECT_EQ(bytes[31], 1);
    const MediaHeader back = parseMediaHeader(bytes);
    // A negative quality, the full microsecond range and high event bits all survive the round
    // trip.
    EXPECT_EQ(back.quality, -5);
    EXPECT_EQ(back.payloadLength, 1234u);
    EXPECT_EQ(back.microseconds, 999999u);
    EXPECT_EQ(back.events, 0x82);
    EXPECT_TRUE(back.adjustmentsValid);

    const auto name = buildCtrlReply(kReplyCameraName, std::string(40, 'n'));
    const auto reply = parseCtrlReply(name);
    ASSERT_TRUE(reply);
    // A 40-character name comes back cut to 32 characters.
    EXPECT_EQ(std::string(reply->name.data()), std::string(32, 'n'));
    const auto location = parseCtrlReply(buildCtrlReply(kReplyLocation, "hall"));
    EXPECT_STREQ(location->name.data(), "hall");
    // A reply cut to its first 201 bytes is refused.
    EXPECT_FALSE(parseCtrlReply(std::span(name).first(201)));
}

TEST(CameraWire, PropMessagesAreCheckedWhole) {
    const PropItem items[] = {textItem("Brightness"), numberItem(2, 300), PropItem{},
                              numberItem(4, 0xDEADBEEF)};
    const auto good = buildPropRecord(PropKind::Info, 0x1001, items);
    const auto parsed = parsePropMessage(good);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->items.size(), 4u);
    // The text length 11 counts the 10 letters plus a terminator. The default PropItem{} parses
    // back with kind 0xFF.
    EXPECT_EQ(parsed->items[0].length, 11);
    EXPECT_STREQ(reinterpret_cast<const char*>(parsed->items[0].value.data()), "Brightness");
    EXPECT_EQ(parsed->items[1].length, 2);
    EXPECT_EQ(get16(parsed->items[1].value.data()), 300);
    EXPECT_EQ(parsed->items[2].kind, 0xFF);

    const PropEntry entries[] = {{1, 0x10}, {2, 0x20}};
    const auto index = parsePropMessage(buildPropIndex(entries));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->entries.size(), 2u);
    EXPECT_EQ(index->entries[1].attributes, 0x20);

    auto with = [](std::vector<uint8_t> m, auto change) {
        change(m);
        return m;
    };
    // Each entry below builds a message that breaks one limit (entry count, item count, text or
    // number width), points past the end of the message, or has an unknown kind. The whole message
    // must then be refused.
    std::vector<PropEntry> many(513);
    std::vector<PropItem> tooMany(33, numberItem(1, 1));
    PropItem wideText = textItem("");
    wideText.length = 35;  // 34 characters
    const PropItem wide[] = {wideText};
    const std::pair<const char*, std::vector<uint8_t>> bad[] = {
        {"513 controls", buildPropIndex(many)},
        {"33 items", buildPropRecord(PropKind::Value, 1, tooMany)},
        {"34-character text", buildPropRecord(PropKind::Value, 1, wide)},
        {"35-byte number", with(good, [](auto& m) { m[26 + 12 + 1] = 35; })},
        {"entries past the end", with(buildPropIndex(entries), [](auto& m) { m[23] = 3; })},
        {"items past the end", with(good, [](auto& m) { put16(&m[4], uint16_t(m.size() - 1)); })},
        {"count past the end", with(good, [](auto& m) { m[25] = 5; })},
        {"unknown kind", with(good, [](auto& m) { m[10] = 9; })},
    };
    for (const auto& [name, message] : bad)
        EXPECT_FALSE(parsePropMessage(message)) << name;
}

TEST(CameraWire, FramerSkipsNoiseAndOversizedHeadersWhateverTheReadSizes) {
    // A tag letter starts a 6-byte tag, so noise must not run into a message.
    std::vector<uint8_t> stream = {'x', 'J', 'C', 'P', 0, 0, 0};
    // The stream holds, in order: a good message, a run with no tag letter, an unknown tag, a
    // media header whose payload is one byte over the buffer, and prop headers whose lengths are
    // too small or too large. After these come the three messages that must get through, the
    // middle one filling the buffer exactly.
    const auto first = jpegMessage(100, 1);
    append(stream, first);
    append(stream, {'X', 'Y', 'Z', 'W', 0, 0});  // no tag letter: skipped byte by byte
    append(stream, {'C', 'A', 'T', 'S', 0, 0});  // an unknown tag
    auto huge = jpegMessage(0);
    put32(&huge[11], uint32_t(kMessageBufferSize - kMediaHeaderSize + 1));
    append(stream, huge);
    append(stream, {'P', 'R', 'O', 'P', 5, 0});        // below 6
    append(stream, {'P', 'R', 'O', 'P', 0xFF, 0xFF});  // beyond the buffer
    const auto reply = buildCtrlReply(kReplyCameraName, "cam");
    stream.insert(stream.end(), reply.begin(), reply.end());
    const auto fits = jpegMessage(uint32_t(kMessageBufferSize - kMediaHeaderSize), 2);
    append(stream, fits);
    const PropEntry entries[] = {{7, 0}};
    append(stream, buildPropIndex(entries));

    // The fixed seed makes every run split the stream the same way. Round 0 feeds one byte at a
    // time, and later rounds feed 1 to 3000 bytes per call to a fresh framer.
    std::mt19937 random(5);
    for (int round = 0; round < 20; ++round) {
        StreamFramer framer;
        std::vector<std::vector<uint8_t>> got;
        size_t at = 0;
        while (at < stream.size()) {
            const size_t n =
                std::min<size_t>(stream.size() - at, 1 + random() % (round ? 3000 : 1));
            framer.feed(stream.data() + at, n,
                        [&](const uint8_t* m, size_t length) { got.emplace_back(m, m + length); });
            at += n;
        }
        ASSERT_EQ(got.size(), 4u) << round;
        EXPECT_EQ(got[0], first);
        EXPECT_EQ(got[1], std::vector<uint8_t>(reply.begin(), reply.end()));
        EXPECT_EQ(got[2], fits);
        EXPECT_EQ(got[3], buildPropIndex(entries));
    }
}

// Builds one datagram: a header naming the message id, its total size, this chunk's offset and
// length, followed by that slice of whole.
std::vector<uint8_t> chunk(uint32_t message, uint32_t total, uint32_t offset,
                           const std::vector<uint8_t>& whole, uint32_t length) {
    std::vector<uint8_t> d(kChunkHeader + length);
    buildChunkHeader(std::span<uint8_t, kChunkHeader>(d.data(), kChunkHeader),
                     {message, total, offset, length});
    std::memcpy(d.data() + kChunkHeader, whole.data() + offset, length);
    return d;
}

TEST(CameraWire, ReassemblyNeedsEveryByteOfOneMessage) {
    std::vector<uint8_t> whole(20000);
    for (size_t i = 0; i < whole.size(); ++i)
        whole[i] = uint8_t(i * 7);
    const uint32_t total = uint32_t(whole.size());
    {
        Reassembly r;
        EXPECT_FALSE(r.add(chunk(5, total, 0, whole, 8000)));
        EXPECT_FALSE(r.add(chunk(5, total, 16000, whole, 4000)));
        // A chunk of message 6 is ignored and does not drop what message 5 already holds. The
        // middle chunk then completes 5.
        EXPECT_FALSE(r.add(chunk(6, total, 8000, whole, 8000)));  // another message
        const auto length = r.add(chunk(5, total, 8000, whole, 8000));
        ASSERT_TRUE(length);
        EXPECT_EQ(std::vector<uint8_t>(r.message(), r.message() + *length), whole);
    }
    {
        // The byte counts add up, but 4000..8000 never came.
        Reassembly r;
        EXPECT_FALSE(r.add(chunk(1, total, 0, whole, 4000)));
        EXPECT_FALSE(r.add(chunk(1, total, 8000, whole, 8000)));
        // Duplicates and overlaps add no new bytes, so the message stays incomplete until the
        // missing 4000..8000 range arrives.
        EXPECT_FALSE(r.add(chunk(1, total, 8000, whole, 8000)));   // duplicate
        EXPECT_FALSE(r.add(chunk(1, total, 14000, whole, 4000)));  // overlapping
        EXPECT_FALSE(r.add(chunk(1, total, 0, whole, 4000)));      // the start again
        EXPECT_TRUE(r.add(chunk(1, total, 16000, whole, 4000)) == std::nullopt);
        EXPECT_TRUE(r.add(chunk(1, total, 4000, whole, 4000)));
    }
    {
        Reassembly r;
        // Each header is refused: offset 60 plus length 50 runs past total 100, a length of 51
        // exceeds the 50 bytes sent, a total exceeds the buffer, and an offset near 2^32 would
        // wrap when the length is added.
        auto beyondTotal = chunk(2, 100, 0, whole, 50);
        put32(&beyondTotal[8], 60);  // offset 60 + 50 > 100
        auto longerThanDatagram = chunk(2, 100, 0, whole, 50);
        put32(&longerThanDatagram[12], 51);
        auto hugeTotal = chunk(2, 100, 0, whole, 50);
        put32(&hugeTotal[4], uint32_t(kMessageBufferSize + 1));
        auto wrapping = chunk(2, 100, 0, whole, 50);
        put32(&wrapping[8], 0xFFFFFFF0u);
        for (const auto& d : {beyondTotal, longerThanDatagram, hugeTotal, wrapping})
            EXPECT_FALSE(parseChunkHeader(d));
        // A 10-byte datagram is refused.
        EXPECT_FALSE(r.add(std::vector<uint8_t>(10)));
    }
}

}  // namespace
}  // namespace vtl::mjpeg
