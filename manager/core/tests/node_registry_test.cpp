/*
 * Exercises NodeRegistry over a NodeList, with a ChannelControl fake that logs every stopChannel
 * request and refuses chosen (name, channel) pairs, and a save callback that counts saves. The
 * registry caps the list at fifty, stops a node's served channels before removing it, reorders by
 * drag and numbers nodes by position plus one. Later tests cover the tree labels and channel
 * images built from the same records, the mapping from camera model to control family, and
 * placeChannels, which writes a screen layout into NodeFileSettings and the records' view slots.
 */
#include "manager/core/node_registry.h"

#include <gtest/gtest.h>

#include <set>

#include "manager/core/node_file.h"
#include "manager/core/node_tree_model.h"
#include "manager/core/screen_placement.h"
#include "manager/core/tests/test_support.h"

namespace vtl::manager {
namespace {

// Records every stop; refuses the ones listed.
class RecordingControl : public ChannelControl {
  public:
    // The request is logged before the refusal check, so refused stops also appear in stops;
    // position is ignored and only the (name, channel) pair decides the answer.
    bool stopChannel(int position, const Node& node, int channel) override {
        stops.push_back({node.record.name.str(), channel});
        (void)position;
        return !refuse.count({node.record.name.str(), channel});
    }
    std::vector<std::pair<std::string, int>> stops;
    std::set<std::pair<std::string, int>> refuse;
};

// The default model 4 is one of the values cameraKind maps to Mpeg4, and the address varies only
// with the channel count.
NodeRecord record(const std::string& name, int channels = 1, int model = 4) {
    NodeRecord r;
    r.name = name;
    r.address = "192.0.2." + std::to_string(channels);
    r.channelCount = channels;
    r.cameraModel = model;
    return r;
}

class NodeRegistryTest : public ::testing::Test {
  protected:
    // The comma operator increments saves and then returns 0 as the save result. registry is
    // declared last, so nodes, control and texts are already constructed when it takes them.
    NodeRegistryTest()
        : registry(
              nodes, control, [this](const NodeList&) { return ++saves, 0; }, texts) {}

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (int i = 0; i < nodes.count(); ++i)
            out.push_back(nodes.at(i).record.name.str());
        return out;
    }

    NodeList nodes;
    RecordingControl control;
    TextLookup texts;
    int saves = 0;
    NodeRegistry registry;
};

// The fiftieth add still fits and each success saves once, so saves reaches 50; the fifty-first is
// refused with a message, and neither the list nor the save count moves.
TEST_F(NodeRegistryTest, AddIsRefusedAtFifty) {
    for (int i = 0; i < 49; ++i)
        ASSERT_TRUE(registry.add(record("n" + std::to_string(i))).changed);
    RegistryResult result = registry.add(record("n49"));
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(nodes.count(), 50);
    EXPECT_EQ(saves, 50);
    result = registry.add(record("n50"));
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(result.message, "Warning : Registered Cameras are full");
    EXPECT_EQ(nodes.count(), 50);
    EXPECT_EQ(saves, 50);
}

// Channels are numbered from one: b's channel 1 sits in slot 3 and channel 3 in slot 20, both
// displayed. Removal stops each served channel and is abandoned when one stop is refused.
TEST_F(NodeRegistryTest, DeleteStopsEveryServedChannelFirst) {
    registry.add(record("a"));
    NodeRecord b = record("b", 4);
    b.viewSlot = {3, -1, 20, -1};
    b.displayed = {1, 0, 1, 0};
    registry.add(b);
    registry.add(record("c"));
    saves = 0;

    control.refuse = {{"b", 3}};
    RegistryResult result = registry.remove(1);
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));
    // Channel 1 was stopped before channel 3 refused, and its slot stays cleared although the node
    // was kept.
    EXPECT_EQ(nodes.at(1).record.viewSlot, (std::array<int32_t, 4>{-1, -1, 20, -1}));

    control.refuse.clear();
    control.stops.clear();
    result = registry.remove(1);
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(control.stops, (std::vector<std::pair<std::string, int>>{{"b", 3}}));
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "c"}));
    // c has moved up to position 1 and is numbered position plus one, here 2; with two nodes left,
    // position 2 is out of range.
    EXPECT_EQ(registry.infoText(1), "Camrea Info:\n Camera Name : c\n Number : 2");
    EXPECT_FALSE(registry.remove(2).changed);
}

// Saves through a real NodeFile: every add and the removal must report saveError 0, and reloading
// yields two entries with c at position 1.
TEST_F(NodeRegistryTest, DeletingTheMiddleOfThreeWritesTwoSections) {
    testing::TempFolder dir;
    NodeFile file(dir / "NodeInfo.mni", dir / "Vantrel.key");
    NodeFileSettings settings;
    NodeRegistry saving(
        nodes, control, [&](const NodeList& list) { return file.save(settings, list, "c:\\save"); },
        texts);
    for (const char* name : {"a", "b", "c"})
        ASSERT_EQ(saving.add(record(name)).saveError, 0);
    ASSERT_EQ(saving.remove(1).saveError, 0);
    NodeList back;
    file.load(settings, back);
    ASSERT_EQ(back.count(), 2);
    EXPECT_EQ(back.at(1).record.name, "c");
}

// A drag downwards lands after its target and one upwards lands before it; dragging onto the same
// index is no change and does not save.
TEST_F(NodeRegistryTest, MoveByDrag) {
    for (const char* name : {"a", "b", "c", "d"})
        registry.add(record(name));
    registry.move(3, 0);  // last onto first: first
    EXPECT_EQ(names(), (std::vector<std::string>{"d", "a", "b", "c"}));
    registry.move(0, 3);  // first onto last: last
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "d"}));
    registry.move(1, 2);  // downwards: after the target
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "c", "b", "d"}));
    registry.move(2, 1);  // upwards: before the target
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "d"}));
    const int before = saves;
    EXPECT_FALSE(registry.move(2, 2).changed);
    EXPECT_EQ(saves, before);
}

// Numbers count nodes from one by position and pick channel 1, so number 2 is node four. Number 3
// fails with two nodes and still fails once the third node has no channels; number 0 fails too.
TEST_F(NodeRegistryTest, CameraNumbers) {
    registry.add(record("one", 1));
    registry.add(record("four", 4));
    std::string message;
    EXPECT_FALSE(registry.cameraNumber(3, &message));
    EXPECT_EQ(message, "Sorry!! No Camera");
    auto choice = registry.cameraNumber(2, &message);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->position, 1);
    EXPECT_EQ(choice->channel, 1);
    registry.add(record("none", 0));
    EXPECT_FALSE(registry.cameraNumber(3, &message));
    EXPECT_FALSE(registry.cameraNumber(0, &message));
}

// A node named "default" is treated like an unnamed one: the info text and the tree show its
// address instead. Tree channel entries count from one, so the second reads CH #2 and carries
// channel 2.
TEST_F(NodeRegistryTest, InfoTextAndTreeShowTheAddressForUnnamedNodes) {
    NodeRecord unnamed = record("", 2);
    unnamed.address = "cam.example";
    registry.add(unnamed);
    NodeRecord defaulted = record("default", 1);
    defaulted.address = "2001:db8::1";
    registry.add(defaulted);
    registry.add(record("Gate", 1));
    EXPECT_EQ(registry.infoText(1), "Camrea Info:\n Camera Name : 2001:db8::1\n Number : 2");

    NodeTreeModel tree;
    tree.build(nodes);
    ASSERT_EQ(tree.nodeCount(), 3);
    EXPECT_EQ(tree.items()[0].label, "cam.example");
    EXPECT_EQ(tree.items()[1].label, "2001:db8::1");
    EXPECT_EQ(tree.items()[2].label, "Gate");
    ASSERT_EQ(tree.items()[0].channels.size(), 2u);
    EXPECT_EQ(tree.items()[0].channels[1].label, "CH #2");
    EXPECT_EQ(tree.items()[0].channels[1].channel, 2);
    EXPECT_EQ(nodes.at(0).record.name, "");  // the record keeps its own name

    tree.setExpanded(nodes, 2, true);
    EXPECT_TRUE(tree.items()[2].expanded);
    EXPECT_EQ(nodes.at(2).record.treeExpanded, 1);

    // Texts 200 and 69 of a language file: only 69 may change.
    testing::TempFolder dir;
    testing::writeFile(dir / "lang.ini", "[Language]\n69=Nummer\n200=Name\n");
    texts.load(dir / "lang.ini");
    EXPECT_EQ(registry.infoText(2), "Camrea Info:\n Camera Name : Gate\n Nummer : 3");
}

// channelImage takes a one-based channel, so channel 3 reads index 2 while channel 1 stays Idle.
// The table gives the precedence: a lost connection wins over everything, events win over the
// display flags, and reserved combines with displayed into the scheduled images.
TEST(NodeTreeImageTest, ImagesFollowTheChannelState) {
    struct Case {
        int displayed, recording, reserved;
        bool motion, input, lost;
        TreeImage expected;
    };
    const Case cases[] = {
        {0, 0, 0, false, false, false, TreeImage::Idle},
        {1, 0, 0, false, false, false, TreeImage::Shown},
        {0, 1, 0, false, false, false, TreeImage::Recorded},
        {1, 1, 0, false, false, false, TreeImage::ShownRecorded},
        {0, 0, 1, false, false, false, TreeImage::ScheduledIdle},
        {1, 0, 1, false, false, false, TreeImage::ScheduledShown},
        {1, 1, 0, true, false, false, TreeImage::MotionEvent},
        {1, 0, 0, false, true, false, TreeImage::InputEvent},
        {1, 1, 1, true, true, true, TreeImage::ConnectionLost},
    };
    for (const Case& c : cases) {
        Node node;
        node.record.channelCount = 4;
        node.record.displayed[2] = c.displayed;
        node.record.recording[2] = c.recording;
        node.record.reserved[2] = static_cast<uint8_t>(c.reserved);
        node.runtime.motionEvent[2] = c.motion;
        node.runtime.inputEvent[2] = c.input;
        node.runtime.connectionLost[2] = c.lost;
        EXPECT_EQ(channelImage(node, 3), c.expected) << static_cast<int>(c.expected);
        EXPECT_EQ(channelImage(node, 1), TreeImage::Idle);
        EXPECT_EQ(NodeTreeModel::itemFor(node).channels[2].image, c.expected);
    }
}

// Of the tested values, 4, 7, 8, 100 and 254 give Mpeg4; 0 to 3, 5 and 6 give MotionJpeg.
TEST(CameraKindTest, ModelsToControlFamilies) {
    for (int model : {0, 1, 2, 3, 5, 6})
        EXPECT_EQ(cameraKind(model), CameraKind::MotionJpeg) << model;
    for (int model : {4, 7, 8, 100, 254})
        EXPECT_EQ(cameraKind(model), CameraKind::Mpeg4) << model;
}

// Each pair is (node position, channel), placed on screen positions 0 to 3 in list order. Streamer
// channels take the slot equal to their position, while node 1's camera channels take receiver
// slots 16 and 17; position 4 keeps 4. Unlisted channels lose their old slot 9 and their displayed
// flag.
TEST(ScreenPlacementTest, ChannelsTakePositionsInOrder) {
    NodeList nodes;
    for (int model : {4, 0, 7}) {
        auto node = std::make_unique<Node>();
        node->record = record("m" + std::to_string(model), 2, model);
        node->record.viewSlot = {9, 9, -1, -1};
        node->record.displayed = {1, 1, 0, 0};
        nodes.append(std::move(node));
    }
    NodeFileSettings settings;
    ASSERT_EQ(placeChannels(4, {{0, 1}, {1, 1}, {2, 2}, {1, 2}}, nodes, settings),
              PlaceError::None);
    EXPECT_EQ(settings.divideNum, 4);
    EXPECT_EQ(settings.screenArray[0], 0);
    EXPECT_EQ(settings.screenArray[1], 16);
    EXPECT_EQ(settings.screenArray[2], 2);
    EXPECT_EQ(settings.screenArray[3], 17);
    EXPECT_EQ(settings.screenArray[4], 4);
    EXPECT_EQ(nodes.at(0).record.viewSlot, (std::array<int32_t, 4>{0, -1, -1, -1}));
    EXPECT_EQ(nodes.at(1).record.viewSlot, (std::array<int32_t, 4>{16, 17, -1, -1}));
    EXPECT_EQ(nodes.at(2).record.viewSlot, (std::array<int32_t, 4>{-1, 2, -1, -1}));
    EXPECT_EQ(nodes.at(0).record.displayed, (std::array<int32_t, 4>{1, 0, 0, 0}));

    // Every failure below leaves the first layout intact: mode 1 cannot take two channels, mode 8
    // is unknown, node 5 and channel 3 do not exist, and a repeated pair is refused.
    const NodeFileSettings before = settings;
    EXPECT_EQ(placeChannels(1, {{0, 1}, {1, 1}}, nodes, settings), PlaceError::TooManyChannels);
    EXPECT_EQ(placeChannels(8, {}, nodes, settings), PlaceError::BadMode);
    EXPECT_EQ(placeChannels(2, {{5, 1}}, nodes, settings), PlaceError::NoSuchNode);
    EXPECT_EQ(placeChannels(2, {{0, 3}}, nodes, settings), PlaceError::NoSuchChannel);
    EXPECT_EQ(placeChannels(2, {{0, 1}, {0, 1}}, nodes, settings), PlaceError::Repeated);
    EXPECT_EQ(settings.screenArray, before.screenArray);
    EXPECT_EQ(settings.divideNum, 4);
}

}  // namespace
}  // namespace vtl::manager
