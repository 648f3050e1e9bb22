// Bound operations whose flows have not landed yet. They are bound so the page can call them,
// and do nothing until their flow replaces them: none of them pretends to an outcome.
#include "core/app.hpp"

namespace vesk {

void App::Disconnect() {}
void App::Toggle() {}

}  // namespace vesk
