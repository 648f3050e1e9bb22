#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/dns/adapter.hpp"

namespace vesk {

class Network;
class System;

// The machine-wide journal of adapters whose DNS the client changed, with the servers they had:
// <ProgramData, else the platform's machine data folder>/VeskDNS/applied.json.
std::string appliedPath(Network& net, System& sys);

// The journal's exact text: a JSON array, two-space indent, members in record order, no
// trailing newline.
std::string encodeApplied(const std::vector<Adapter>& list);
// None when the text is not such an array (a damaged journal).
std::optional<std::vector<Adapter>> decodeApplied(const std::string& text);

// The journalled adapters; a missing, unreadable or damaged journal reads as empty.
std::vector<Adapter> loadApplied(Network& net, System& sys);

// Writes the journal, or deletes it for an empty list (an empty journal is no file, never
// "[]"). The new text goes to a temporary file in the same folder that replaces the journal
// only once it is complete, so a crash leaves the old journal or the new one. True when the
// journal now holds `list`; callers that only record may ignore it.
bool saveApplied(Network& net, System& sys, const std::vector<Adapter>& list);

}  // namespace vesk
