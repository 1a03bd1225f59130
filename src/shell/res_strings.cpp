/*
 * Finds texts by id in the generated tables and hands out references to interned copies. A lookup
 * tries the English table when that language is set and falls back to the Japanese one. The copies
 * live in the shell's part of the game state, keyed by table entry, so texts of both languages can
 * exist side by side.
 */
#include "shell/res_strings.h"

#include "shell/shell_parts.h"

#include <algorithm>
#include <unordered_map>

namespace dz {

namespace {

// Binary search, so the table must be sorted by id; null when id is absent.
const ResStringEntry* Find(ResStringTable t, int id) {
  const ResStringEntry* end = t.entries + t.count;
  const ResStringEntry* it =
      std::lower_bound(t.entries, end, id, [](const ResStringEntry& e, int v) { return e.id < v; });
  return it != end && it->id == id ? it : nullptr;
}

const ResStringEntry* Lookup(int id) {
  if (GetStringLanguage() == 1) {
    if (const ResStringEntry* e = Find(EnglishStringTable(), id)) return e;
  }
  return Find(JapaneseStringTable(), id);
}

const std::string& Empty() {
  // Static because the loaders return references.
  static const std::string empty;
  return empty;
}

}  // namespace

// Values other than 1 count as Japanese.
void SetStringLanguage(int language) { ShellPart().language = language == 1 ? 1 : 0; }
int GetStringLanguage() { return GameStateExists() ? ShellPart().language : 0; }

bool HasResString(int id) { return Lookup(id) != nullptr; }

const std::string& LoadResString(int id) {
  const ResStringEntry* e = Lookup(id);
  if (!e) return Empty();
  // One copy per entry for the game's life; map nodes never move, so
  // references stay valid.
  auto& interned = ShellPart().internedSjis;
  auto it = interned.find(e);
  // Uses the stored length, whereas the UTF-8 copy below runs to its terminator.
  if (it == interned.end()) it = interned.emplace(e, std::string(e->sjis, static_cast<size_t>(e->sjisLength))).first;
  return it->second;
}

const std::string& LoadResStringUtf8(int id) {
  const ResStringEntry* e = Lookup(id);
  if (!e) return Empty();
  auto& interned = ShellPart().internedUtf8;
  auto it = interned.find(e);
  if (it == interned.end()) it = interned.emplace(e, std::string(e->utf8)).first;
  return it->second;
}

const char* CResStringArray::AddResString(int id) {
  strings_.push_back(LoadResString(id));
  return strings_.back().c_str();
}

int CResStringArray::AddResStringRun(int firstId, const char** out, int count) {
  if (count <= 0) return 0;
  for (int i = 0; i < count; ++i) {
    // An id without a text still adds an empty string, so out[i] stays matched to firstId + i.
    const char* p = AddResString(firstId + i);
    if (out) out[i] = p;
  }
  return count;
}

}  // namespace dz
