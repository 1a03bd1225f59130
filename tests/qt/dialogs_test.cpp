/*
 * Checks the text and speed dialogs, from the byte limit on Shift-JIS text up to the values their
 * callers receive. Limits count bytes while Qt edits characters, so many cases place a two-byte
 * character across the limit. The dialogs block in their own event loop, so a test queues a
 * zero-delay timer first and then opens the dialog; the timer fires inside that loop and acts as
 * the user. The last test checks only the arithmetic of the text box's position.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>

#include "qt/qt_app.h"
#include "shell/dialogs.h"
#include "shell/qt/qt_dialogs.h"
#include "shell/qt/qt_host.h"
#include "support/scripted_host.h"

namespace dz::qt {
namespace {

// A failed conversion is recorded as a test failure, and the text is still returned so that the
// test goes on.
std::string Sjis(const char* utf8) {
  std::string out;
  EXPECT_TRUE(Utf8ToSjis(utf8, &out)) << utf8;
  return out;
}

// No prefix ends inside a two-byte character.
bool WholeCharacters(const std::string& s) {
  // A lead byte steps over two bytes. If it stands last, the index ends one past the size and the
  // comparison fails.
  size_t i = 0;
  while (i < s.size()) i += IsSjisLeadByte(static_cast<uint8_t>(s[i])) ? 2 : 1;
  return i == s.size();
}

TEST(SjisLimit, FitLengthNeverCutsATwoByteCharacter) {
  std::string mixed = Sjis("AB漢字ｶﾅC");  // 2 + 4 + 2 (half-width kana) + 1 bytes
  ASSERT_EQ(mixed.size(), 9u);
  // Indexed by the limit. The characters end at bytes 1, 2, 4, 6, 7, 8 and 9, so limits 3 and 5
  // fall back to 2 and 4, and 10 gives the full 9.
  const size_t expect[] = {0, 1, 2, 2, 4, 4, 6, 7, 8, 9, 9};
  for (size_t max = 0; max <= 10; ++max) {
    EXPECT_EQ(SjisFitLength(mixed, max), expect[max]) << max;
    EXPECT_TRUE(WholeCharacters(mixed.substr(0, SjisFitLength(mixed, max)))) << max;
  }
  EXPECT_EQ(SjisFitLength(std::string("\x82", 1), 5), 0u);  // a lone lead byte
}

TEST(SjisLimit, TypedTextKeepsOnlyWholeCharactersThatFit) {
  int cursor = -1;
  // Typing a two-byte character into one free byte adds nothing.
  EXPECT_EQ(FitSjisInsertion("abc", "abc字", 4, &cursor), QString("abc"));
  EXPECT_EQ(cursor, 3);
  // A paste in the middle is cut to what fits; the tail stays.
  EXPECT_EQ(FitSjisInsertion("ab", QString::fromUtf8("a漢字仮名b"), 7, &cursor), QString::fromUtf8("a漢字b"));
  // The cursor counts characters, not bytes: the three before it take 5 bytes.
  EXPECT_EQ(cursor, 3);
  // The outer letters take 2 bytes. A limit of 7 leaves 5, enough for two pasted characters; 8
  // leaves 6, enough for all three.
  EXPECT_EQ(FitSjisInsertion("ab", QString::fromUtf8("a漢字仮名b"), 8, &cursor), QString::fromUtf8("a漢字仮b"));
  EXPECT_EQ(cursor, 4);
  // Characters code page 932 cannot show are dropped.
  EXPECT_EQ(FitSjisInsertion("", QString::fromUtf8("a😀b"), 10, &cursor), QString("ab"));
  // Deleting is always allowed.
  EXPECT_EQ(FitSjisInsertion(QString::fromUtf8("漢字"), QString::fromUtf8("字"), 2, &cursor), QString::fromUtf8("字"));
}

class TextDialogTest : public ::testing::Test {
 protected:
  // Qt needs its application object before any widget is made.
  void SetUp() override { test::TestApp(); }
  // Each character goes straight to the widget as a key press of its own, so the limit is applied
  // after every one and no window focus is needed.
  static void Type(QWidget* w, const QString& text) {
    for (QChar ch : text) {
      QKeyEvent e(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(w, &e);
    }
  }
};

TEST_F(TextDialogTest, TypingStopsAtTheByteLimit) {
  TextLineDialog dlg(Sjis("名"), 5, nullptr);
  QLineEdit* e = dlg.edit();
  e->setCursorPosition(static_cast<int>(e->text().size()));
  // A selection would be replaced by the first key typed.
  e->deselect();
  Type(e, QString::fromUtf8("前x字y"));  // 2 + 2 + 1 fits; 字 would be the 6th and 7th bytes
  EXPECT_EQ(e->text(), QString::fromUtf8("名前x"));
  EXPECT_EQ(dlg.sjisText(), Sjis("名前x"));
  // An input method commit goes through the same limit.
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("語"));
  // This fills 4 of the 5 bytes, so the two-byte commit has no room and the size must stay 4.
  e->setText(QString::fromUtf8("名前"));
  e->setCursorPosition(2);
  QApplication::sendEvent(e, &commit);
  EXPECT_EQ(dlg.sjisText().size(), 4u);
}

// The host's prompt labels the next box only.
TEST_F(TextDialogTest, ThePromptLabelsTheNextBoxOnly) {
  QtHost host;
  std::vector<QString> labels;
  // Queued before the box opens, this notes the visible box's label and rejects it, which lets the
  // blocking call return.
  auto look = [&] {
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<TextLineDialog*>(w); d && d->isVisible()) {
          auto* label = d->findChild<QLabel*>(QStringLiteral("prompt"));
          // A box without the label is noted as an empty string, so the second box still adds an
          // entry.
          labels.push_back(label ? label->text() : QString());
          d->reject();
        }
    });
  };
  std::string text;
  host.SetTextLinePrompt("軍団名");
  look();
  EXPECT_FALSE(host.TextLineDialog(text, 16));
  look();
  EXPECT_FALSE(host.TextLineDialog(text, 16));
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0], QString::fromUtf8("軍団名"));
  EXPECT_EQ(labels[1], QString());
}

TEST_F(TextDialogTest, EscKeepsTheCallersBufferAndOkStoresTheLine) {
  test::ScriptedHost host;  // shows the Qt dialogs without a parent
  host.textLineDialog = [](std::string& text, int maxBytes) { return ShowTextLineDialog(text, maxBytes, nullptr); };
  // The text and the closing key are delivered once the dialog is the active modal widget, so this
  // must be called before the dialog is run.
  auto answer = [](Qt::Key key, const char* typed) {
    QTimer::singleShot(0, [key, typed] {
      QWidget* w = QApplication::activeModalWidget();
      ASSERT_NE(w, nullptr);
      auto* edit = w->findChild<QLineEdit*>();
      ASSERT_NE(edit, nullptr);
      // The text is set whole, without key presses, so the stored line must respect the limit for
      // such text too.
      edit->setText(QString::fromUtf8(typed));
      QKeyEvent k(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(edit, &k);
    });
  };
  std::string buffer = Sjis("元の名前");
  answer(Qt::Key_Escape, "別の名前");
  EXPECT_FALSE(RunTextLineEntry(buffer, 16));
  EXPECT_EQ(buffer, Sjis("元の名前"));
  answer(Qt::Key_Return, "新しい名前です");  // 14 bytes, limit 9
  EXPECT_TRUE(RunTextLineEntry(buffer, 9));
  EXPECT_EQ(buffer, Sjis("新しい名"));  // 8 bytes: the 9th would cut a character
  // The zero-terminated form keeps its buffer on Esc and stores a
  // limited line on OK.
  char raw[11] = "CORPS";
  answer(Qt::Key_Escape, "XXXX");
  EXPECT_EQ(RunTextEntryDialog(raw, 10), 0);
  EXPECT_STREQ(raw, "CORPS");
  // Five of the six characters fill the 10 bytes allowed; the array's 11th byte is for the closing
  // zero.
  answer(Qt::Key_Return, "部隊名前長い");
  RunTextEntryDialog(raw, 10);
  EXPECT_EQ(std::string(raw), Sjis("部隊名前長"));
}

TEST_F(TextDialogTest, SpeedDialogShowsTheSpeedInUseAndCancelKeepsIt) {
  GameSpeedDialog dlg(14, nullptr);  // above 10 shows at the maximum
  EXPECT_EQ(dlg.slider()->minimum(), 1);
  EXPECT_EQ(dlg.slider()->maximum(), 10);
  EXPECT_EQ(dlg.speed(), 10);
  test::ScriptedHost host;
  host.gameSpeedDialog = [](int current) { return ShowGameSpeedDialog(current, nullptr); };
  // The slider is moved before the dialog is rejected, so the -1 below shows that a cancelled
  // change is not passed on.
  QTimer::singleShot(0, [] {
    auto* d = QApplication::activeModalWidget();
    ASSERT_NE(d, nullptr);
    d->findChild<QSlider*>()->setValue(3);
    static_cast<QDialog*>(d)->reject();
  });
  EXPECT_EQ(RunGameSpeedDialog(5), -1);
  QTimer::singleShot(0, [] {
    auto* d = QApplication::activeModalWidget();
    ASSERT_NE(d, nullptr);
    // The dialog must open at the speed passed in, not at the 3 left by the cancelled one.
    EXPECT_EQ(d->findChild<QSlider*>()->value(), 5);
    d->findChild<QSlider*>()->setValue(3);
    static_cast<QDialog*>(d)->accept();
  });
  EXPECT_EQ(RunGameSpeedDialog(5), 3);
  host.gameSpeedDialog = nullptr;
  EXPECT_EQ(RunGameSpeedDialog(5), -1);  // a host without the dialog
}

TEST(TextEntryPlacement, BottomCentredOnTheWindowAndKeptOnScreen) {
  const HostRect work{0, 0, 1280, 1000};
  const HostRect dlg{0, 0, 400, 60};
  // The box is 400 by 60. In the first case the window's centre is 428, so left is 428 - 200 = 228
  // and top is 559 - 60 = 499. At the right edge 1128 is pulled back to 1280 - 400 = 880, and
  // below the screen 1199 becomes 1000 - 60 = 940. The narrow window gives a top of -30, which is
  // raised to 0.
  struct Case {
    const char* name;
    HostRect main;
    int left, top;
  } cases[] = {
      {"centred at the bottom", {100, 100, 756, 559}, 228, 499},
      {"window at the right edge: moved left", {1000, 100, 1656, 559}, 880, 499},
      {"window left of the screen: moved right", {-500, 100, 156, 559}, 0, 499},
      {"window below the screen: moved up", {100, 800, 756, 1259}, 228, 940},
      {"narrow window", {500, 0, 600, 30}, 350, 0},
  };
  for (const Case& c : cases) {
    HostRect r = PlaceTextEntryDialog(dlg, c.main, work);
    EXPECT_EQ(r.left, c.left) << c.name;
    EXPECT_EQ(r.top, c.top) << c.name;
    EXPECT_EQ(r.width(), 400) << c.name;
  }
}

}  // namespace
}  // namespace dz::qt
