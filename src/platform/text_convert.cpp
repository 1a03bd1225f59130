/*
 * Feeds the input through iconv in pieces of at most 1024 output bytes and either stops at the
 * first bad sequence or replaces it byte by byte.
 */
#include "platform/text_convert.h"

#include <iconv.h>

#include <cerrno>

namespace dz {

bool ConvertText(const char* to, const char* from, const std::string& in, std::string* out,
                 bool replaceInvalid, size_t* badOffset) {
  out->clear();
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (badOffset) *badOffset = 0;
    return false;
  }
  char buf[1024];
  char* ip = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  bool ok = true;
  while (inLeft > 0) {
    char* op = buf;
    size_t outLeft = sizeof buf;
    size_t r = iconv(cd, &ip, &inLeft, &op, &outLeft);
    out->append(buf, static_cast<size_t>(op - buf));
    // E2BIG only means buf is full; ip and inLeft have advanced, so the next round resumes there.
    if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // A sequence cut off at the end of the input counts as bad too.
    if (!replaceInvalid) {
      ok = false;
      break;
    }
    out->append("\xEF\xBF\xBD");  // U+FFFD
    ++ip;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  if (!ok) {
    // iconv leaves ip at the start of the sequence it rejected.
    if (badOffset) *badOffset = static_cast<size_t>(ip - in.data());
    out->clear();
  }
  return ok;
}

}  // namespace dz
