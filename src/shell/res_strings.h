// The game's string table. Texts are kept as Shift-JIS (CP932) bytes, as
// the game draws and stores them; a UTF-8 copy serves the window toolkit.
// The table is generated at build time from src/resources/strings/*.txt.
#pragma once

#include <deque>
#include <string>

namespace dz {

// Shift-JIS bytes of string id in the current language (English where an
// English copy exists and the language is 1); an empty string for an id
// without a text.
const std::string& LoadResString(int id);
// The same text in UTF-8.
const std::string& LoadResStringUtf8(int id);
// Whether id has a text.
bool HasResString(int id);

// 0 Japanese (the default), 1 English where an English copy exists.
void SetStringLanguage(int language);
int GetStringLanguage();

// A list of loaded strings for menus and lists. The returned pointers stay
// valid until the list is destroyed, however many strings are added.
class CResStringArray {
 public:
  // Loads string id, appends it and returns its text (Shift-JIS bytes,
  // zero-terminated).
  const char* AddResString(int id);
  // Loads count consecutive ids from firstId, stores the text pointers in
  // out[0..count-1] and returns count (0 or less does nothing, returns 0).
  int AddResStringRun(int firstId, const char** out, int count);
  int GetSize() const { return static_cast<int>(strings_.size()); }
  const std::string& operator[](int i) const { return strings_[i]; }
  void RemoveAll() { strings_.clear(); }

 private:
  std::deque<std::string> strings_;  // deque: elements never move
};

// One entry of the generated table.
struct ResStringEntry {
  int id;
  const char* sjis;   // zero-terminated CP932 bytes
  const char* utf8;   // zero-terminated UTF-8
  int sjisLength;
};
// The generated tables, sorted by id (defined by the generated source).
struct ResStringTable {
  const ResStringEntry* entries;
  int count;
};
ResStringTable JapaneseStringTable();
ResStringTable EnglishStringTable();

}  // namespace dz
