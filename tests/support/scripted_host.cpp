/*
 * Plays a queue of input steps into the application's event sink and records what the application
 * shows, all on virtual time. The builder methods stamp each step with the poll or time chosen
 * last and append it. ProcessEvents counts a poll, hands due steps from the front of the queue to
 * Deliver and, when nothing has happened and it may block, lets time pass and tries the queue
 * again. Dialogs stay in one list, which the game reaches by handle and the script by template.
 */
#include "support/scripted_host.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace dz::test {

ScriptedHost::ScriptedHost(bool install) : installedClock_(&clock_), installed_(install) {
  if (installed_) {
    SetCurrentHost(this);
    SetCurrentClock(&clock_);
  }
}

ScriptedHost::ScriptedHost(SharedTime& shared)
    : shared_(&shared), installedClock_(&shared.MachineClock()), installed_(true) {
  SetCurrentHost(this);
  SetCurrentClock(installedClock_);
}

// Each global is cleared only while it still points at this host's own object, so a host installed
// later is not removed by the end of an earlier one.
ScriptedHost::~ScriptedHost() {
  if (installed_) {
    if (CurrentHost() == this) SetCurrentHost(nullptr);
    if (&CurrentClock() == installedClock_) SetCurrentClock(nullptr);
  }
}

void ScriptedHost::Pass(int64_t ms, bool wakeable) {
  if (!shared_) {
    clock_.AdvanceMs(ms);
    return;
  }
  // Block takes an absolute time in microseconds, so the milliseconds are scaled and added to the
  // shared time.
  shared_->Block(shared_->Time().micros + ms * 1000, wakeable);
}

// Each of the three placing methods resets the other condition, so a step waits for a poll or for
// a time, not both. The choice holds for all steps added until the next placing call.
ScriptedHost& ScriptedHost::AtPoll(int n) {
  nextPoll_ = n;
  nextMs_ = -1;
  return *this;
}

ScriptedHost& ScriptedHost::AtMs(int64_t ms) {
  nextMs_ = ms;
  nextPoll_ = 0;
  return *this;
}

ScriptedHost& ScriptedHost::Now() {
  nextPoll_ = 0;
  nextMs_ = -1;
  return *this;
}

ScriptedHost::Step& ScriptedHost::Add(Kind kind) {
  Step s;
  s.kind = kind;
  s.atPoll = nextPoll_;
  s.atMs = nextMs_;
  steps_.push_back(s);
  return steps_.back();
}

ScriptedHost& ScriptedHost::Key(HostKey key, char unshifted, bool shift) {
  Step& s = Add(Kind::Key);
  s.key.key = key;
  s.key.unshifted = unshifted;
  s.key.shift = shift;
  return *this;
}

ScriptedHost& ScriptedHost::Char(char c) {
  // The cast matters because the character functions are undefined for negative char values. 'A'
  // becomes 'a' with shift set, while '5' passes unchanged without shift.
  bool upper = std::isupper(static_cast<unsigned char>(c)) != 0;
  return Key(HostKey::Character, upper ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c,
             upper);
}

ScriptedHost& ScriptedHost::MoveTo(int x, int y) {
  Step& s = Add(Kind::Move);
  s.a = x;
  s.b = y;
  return *this;
}

// Queues two steps, a move and a press. The release is no step of its own: the 1 in b makes
// Deliver set releasePending_, and ProcessEvents lets the button go at the next poll.
ScriptedHost& ScriptedHost::Click(int button, int x, int y) {
  MoveTo(x, y);
  Step& s = Add(Kind::Button);
  s.a = button;
  s.flag = true;
  s.b = 1;  // release at the following poll
  return *this;
}

ScriptedHost& ScriptedHost::Button(int button, bool down) {
  Step& s = Add(Kind::Button);
  s.a = button;
  s.flag = down;
  return *this;
}

ScriptedHost& ScriptedHost::Hold(PhysicalKey key, bool down) {
  Step& s = Add(Kind::Hold);
  s.a = static_cast<int>(key);
  s.flag = down;
  return *this;
}

ScriptedHost& ScriptedHost::Activate(bool on) {
  Add(Kind::Activate).flag = on;
  return *this;
}

ScriptedHost& ScriptedHost::MenuHold(bool open) {
  Add(Kind::MenuHold).flag = open;
  return *this;
}

ScriptedHost& ScriptedHost::Quit() {
  Add(Kind::Quit);
  return *this;
}

ScriptedHost& ScriptedHost::QuitSignal() {
  Add(Kind::Quit).flag = true;
  return *this;
}

ScriptedHost& ScriptedHost::Command(int id) {
  Add(Kind::Command).a = id;
  return *this;
}

ScriptedHost& ScriptedHost::SoundNotify(int device, bool ok) {
  Step& s = Add(Kind::SoundNotify);
  s.a = device;
  s.flag = ok;
  return *this;
}

ScriptedHost& ScriptedHost::DialogButton(int templateId, int control) {
  Step& s = Add(Kind::Dialog);
  s.dialogTemplate = templateId;
  s.dialogAction = 0;
  s.a = control;
  return *this;
}

ScriptedHost& ScriptedHost::DialogKey(int templateId, DialogEventKind key) {
  Step& s = Add(Kind::Dialog);
  s.dialogTemplate = templateId;
  s.dialogAction = 1;
  s.a = static_cast<int>(key);
  return *this;
}

ScriptedHost& ScriptedHost::DialogType(int templateId, int control, const std::string& text) {
  Step& s = Add(Kind::Dialog);
  s.dialogTemplate = templateId;
  s.dialogAction = 2;
  s.a = control;
  s.text = text;
  return *this;
}

ScriptedHost& ScriptedHost::DialogPick(int templateId, int control, int row) {
  Step& s = Add(Kind::Dialog);
  s.dialogTemplate = templateId;
  s.dialogAction = 3;
  s.a = control;
  s.b = row;
  return *this;
}

// Conditions left at their defaults do not hold a step back. A dialog step also needs an open
// dialog of its template, however long ago its poll or time came.
bool ScriptedHost::Due(const Step& s) const {
  if (s.atPoll > 0 && polls < s.atPoll) return false;
  if (s.atMs >= 0 && NowMs() < s.atMs) return false;
  if (s.kind == Kind::Dialog) {
    bool open = false;
    for (const RecordedDialog& d : dialogs) open = open || (d.open && d.desc.templateId == s.dialogTemplate);
    if (!open) return false;
  }
  return true;
}

void ScriptedHost::Deliver(const Step& s) {
  switch (s.kind) {
    case Kind::Key:
      if (sink_) sink_->OnKey(s.key);
      break;
    case Kind::Move: {
      // Page point to screen point through the client area's scale.
      int w = client.width() > 0 ? client.width() : kPageWidth;
      int h = client.height() > 0 ? client.height() : kPageHeight;
      // Multiplying before dividing keeps the precision of the integer arithmetic. With a client
      // 1280 wide whose left edge is at 100, page x 320 lands at 100 + 320 * 1280 / 640 = 740. A
      // client without size is taken as page-sized, so the scale is then 1.
      cursor_.x = client.left + s.a * w / kPageWidth;
      cursor_.y = client.top + s.b * h / kPageHeight;
      if (sink_) sink_->OnMouseMove();
      break;
    }
    case Kind::Button:
      // Held state is kept for buttons 0 and 1, the size of buttons_. The sink is told of other
      // numbers too, but those get no automatic release.
      if (s.a == 0 || s.a == 1) {
        buttons_[s.a] = s.flag;
        if (s.flag && s.b == 1) releasePending_ = s.a;
      }
      if (sink_) sink_->OnMouseButton(s.a, s.flag);
      break;
    case Kind::Hold:
      if (s.a >= 0 && s.a < 5) keys_[s.a] = s.flag;
      break;
    case Kind::Activate:
      // The state changes before the sink is called, so a handler that asks IsActive gets the new
      // answer.
      active = s.flag;
      if (sink_) sink_->OnActivate(s.flag);
      break;
    case Kind::MenuHold:
      if (sink_) sink_->OnMenuHold(s.flag);
      break;
    case Kind::Quit:
      if (!sink_) break;
      if (s.flag)
        sink_->OnQuitSignal();
      else
        sink_->OnQuitRequested();
      break;
    case Kind::Command:
      if (sink_) sink_->OnCommand(s.a);
      break;
    case Kind::SoundNotify:
      if (sink_) sink_->OnSoundNotify(s.a, s.flag);
      break;
    case Kind::Dialog: {
      RecordedDialog* d = OpenDialogOf(s.dialogTemplate);
      if (!d) break;
      DialogControl* c = d->Control(s.a);
      switch (s.dialogAction) {
        case 0:
          // A disabled or missing button cannot be pressed.
          if (c && c->kind == DialogControlKind::Button && c->enabled)
            d->events.push_back({DialogEventKind::Button, s.a});
          break;
        case 1:
          d->events.push_back({static_cast<DialogEventKind>(s.a), 0});
          break;
        case 2:
          // The text replaces what the edit held and is cut to maxLength bytes; a maxLength of 0
          // sets no limit. No event is queued, so the game sees the change when it reads the text.
          if (c && c->kind == DialogControlKind::Edit) {
            c->text = s.text;
            if (c->maxLength > 0 && static_cast<int>(c->text.size()) > c->maxLength) c->text.resize(c->maxLength);
          }
          break;
        case 3:
          // Row -1 clears the selection. A row outside the list leaves the selection as it was.
          if (c && c->kind == DialogControlKind::List && s.b >= -1 && s.b < static_cast<int>(c->rows.size()))
            c->selection = s.b;
          break;
      }
      break;
    }
  }
}

DialogControl* RecordedDialog::Control(int id) {
  for (DialogControl& c : desc.controls)
    if (c.id == id) return &c;
  return nullptr;
}

const DialogControl* RecordedDialog::Control(int id) const {
  for (const DialogControl& c : desc.controls)
    if (c.id == id) return &c;
  return nullptr;
}

// Searches from the newest dialog back. The pointer leads into the dialogs vector, so do not keep
// it across OpenDialog, which can move the elements.
RecordedDialog* ScriptedHost::OpenDialogOf(int templateId) {
  for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it)
    if (it->open && it->desc.templateId == templateId) return &*it;
  return nullptr;
}

// Closed dialogs count too, since closing leaves the record in the list.
int ScriptedHost::DialogsOpened(int templateId) const {
  int n = 0;
  for (const RecordedDialog& d : dialogs) n += d.desc.templateId == templateId;
  return n;
}

// A handle is the position in dialogs plus 1, so 0 is no dialog and entries must not be erased or
// reordered. A closed dialog gives null, which turns later calls with its handle into no-ops.
RecordedDialog* ScriptedHost::Dialog(int handle) {
  if (handle <= 0 || handle > static_cast<int>(dialogs.size())) return nullptr;
  RecordedDialog& d = dialogs[handle - 1];
  return d.open ? &d : nullptr;
}

// The menu is recorded even when it is dismissed. A chosen command reaches the sink before this
// returns true.
bool ScriptedHost::TrackPopupMenu(int menuId) {
  popupMenus.push_back(menuId);
  int command = -1;
  if (!popupAnswers_.empty()) {
    command = popupAnswers_.front();
    popupAnswers_.pop_front();
  }
  if (command < 0) return false;
  if (sink_) sink_->OnCommand(command);
  return true;
}

int ScriptedHost::OpenDialog(const DialogDesc& desc) {
  RecordedDialog d;
  d.handle = static_cast<int>(dialogs.size()) + 1;
  d.desc = desc;
  d.openedPoll = polls;
  dialogs.push_back(std::move(d));
  return dialogs.back().handle;
}

void ScriptedHost::CloseDialog(int dialog) {
  if (RecordedDialog* d = Dialog(dialog)) {
    d->open = false;
    d->closedPoll = polls;
  }
}

void ScriptedHost::SetDialogText(int dialog, int control, const std::string& text) {
  RecordedDialog* d = Dialog(dialog);
  DialogControl* c = d ? d->Control(control) : nullptr;
  if (!c) return;
  // Setting the text a control already has is not recorded, so textChanges holds real changes.
  if (c->text != text) d->textChanges.emplace_back(control, text);
  c->text = text;
}

void ScriptedHost::SetDialogEnabled(int dialog, int control, bool enabled) {
  RecordedDialog* d = Dialog(dialog);
  if (DialogControl* c = d ? d->Control(control) : nullptr) c->enabled = enabled;
}

void ScriptedHost::SetDialogRows(int dialog, int control, const std::vector<std::string>& rows) {
  RecordedDialog* d = Dialog(dialog);
  if (DialogControl* c = d ? d->Control(control) : nullptr) {
    c->rows = rows;
    // A selection past the end of the new rows is dropped; one that still fits stays, even if its
    // row now has other text.
    if (c->selection >= static_cast<int>(rows.size())) c->selection = -1;
  }
}

void ScriptedHost::SetDialogSelection(int dialog, int control, int row) {
  RecordedDialog* d = Dialog(dialog);
  if (DialogControl* c = d ? d->Control(control) : nullptr)
    c->selection = row >= 0 && row < static_cast<int>(c->rows.size()) ? row : -1;
}

std::string ScriptedHost::DialogText(int dialog, int control) {
  RecordedDialog* d = Dialog(dialog);
  const DialogControl* c = d ? d->Control(control) : nullptr;
  return c ? c->text : std::string();
}

int ScriptedHost::DialogSelection(int dialog, int control) {
  RecordedDialog* d = Dialog(dialog);
  const DialogControl* c = d ? d->Control(control) : nullptr;
  return c ? c->selection : -1;
}

// Takes one event per call, oldest first. Once the dialog is closed the answer is false, even with
// events left in its queue.
bool ScriptedHost::PollDialogEvent(int dialog, DialogEvent& out) {
  RecordedDialog* d = Dialog(dialog);
  if (!d || d->events.empty()) return false;
  out = d->events.front();
  d->events.pop_front();
  return true;
}

// Predicts whether the coming ProcessEvents call would find something, hence polls + 1: a step for
// poll 5 is pending once 4 polls are done.
bool ScriptedHost::HasPendingEvents() {
  if (releasePending_ >= 0) return true;
  if (quitAfterPolls > 0 && polls + 1 >= quitAfterPolls) return true;
  for (const Step& s : steps_) {
    // Steps are due in order; look at the first only.
    Step probe = s;
    if (probe.atPoll > 0 && polls + 1 < probe.atPoll) return false;
    if (probe.kind == Kind::Dialog) {
      // The poll was checked against the coming call just above. Due would compare it with the
      // present count and refuse, so it is cleared in the copy.
      probe.atPoll = 0;
      return Due(probe);
    }
    return probe.atMs < 0 || NowMs() >= probe.atMs;
  }
  return false;
}

bool ScriptedHost::ProcessEvents(int block_ms) {
  // Counted before eachPass runs, so the callback sees the number of this poll, and a step it adds
  // with Now can still be delivered in this call.
  ++polls;
  if (eachPass) eachPass();
  blocks.push_back(block_ms);
  insideProcessEvents = true;
  // Clears the flag on each way out, including an exception from a handler.
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{insideProcessEvents};
  bool any = wakePending_;
  wakePending_ = false;
  // The release comes ahead of the script, because deliverDue stops while one is pending.
  if (releasePending_ >= 0) {
    int b = releasePending_;
    releasePending_ = -1;
    buttons_[b] = false;
    if (sink_) sink_->OnMouseButton(b, false);
    any = true;
  }
  // Deliver every due step in order; a step that is not due holds back the
  // ones behind it, so the script keeps its order. A click's release waits
  // for the next poll, so the steps after a click do too.
  auto deliverDue = [&] {
    while (!steps_.empty() && Due(steps_.front()) && releasePending_ < 0) {
      // Copied and removed before delivery, so code the sink calls finds the script already past
      // this step.
      Step s = steps_.front();
      steps_.pop_front();
      Deliver(s);
      any = true;
    }
  };
  deliverDue();
  // From the limit on, the request is repeated at each poll, so a loop that ignores the first one
  // gets more.
  if (quitAfterPolls > 0 && polls >= quitAfterPolls) {
    if (sink_) sink_->OnQuitRequested();
    any = true;
  }
  if (!any && block_ms >= 0 && advanceOnBlock) {
    // The block ends early at the next step due by time (its poll, if it
    // has one, already reached). A pass that may not wait (0) costs 1 ms,
    // as the shortest block does.
    int64_t wait = block_ms > 0 ? block_ms : 1;
    if (!steps_.empty()) {
      const Step& next = steps_.front();
      // A dialog step whose dialog is not open does not end the block.
      bool waitsForDialog = next.kind == Kind::Dialog && !OpenDialogOf(next.dialogTemplate);
      // At 480 ms with a 55 ms block, a step due at 500 ms cuts the wait to 20 ms. The lower bound
      // of 0 keeps time from running backwards.
      if (next.atMs >= 0 && (next.atPoll <= 0 || polls >= next.atPoll) && !waitsForDialog)
        wait = std::min<int64_t>(wait, std::max<int64_t>(next.atMs - NowMs(), 0));
    }
    // Measured rather than taken from wait, since a shared block can end early at a wake-up.
    const int64_t before = clock().micros;
    Pass(wait, true);
    blockedMs += static_cast<int>((clock().micros - before) / 1000);
    // A wake-up that ended the block counts as an event, as one before it.
    if (wakePending_) {
      wakePending_ = false;
      any = true;
    }
    // The poll number is unchanged here; this second try is for steps whose time came during the
    // wait.
    deliverDue();
  }
  return any;
}

void ScriptedHost::PresentPage(const uint8_t* pixels, const uint32_t* colours) {
  ++presents;
  presentTimesUs.push_back(clock().micros);
  std::memcpy(lastPage_.pixels, pixels, kPageBytes);
  std::memcpy(lastColours_, colours, sizeof lastColours_);
  // The time is recorded before the cost is added, so presentTimesUs holds the start of each
  // repaint. A wake-up does not shorten the cost.
  if (presentCostMs > 0) Pass(presentCostMs, false);
}

// Undoes the palette offset: with an offset of 13, a stored byte of 28 is game colour 15. The
// offset is read now, not when the page was shown.
int ScriptedHost::LastGameColour(int x, int y) const { return lastPage_.At(x, y) - Pages().paletteOffset; }

bool ScriptedHost::IsKeyDown(PhysicalKey k) {
  int i = static_cast<int>(k);
  return i >= 0 && i < 5 && keys_[i];
}

bool ScriptedHost::IsMouseButtonDown(int button) { return (button == 0 || button == 1) && buttons_[button]; }

void ScriptedHost::ConfinePointer(const HostRect* r) {
  pointerConfined = r != nullptr;
  // Releasing the pointer leaves confineRect at the last rectangle, so a test can still read it
  // afterwards.
  if (r) confineRect = *r;
}

bool ScriptedHost::MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                              bool yes_no) {
  bool answer = defaultAnswer;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  std::vector<int> shown;
  // Replays the log of shows and hides to find the boxes still up: show 1, show 2, hide 1 leaves
  // 2. Showing a box twice lists it once, and hiding one that is not up does nothing.
  for (const RecordedWaitBox& w : waitBoxes) {
    const auto at = std::find(shown.begin(), shown.end(), w.id);
    if (w.show && at == shown.end()) shown.push_back(w.id);
    if (!w.show && at != shown.end()) shown.erase(at);
  }
  messageBoxes.push_back({text, caption, icon, yes_no, answer, polls, shown});
  return answer;
}

void ScriptedHost::PlaceMainWindow(const HostRect& r) {
  windowPlaced = true;
  placedWindow = r;
}

// The main screen comes first, then the extra ones in their given order.
std::vector<HostRect> ScriptedHost::AllScreenRects() {
  std::vector<HostRect> v{screen};
  v.insert(v.end(), extraScreens.begin(), extraScreens.end());
  return v;
}

}  // namespace dz::test
