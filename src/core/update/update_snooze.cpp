#include "core/update/update_snooze.hpp"

namespace vesk {

bool updateSnoozed(std::int64_t snoozedCode, std::int64_t snoozedAtMs, std::int64_t offerCode,
                   std::int64_t nowMs, std::chrono::milliseconds window) {
  if (snoozedCode != offerCode) return false;
  // Both are wall-clock readings of this program, far from the ends of the 64-bit range; the
  // subtraction is done unsigned so that even absurd stored values cannot overflow.
  const auto diff = static_cast<std::int64_t>(static_cast<std::uint64_t>(nowMs) -
                                              static_cast<std::uint64_t>(snoozedAtMs));
  return diff < window.count();
}

}  // namespace vesk
