#include "core/time/tehran_zone.hpp"

#include <mutex>
#include <utility>

namespace vesk {

namespace {

constexpr std::int32_t kIrstOffset = 12600;

struct Cache {
  std::mutex mu;
  ZoneBytesSource source;
  std::shared_ptr<const TimeZone> zone;
  std::uint64_t generation = 0;  // bumped with every new source
};

Cache& cache() {
  static Cache c;
  return c;
}

std::shared_ptr<const TimeZone> load(const ZoneBytesSource& source) {
  if (source) {
    if (auto zone = parseTzif(source(), "Asia/Tehran")) {
      return std::make_shared<const TimeZone>(std::move(*zone));
    }
  }
  return std::make_shared<const TimeZone>(fixedZone("IRST", kIrstOffset));
}

}  // namespace

void setTehranZoneSource(ZoneBytesSource source) {
  auto& c = cache();
  std::lock_guard lock(c.mu);
  c.source = std::move(source);
  c.zone.reset();
  ++c.generation;
}

std::shared_ptr<const TimeZone> tehranZone() {
  auto& c = cache();
  ZoneBytesSource source;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(c.mu);
    if (c.zone) return c.zone;
    source = c.source;
    generation = c.generation;
  }
  // Read outside the lock (it may touch the disk); two first callers may both read, and the
  // first to finish is kept.
  auto zone = load(source);
  std::lock_guard lock(c.mu);
  if (c.generation != generation) return zone;
  if (!c.zone) c.zone = std::move(zone);
  return c.zone;
}

}  // namespace vesk
