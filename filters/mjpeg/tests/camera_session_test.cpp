/*
 * Tests CameraSession by handing it whole messages through handleMessageForTest and checking two
 * things: the notes the RecordingSink records, and the state the session keeps afterwards
 * (quality, latest frame, picture size, names and the control table). jpeg() turns a Frame
 * description into a media message, using buildMediaHeader for the header. The SessionHandlers
 * fixture pairs one sink with one session. take() empties the recorded notes, so each expectation
 * sees only what the preceding handle calls posted. handle returns true to keep reading and false
 * when a frame changes the picture size. The settings test uses its own session and checks setter
 * arguments with nothing connected.
 */
#include "filters/mjpeg/camera_session.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/notification_codes.h"
#include "filters/mjpeg/tests/recording_sink.h"

namespace vtl::mjpeg {
namespace {

namespace notify = common::notify;
using testing::Note;
using testing::RecordingSink;

// Defaults describe a plain form-'I' frame on channel 1 with resolution code 1, quality 50, no
// events and 64 payload bytes. Each test changes only the fields it exercises.
struct Frame {
    int16_t code = 1;
    int16_t channel = 1;
    int16_t quality = 50;
    uint8_t events = 0;
    uint8_t status = 0;
    char form = 'I';
    bool adjustments = false;
    uint8_t brightness = 0, sharpness = 0, zoom = 0;
    uint32_t payload = 64;
};

std::vector<uint8_t> jpeg(const Frame& f) {
    // Every byte starts as 0x5A, and buildMediaHeader then overwrites the first kMediaHeaderSize
    // bytes, so the payload stays all 0x5A.
    std::vector<uint8_t> m(kMediaHeaderSize + f.payload, 0x5A);
    MediaHeader h;
    h.form = f.form;
    h.resolutionCode = f.code;
    h.channel = f.channel;
    h.quality = f.quality;
    h.events = f.events;
    h.status = f.status;
    h.payloadLength = f.payload;
    h.adjustmentsValid = f.adjustments;
    h.brightness = f.brightness;
    h.sharpness = f.sharpness;
    h.zoom = f.zoom;
    buildMediaHeader(std::span<uint8_t, kMediaHeaderSize>(m.data(), kMediaHeaderSize), h);
    return m;
}

class SessionHandlers : public ::testing::Test {
  protected:
    // Returns the notes recorded since the previous call. Calling it and ignoring the result, as
    // in FramesThatChangeNothing, clears earlier notes out of the way.
    std::vector<Note> take() { return sink_.take(); }
    bool handle(const std::vector<uint8_t>& m) { return session_.handleMessageForTest(m); }
    // Overload for fixed-size arrays, so that messages returned as std::array can be handled
    // without copying them into a vector first.
    template <size_t N>
    bool handle(const std::array<uint8_t, N>& m) {
        return session_.handleMessageForTest(m);
    }

    RecordingSink sink_;
    // sink_ is declared before session_, so it is constructed before the session is given it.
    CameraSession session_{sink_, common::CameraCipher::keyFromText("quokkas")};
};

TEST_F(SessionHandlers, FramesPostTheirChangesAndFillTheLatestFrame) {
    // The session starts with a quality other than 50, so the first default frame posts exactly
    // one quality note and no event notes.
    ASSERT_TRUE(handle(jpeg({})));
    EXPECT_EQ(take(), (std::vector<Note>{{notify::kCameraQualityChanged, 50}}));
    EXPECT_EQ(session_.getQuality(), 50);
    EXPECT_EQ(session_.latestFrame().length, 64u);
    // The form-'B' header length reads as 605 when the camera leaves it 0.
    EXPECT_EQ(get16(&session_.latestFrame().header[29]), 605);

    Frame motion;
    // Setting both bits posts the motion start and then the input start. The next frame has events
    // 0, which posts both end notes in the same order.
    motion.events = kEventMotion | kEventInput;
    ASSERT_TRUE(handle(jpeg(motion)));
    EXPECT_EQ(take(), (std::vector<Note>{{notify::kCameraMotionStart}, {notify::kCameraDioStart}}));
    ASSERT_TRUE(handle(jpeg({})));
    EXPECT_EQ(take(), (std::vector<Note>{{notify::kCameraMotionEnd}, {notify::kCameraDioEnd}}));

    // Brightness, sharpness and zoom count only when byte 31 says so; the
    // first report always differs from the initial 0xFF.
    Frame adjusted;
    adjusted.brightness = 10;
    adjusted.sharpness = 0xFF;
    adjusted.zoom = 30;
    // With adjustments false, the differing values post nothing. Once the flag is set, brightness
    // 10 and zoom 30 are posted, but sharpness 0xFF matches its initial value and posts no note.
    ASSERT_TRUE(handle(jpeg(adjusted)));
    EXPECT_TRUE(take().empty());
    adjusted.adjustments = true;
    ASSERT_TRUE(handle(jpeg(adjusted)));
    EXPECT_EQ(take(), (std::vector<Note>{{notify::kCameraBrightnessChanged, 10},
                                         {notify::kCameraZoomChanged, 30}}));
}

TEST_F(SessionHandlers, FramesThatChangeNothing) {
    ASSERT_TRUE(handle(jpeg({})));
    take();
    const uint64_t stored = session_.latestFrame().sequence;
    // The channel-2 frame carries code 3 as well, yet it does not change the size. Code 7 is
    // unknown, and form 'B' frames are ignored here, so none of the three replaces the stored
    // frame, and the width from code 1 stays at 320.
    Frame other;
    other.channel = 2;
    other.code = 3;
    other.events = kEventMotion;
    Frame unknownCode;
    unknownCode.code = 7;
    Frame formB;
    formB.form = 'B';
    for (const Frame& f : {other, unknownCode, formB}) {
        ASSERT_TRUE(handle(jpeg(f)));
        EXPECT_TRUE(take().empty());
    }
    EXPECT_EQ(session_.latestFrame().sequence, stored);
    int width = 0, height = 0;
    session_.getPictureSize(&height, &width);
    EXPECT_EQ(width, 320);

    // A frame of a new size posts the size and ends the loop.
    Frame bigger;
    bigger.code = 3;
    EXPECT_FALSE(handle(jpeg(bigger)));
    // The parameter packs the height into the high 16 bits and the width into the low 16: 480 <<
    // 16 | 640. handle returns false.
    EXPECT_EQ(take(), (std::vector<Note>{{notify::kVideoSizeChanged, 480 << 16 | 640}}));
    session_.getPictureSize(&height, &width);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
}

TEST_F(SessionHandlers, MotionOnlyOnChannelOneInputOnEveryChannel) {
    // An empty host with port 0 changes only the channel, here to 2.
    ASSERT_EQ(session_.setAddress("", 0, 2), com::S_OK);
    Frame f;
    f.channel = 2;
    f.events = kEventMotion | kEventInput;
    // On channel 2 the motion bit posts nothing, while the input bit still posts the DIO start.
    // The quality note comes first.
    ASSERT_TRUE(handle(jpeg(f)));
    EXPECT_EQ(take(),
              (std::vector<Note>{{notify::kCameraQualityChanged, 50}, {notify::kCameraDioStart}}));
}

TEST_F(SessionHandlers, NoSignalShowsTheProvidersPicture) {
    // The no-signal status replaces the latest frame with the sink's 3-byte picture instead of the
    // payload.
    sink_.noSignal = {1, 2, 3};
    Frame f;
    f.status = kStatusNoSignal;
    ASSERT_TRUE(handle(jpeg(f)));
    EXPECT_EQ(session_.latestFrame().length, 3u);
    EXPECT_EQ(session_.latestFrame().data[2], 3);
}

TEST_F(SessionHandlers, CtrlRepliesStoreNamesAndRefuseLogins) {
    ASSERT_TRUE(handle(buildCtrlReply(kReplyCameraName, "Gate")));
    // A 40-character location is stored cut to 32 characters.
    ASSERT_TRUE(handle(buildCtrlReply(kReplyLocation, std::string(40, 'L'))));
    EXPECT_EQ(take(),
              (std::vector<Note>{{notify::kCameraCameraName}, {notify::kCameraLocationName}}));
    EXPECT_EQ(session_.storedCameraName(), "Gate");
    EXPECT_EQ(session_.storedLocationName(), std::string(32, 'L'));

    // The text "none" clears the stored location and posts no note.
    ASSERT_TRUE(handle(buildCtrlReply(kReplyLocation, "none")));
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(session_.storedLocationName(), "");

    // A property-protocol reply posts a location note before its own note.
    ASSERT_TRUE(handle(buildCtrlReply(kReplyPropertyProtocol, "Yard")));
    EXPECT_EQ(take(), (std::vector<Note>{{notify::kCameraLocationName},
                                         {notify::kCameraPropertyProtocol}}));
    // A refused login posts the login failure and then a stream stop carrying kLoginRefusedParam.
    ASSERT_TRUE(handle(buildCtrlReply(kReplyLoginRefused, "")));
    EXPECT_EQ(take(), (std::vector<Note>{{notify::kCameraLoginFail},
                                         {notify::kStreamStopped, notify::kLoginRefusedParam}}));
    // Reply code 9 is not handled and posts nothing.
    ASSERT_TRUE(handle(buildCtrlReply(9, "x")));
    EXPECT_TRUE(take().empty());
}

TEST_F(SessionHandlers, PropertiesFillTheControlTable) {
    const PropEntry entries[] = {{0x10, 0xA}, {0x20, 0xB}};
    // The index posts its entry count, 2.
    ASSERT_TRUE(handle(buildPropIndex(entries)));
    EXPECT_EQ(take(), (std::vector<Note>{{notify::kCameraControlIndex, 2}}));
    const PropItem info[] = {textItem("Zoom"), numberItem(2, 0x1234)};
    ASSERT_TRUE(handle(buildPropRecord(PropKind::Info, 0x20, info)));
    const PropItem value[] = {numberItem(1, 7)};
    // Info for the known id 0x20 fills that entry. The Value record for the unseen id 0x30 adds a
    // third control, and each note carries the id and the item count.
    ASSERT_TRUE(handle(buildPropRecord(PropKind::Value, 0x30, value)));  // unknown: appended
    EXPECT_EQ(take(), (std::vector<Note>{{notify::kCameraControlInfo, 0x20, 2},
                                         {notify::kCameraControlValue, 0x30, 1}}));
    ASSERT_EQ(session_.getControlCount(), 3);
    ControlSummary s;
    ASSERT_EQ(session_.getControlByIndex(1, &s), com::S_OK);
    EXPECT_EQ(s.attributes, 0xB);
    EXPECT_EQ(s.infoItems, 2);
    // Valid indexes run 0 to count minus 1, so 3 is out of range.
    EXPECT_EQ(session_.getControlByIndex(3, &s), com::E_INVALIDARG);

    ControlItem item;
    ASSERT_EQ(session_.getControlInfoItem(0x20, 0, &item), com::S_OK);
    EXPECT_EQ(item.text, "Zoom");
    // The length 5 is the four letters of "Zoom" plus a terminator.
    EXPECT_EQ(item.length, 5);
    ASSERT_EQ(session_.getControlInfoItem(0x20, 1, &item), com::S_OK);
    EXPECT_EQ(item.number, 0x1234u);
    ASSERT_EQ(session_.getControlValueItem(0x30, 0, &item), com::S_OK);
    EXPECT_EQ(item.number, 7u);
    // An item index past the stored items gives E_INVALIDARG, while an unknown control id gives
    // E_FAIL.
    EXPECT_EQ(session_.getControlInfoItem(0x20, 2, &item), com::E_INVALIDARG);
    EXPECT_EQ(session_.getControlInfoItem(0x99, 0, &item), com::E_FAIL);

    // A full table takes no new id; the whole message is dropped.
    std::vector<PropEntry> full(kMaxControls);
    // Ids run from 1 to kMaxControls, so each one is distinct and fills one slot of the table.
    for (size_t i = 0; i < full.size(); ++i)
        full[i].id = uint16_t(i + 1);
    ASSERT_TRUE(handle(buildPropIndex(full)));
    take();
    ASSERT_TRUE(handle(buildPropRecord(PropKind::Info, 0x7FFF, info)));
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(session_.getControlCount(), int(kMaxControls));
}

TEST(CameraSessionSettings, ArgumentsAreCheckedBeforeAnythingChanges) {
    RecordingSink sink;
    CameraSession session(sink, common::CameraCipher::keyFromText("quokkas"));
    // Accepted frame rates lie in 1..120.
    EXPECT_EQ(session.setFrameRate(0), com::E_INVALIDARG);
    EXPECT_EQ(session.setFrameRate(121), com::E_INVALIDARG);
    EXPECT_EQ(session.setFrameRate(120), com::S_OK);
    EXPECT_EQ(session.getFrameRate(), 120);
    // Transport 3 is refused, and the stored transport stays at 2.
    EXPECT_EQ(session.setTransport(3), com::E_FAIL);
    EXPECT_EQ(session.getTransport(), 2);

    // A width of 300 is refused. Because the next call keeps width 640, it changes nothing, and
    // the height stays at 240.
    EXPECT_EQ(session.setPictureSize(300, 200), com::E_FAIL);
    EXPECT_EQ(session.setPictureSize(640, 240), com::S_OK);  // stored while unconnected
    EXPECT_EQ(session.setPictureSize(640, 480), com::S_OK);  // same width: nothing
    int width = 0, height = 0;
    session.getPictureSize(&height, &width);
    EXPECT_EQ(height, 240);

    // A host with port 0, and a port with an empty host, are both refused. An empty host with port
    // 0 and the current channel is refused as well, since it changes nothing.
    EXPECT_EQ(session.setAddress("127.0.0.1", 0, 1), com::E_FAIL);
    EXPECT_EQ(session.setAddress("", 5, 2), com::E_FAIL);
    EXPECT_EQ(session.setAddress("", 0, 1), com::E_FAIL);  // unchanged channel
    EXPECT_EQ(session.setAddress("127.0.0.1", 1852, 3), com::S_OK);
    EXPECT_EQ(session.getAddress().channel, 3);

    // A user name containing a space is refused.
    EXPECT_EQ(session.setLogin("ad min", "x"), com::E_FAIL);
    ASSERT_EQ(session.setLogin("admin", "qzvb"), com::S_OK);
    std::string user, password;
    session.getLogin(&user, &password);
    EXPECT_EQ(user, "admin");
    // getLogin returns the password not as the plain text given but as 16 hex digits followed by
    // 28 '0' characters.
    EXPECT_EQ(password, "ED0D012AE745BE5A" + std::string(28, '0'));
    EXPECT_EQ(session.close(), com::E_FAIL);  // nothing open

    // A null text with a zero length gives E_POINTER. A number 8 bytes wide and a 256-character
    // text give E_INVALIDARG. A 2-byte number item is accepted.
    EXPECT_EQ(session.setControlValue(1, 0, 0, 0, nullptr, true), com::E_POINTER);
    EXPECT_EQ(session.setControlValue(1, 8, 8, 0, nullptr, true), com::E_INVALIDARG);
    EXPECT_EQ(session.setControlValue(1, 0, 0, 0, std::string(256, 'x').c_str(), true),
              com::E_INVALIDARG);
    EXPECT_EQ(session.setControlValue(1, 2, 2, 5, nullptr, true), com::S_OK);
}

}  // namespace
}  // namespace vtl::mjpeg
