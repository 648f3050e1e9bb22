#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk {

class App;

// The native end of the page bridge. A message from the page is {"id":N,"method":M,"args":[...]};
// the answer is {"id":N,"result":R} or {"id":N,"error":"..."}. Unknown methods and arguments of
// the wrong number or type are refused here and never reach App. A message without a numeric id
// cannot be answered and yields nothing.
std::optional<std::string> handleBridgeMessage(App& app, std::string_view message);

// The method a message names, for diagnostics; empty when it names none.
std::string bridgeMethodName(std::string_view message);

// Whether an answer of handleBridgeMessage carries a result (rather than an error).
bool bridgeAnswerOk(std::string_view answer);

// The event envelope the page's bridge dispatches to subscribers: {"event":E,"data":D}.
std::string bridgeEvent(std::string_view event, std::string_view dataJson);

}  // namespace vesk
