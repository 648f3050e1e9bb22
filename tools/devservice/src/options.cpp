/*
 * Turns the command line into an Options value, or into an error text for the first argument that
 * doesn't fit. parseOptions walks the arguments once from left to right, checks each value as it
 * is read and, after the loop, checks the rules that span two options. Numbers go through one
 * strict range-checked parser and address lists through a comma splitter. Nothing is opened or
 * bound here, so a file that doesn't exist or a port in use isn't noticed at this stage. The help
 * text is kept separately and has to be updated by hand along with the parser.
 */
#include "options.hpp"

#include "address.hpp"

#include <charconv>

namespace vesk::devservice {
namespace {

// Accepts text only if all of it is a number from low to high, both included. from_chars skips no
// spaces and takes no plus sign; for "80x" it stops at the x, so end isn't the end of the text and
// the result is false. out changes only on success.
template <typename T>
bool number(const std::string& text, T& out, T low, T high) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return false;
  }
  out = value;
  return true;
}

// Splits at commas and drops empty items: "a,,b" gives a and b, and an empty text gives an empty
// list. Spaces are kept, so "a, b" yields " b", which the caller's address check then has to
// judge.
std::vector<std::string> commaList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    // Without a further comma the length is npos, which makes substr take the rest of the text.
    const std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
    if (!item.empty()) items.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

}  // namespace

std::string usage() {
  // The defaults are spelled out as plain text, so changing one in Options means changing it here
  // as well.
  return "usage: vesk-devservice [options]\n"
         "  --http HOST:PORT       account API, manifest and installer (default 127.0.0.1:8787;\n"
         "                         port 0 picks a free port)\n"
         "  --dns A,B,...          IPv4 addresses of the DNS servers (default "
         "127.0.0.2,127.0.0.3;\n"
         "                         an empty list turns DNS off)\n"
         "  --dns-port N           UDP port of the DNS servers (default 53; 0 picks free ports)\n"
         "  --dns-delay-ms N       answer DNS queries N milliseconds late\n"
         "  --dns-silent           receive DNS queries but never answer\n"
         "  --state FILE           keep accounts in this JSON file across restarts\n"
         "  --installer FILE       serve this file as the installer (default: a generated one)\n"
         "  --webview2-bootstrapper FILE\n"
         "                         serve this file as the WebView2 runtime's bootstrapper\n"
         "                         (default: none, 404)\n"
         "  --latest-code N        version code offered by the manifest (default 6)\n"
         "  --latest-name X        version name offered by the manifest (default 0.3.2)\n"
         "  --latest-notes X       release notes of the manifest (default empty)\n"
#ifdef VESK_DEVSERVICE_MINI_HTTP
         "  --tls-cert FILE --tls-key FILE   not in this build (plain HTTP only; the Linux\n"
         "                         build serves HTTPS)\n"
#else
         "  --tls-cert FILE --tls-key FILE   serve HTTPS instead of HTTP\n"
#endif
         "  --quiet                no console log\n"
         "  --help\n";
}

// A repeated option overrides the earlier one. --help doesn't end the parsing, so a later mistake
// still sets error beside help. After an error, options holds whatever was read before it and
// shouldn't be used.
ParsedOptions parseOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  const auto fail = [&](std::string error) {
    parsed.error = std::move(error);
    return parsed;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    // Takes the next argument, whatever it looks like, and moves the loop's i past it so that it
    // isn't read as a flag. Call it once per flag; it returns false when the flag was the last
    // argument.
    const auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    if (flag == "--help" || flag == "-h") {
      parsed.help = true;
    } else if (flag == "--dns-silent") {
      o.dnsSilent = true;
    } else if (flag == "--quiet") {
      o.quiet = true;
    } else if (flag == "--http") {
      if (!value(v)) return fail("--http needs HOST:PORT");
      // The last colon separates the port, so an IPv6 host works: "::1:8787" gives host "::1" and
      // port 8787. A colon at position 0 means an empty host and is refused.
      const std::size_t colon = v.rfind(':');
      if (colon == std::string::npos || colon == 0 ||
          !number(v.substr(colon + 1), o.httpPort, 0, 65535)) {
        return fail("--http needs HOST:PORT, got \"" + v + "\"");
      }
      o.httpHost = v.substr(0, colon);
    } else if (flag == "--dns") {
      if (!value(v)) return fail("--dns needs a list of IPv4 addresses");
      o.dnsAddresses = commaList(v);
      // An empty list passes this loop untouched, which is how --dns with an empty value turns DNS
      // off.
      for (const std::string& a : o.dnsAddresses) {
        if (!parseIPv4(a)) return fail("--dns: \"" + a + "\" is not an IPv4 address");
      }
    } else if (flag == "--dns-port") {
      if (!value(v) || !number(v, o.dnsPort, 0, 65535)) return fail("--dns-port needs 0..65535");
    } else if (flag == "--dns-delay-ms") {
      if (!value(v) || !number(v, o.dnsDelayMs, 0, 600000)) {
        return fail("--dns-delay-ms needs 0..600000");
      }
    } else if (flag == "--state") {
      // The value goes straight into the field; the second test refuses an argument that is
      // present but empty.
      if (!value(o.stateFile) || o.stateFile.empty()) return fail("--state needs a file");
    } else if (flag == "--installer") {
      if (!value(o.installerFile) || o.installerFile.empty()) {
        return fail("--installer needs a file");
      }
    } else if (flag == "--webview2-bootstrapper") {
      if (!value(o.webview2BootstrapperFile) || o.webview2BootstrapperFile.empty()) {
        return fail("--webview2-bootstrapper needs a file");
      }
    } else if (flag == "--latest-code") {
      // T is named because the literal 0 is an int and would conflict with the 64-bit type when
      // deduced.
      if (!value(v) || !number<std::int64_t>(v, o.latestCode, 0, INT64_MAX)) {
        return fail("--latest-code needs a whole number");
      }
    } else if (flag == "--latest-name") {
      if (!value(o.latestName)) return fail("--latest-name needs a value");
    } else if (flag == "--latest-notes") {
      if (!value(o.latestNotes)) return fail("--latest-notes needs a value");
    } else if (flag == "--tls-cert") {
      if (!value(o.tlsCert)) return fail("--tls-cert needs a file");
    } else if (flag == "--tls-key") {
      if (!value(o.tlsKey)) return fail("--tls-key needs a file");
    } else {
      return fail("unknown option \"" + flag + "\"");
    }
  }
  // Checked after the loop because the two flags may come in either order.
  if (o.tlsCert.empty() != o.tlsKey.empty()) return fail("--tls-cert and --tls-key go together");
#ifdef VESK_DEVSERVICE_MINI_HTTP
  // Testing the certificate alone is enough, since the check above ensures that the key is given
  // exactly when the certificate is.
  if (!o.tlsCert.empty()) return fail(kNoTlsInThisBuild);
#endif
  return parsed;
}

}  // namespace vesk::devservice
