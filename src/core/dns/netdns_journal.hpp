#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/dns/adapter.hpp"

namespace vesk {

class Network;
class System;

// The machine-wide journal of adapters whose DNS the client changed, with the servers they had:
// <the platform's machine data folder>/VeskDNS/applied.json.
std::string appliedPath(Network& net);

// The journal's exact text: a JSON array, two-space indent, members in record order, no
// trailing newline.
std::string encodeApplied(const std::vector<Adapter>& list);
// None when the text is not such an array (a damaged journal).
std::optional<std::vector<Adapter>> decodeApplied(const std::string& text);

struct JournalRead {
  std::vector<Adapter> list;
  // Set when the folder or the file is not the system's own (a link, a junction, another
  // owner): then nothing of it is believed, restored or removed.
  std::optional<std::string> refused;
};

// The journal, read only from a folder that System::trustMachineFolder accepts and without
// following a link; a missing, unreadable or damaged journal reads as empty.
JournalRead readJournal(Network& net, System& sys);
// The journalled adapters of readJournal; a refused journal reads as empty.
std::vector<Adapter> loadApplied(Network& net, System& sys);

// Writes the journal, or deletes it for an empty list (an empty journal is no file, never
// "[]"). The new text goes to a temporary file in the same folder that replaces the journal
// only once it is complete, so a crash leaves the old journal or the new one. True when the
// journal now holds `list`; callers that only record may ignore it. Nothing is written to or
// removed from a folder that System::trustMachineFolder refuses.
bool saveApplied(Network& net, System& sys, const std::vector<Adapter>& list);

// Removes, as itself (a link is never followed), a journal that readJournal would refuse
// although its folder is accepted: one of another owner, or a link, which this program never
// wrote. A journal it accepts, or any in a folder it refuses, stays. The reason when the
// folder is refused or the journal could not be removed.
std::optional<std::string> discardForeignJournal(Network& net, System& sys);

}  // namespace vesk
