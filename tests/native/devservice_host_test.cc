// The local account service answers only requests addressed to the loopback
// address it listens on: a web page that points a name of its own at
// 127.0.0.1 must not read the recorded Authorization, queue rules or reach
// the client interface.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "native/link_service_fixture.h"

namespace nimbet {
namespace {

struct Answer {
  int status = 0;
  std::string body;
};

class DevserviceHostTest : public LinkServiceTest {
 protected:
  int port() const { return std::stoi(base().substr(base().rfind(':') + 1)); }

  // One request on a connection of its own, with exactly the Host given
  // (none when empty).
  Answer send(const std::string& method, const std::string& path, const std::string& host,
              const std::string& extraHeaders = "", const std::string& body = "") const {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s < 0 || connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      ADD_FAILURE() << "cannot connect to " << base();
      if (s >= 0) close(s);
      return {};
    }
    std::string request = method + " " + path + " HTTP/1.1\r\n";
    if (!host.empty()) request += "Host: " + host + "\r\n";
    request += extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    for (std::size_t sent = 0; sent < request.size();) {
      const ssize_t n = write(s, request.data() + sent, request.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    char buffer[4096];
    for (ssize_t n; (n = read(s, buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
    close(s);
    Answer a;
    if (reply.rfind("HTTP/1.1 ", 0) == 0) a.status = std::stoi(reply.substr(9, 3));
    if (const std::size_t end = reply.find("\r\n\r\n"); end != std::string::npos) a.body = reply.substr(end + 4);
    return a;
  }
};

TEST_F(DevserviceHostTest, OnlyItsOwnLoopbackAddressAndPortAreAnswered) {
  // A client request, so that the recorded one carries the credential.
  ASSERT_TRUE(client().fetchPets(seconds(30)).ok());
  const std::string p = std::to_string(port());
  struct Case {
    std::string host;
    bool answered;
  };
  for (const Case& c : std::vector<Case>{{"127.0.0.1:" + p, true},
                                         {"localhost:" + p, true},
                                         {"LocalHost:" + p, true},
                                         {"rebound.example:" + p, false},
                                         {"127.0.0.1.rebound.example:" + p, false},
                                         {"localhost.:" + p, false},
                                         {"127.0.0.1:" + std::to_string(port() + 1), false},
                                         {"127.0.0.1", false},
                                         {"[::1]:" + p, false},
                                         {"", false}}) {
    SCOPED_TRACE("Host: " + c.host);
    const Answer a = send("GET", "/__control/last", c.host);
    if (c.answered) {
      EXPECT_EQ(a.status, 200);
      EXPECT_NE(a.body.find(device.Secret), std::string::npos);
    } else {
      EXPECT_EQ(a.status, 421);
      EXPECT_EQ(a.body.find(device.Secret), std::string::npos);
    }
  }

  // Every other request from such a page is refused as well, and changes
  // nothing: no rule is queued, no request recorded.
  const std::string rebound = "rebound.example:" + p;
  EXPECT_EQ(send("POST", "/__control/rules", rebound, "", R"({"status":500})").status, 421);
  EXPECT_EQ(send("POST", "/__control/devices", rebound).status, 421);
  const std::string credential = "Authorization: Bearer " + device.ID + "." + device.Secret + "\r\n";
  EXPECT_EQ(send("GET", "/api/client/collections", rebound, credential).status, 421);
  EXPECT_EQ(control->last()["path"], "/api/client/pets");
  EXPECT_TRUE(client().fetchPets(seconds(30)).ok());
}

}  // namespace
}  // namespace nimbet
