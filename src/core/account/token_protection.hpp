#pragma once

#include <string>

namespace vesk {

class Protector;

// The stored form of the sign-in token: the protector's output in standard base64, readable
// only by the same user. Both fail quietly: an empty result means "could not".

// Empty for an empty token (the protector is not asked) and when protection fails.
std::string protect(Protector* protector, const std::string& plain);

// Empty when the text is not base64, decodes to nothing, or the protector refuses the blob.
std::string unprotect(Protector* protector, const std::string& stored);

}  // namespace vesk
