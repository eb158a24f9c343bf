/*
 * Checks both bounded-text helpers. Reading stops at the limit even when no terminator comes
 * first. Copying writes at most the given size, always terminated, so "camera" into 4 gives "cam".
 * A size of zero writes nothing at all.
 */
#include "common/bounded_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vtl::common {
namespace {

TEST(BoundedTextTest, ReadsUpToTheLimitAndCopiesOutTerminated) {
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(boundedText(unterminated, 4), "abcd");
    EXPECT_EQ(boundedText("abc", 2), "ab");
    EXPECT_EQ(boundedText("abc", 10), "abc");

    char out[5];
    std::memset(out, 'x', sizeof out);
    copyBounded("camera", out, 4);
    EXPECT_STREQ(out, "cam");
    EXPECT_EQ(out[4], 'x');  // nothing past the given size
    copyBounded("ok", out, 5);
    EXPECT_STREQ(out, "ok");
    copyBounded("never", out, 0);  // no room: nothing written
    EXPECT_STREQ(out, "ok");
}

}  // namespace
}  // namespace vtl::common
