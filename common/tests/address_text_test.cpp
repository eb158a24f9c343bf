#include "common/address_text.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>

namespace vtl::common {
namespace {

TEST(Ipv6AddressText, SuiteRule) {
    struct Case {
        const char* address;  // parsed with inet_pton
        const char* expected;
    };
    const Case cases[] = {
        {"::ffff:10.0.0.5", "::ffff:10.0.0.5"},
        {"::10.0.0.5", "::10.0.0.5"},
        {"fe80:0:0:0:0:0:0:1", "fe80::1"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},  // first of two equal runs
        {"2001:db8:0:1:0:0:0:1", "2001:db8:0:1::1"},    // longest run, not the first
        {"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7"},         // a single zero group stays
        {"::", "::"},
        {"::1", "::1"},
        {"::0.0.0.1", "::1"},          // seventh group zero: not the dotted form
        {"::ffff:0:5", "::ffff:0:5"},  // inet_ntop would write ::ffff:0.0.0.5
        {"::fffe:10.0.0.5", "::fffe:a00:5"},
        {"1::", "1::"},
        {"ABCD:EF01:0:0:0:0:0:0", "abcd:ef01::"},
        {"fe80::1:0:0:0:0", "fe80:0:0:1::"},
        {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 16> bytes{};
        ASSERT_EQ(::inet_pton(AF_INET6, c.address, bytes.data()), 1) << c.address;
        EXPECT_EQ(ipv6AddressText(bytes), c.expected) << c.address;
    }
}

}  // namespace
}  // namespace vtl::common
