/*
 * Runs a table of addresses through splitHostPort and checks the host and port of each accepted
 * one, or that nothing comes back for a refused one. The table expects IPv6 hosts in square
 * brackets, which the result drops, an optional host name, and a port from 0 to 65535.
 */
#include <gtest/gtest.h>

#include "core/text/host_port.hpp"

namespace vesk {
namespace {

TEST(HostPort, SplitsBothFormsAndRefusesBrokenOnes) {
  struct Case {
    const char* address;
    const char* host;  // null: refused
    int port;
  };
  for (const Case& c : {
           Case{"185.51.200.2:53", "185.51.200.2", 53},
           Case{"[2001:db8::1]:53", "2001:db8::1", 53},
           Case{"[::1]:65535", "::1", 65535},
           Case{"localhost:0", "localhost", 0},
           Case{":53", "", 53},
           Case{"::1:53", nullptr, 0},
           Case{"[::1]", nullptr, 0},
           Case{"[::1]53", nullptr, 0},
           Case{"[::1:53", nullptr, 0},
           Case{"1.2.3.4", nullptr, 0},
           Case{"1.2.3.4:", nullptr, 0},
           Case{"1.2.3.4:65536", nullptr, 0},
           Case{"1.2.3.4:5x", nullptr, 0},
           Case{"1.2.3.4:-53", nullptr, 0},
       }) {
    const auto split = splitHostPort(c.address);
    if (!c.host) {
      EXPECT_FALSE(split) << c.address;
      // A refused row ends here, because the checks below read through the result, which is empty.
      continue;
    }
    ASSERT_TRUE(split) << c.address;
    EXPECT_EQ(split->host, c.host) << c.address;
    EXPECT_EQ(split->port, c.port) << c.address;
  }
}

}  // namespace
}  // namespace vesk
