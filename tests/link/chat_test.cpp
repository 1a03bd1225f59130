// The chat's log, its wire parser, the canned-message file and the chat
// screens on the scripted host.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/setup/chat.h"
#include "link/setup/chat_screens.h"
#include "link/session/game_link.h"
#include "records/game_settings.h"
#include "platform/files.h"
#include "screen/message_box.h"
#include "screen/zones.h"
#include "shell/wait_scope.h"
#include "support/game_window.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace dz::link {
namespace {

// A line is one mark byte followed by its text, so the text starts at l + 1. strnlen stops at a
// NUL or at the end of the field, which keeps a line filled to its last byte from running on into
// the next one.
std::string LineText(const uint8_t* log, int line) {
  const uint8_t* l = log + line * kChatLineBytes;
  return std::string(reinterpret_cast<const char*>(l + 1), strnlen(reinterpret_cast<const char*>(l + 1), kChatLineTextBytes));
}

const uint8_t* Bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

TEST(ChatLog, TheEleventhLinePushesTheFirstOutAndLinesKeepTheirMarks) {
  uint8_t log[kChatLogUsedBytes] = {};
  for (int i = 0; i < 11; ++i) {
    const std::string text = "line " + std::to_string(i);
    // The length counts the terminating NUL, hence the + 1.
    AddChatLine(log, i % 2 ? kChatReceivedMark : kChatOwnMark, Bytes(text.c_str()), text.size() + 1);
  }
  for (int line = 0; line < kChatLogLines; ++line) {
    const int i = line + 1;
    EXPECT_EQ(LineText(log, line), "line " + std::to_string(i));
    EXPECT_EQ(log[line * kChatLineBytes], i % 2 ? kChatReceivedMark : kChatOwnMark);
  }
}

// The copy is bounded by the line, by the length given and by the text's
// NUL, whatever comes after it.
TEST(ChatLog, TheAppendCopiesAtMost49BytesAndStopsAtTheTextsEnd) {
  // The length goes to AddChatLine separately from the vector's own size, so a case can offer 80
  // bytes and allow just 5 of them.
  struct Case {
    const char* name;
    std::vector<uint8_t> text;
    size_t length;
    std::string stored;
  };
  const std::vector<uint8_t> longText(80, 'x');
  std::vector<uint8_t> withNul = {'a', 'b', 0, 'c', 'd'};
  const Case cases[] = {
      {"an 80-byte payload", longText, longText.size(), std::string(49, 'x')},
      {"a length shorter than the text", longText, 5, "xxxxx"},
      {"bytes after the NUL", withNul, withNul.size(), "ab"},
  };
  for (const Case& c : cases) {
    uint8_t buffer[kChatLogUsedBytes + 16];
    // The order matters: the whole buffer gets the guard value first, then the log part is
    // cleared. The 16 bytes left at 0x5A behind the log reveal a write past its end.
    std::memset(buffer, 0x5A, sizeof buffer);
    std::memset(buffer, 0, kChatLogUsedBytes);
    AddChatLine(buffer, kChatReceivedMark, c.text.data(), c.length);
    // A new line goes in at the bottom, so even in an empty log the single message is found in the
    // last line.
    const uint8_t* last = buffer + kChatLogUsedBytes - kChatLineBytes;
    EXPECT_EQ(last[0], kChatReceivedMark) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(last + 1), strnlen(reinterpret_cast<const char*>(last + 1), 49)), c.stored) << c.name;
    // The rest of the line has to be zero. For "ab" the check starts at byte 3, where a copy that
    // ran on past the NUL would have left 'c' or 'd'.
    for (size_t i = 1 + c.stored.size(); i < kChatLineBytes; ++i) EXPECT_EQ(last[i], 0) << c.name << " byte " << i;
    for (size_t i = kChatLogUsedBytes; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0x5A) << c.name;
  }
}

TEST(SetupChatWire, TheReceiverTakesTheTextUpToItsNulOrAFullBufferAndBoundsIt) {
  // consumed is the number of bytes the caller takes off the stream, which can exceed the length
  // of the text: "hi" with its NUL consumes 3, and an incomplete text consumes 0 so that its bytes
  // are still there when the rest arrives.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool complete;
    size_t consumed;
    std::string text;
  };
  // With 60 bytes and no NUL the parser still finishes: it consumes 52 bytes and keeps the first
  // 48 as text. The 8 bytes after those 52 stay in the stream.
  std::vector<uint8_t> full(60, 'y');  // no NUL at all
  std::vector<uint8_t> cutKanji(47, 'k');
  // Half a character must not be kept. The lead byte would be the 48th byte and its second byte
  // would fall outside, so the text ends at 47, while consumed still covers both bytes and the
  // NUL: 47 + 2 + 1 = 50.
  cutKanji.push_back(0x88);  // a lead byte at 47: its character does not fit
  cutKanji.push_back(0x9F);
  cutKanji.push_back(0);
  const Case cases[] = {
      {"text and NUL, more behind", {'h', 'i', 0, '0', 0xFE}, true, 3, "hi"},
      {"no NUL yet", {'h', 'i'}, false, 0, ""},
      {"only the NUL", {0}, true, 1, ""},
      {"a full buffer without NUL", full, true, 52, std::string(48, 'y')},
      {"a two-byte character across the 48th byte", cutKanji, true, 50, std::string(47, 'k')},
  };
  for (const Case& c : cases) {
    const SetupChatText t = ParseSetupChatText(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(t.complete, c.complete) << c.name;
    EXPECT_EQ(t.consumed, c.consumed) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.text), t.length), c.text) << c.name;
    // The stored text is terminated even where the wire carried no NUL, and also when it is empty.
    EXPECT_EQ(t.text[t.length], 0) << c.name;
  }
}

// ---------------------------------------------------------------- the file

std::vector<uint8_t> CannedFile(const std::vector<std::string>& entries) {
  // Entries have a fixed size and are padded with zeros, and a longer string is cut at
  // kCannedEntryBytes. The caller must not pass more entries than the file holds, because the copy
  // does not check i against the vector's end.
  std::vector<uint8_t> f(kCannedFileBytes, 0);
  for (size_t i = 0; i < entries.size(); ++i)
    std::memcpy(f.data() + i * kCannedEntryBytes, entries[i].data(), std::min(entries[i].size(), kCannedEntryBytes));
  return f;
}

// ASSERT_TRUE needs a function returning void, and it leaves just this helper: after a failed
// write the calling test is marked as failed but runs on.
void WriteRaw(const std::string& path, const std::vector<uint8_t>& bytes) {
  ASSERT_TRUE(WriteFileAtomically(path, bytes.data(), bytes.size()));
}

std::vector<uint8_t> ReadRaw(const std::string& path) {
  std::vector<uint8_t> b;
  // The result is not looked at, so a failed read shows up in the caller's comparison of the
  // bytes.
  ReadWholeFile(path, b);
  return b;
}

TEST(CannedMessages, TheFileIsTakenOnlyWithExactly768Bytes) {
  test::TempDir dir;
  uint8_t out[kCannedFileBytes];
  EXPECT_EQ(ReadCannedMessages(dir.path(), out), CannedRead::kMissing);
  struct Case {
    size_t size;
    CannedRead result;
  };
  // One byte too few, one too many and an empty file all count as damaged. An empty file that
  // exists is thus told apart from the missing one above.
  for (const Case c : {Case{768, CannedRead::kOk}, Case{767, CannedRead::kDamaged}, Case{769, CannedRead::kDamaged},
                       Case{0, CannedRead::kDamaged}}) {
    std::vector<uint8_t> bytes(c.size, 'a');
    // Looked up without regard to case.
    WriteRaw(dir.File("usr_chat.rqa"), bytes);
    // The filler tells a cleared buffer from an untouched one: after a damaged file out[0] has to
    // be 0, and 0x11 would mean that the reader had left the caller's old bytes standing.
    std::memset(out, 0x11, sizeof out);
    EXPECT_EQ(ReadCannedMessages(dir.path(), out), c.result) << c.size;
    EXPECT_EQ(out[0], c.result == CannedRead::kOk ? 'a' : 0) << c.size;
  }
}

// A replace whose rename fails.
struct FailingRename : FileSystem {
  // Just the rename is overridden. The other file operations stay those of the base class, so the
  // write fails at the step that would put the new file in the old one's place.
  bool RenameFile(const std::string&, const std::string&) override { return false; }
};

TEST(CannedMessages, AFailedWriteKeepsTheOldFile) {
  test::TempDir dir;
  const std::vector<uint8_t> old = CannedFile({"old"});
  WriteRaw(dir.File(kCannedChatFile), old);
  const std::vector<uint8_t> fresh = CannedFile({"new"});
  FailingRename fs;
  EXPECT_FALSE(WriteCannedMessages(dir.path(), fresh.data(), fs));
  EXPECT_EQ(ReadRaw(dir.File(kCannedChatFile)), old);
  // The same bytes go through with the default file system, which shows that the failure above
  // came from the rename and not from the data or the path.
  EXPECT_TRUE(WriteCannedMessages(dir.path(), fresh.data()));
  EXPECT_EQ(ReadRaw(dir.File(kCannedChatFile)), fresh);
}

// ---------------------------------------------------------------- screens

// Both copies of the screens: the preparation side's and the play scene's.
struct ScreenSide {
  const char* name;
  // This is a plain function pointer, so the lambdas in the table below cannot capture anything.
  // What they need comes in as arguments, and sent is called with the bytes of each message that
  // goes out.
  ChatSide (*make)(SetupChat& chat, const std::string& dir, std::function<void(const uint8_t*, size_t)> sent);
};
const ScreenSide kScreenSides[] = {
    {"Setup",
     [](SetupChat& chat, const std::string& dir, std::function<void(const uint8_t*, size_t)> sent) {
       ChatSide side = SetupChatSide(chat, dir);
       // The preparation side leaves its message in the chat's outbox, so the wrapper runs the
       // original send first and then reports the outbox. inner takes the old function before
       // side.send is overwritten; looking up side.send inside the lambda would make it call
       // itself. chat is held by reference and must outlive the side.
       side.send = [&chat, inner = side.send, sent](const uint8_t* text, size_t length) {
         inner(text, length);
         sent(chat.SetupOutbox(), kSetupChatOutboxBytes);
       };
       return side;
     }},
    {"Game",
     [](SetupChat& chat, const std::string& dir, std::function<void(const uint8_t*, size_t)> sent) {
       return GameChatSide(chat, dir, std::move(sent));
     }},
};

class ChatScreens : public ::testing::TestWithParam<ScreenSide> {
 protected:
  void SetUp() override {
    test::OpenGameWindow(host);
    chat.SetLog(log);
    side = GetParam().make(chat, dir.path(), [this](const uint8_t* text, size_t length) {
      // The setup variant reports the whole outbox, not just the message, so the text is cut at
      // its NUL here, with length as the limit.
      sent.emplace_back(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), length));
    });
  }
  // Once the canned-message menu is open: a click on row (none for -1),
  // then Esc, which ends the editor's next selection.
  void InMenu(int row, bool thenEsc) {
    host.eachPass = [this, row, thenEsc] {
      // The menu counts as open once its last click zone lies where the last row belongs. Until
      // then the hook returns and looks again on the next pass.
      const ClickZone& last = ClickZones().ClickZoneTable[ClickZones().ClickZoneBase + kCannedEntries - 1];
      if (last.x0 != 8 * 12 + 4 || last.y0 != 30 + 6 + 20 * (kCannedEntries - 1)) return;
      // Rows are 20 pixels high starting at y 36, and the 10 puts the click in the middle: row 3
      // is clicked at y 106.
      const int x = 200, y = 36 + 20 * row + 10;
      // poll adds up, so the events keep their order: the move comes 2 polls from now, the click 4
      // after that and Esc another 20 later. Without a row, Esc comes after 20.
      int poll = host.polls;
      if (row >= 0) {
        host.AtPoll(poll += 2).MoveTo(x, y);
        host.AtPoll(poll += 4).Click(0, x, y);
      }
      if (thenEsc) host.AtPoll(poll += 20).Key(HostKey::Escape);
      // The hook takes itself out once the events are queued. Left in place, it would queue them
      // again on later passes while the menu is open.
      host.eachPass = nullptr;
    };
  }
  void Typing(std::vector<std::string> texts) {
    // The counter lives in the closure, so successive dialogs get successive texts and once the
    // list is used up the dialog returns false. Calling Typing again installs a new closure that
    // starts from the first text.
    host.textLineDialog = [texts, n = size_t{0}](std::string& t, int) mutable {
      if (n >= texts.size()) return false;
      t = texts[n++];
      return true;
    };
  }
  std::string File() const { return dir.File(kCannedChatFile); }

  test::ScriptedHost host;
  test::TempDir dir;
  uint8_t log[kChatLogUsedBytes] = {};
  GameLink link;
  // The chat is built on the link, and members are constructed in the order they are declared, so
  // link has to stay above it.
  SetupChat chat{link};
  ChatSide side;
  std::vector<std::string> sent;
};

TEST_P(ChatScreens, ATypedMessageIsLoggedAndSentAndAnEmptyOneDoesNothing) {
  Typing({"hello"});
  EnterChatMessageWith(side);
  EXPECT_EQ(log[kChatLogUsedBytes - kChatLineBytes], kChatOwnMark);
  EXPECT_EQ(LineText(log, 9), "hello");
  EXPECT_EQ(sent, std::vector<std::string>{"hello"});

  const std::vector<uint8_t> before(log, log + sizeof log);
  // This dialog is confirmed with an empty text, which is a different path from the false returned
  // when no text is left.
  Typing({""});
  EnterChatMessageWith(side);
  EXPECT_EQ(std::vector<uint8_t>(log, log + sizeof log), before);
  EXPECT_EQ(sent.size(), 1u);
}

TEST_P(ChatScreens, TheLogBoxShowsOwnLinesInColour5AndReceivedOnesIn15) {
  AddChatLine(log, kChatOwnMark, Bytes("WWWW"), 5);
  AddChatLine(log, kChatReceivedMark, Bytes("WWWW"), 5);
  // These add up matching pixels over the passes, so it is enough that the colours were on the
  // screen at some time while the box was open.
  int own = 0, received = 0, white = 0;
  host.eachPass = [&] {
    // Lines 8 and 9 of the box; the text starts at column 11 with the mark.
    for (int x = 8 * 12; x < 8 * 16; ++x)
      for (int y = 0; y < 16; ++y) {
        own += host.LastGameColour(x, 88 + 20 * 8 + y) == 5;
        received += host.LastGameColour(x, 88 + 20 * 9 + y) == 15;
      }
    white += host.LastGameColour(81, 81) == 15;
  };
  // Queued beforehand, because ShowChatLogWith runs its own loop and the test gets control back
  // after it has returned.
  host.AtMs(host.NowMs() + 200).Key(HostKey::Return);
  ShowChatLogWith(side, 4);
  // The hook refers to this test's local counters, while the host belongs to the fixture and lives
  // longer.
  host.eachPass = nullptr;
  EXPECT_GT(own, 0);
  EXPECT_GT(received, 0);
  EXPECT_GT(white, 0);
}

TEST_P(ChatScreens, APickedCannedMessageIsLoggedAndSentAndAMissingOrDamagedFileSendsNothing) {
  SendCannedMessageWith(side);
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(PathExists(File())) << "sending never creates the file";

  WriteRaw(File(), std::vector<uint8_t>(700, 'z'));
  SendCannedMessageWith(side);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(ReadRaw(File()).size(), 700u);

  WriteRaw(File(), CannedFile({"zero", "one", "two", "three"}));
  // No Esc is queued here, since the pick itself ends the menu.
  InMenu(3, false);
  SendCannedMessageWith(side);
  EXPECT_EQ(sent, std::vector<std::string>{"three"});
  EXPECT_EQ(LineText(log, 9), "three");
  EXPECT_EQ(log[9 * kChatLineBytes], kChatOwnMark);
}

TEST_P(ChatScreens, TheEditorCreatesTheFileWritesChangesAndLeavesAnUnchangedOrDamagedFileAlone) {
  // No file: 768 zero bytes first, then the edit of row 2.
  InMenu(2, true);
  Typing({"attack at dawn"});
  EditCannedMessagesWith(side);
  EXPECT_EQ(ReadRaw(File()), CannedFile({"", "", "attack at dawn"}));

  // Opened and left without a change: not written again.
  struct stat before{};
  // The inode is compared because the contents cannot tell: a needless rewrite would store the
  // same bytes.
  ASSERT_EQ(stat(File().c_str(), &before), 0);
  InMenu(-1, true);
  EditCannedMessagesWith(side);
  struct stat after{};
  ASSERT_EQ(stat(File().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the atomic replace would give a new file";

  // A damaged file is refused before anything is edited.
  const std::vector<uint8_t> damaged(100, 'q');
  WriteRaw(File(), damaged);
  // A click and a text stand ready, so an editor that opened in spite of the damage would change
  // the file and be noticed.
  InMenu(0, true);
  Typing({"lost"});
  EditCannedMessagesWith(side);
  // The menu is not expected to open here, so the hook has had no occasion to remove itself.
  host.eachPass = nullptr;
  EXPECT_EQ(ReadRaw(File()), damaged);
}

// The received message is shown for five seconds also when the screen's
// loop that handles the code waits for events around it (its polls must
// not sleep a second each on the loop's behalf).
TEST(ChatShown, AMessageShownFromInsideTheScreensWaitingLoopLastsFiveSeconds) {
  test::ScriptedHost host;
  test::OpenGameWindow(host);
  // The scope stays alive to the end of the test, so the message is shown inside it, as it would
  // be from a screen's own waiting loop.
  WaitScope screenLoop;
  const int64_t start = host.NowMs();
  ShowMessageLow("hello", 1, 15);
  const int64_t shown = host.NowMs() - start;
  EXPECT_GE(shown, 5000);
  EXPECT_LT(shown, 6000);
}

// Each TEST_P above runs once per entry of kScreenSides, and the entry's name becomes part of the
// test's name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(BothSides, ChatScreens, ::testing::ValuesIn(kScreenSides),
                         [](const auto& info) { return std::string(info.param.name); });

// The play scene sends nothing while a preparation-side message waits for
// its answer.
TEST(ChatPending, ThePlaySceneRefusesWhileAnEarlierMessageIsUnanswered) {
  test::ScriptedHost host;
  test::OpenGameWindow(host);
  GameLink link;
  SetupChat chat{link};
  uint8_t log[kChatLogUsedBytes] = {};
  chat.SetLog(log);
  int sends = 0;
  ChatSide side = GameChatSide(chat, "", [&](const uint8_t*, size_t) { ++sends; });
  host.textLineDialog = [](std::string& t, int) { return t = "refused", true; };
  // The link mode is set just around this send, so that it is counted as pending, and goes back to
  // 0 before the play scene's side is tried.
  SetLinkMode(1);
  chat.SendChatSetup();  // no service: counted, nothing goes
  SetLinkMode(0);
  ASSERT_EQ(chat.PendingCount(), 1);
  EnterChatMessageWith(side);
  EXPECT_EQ(sends, 0);
  // A refused message must not be logged either: the mark of the last line is still 0.
  EXPECT_EQ(log[kChatLogUsedBytes - kChatLineBytes], 0);
  // Delivery brings the count back down, and the same call that was refused now goes through, so
  // the pending message was the one obstacle.
  chat.ChatDelivered();
  EnterChatMessageWith(side);
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(LineText(log, 9), "refused");
}

}  // namespace
}  // namespace dz::link
