// The TZif reader, and the offsets of a zone it accepted at instants across the whole range.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "core/time/tzif.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto zone =
      vesk::parseTzif(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
  if (!zone) return 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  for (std::int64_t t : {kMin, kMin / 1000, std::int64_t{-1} << 31, std::int64_t{0},
                         std::int64_t{1742502600}, std::int64_t{4102444800}, kMax / 1000, kMax}) {
    zone->offsetAt(t);
  }
  for (std::int64_t t : zone->transitionTimes) {
    zone->offsetAt(t);
    if (t > kMin) zone->offsetAt(t - 1);
  }
  return 0;
}
