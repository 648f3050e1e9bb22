#include "core/account/api.hpp"
#include "core/account/api_json.hpp"
#include "core/time/jalali.hpp"
#include "core/time/rfc3339.hpp"

namespace vesk {

Me decodeMe(const nlohmann::json& account) {
  Me me;
  me.Email = jsonText(account, "email");
  me.CurrentIP = jsonText(account, "current_ip");
  me.CurrentIPRegistered = jsonBool(account, "current_ip_registered");
  if (auto dns = account.find("dns"); dns != account.end() && dns->is_array()) {
    for (const auto& server : *dns) {
      if (server.is_string()) me.DNS.push_back(server.get<std::string>());
    }
  }

  auto sub = account.find("subscription");
  if (sub == account.end() || !sub->is_object()) return me;
  me.PlanName = jsonText(*sub, "plan_name");
  me.Active = jsonBool(*sub, "active");
  me.Exhausted = jsonBool(*sub, "exhausted");
  me.UsedBytes = jsonInt64(*sub, "used_bytes");
  // Absent or null: no allowance at all. A number is the allowance; any other type is a
  // broken one and reads as zero bytes.
  if (auto quota = sub->find("quota_bytes"); quota != sub->end() && !quota->is_null()) {
    me.QuotaBytes = quota->is_number() ? jsonInt64(*sub, "quota_bytes") : 0;
  }
  if (auto at = parseRfc3339Millis(jsonText(*sub, "expires_at"))) {
    me.ExpiresAt = *at;
    me.ExpiresJalali = jalali(*at);
  }
  return me;
}

}  // namespace vesk
