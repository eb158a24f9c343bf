/*
 * Tests vantrel-nodefile as a separate program: each call runs the built binary found through
 * VANTREL_BIN_DIR via the shell on a scratch folder, feeds a file as standard input and collects
 * stdout, stderr and the exit status as one string. The first test adds three nodes, lists them,
 * places their channels and checks the written file through NodeFile and the profile checker
 * before removing one. The second runs refused and malformed commands on an empty folder and
 * expects their statuses and no node file.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "manager/core/node_file.h"
#include "manager/core/tests/test_support.h"

namespace vtl::manager {
namespace {
namespace fs = std::filesystem;
using testing::TempFolder;

class NodeFileToolTest : public ::testing::Test {
  protected:
    // Runs the tool on the scratch folder with `input` on standard input;
    // returns its standard output and error, then "exit N".
    std::string run(const std::string& arguments, const std::string& input = "") {
        // Input comes from a file, so the tool sees no terminal and reads the password without a
        // prompt; 2>&1 merges errors into the output and echo appends "exit N" after it.
        const fs::path in = dir / "stdin";
        testing::writeFile(in, input);
        const std::string tool = std::string(std::getenv("VANTREL_BIN_DIR")) + "/vantrel-nodefile";
        return os::testing::commandOutput(tool + " --folder " + dir.path().string() + " " +
                                          arguments + " < " + in.string() + " 2>&1; echo exit $?");
    }

    TempFolder dir;
};

TEST_F(NodeFileToolTest, AddListPlaceRemove) {
    EXPECT_EQ(run("add --name Gate --address 127.0.0.1 --port 1852 --user admin --model 4",
                  "gate-secret\n"),
              "added node 1\nexit 0");
    EXPECT_EQ(
        run("add --name Yard --address ::1 --port 1853 --model 0 --protocol udp", "yard-secret\n"),
        "added node 2\nexit 0");
    EXPECT_EQ(run("add --name Door --address localhost --port 1854 --channels 4", "door\n"),
              "added node 3\nexit 0");

    const std::string listed = run("list");
    // Model 4 lists as MPEG-4 and model 0 as MJPEG, each with its server type name from the
    // settings, and the password appears only as "stored".
    EXPECT_NE(listed.find("1 \"Gate\" 127.0.0.1:1852 channels 1 model 4 MPEG-4 \"KL700 Series\" "
                          "user \"admin\" password stored"),
              std::string::npos)
        << listed;
    EXPECT_NE(listed.find("2 \"Yard\" ::1:1853 channels 1 model 0 MJPEG \"R41C Series\""),
              std::string::npos);
    // No password text may appear anywhere in the listing.
    for (const char* secret : {"gate-secret", "yard-secret", "door"})
        EXPECT_EQ(listed.find(secret), std::string::npos) << secret;

    // Four-pane mode with the first channel of each node, in order.
    EXPECT_EQ(run("place 4 1:1 2:1 3:1"), "exit 0");
    NodeFile file(dir / "NodeInfo.mni", dir / "Vantrel.key");
    NodeFileSettings settings;
    NodeList nodes;
    file.load(settings, nodes);
    ASSERT_EQ(nodes.count(), 3);
    EXPECT_EQ(settings.divideNum, 4);
    EXPECT_EQ(settings.screenArray[0], 0);
    EXPECT_EQ(settings.screenArray[1], 16);  // the motion-JPEG camera's pane
    EXPECT_EQ(settings.screenArray[2], 2);
    EXPECT_EQ(settings.screenArray[3], 3);
    EXPECT_EQ(nodes.at(0).record.viewSlot[0], 0);
    EXPECT_EQ(nodes.at(1).record.viewSlot[0], 16);
    EXPECT_EQ(nodes.at(2).record.viewSlot[0], 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(nodes.at(i).record.displayed[0], 1);
    EXPECT_EQ(nodes.at(1).record.protocol, 2);
    EXPECT_EQ(nodes.at(0).record.password.clear(), "gate-secret");

    // checkProfile reads the file with its key, showing each password was stored exactly as typed
    // and the node count is 3.
    EXPECT_EQ(testing::checkProfile("nodes " + (dir / "NodeInfo.mni").string() + " " +
                                    (dir / "Vantrel.key").string()),
              "caminfo - cam 1|gate-secret\ncaminfo - cam 2|yard-secret\n"
              "caminfo - cam 3|door\nnodes 3");

    EXPECT_EQ(run("remove 2"), "exit 0");
    // Reloading after remove 2 shows Door moved up to index 1.
    file.load(settings, nodes);
    ASSERT_EQ(nodes.count(), 2);
    EXPECT_EQ(nodes.at(1).record.name, "Door");
}

TEST_F(NodeFileToolTest, RefusalsAndUsageErrors) {
    struct Case {
        const char* arguments;
        const char* status;
    };
    // Usage errors exit 2, while remove and place on an empty file are refusals and exit 1;
    // --password is rejected as an unknown option, never read.
    const Case cases[] = {
        {"add --name A --address h", "exit 2"},           // no port
        {"add --name A --address h --port x", "exit 2"},  // not a number
        {"add --name A --address h --port 1 --password p", "exit 2"},
        {"add --name A --address h --port 1 --channels 5", "exit 2"},
        {"remove 1", "exit 1"},
        {"place 4 1:1", "exit 1"},
        {"place 4 one", "exit 2"},
        {"frobnicate", "exit 2"},
    };
    for (const Case& c : cases) {
        const std::string out = run(c.arguments);
        // rfind takes the last "exit", the one echo added; the help text's "Exit status" starts
        // with a capital and is not matched.
        EXPECT_EQ(out.substr(out.rfind("exit")), c.status) << c.arguments << "\n" << out;
    }
    // None of these commands may write the node file.
    EXPECT_FALSE(fs::exists(dir / "NodeInfo.mni"));
}

}  // namespace
}  // namespace vtl::manager
