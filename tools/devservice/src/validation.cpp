#include "validation.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace vesk::devservice {
namespace {

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

bool blankOrControl(unsigned char c) {
  return c <= 0x20 || c == 0x7f;
}

bool labelChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c >= 0x80;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::size_t codePoints(std::string_view text) {
  // Every byte except a UTF-8 continuation byte starts a character.
  return std::size_t(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  }));
}

}  // namespace

std::string emailKey(std::string_view email) {
  return asciiLower(email);
}

bool plausibleEmail(std::string_view email) {
  if (email.empty() || email.size() > 254) return false;
  const std::size_t at = email.find('@');
  if (at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  const std::string_view local = email.substr(0, at);
  const std::string_view domain = email.substr(at + 1);
  if (local.empty() || local.size() > 64) return false;
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) {
    return false;
  }
  for (unsigned char c : email) {
    if (blankOrControl(c)) return false;
  }
  const auto labels = split(domain, '.');
  if (labels.size() < 2) return false;
  for (std::string_view label : labels) {
    if (label.empty() || label.size() > 63) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    if (!std::all_of(label.begin(), label.end(),
                     [](char c) { return labelChar(static_cast<unsigned char>(c)); })) {
      return false;
    }
  }
  const std::string_view top = labels.back();
  return !std::all_of(top.begin(), top.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool disposableEmail(std::string_view email) {
  static constexpr std::array<std::string_view, 14> providers{
      "10minutemail.com", "dispostable.com",   "getnada.com",     "guerrillamail.com",
      "mailinator.com",   "maildrop.cc",       "sharklasers.com", "temp-mail.org",
      "tempmail.com",     "throwawaymail.com", "trashmail.com",   "yopmail.com",
      "mohmal.com",       "emailondeck.com"};
  const std::size_t at = email.rfind('@');
  if (at == std::string_view::npos) return false;
  const std::string domain = asciiLower(email.substr(at + 1));
  return std::any_of(providers.begin(), providers.end(), [&](std::string_view provider) {
    if (domain == provider) return true;
    return domain.size() > provider.size() &&
           domain.compare(domain.size() - provider.size(), provider.size(), provider) == 0 &&
           domain[domain.size() - provider.size() - 1] == '.';
  });
}

bool weakPassword(std::string_view password) {
  if (codePoints(password) < 8) return true;
  if (std::all_of(password.begin(), password.end(), [&](char c) { return c == password[0]; })) {
    return true;
  }
  static constexpr std::array<std::string_view, 10> common{
      "12345678", "123456789", "1234567890", "password", "password1",
      "qwertyui", "qwerty123", "abcdefgh",   "87654321", "iloveyou"};
  const std::string lower = asciiLower(password);
  return std::find(common.begin(), common.end(), lower) != common.end();
}

}  // namespace vesk::devservice
