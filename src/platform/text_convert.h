// Text conversion between encodings (iconv), used wherever UTF-8 meets the
// game's Shift-JIS (code page 932) bytes: string tables, dialogs, content.
#pragma once

#include <cstddef>
#include <string>

namespace dz {

// Converts `in` from encoding `from` to `to`. A character with no form in
// `to` fails the conversion (false, *badOffset = its byte offset in `in`),
// unless replaceInvalid, which writes U+FFFD for each bad input byte
// instead (only meaningful when `to` is UTF-8). On failure *out is empty.
bool ConvertText(const char* to, const char* from, const std::string& in, std::string* out,
                 bool replaceInvalid = false, size_t* badOffset = nullptr);

inline bool Utf8ToCp932(const std::string& utf8, std::string* out, size_t* badOffset = nullptr) {
  return ConvertText("CP932", "UTF-8", utf8, out, false, badOffset);
}

}  // namespace dz
