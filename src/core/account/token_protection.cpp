/*
 * Seals the sign-in token through the platform's protector and base64 for storage, and reverses
 * both steps on reading.
 */
#include "core/account/token_protection.hpp"

#include "core/ports/protector.hpp"
#include "core/text/base64.hpp"

namespace vesk {

std::string protect(Protector* protector, const std::string& plain) {
  if (plain.empty() || !protector) return {};
  auto blob = protector->protect(plain);
  // An empty blob counts as failure, since unprotect would reject its stored form.
  if (!blob || blob->empty()) return {};
  return base64Encode(*blob);
}

std::string unprotect(Protector* protector, const std::string& stored) {
  auto blob = base64Decode(stored);
  if (!blob || blob->empty() || !protector) return {};
  return protector->unprotect(*blob).value_or(std::string());
}

}  // namespace vesk
