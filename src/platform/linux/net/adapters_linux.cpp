#include "platform/linux/net/adapters_linux.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

namespace vesk {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kTypeOther = 1;
constexpr std::uint32_t kTypeEthernet = 6;
constexpr std::uint32_t kTypePPP = 23;
constexpr std::uint32_t kTypeLoopback = 24;
constexpr std::uint32_t kTypeWifi = 71;
constexpr std::uint32_t kTypeTunnel = 131;
constexpr unsigned short kArphrdIp6Gre = 823;  // <linux/if_arp.h>, missing from glibc's header

struct Socket {
  int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  ~Socket() {
    if (fd >= 0) close(fd);
  }
};

std::string errnoText(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Sends one dump request and hands every answer to `onMessage` until the dump is done.
template <class Payload>
std::optional<std::string> dump(int fd, std::uint16_t type, const Payload& payload,
                                std::uint32_t seq,
                                const std::function<void(const nlmsghdr*)>& onMessage) {
  struct {
    nlmsghdr h;
    Payload p;
  } req{};
  req.h.nlmsg_len = NLMSG_LENGTH(sizeof(Payload));
  req.h.nlmsg_type = type;
  req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  req.h.nlmsg_seq = seq;
  req.p = payload;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd, &req, req.h.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) <
      0) {
    return errnoText("netlink send");
  }
  std::vector<std::uint32_t> buf(16384);  // 64 KiB, aligned for the headers
  for (;;) {
    sockaddr_nl from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = recvfrom(fd, buf.data(), buf.size() * sizeof buf[0], 0,
                               reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errnoText("netlink receive");
    }
    if (from.nl_pid != 0) continue;  // only the kernel answers a dump
    int len = static_cast<int>(n);
    for (auto* h = reinterpret_cast<const nlmsghdr*>(buf.data()); NLMSG_OK(h, len);
         h = NLMSG_NEXT(h, len)) {
      if (h->nlmsg_seq != seq) continue;
      if (h->nlmsg_type == NLMSG_DONE) return std::nullopt;
      if (h->nlmsg_type == NLMSG_ERROR) {
        const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
        return std::string("netlink: ") + std::strerror(-e->error);
      }
      onMessage(h);
    }
  }
}

struct Link {
  std::uint32_t index = 0;
  std::string name;
  std::string kind;
  unsigned short arphrd = 0;
  unsigned flags = 0;
};

Link parseLink(const nlmsghdr* h) {
  const auto* ifi = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
  Link link;
  link.index = static_cast<std::uint32_t>(ifi->ifi_index);
  link.arphrd = ifi->ifi_type;
  link.flags = ifi->ifi_flags;
  int len = static_cast<int>(IFLA_PAYLOAD(h));
  for (auto* a = IFLA_RTA(ifi); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
    const auto* data = static_cast<const char*>(RTA_DATA(a));
    if (a->rta_type == IFLA_IFNAME) {
      link.name.assign(data, strnlen(data, RTA_PAYLOAD(a)));
    } else if (a->rta_type == IFLA_LINKINFO) {
      int inner = static_cast<int>(RTA_PAYLOAD(a));
      for (auto* i = reinterpret_cast<const rtattr*>(data); RTA_OK(i, inner);
           i = RTA_NEXT(i, inner)) {
        if (i->rta_type != IFLA_INFO_KIND) continue;
        const auto* kind = static_cast<const char*>(RTA_DATA(i));
        link.kind.assign(kind, strnlen(kind, RTA_PAYLOAD(i)));
      }
    }
  }
  return link;
}

// Interfaces through which an IPv4 default route leaves, in every table: VPNs often put theirs
// in a table of their own and select it with a rule.
void collectDefaultRoute(const nlmsghdr* h, std::set<std::uint32_t>& out) {
  const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(h));
  if (rt->rtm_family != AF_INET || rt->rtm_dst_len != 0 || rt->rtm_type != RTN_UNICAST) return;
  int len = static_cast<int>(RTM_PAYLOAD(h));
  for (auto* a = RTM_RTA(rt); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
    if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(std::uint32_t)) {
      std::uint32_t oif;
      std::memcpy(&oif, RTA_DATA(a), sizeof oif);
      out.insert(oif);
    } else if (a->rta_type == RTA_MULTIPATH) {
      int left = static_cast<int>(RTA_PAYLOAD(a));
      for (auto* nh = static_cast<const rtnexthop*>(RTA_DATA(a));
           left >= static_cast<int>(sizeof(rtnexthop)) && nh->rtnh_len >= sizeof(rtnexthop) &&
           nh->rtnh_len <= left;
           left -= RTNH_ALIGN(nh->rtnh_len), nh = RTNH_NEXT(nh)) {
        out.insert(static_cast<std::uint32_t>(nh->rtnh_ifindex));
      }
    }
  }
}

std::string driverOf(const std::string& name) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(fs::path("/sys/class/net") / name / "device/driver", ec);
  return ec ? std::string() : target.filename().string();
}

bool isWireless(const std::string& name) {
  std::error_code ec;
  return fs::exists(fs::path("/sys/class/net") / name / "wireless", ec);
}

std::uint32_t ifTypeOf(const Link& l) {
  if ((l.flags & IFF_LOOPBACK) || l.arphrd == ARPHRD_LOOPBACK) return kTypeLoopback;
  if (l.arphrd == ARPHRD_PPP) return kTypePPP;
  switch (l.arphrd) {
    case ARPHRD_NONE:  // tun, WireGuard, xfrm
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case kArphrdIp6Gre:
      return kTypeTunnel;
    default:
      break;
  }
  // A TAP device is Ethernet to the kernel but a user-space tunnel all the same.
  if (l.kind == "tun" || l.kind == "wireguard") return kTypeTunnel;
  if (l.arphrd == ARPHRD_ETHER) return isWireless(l.name) ? kTypeWifi : kTypeEthernet;
  return kTypeOther;
}

std::string descriptionOf(const Link& l, std::uint32_t type) {
  if (!l.kind.empty()) return l.kind;
  if (std::string driver = driverOf(l.name); !driver.empty()) return driver;
  switch (type) {
    case kTypeLoopback:
      return "loopback";
    case kTypePPP:
      return "ppp";
    case kTypeTunnel:
      return "tunnel";
    case kTypeWifi:
      return "wireless";
    case kTypeEthernet:
      return "ethernet";
    default:
      return "network interface";
  }
}

}  // namespace

RawAdapterList kernelAdapters() {
  RawAdapterList out;
  Socket sock;
  if (sock.fd < 0) {
    out.error = errnoText("netlink socket");
    return out;
  }
  std::vector<Link> links;
  ifinfomsg linkReq{};
  linkReq.ifi_family = AF_UNSPEC;
  if (auto err = dump(sock.fd, RTM_GETLINK, linkReq, 1, [&](const nlmsghdr* h) {
        if (h->nlmsg_type == RTM_NEWLINK) links.push_back(parseLink(h));
      })) {
    out.error = err;
    return out;
  }
  std::set<std::uint32_t> gateways;
  rtmsg routeReq{};
  routeReq.rtm_family = AF_INET;
  if (auto err = dump(sock.fd, RTM_GETROUTE, routeReq, 2, [&](const nlmsghdr* h) {
        if (h->nlmsg_type == RTM_NEWROUTE) collectDefaultRoute(h, gateways);
      })) {
    out.error = err;
    return out;
  }

  for (const Link& l : links) {
    RawAdapter a;
    a.IfIndex = l.index;
    a.AdapterName = l.name;
    a.FriendlyName = l.name;
    a.IfType = ifTypeOf(l);
    a.Description = descriptionOf(l, a.IfType);
    a.OperStatus = (l.flags & IFF_UP) && (l.flags & IFF_RUNNING) ? 1 : 2;
    a.HasGateway = gateways.count(l.index) > 0;
    out.adapters.push_back(std::move(a));
  }
  return out;
}

}  // namespace vesk
