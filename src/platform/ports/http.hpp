#pragma once

namespace vesk {

// One request to the account service with an overall deadline; the request layer defines the
// rest of this interface.
class Http {
 public:
  virtual ~Http() = default;
};

}  // namespace vesk
