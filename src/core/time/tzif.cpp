#include "core/time/tzif.hpp"

#include <algorithm>
#include <limits>

namespace vesk {

namespace {

constexpr std::size_t kHeaderSize = 44;

struct Header {
  char version = 0;  // '\0' for version 1, else '2', '3', ...
  std::uint64_t isutcnt = 0, isstdcnt = 0, leapcnt = 0, timecnt = 0, typecnt = 0, charcnt = 0;

  // Bytes of the data block that follows the header, with times of `timeSize` bytes.
  std::uint64_t blockSize(std::uint64_t timeSize) const {
    return timecnt * timeSize + timecnt + typecnt * 6 + charcnt + leapcnt * (timeSize + 4) +
           isstdcnt + isutcnt;
  }
};

std::uint32_t be32(std::string_view b, std::size_t at) {
  return (std::uint32_t{static_cast<unsigned char>(b[at])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 8) |
         std::uint32_t{static_cast<unsigned char>(b[at + 3])};
}

std::uint64_t be64(std::string_view b, std::size_t at) {
  return (std::uint64_t{be32(b, at)} << 32) | be32(b, at + 4);
}

std::optional<Header> readHeader(std::string_view b, std::size_t at) {
  if (b.size() < at || b.size() - at < kHeaderSize) return std::nullopt;
  if (b.substr(at, 4) != "TZif") return std::nullopt;
  Header h;
  h.version = b[at + 4];
  if (h.version != '\0' && (h.version < '2' || h.version > '9')) return std::nullopt;
  h.isutcnt = be32(b, at + 20);
  h.isstdcnt = be32(b, at + 24);
  h.leapcnt = be32(b, at + 28);
  h.timecnt = be32(b, at + 32);
  h.typecnt = be32(b, at + 36);
  h.charcnt = be32(b, at + 40);
  // Type indices are single bytes; the counts of the indicator arrays are 0 or one per type.
  if (h.typecnt == 0 || h.typecnt > 256 || h.charcnt == 0) return std::nullopt;
  if (h.isstdcnt != 0 && h.isstdcnt != h.typecnt) return std::nullopt;
  if (h.isutcnt != 0 && h.isutcnt != h.typecnt) return std::nullopt;
  return h;
}

// Fills the zone from one data block starting at `at`; the block is known to fit.
bool readBlock(std::string_view b, std::size_t at, const Header& h, std::size_t timeSize,
               TimeZone& zone) {
  const std::size_t timecnt = static_cast<std::size_t>(h.timecnt);
  const std::size_t typecnt = static_cast<std::size_t>(h.typecnt);
  zone.transitionTimes.resize(timecnt);
  for (std::size_t i = 0; i < timecnt; ++i, at += timeSize) {
    const std::int64_t t = timeSize == 8 ? static_cast<std::int64_t>(be64(b, at))
                                         : std::int64_t{static_cast<std::int32_t>(be32(b, at))};
    if (i > 0 && t <= zone.transitionTimes[i - 1]) return false;
    zone.transitionTimes[i] = t;
  }
  zone.transitionTypes.resize(timecnt);
  for (std::size_t i = 0; i < timecnt; ++i, ++at) {
    const auto type = static_cast<unsigned char>(b[at]);
    if (type >= typecnt) return false;
    zone.transitionTypes[i] = type;
  }
  zone.typeOffsets.resize(typecnt);
  for (std::size_t i = 0; i < typecnt; ++i, at += 6) {
    const auto offset = static_cast<std::int32_t>(be32(b, at));
    const auto isdst = static_cast<unsigned char>(b[at + 4]);
    const auto desigidx = static_cast<unsigned char>(b[at + 5]);
    if (offset == std::numeric_limits<std::int32_t>::min() || isdst > 1 || desigidx >= h.charcnt) {
      return false;
    }
    zone.typeOffsets[i] = offset;
  }
  // Designations, leap seconds and the standard/UT indicators are not needed for offsets.
  return true;
}

}  // namespace

std::int32_t TimeZone::offsetAt(std::int64_t unixSeconds) const {
  const auto& times = transitionTimes;
  if (times.empty() || unixSeconds >= times.back()) {
    if (rule) return rule->offsetAt(unixSeconds);
    if (times.empty()) return typeOffsets.empty() ? 0 : typeOffsets.front();
    return typeOffsets[transitionTypes.back()];
  }
  // Before the first transition the first local time type applies.
  if (unixSeconds < times.front()) return typeOffsets.front();
  const auto it = std::upper_bound(times.begin(), times.end(), unixSeconds);
  return typeOffsets[transitionTypes[static_cast<std::size_t>(it - times.begin()) - 1]];
}

TimeZone fixedZone(std::string name, std::int32_t offset) {
  TimeZone zone;
  zone.name = std::move(name);
  zone.typeOffsets = {offset};
  return zone;
}

std::optional<TimeZone> parseTzif(std::string_view bytes, std::string name) {
  auto first = readHeader(bytes, 0);
  if (!first) return std::nullopt;
  const std::uint64_t v1Size = first->blockSize(4);
  if (bytes.size() - kHeaderSize < v1Size) return std::nullopt;

  TimeZone zone;
  zone.name = std::move(name);
  if (first->version == '\0') {
    if (!readBlock(bytes, kHeaderSize, *first, 4, zone)) return std::nullopt;
    return zone;
  }

  // Version 2 and later repeat everything with 64-bit times after the version 1 block; that
  // second copy is the one that counts.
  const std::size_t second = kHeaderSize + static_cast<std::size_t>(v1Size);
  auto h = readHeader(bytes, second);
  if (!h || h->version != first->version) return std::nullopt;
  const std::size_t data = second + kHeaderSize;
  const std::uint64_t size = h->blockSize(8);
  if (bytes.size() - data < size) return std::nullopt;
  if (!readBlock(bytes, data, *h, 8, zone)) return std::nullopt;

  // The footer: a TZ rule between two newlines, empty when there is none.
  std::string_view rest = bytes.substr(data + static_cast<std::size_t>(size));
  if (rest.empty() || rest.front() != '\n') return std::nullopt;
  const std::size_t end = rest.find('\n', 1);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view footer = rest.substr(1, end - 1);
  if (!footer.empty()) {
    zone.rule = parsePosixTz(footer);
    if (!zone.rule) return std::nullopt;
  }
  return zone;
}

}  // namespace vesk
