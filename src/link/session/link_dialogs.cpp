/*
 * Brings two to four players into one network session by running modal dialogs on the game's own
 * loop and then exchanging a start message. StartLink opens the connection and passes to
 * HostLinkGame or JoinLinkGame. Each of these opens a session, creates the own player and runs a
 * LinkWaitDialog through RunLinkDialog. The host's START sends the id list with SendPlayerOrder,
 * and a guest's tick picks it up in WaitForLinkStart. GameLink holds the shared state: service,
 * master flag, own id, player order and rank. The player order must be set before the message is
 * sent, because the message is built from it.
 */
#include "link/session/link_dialogs.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "link/session/game_link.h"
#include "link/session/link_messages.h"
#include "platform/clock.h"
#include "platform/stage_trace.h"
#include "platform/text_convert.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "shell/wait_scope.h"

namespace dz::link {

namespace {

std::string Str(int id) { return LoadResStringUtf8(id); }

// Names of sessions and connections are kept as Shift-JIS bytes while the host's dialogs take
// UTF-8, so a name passes through here on its way to the screen and through Utf8ToSjis on its way
// back.
std::string SjisToUtf8(const std::string& sjis) {
  std::string out;
  ConvertText("UTF-8", "CP932", sjis, &out, true);
  return out;
}

// Converts the whole string in one go and falls back to one character at a time only when that
// fails, so one unsupported character costs just itself: "A", an emoji and "B" come out as "AB".
std::string Utf8ToSjis(const std::string& utf8) {
  std::string out;
  if (!Utf8ToCp932(utf8, &out)) {
    // Characters the code page cannot show are left out.
    out.clear();
    for (size_t i = 0; i < utf8.size();) {
      // The lead byte gives the length of the sequence: 0xE3 starts three bytes, 0x41 stands
      // alone. A stray continuation byte (0x80-0xBF) counts as one, so i moves on in every pass,
      // and substr shortens a sequence cut off at the end.
      size_t len = 1;
      const unsigned char c = static_cast<unsigned char>(utf8[i]);
      if (c >= 0xF0) len = 4;
      else if (c >= 0xE0) len = 3;
      else if (c >= 0xC0) len = 2;
      std::string one;
      if (Utf8ToCp932(utf8.substr(i, len), &one)) out += one;
      i += len;
    }
  }
  return out;
}

void StopBox(Host& host, int stringId) { host.MessageBox(Str(stringId), "", MessageIcon::Stop, false); }

DialogControl Control(int id, DialogControlKind kind, std::string text, bool enabled = true) {
  DialogControl c;
  c.id = id;
  c.kind = kind;
  c.text = std::move(text);
  c.enabled = enabled;
  return c;
}

// Closes the host's dialog however the loop is left (a quit or a lost
// link thrown from a pump pass).
struct OpenDialog {
  Host& host;
  int handle;
  ~OpenDialog() { host.CloseDialog(handle); }
};

}  // namespace

// Alternates between two phases until the dialog's state machine calls End: a pass that pumps and
// delivers events, then one Tick. Without a timer the inner loop runs until the dialog has ended,
// so Tick is not reached.
int RunLinkDialog(Host& host, LinkDialog& dialog) {
  const int handle = host.OpenDialog(dialog.Describe());
  // The closing guard is made only after this test, so CloseDialog is not called for a dialog that
  // did not open.
  if (handle == 0) return 0;
  OpenDialog open{host, handle};
  TraceStage(("dialog-" + std::to_string(dialog.Describe().templateId)).c_str());
  DialogPort port(host, handle);
  dialog.Init(port);
  Clock& clock = CurrentClock();
  // The tick in performance counts, multiplied before dividing to keep precision: at 1,000,000
  // counts a second, 1,000,000 * 60 / 1000 = 60,000 counts.
  const int64_t period = clock.PerfFrequency() * kLinkDialogTickMs / 1000;
  while (!port.ended()) {
    // The deadline is taken from the present and not from the last deadline, so a slow tick delays
    // the next one and causes no burst of catch-up ticks.
    const int64_t next = clock.PerfCounter() + period;
    {
      // A pass sleeps until an event or the next tick.
      WaitScope scope = dialog.HasTimer() ? WaitScope(next) : WaitScope();
      while (!port.ended()) {
        PumpMessages(1);
        DialogEvent e;
        while (!port.ended() && host.PollDialogEvent(handle, e)) dialog.OnEvent(port, e);
        if (dialog.HasTimer()) {
          const int64_t left = next - clock.PerfCounter();
          // More than a full period left means the counter went backwards; the pass ends then, as
          // waiting for the old deadline could take very long.
          if (left <= 0 || left > period) break;
        }
      }
    }
    // An event may have ended the dialog in this pass, and its state machine must not run again
    // after its result is set.
    if (!port.ended()) dialog.Tick(port);
  }
  return port.result();
}

// ---- connection type ----

DialogDesc ConnectionTypeDialog::Describe() {
  DialogDesc d;
  d.templateId = kConnectionTypeDialog;
  d.caption = Str(kStrConnectionCaption);
  // Button i gets the id 1010 + i, and OnEvent gets the index back by subtracting, so the order of
  // entries_ must stay as it is while the dialog is open.
  for (size_t i = 0; i < entries_.size() && i < 4; ++i)
    d.controls.push_back(Control(kDialogFirstConnection + static_cast<int>(i), DialogControlKind::Button,
                                 SjisToUtf8(entries_[i].name)));
  d.controls.push_back(Control(kDialogCancel, DialogControlKind::Button, Str(kStrCancel)));
  return d;
}

void ConnectionTypeDialog::OnEvent(DialogPort& port, const DialogEvent& e) {
  if (e.kind == DialogEventKind::Escape || (e.kind == DialogEventKind::Button && e.control == kDialogCancel)) {
    port.End(0);
    return;
  }
  if (e.kind != DialogEventKind::Button) return;
  // The button with id 1012 gives index 2. A button id below 1010 gives a negative index and is
  // ignored, as is one past the entries shown.
  const int index = e.control - kDialogFirstConnection;
  if (index < 0 || index >= static_cast<int>(entries_.size()) || index >= 4) return;
  chosen_ = index;
  port.End(1);
}

// Entries after the fourth are dropped, since the dialog has only four buttons. provider is
// written only when the result is true.
bool ChooseConnectionType(NetPlay& play, Guid& provider) {
  std::vector<ConnectionTypeDialog::Entry> entries;
  play.EnumConnections([&](const Guid& g, const std::string& name) {
    if (entries.size() < 4) entries.push_back({g, name});
    return true;
  });
  if (entries.empty()) return false;
  if (entries.size() == 1) {
    provider = entries[0].provider;
    return true;
  }
  Host* host = CurrentHost();
  if (!host) return false;
  ConnectionTypeDialog dialog(entries);
  if (RunLinkDialog(*host, dialog) != 1 || dialog.chosen() < 0) return false;
  provider = entries[static_cast<size_t>(dialog.chosen())].provider;
  return true;
}

// ---- create ----

DialogDesc CreateGameDialog::Describe() {
  DialogDesc d;
  d.templateId = kCreateGameDialog;
  d.caption = Str(kStrCreateCaption);
  d.controls.push_back(Control(0, DialogControlKind::Static, Str(kStrCreateLabel)));
  DialogControl edit = Control(kDialogNameEdit, DialogControlKind::Edit, SjisToUtf8(name_));
  edit.maxLength = 255;
  d.controls.push_back(edit);
  DialogControl ok = Control(kDialogOk, DialogControlKind::Button, Str(kStrOk));
  ok.isDefault = true;
  d.controls.push_back(ok);
  d.controls.push_back(Control(kDialogCancel, DialogControlKind::Button, Str(kStrCancel)));
  return d;
}

void CreateGameDialog::OnEvent(DialogPort& port, const DialogEvent& e) {
  const bool ok = e.kind == DialogEventKind::Enter || (e.kind == DialogEventKind::Button && e.control == kDialogOk);
  const bool cancel =
      e.kind == DialogEventKind::Escape || (e.kind == DialogEventKind::Button && e.control == kDialogCancel);
  if (ok) {
    // name_ changes on OK only, so a cancel keeps the preset. The length is tested after the
    // conversion because the limit counts Shift-JIS bytes, and one character can take two of them.
    name_ = Utf8ToSjis(port.Text(kDialogNameEdit));
    // A session name travels in at most 255 bytes.
    if (name_.size() > 255) name_.resize(255);
    port.End(1);
  } else if (cancel) {
    port.End(0);
  }
}

// ---- join ----

DialogDesc JoinGameDialog::Describe() {
  DialogDesc d;
  d.templateId = kJoinGameDialog;
  d.caption = Str(kStrJoinCaption);
  d.controls.push_back(Control(0, DialogControlKind::Static, Str(kStrJoinLabel)));
  d.controls.push_back(Control(kDialogSessionList, DialogControlKind::List, ""));
  DialogControl ok = Control(kDialogOk, DialogControlKind::Button, Str(kStrOk));
  ok.isDefault = true;
  d.controls.push_back(ok);
  d.controls.push_back(Control(kDialogCancel, DialogControlKind::Button, Str(kStrCancel)));
  return d;
}

void JoinGameDialog::Init(DialogPort& port) {
  Refresh(port);
  if (!sessions_.empty()) port.SetSelection(kDialogSessionList, 0);
}

// Asks the service for this game's sessions and rebuilds the list. The selection is read first and
// set again at the end, because the rows may be replaced in between. It is kept by row number:
// with row 2 selected and only two sessions left, row 0 is selected instead.
void JoinGameDialog::Refresh(DialogPort& port) {
  const int remembered = port.Selection(kDialogSessionList);
  SessionDesc filter;
  filter.application = NetAppGuid();
  std::vector<SessionDesc> found;
  const Status st = play_.EnumSessions(
      filter, 5000,
      [&](const SessionDesc& s) {
        found.push_back(s);
        return true;
      },
      1);
  std::vector<std::string> rows;
  // On an error the list shows one row of text with no session behind it. sessions_ is then empty,
  // so the selection becomes -1 and OK on that row yields no session.
  if (st != kOk) {
    found.clear();
    rows.push_back(Str(kStrSessionListError));
  } else {
    for (const SessionDesc& s : found) rows.push_back(SjisToUtf8(s.name));
  }
  sessions_ = std::move(found);
  // The rows are sent to the host only when they differ from the last ones, as this runs on every
  // tick.
  if (rows != rows_) {
    rows_ = rows;
    port.SetRows(kDialogSessionList, rows_);
  }
  if (remembered >= 0 && remembered < static_cast<int>(sessions_.size()))
    port.SetSelection(kDialogSessionList, remembered);
  else
    port.SetSelection(kDialogSessionList, sessions_.empty() ? -1 : 0);
}

void JoinGameDialog::OnEvent(DialogPort& port, const DialogEvent& e) {
  const bool ok = e.kind == DialogEventKind::Enter || (e.kind == DialogEventKind::Button && e.control == kDialogOk);
  const bool cancel =
      e.kind == DialogEventKind::Escape || (e.kind == DialogEventKind::Button && e.control == kDialogCancel);
  if (ok) {
    // OK ends with 1 even without a valid row. The empty chosenName_ is what tells JoinLinkGame
    // that nothing was picked.
    const int row = port.Selection(kDialogSessionList);
    chosenName_.clear();
    chosen_ = SessionDesc{};
    if (row >= 0 && row < static_cast<int>(sessions_.size())) {
      chosen_ = sessions_[static_cast<size_t>(row)];
      chosenName_ = chosen_.name;
    }
    port.End(1);
  } else if (cancel) {
    port.End(0);
  }
}

// ---- waiting ----

LinkWaitDialog::LinkWaitDialog(GameLink& link, bool master, int playerLimit)
    : link_(link), master_(master), limit_(std::clamp(playerLimit, 1, 4)) {}

// Only the host gets buttons; START is disabled until Tick counts a second player. A guest has
// text alone and waits for the host's decision.
DialogDesc LinkWaitDialog::Describe() {
  DialogDesc d;
  d.templateId = master_ ? kHostWaitDialog : kGuestWaitDialog;
  d.caption = Str(master_ ? kStrHostWaitCaption : kStrGuestWaitCaption);
  d.controls.push_back(
      Control(kDialogPrompt, DialogControlKind::Static, Str(master_ ? kStrHostWaitPrompt : kStrGuestWaitPrompt)));
  d.controls.push_back(Control(kDialogStatus, DialogControlKind::Static, Str(kStrPleaseWait)));
  if (master_) {
    d.controls.push_back(Control(kDialogStart, DialogControlKind::Button, Str(kStrStart), false));
    d.controls.push_back(Control(kDialogDisconnect, DialogControlKind::Button, Str(kStrDisconnect)));
  }
  return d;
}

void LinkWaitDialog::Init(DialogPort& port) {
  if (master_) port.SetEnabled(kDialogStart, false);
}

// Rebuilds the list from the service each time, so players who left drop out. It stays empty
// without a service, and the enumeration is told to stop once limit_ ids are stored.
void LinkWaitDialog::CountPlayers() {
  players_.clear();
  NetPlay* play = link_.Service();
  if (!play) return;
  play->EnumPlayers([&](uint8_t id, const std::string&) {
    if (static_cast<int>(players_.size()) < limit_) players_.push_back(id);
    return static_cast<int>(players_.size()) < limit_;
  });
  std::sort(players_.begin(), players_.end());
}

// The host's tick pumps messages and lets START follow the player count. A guest's tick looks for
// the start message first, and only when there is none does it test whether the host has gone.
void LinkWaitDialog::Tick(DialogPort& port) {
  if (done_) return;
  CountPlayers();
  const int n = static_cast<int>(players_.size());
  if (master_) {
    link_.PumpLinkMessages();
    port.SetEnabled(kDialogStart, n >= 2);
    port.SetText(kDialogStatus, Str(n >= 2 ? kStrConnected : kStrPleaseWait));
    return;
  }
  // Remembered for good, so that a count below two before the partner was first seen is not taken
  // for a loss.
  if (n >= 2) sawPartner_ = true;
  uint32_t value = 0;
  bool lost = false;
  if (WaitForLinkStart(link_, value, &lost)) {
    // WaitForLinkStart may have waited up to 30 s for players to appear, so the earlier count can
    // be stale, and BuildPlayerOrder will use this list.
    CountPlayers();
    done_ = true;
    if (lost) StopBox(port.host(), kStrLinkLost);
    port.End(value == 1 ? 1 : 0);
    return;
  }
  // A host that went away before its start message (the service no longer
  // lists it, or the session is gone) ends the wait as a disconnect would.
  if (sawPartner_ && n < 2) {
    done_ = true;
    StopBox(port.host(), kStrLinkLost);
    port.End(0);
  }
}

void LinkWaitDialog::OnEvent(DialogPort& port, const DialogEvent& e) {
  // Enter and Esc do nothing: the wait ends by its timer or its buttons.
  if (e.kind != DialogEventKind::Button || !master_) return;
  if (e.control == kDialogStart) {
    // The count is tested here too, and done_ stops a second click from sending the start twice.
    if (done_ || players_.size() < 2) return;
    done_ = true;
    if (link_.Service()) {
      // SendPlayerOrder reads sender and receivers from the link's order, so the order has to be
      // built first.
      BuildPlayerOrder(link_, *this);
      if (SendPlayerOrder(link_, 1) == 0) {
        StopBox(port.host(), kStrLinkLost);
        port.End(0);
        return;
      }
    }
    port.End(1);
  } else if (e.control == kDialogDisconnect) {
    // Disconnect works with no partner as well: SendPlayerOrder then has nobody to tell and
    // returns 1, so no box about a lost link appears.
    done_ = true;
    if (link_.Service()) {
      BuildPlayerOrder(link_, *this);
      if (SendPlayerOrder(link_, 0) == 0) StopBox(port.host(), kStrLinkLost);
    }
    port.End(0);
  }
}

// ---- starting ----

std::string ComputerName() {
  char buf[256] = {};
  // One byte less than the buffer is offered, so the last zero stays and the name is terminated
  // even if it was cut.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  std::string name(buf);
  if (name.size() > 15) name.resize(15);
  return name;
}

// The order is stored before ComputeOwnRank is called, because that call gets nothing but what the
// link holds.
void BuildPlayerOrder(GameLink& link, const LinkWaitDialog& dialog) {
  const std::vector<uint8_t>& ids = dialog.players();
  link.SetPlayerOrder(ids.data(), static_cast<int>(ids.size()));
  link.SetOwnRank(link.ComputeOwnRank());
}

// Sends the same message to slots 1 to n - 1, one after the other, from the own id in slot 0. With
// three players the two partners each get their own 30 s of retries. Having no service or no
// partner counts as success.
int SendPlayerOrder(GameLink& link, uint32_t value) {
  NetPlay* play = link.Service();
  const int n = link.LinkPlayerCount();
  if (!play || n < 2) return 1;
  const uint8_t* ids = link.PlayerIds();
  const std::vector<uint8_t> message = MakeStartMessage(value, ids);
  Clock& clock = CurrentClock();
  for (int slot = 1; slot < n && slot < kLinkSlots; ++slot) {
    const uint32_t started = clock.TickCount();
    for (;;) {
      const Status st = play->SendPlayerMessage(ids[0], ids[slot], message.data(), message.size());
      if (st == kOk) break;
      // A partner the service no longer knows: the link is lost.
      // A queue that stays full for the silence limit counts the same.
      if (st == kNoPlayer || clock.TickCount() - started > 30000) {
        link.CloseLink();
        return 0;
      }
      WaitMilliseconds(kLinkRetryMs);
    }
  }
  return 1;
}

// False means no start message yet, and the caller asks again on its next tick. True means the
// wait is over and value tells how. Once a start of 1 has arrived, the call blocks for up to about
// 30 s until the listed players are present.
bool WaitForLinkStart(GameLink& link, uint32_t& value, bool* lost) {
  if (link.IsLinkMaster() || !link.Service()) return false;
  link.PumpLinkMessages();
  std::optional<StartMessage> start = link.TakeStartMessage();
  if (!start) return false;
  link.SetMasterId(start->from);
  value = start->value;
  // A disconnect needs nobody to be present, so it is reported at once.
  if (value == 0) return true;
  // Every listed player must be present before the game goes on; a player
  // that never comes is declared lost by the service within its silence
  // limit, and the wait ends with the same limit.
  Clock& clock = CurrentClock();
  const uint32_t started = clock.TickCount();
  // A failure reports true with value 0, so the caller ends as for a disconnect; lost alone tells
  // the two apart.
  auto fail = [&] {
    value = 0;
    if (lost) *lost = true;
    return true;
  };
  for (;;) {
    // The master that sent the start and then left (its leaving notice)
    // will not come back: no need to wait for the limit.
    if (!link.Service() || !link.IsPlayerPresent(start->from)) return fail();
    bool all = true;
    // An id of 0 is an empty slot: for 1, 2, 0, 0 only players 1 and 2 are checked.
    for (uint8_t id : start->ids)
      if (id != 0 && !link.IsPlayerPresent(id)) all = false;
    if (all) return true;
    if (clock.TickCount() - started > 30000) return fail();
    link.PumpLinkMessages();
    WaitMilliseconds(100);
  }
}

// Goes from name to session to player to wait, and each failure undoes what was opened before it.
// Returns 1 only after the host pressed START.
int HostLinkGame(GameLink& link) {
  NetPlay* play = link.Service();
  Host* host = CurrentHost();
  if (!play || !host) return 0;
  link.SetMaster(true);
  CreateGameDialog create(ComputerName());
  if (RunLinkDialog(*host, create) != 1) return 0;
  SessionDesc desc;
  desc.application = NetAppGuid();
  desc.maxPlayers = 4;
  desc.name = create.name();
  if (play->OpenSession(desc, NetPlay::kCreateSession) != kOk) return 0;
  uint8_t id = 0;
  if (play->CreatePlayer(id, create.name().c_str()) != kOk) {
    play->CloseSession();
    return 0;
  }
  link.SetOwnId(id);
  LinkWaitDialog wait(link, true, 4);
  if (RunLinkDialog(*host, wait) != 1) {
    // The service is read again because a failed send closes the link during the wait, so the
    // pointer taken at the start may no longer be the link's.
    if (NetPlay* p = link.Service()) {
      p->DestroyPlayer(id);
      p->CloseSession();
    }
    return 0;
  }
  BuildPlayerOrder(link, wait);
  // No further guest can join: the session is full with the players present.
  SessionDesc now;
  // The description is read fresh so that only the limit changes: two players in a session for
  // four make it a session for two. If it cannot be read, the game starts all the same.
  if (play->GetSessionDesc(now) == kOk) {
    now.maxPlayers = now.curPlayers;
    play->SetSessionDesc(now);
  }
  link.MarkConnected();
  return 1;
}

// Loops back to a new session list when the chosen session turns out to be taken; a cancel or
// other failure leaves with 0.
int JoinLinkGame(GameLink& link) {
  NetPlay* play = link.Service();
  Host* host = CurrentHost();
  if (!play || !host) return 0;
  link.SetMaster(false);
  for (;;) {
    JoinGameDialog join(*play);
    if (RunLinkDialog(*host, join) != 1) return 0;
    if (join.chosenName().empty() || join.chosen().maxPlayers <= 1) return 0;
    SessionDesc desc = join.chosen();
    // The first of two tests for a taken session. It uses the listed count, which can be out of
    // date by the time the session is opened.
    if (desc.curPlayers >= 2) {
      StopBox(*host, kStrSessionTaken);
      continue;
    }
    if (play->OpenSession(desc, NetPlay::kJoinSession) != kOk) return 0;
    uint8_t id = 0;
    if (play->CreatePlayer(id, ComputerName().c_str()) != kOk) {
      play->CloseSession();
      return 0;
    }
    link.SetOwnId(id);
    // The second test, after joining: a guest given an id of 3 or more came too late, so it
    // removes its player, leaves the session and returns to the list.
    if (id >= 3) {
      play->DestroyPlayer(id);
      play->CloseSession();
      StopBox(*host, kStrSessionTaken);
      continue;
    }
    LinkWaitDialog wait(link, false, static_cast<int>(std::min<uint32_t>(desc.maxPlayers, 4)));
    if (RunLinkDialog(*host, wait) != 1) {
      if (NetPlay* p = link.Service()) {
        p->DestroyPlayer(id);
        p->CloseSession();
      }
      return 0;
    }
    BuildPlayerOrder(link, wait);
    link.MarkConnected();
    return 1;
  }
}

// The service is attached before the dialogs run because they fetch it from the link, and it is
// detached again if the connection cannot be opened. The worker is started before the link is
// reset, and both come before hosting or joining.
int StartLink(GameLink& link, bool host, NetPlay* play, const Guid* provider,
              const std::function<void()>& startWorker) {
  link.SetOwnRank(0);
  if (!provider || !play) return 0;
  link.AttachService(play);
  if (play->InitializeConnection(*provider) != kOk) {
    if (Host* h = CurrentHost()) StopBox(*h, kStrNeedNetwork);
    link.AttachService(nullptr);
    return 0;
  }
  if (startWorker) startWorker();
  link.ResetForStart();
  return host ? HostLinkGame(link) : JoinLinkGame(link);
}

}  // namespace dz::link
