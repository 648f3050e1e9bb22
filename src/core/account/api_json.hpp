#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vesk {

// Reading what the service sends. Numbers are held as double-precision values, as the service's
// own encoders assume; a member of the wrong JSON type reads as empty, false or 0 and never
// fails the caller.

// Truncation toward zero; beyond the 64-bit range the largest or the smallest 64-bit integer.
std::int64_t truncateToInt64(double value);

std::string jsonText(const nlohmann::json& object, std::string_view key);
bool jsonBool(const nlohmann::json& object, std::string_view key);
std::int64_t jsonInt64(const nlohmann::json& object, std::string_view key);

// Reads a response body as far as the end of its first JSON value. Only an object is of use,
// so a body whose first value cannot be one is given up on at its first character, and an
// object is done with the moment its closing brace arrives: anything after it is never looked at.
// A value longer than kMaxBytes, or of more than kMaxValues values (each one a node of the
// tree it becomes, some forty times the size of its text), is given up on too, so a hostile
// answer cannot fill the memory within the time limit; it reads as an empty object, like any
// other unusable body. Both are far beyond any answer of the service.
class FirstObjectReader {
 public:
  static constexpr std::size_t kMaxBytes = std::size_t{16} << 20;
  static constexpr std::size_t kMaxValues = std::size_t{1} << 18;

  // Takes the next piece of the body; false once nothing more is needed.
  bool feed(std::string_view chunk);
  // The first value when it is a well-formed JSON object, else an empty object.
  nlohmann::json object() const;

 private:
  enum class Phase { Leading, Object, Complete, Useless };
  bool giveUp();

  Phase phase_ = Phase::Leading;
  std::string text_;
  std::uint64_t depth_ = 0;
  std::size_t values_ = 0;  // opening brackets, commas and colons: an upper bound of the values
  bool inString_ = false;
  bool escaped_ = false;
};

}  // namespace vesk
