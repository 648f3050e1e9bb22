#include "core/account/account_input.hpp"

#include "core/text/text.hpp"

namespace vesk {
namespace {

bool ordinary(char c) {
  return c != '@' && c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ' ';
}

}  // namespace

bool matchesEmailPattern(std::string_view s) {
  // Written out rather than run through std::regex, whose matcher recurses once per character
  // and overflows the stack on a long pasted text. Same language: one "@", ordinary characters
  // on both sides, and a dot after the "@" with at least one character on either side of it.
  const std::size_t at = s.find('@');
  if (at == 0 || at == s.npos) return false;
  const std::string_view local = s.substr(0, at);
  const std::string_view domain = s.substr(at + 1);
  for (char c : local) {
    if (!ordinary(c)) return false;
  }
  for (char c : domain) {
    if (!ordinary(c)) return false;
  }
  if (domain.size() < 3) return false;
  // Any dot that is neither the first nor the last character of the domain will do.
  return domain.substr(1, domain.size() - 2).find('.') != std::string_view::npos;
}

std::string codeDigits(std::string_view typed) {
  std::string digits;
  for (std::size_t i = 0; i < typed.size();) {
    const Rune r = decodeRune(typed, i);
    i += r.width;
    if (r.cp >= U'0' && r.cp <= U'9') {
      digits.push_back(static_cast<char>(r.cp));
    } else if (r.cp >= 0x06F0 && r.cp <= 0x06F9) {
      digits.push_back(static_cast<char>('0' + (r.cp - 0x06F0)));
    } else if (r.cp >= 0x0660 && r.cp <= 0x0669) {
      digits.push_back(static_cast<char>('0' + (r.cp - 0x0660)));
    }
  }
  return digits;
}

}  // namespace vesk
