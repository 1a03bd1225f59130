/*
 * Puts the host's speed, text entry and About dialogs behind plain functions that also answer when
 * there is no host, along with Shift-JIS and placement helpers. Numbers and text are limited both
 * before they go to the host and after they come back. The text entry first brings the shown page
 * up to date, then edits a copy, so the caller's buffer changes only on OK.
 */
#include "shell/dialogs.h"

#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/text_convert.h"
#include "shell/pump.h"
#include "shell/wait_scope.h"

namespace dz {

const char* const kAboutCaption = "バージョン情報";
const char* const kAboutLine1 = "ドディゾ 戦略シミュレーション 1.0";
const char* const kAboutLine2 = "ヘックス盤上の部隊を指揮し、敵軍の拠点を攻略せよ。";

int RunGameSpeedDialog(int current) {
  Host* host = CurrentHost();
  if (!host) return -1;
  int shown = current < 1 ? 1 : (current > 10 ? 10 : current);
  int r = host->GameSpeedDialog(shown);
  if (r < 0) return -1;
  // A negative answer means cancelled, but 0 counts as a choice and becomes 1; 15 becomes 10.
  return r < 1 ? 1 : (r > 10 ? 10 : r);
}

bool RunTextLineEntry(std::string& sjisBuffer, int maxBytes, const std::string& promptUtf8) {
  if (Host* host = CurrentHost()) host->SetTextLinePrompt(promptUtf8);
  return RunTextLineEntry(sjisBuffer, maxBytes);
}

// The page as it stands is shown before a modal box waits over it (the
// field it asks for, the line that says why it asks again).
void ShowPageBeforeModalBox() {
  Clock& clock = CurrentClock();
  const int64_t due = SettleRedrawBeforeSleep();
  if (due == kNoDeadline) return;
  const int64_t left = due - clock.PerfCounter();
  const int64_t freq = clock.PerfFrequency();
  // Waits only when less than a tenth of a second is left. The + 1 makes up for the division
  // rounding down: at 1000000 ticks a second, 2500 ticks left give a wait of 3 ms.
  if (freq > 0 && left > 0 && left < freq / 10) WaitMilliseconds(static_cast<int>(left * 1000 / freq) + 1);
  SettleRedrawBeforeSleep();
}

bool RunTextLineEntry(std::string& sjisBuffer, int maxBytes) {
  Host* host = CurrentHost();
  if (!host || maxBytes < 0) return false;
  ShowPageBeforeModalBox();
  std::string text = sjisBuffer.substr(0, SjisFitLength(sjisBuffer, static_cast<size_t>(maxBytes)));
  if (!host->TextLineDialog(text, maxBytes)) return false;
  // Whatever the dialog gave back, the caller's limit holds.
  text.resize(SjisFitLength(text, static_cast<size_t>(maxBytes)));
  sjisBuffer = text;
  return true;
}

void RunAboutBox() {
  if (Host* host = CurrentHost()) host->AboutBox();
}

size_t SjisFitLength(const std::string& s, size_t maxBytes) {
  size_t i = 0;
  size_t n = s.size() < maxBytes ? s.size() : maxBytes;
  while (i < n) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    if (b == 0) break;
    size_t len = IsSjisLeadByte(b) ? 2 : 1;
    // A pair counts whole or not at all: for the bytes 41 82 A0 and maxBytes 2 the result is 1,
    // because the pair would end at 3. A zero byte ends the prefix, also as the second half of a
    // pair.
    if (i + len > n || (len == 2 && i + 1 < s.size() && s[i + 1] == 0)) break;
    i += len;
  }
  return i;
}


bool Utf8ToSjis(const std::string& utf8, std::string* out) {
  return Utf8ToCp932(utf8, out);
}

std::string SjisToUtf8(const std::string& sjis) {
  std::string out;
  ConvertText("UTF-8", "CP932", sjis, &out, true);
  return out;
}

HostRect PlaceTextEntryDialog(const HostRect& dialog, const HostRect& mainWindow,
                              const HostRect& workArea) {
  int w = dialog.width();
  int h = dialog.height();
  int left = mainWindow.left + (mainWindow.width() - w) / 2;
  int top = mainWindow.bottom - h;
  if (left < workArea.left) left = workArea.left;
  if (left + w > workArea.right) left = workArea.right - w;
  if (top < workArea.top) top = workArea.top;
  // The later test wins when the dialog is larger than the work area: 500 high in an area from 0
  // to 400, it ends up with top at -100 and its bottom edge visible.
  if (top + h > workArea.bottom) top = workArea.bottom - h;
  return HostRect{left, top, left + w, top + h};
}

}  // namespace dz
