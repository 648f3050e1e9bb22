// The service's own checks of what a sign-up sends. They are stricter than the client's form
// checks, so that each refusal can be reached from the client.
#pragma once

#include <string>
#include <string_view>

namespace vesk::devservice {

// The key under which an account is kept: the address with ASCII letters lower-cased.
std::string emailKey(std::string_view email);

// A plausible mailbox address: one "@", a local part of 1 to 64 bytes without blanks or
// control characters and without leading, trailing or doubled dots, and a domain of at least
// two non-empty labels of letters, digits or hyphens (or non-ASCII bytes) whose last label is
// not all digits. Refused, for example: "user@example..com", "user@-example.com", "a@b.123".
bool plausibleEmail(std::string_view email);

// Addresses at known throw-away mail providers (the domain itself or any subdomain).
bool disposableEmail(std::string_view email);

// Fewer than 8 characters (code points), one character repeated, or a well-known password.
bool weakPassword(std::string_view password);

}  // namespace vesk::devservice
