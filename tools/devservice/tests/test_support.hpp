// A stand-in service started in-process on free ports, with small helpers to talk to it.
#pragma once

#include "options.hpp"
#include "service.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk::devservice::test {

using nlohmann::json;

struct Answer {
  int status = 0;  // 0 when no answer came
  json body;       // null when the body is not JSON
  std::string raw;
};

// Options for a quiet in-process service: HTTP and one DNS server on loopback, free ports.
Options testOptions();

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { startService(testOptions()); }
  void startService(const Options& options);

  Answer post(const std::string& path, const json& body, const std::string& token = "");
  Answer postRaw(const std::string& path, const std::string& body);
  Answer get(const std::string& path, const std::string& token = "");

  // The last code "e-mailed" to the address, read the way the client's tests read it.
  std::string lastCode(const std::string& email);
  // A confirmed account; returns its session token.
  std::string signUpAndVerify(const std::string& email, const std::string& password = "goodpass99");

  // Sends one A query for dns.vesk.test to the service's DNS server and waits for one datagram.
  std::optional<std::vector<std::uint8_t>> askDns(std::uint16_t id, int timeoutMs = 1000);

  std::unique_ptr<Service> service_;
  std::unique_ptr<httplib::Client> http_;
};

// The probe's query: the ID, RD set, one A/IN question.
std::vector<std::uint8_t> probeQuery(std::uint16_t id, const std::string& name);

}  // namespace vesk::devservice::test
