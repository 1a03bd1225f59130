/*
 * Holds a line of text to a limit in Shift-JIS bytes while it is edited, and runs the shell's
 * small modal boxes. Each text change goes from the line edit to Edited, which compares it with
 * the last accepted text through FitSjisInsertion and writes back what fits. The Show functions
 * build their dialog on the stack, run it through ExecModal and read the value from it after it
 * has closed. CloseModalsOnQuitSignal adds the other way out: it rejects whatever box is open, so
 * callers see the same result as a cancel.
 */
#include "shell/qt/qt_dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSocketNotifier>
#include <QVBoxLayout>

#include "platform/quit_signal.h"
#include "shell/dialogs.h"
#include "shell/shell_state.h"

namespace dz::qt {

namespace {

bool English() { return Shell().language == 1; }

// A failed conversion gives -1, which keeps it apart from a length; both callers count only
// results above 0.
int CharSjisBytes(const QString& s) {
  std::string out;
  if (!Utf8ToSjis(s.toStdString(), &out)) return -1;
  return static_cast<int>(out.size());
}

// The right and bottom edges lie one past the last pixel: x 10 with width 5 gives right 15, where
// QRect::right() would say 14.
HostRect ToHost(const QRect& r) { return HostRect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

}  // namespace

// Converts one character at a time, so one that cannot be converted adds nothing instead of
// failing the whole text. A surrogate pair is passed as one character. "Aあ" gives 1 + 2 = 3.
int SjisLength(const QString& text) {
  int total = 0;
  for (int i = 0; i < text.size();) {
    int n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    int b = CharSjisBytes(text.mid(i, n));
    if (b > 0) total += b;
    i += n;
  }
  return total;
}

// Finds the inserted part by comparing both texts from the front and from the back, then spends
// the bytes left over by the unchanged parts on it. With before "abc", after "abXYc" and maxBytes
// 4, head is 2 and tail 1, which uses 3 bytes; X still fits, Y does not, so the result is "abXc"
// with the cursor at 3.
QString FitSjisInsertion(const QString& before, const QString& after, int maxBytes, int* cursor) {
  int head = 0;
  int limit = static_cast<int>(std::min(before.size(), after.size()));
  while (head < limit && before.at(head) == after.at(head)) ++head;
  int tail = 0;
  // The tail may use only what the head left of the shorter text, so the two never overlap: "aa"
  // to "aaa" gives head 2, tail 0 and one inserted "a".
  while (tail < limit - head &&
         before.at(before.size() - 1 - tail) == after.at(after.size() - 1 - tail))
    ++tail;
  // Keep surrogate pairs whole at the edges of the inserted part.
  if (head > 0 && after.at(head - 1).isHighSurrogate()) --head;
  QString prefix = after.left(head);
  QString suffix = after.right(tail);
  QString inserted = after.mid(head, after.size() - head - tail);
  int used = SjisLength(prefix) + SjisLength(suffix);
  QString kept;
  for (int i = 0; i < inserted.size();) {
    int n = inserted.at(i).isHighSurrogate() && i + 1 < inserted.size() ? 2 : 1;
    QString ch = inserted.mid(i, n);
    i += n;
    int b = CharSjisBytes(ch);
    if (b <= 0) continue;  // not representable: dropped
    // Stops at the first character that does not fit, even if a narrower one follows: with one
    // byte left, "あb" keeps nothing, so the kept part has no gap from the limit.
    if (used + b > maxBytes) break;
    used += b;
    kept += ch;
  }
  QString result = prefix + kept;
  // Taken before the suffix is appended, so the cursor lands behind the kept part and not at the
  // end of the line.
  if (cursor) *cursor = static_cast<int>(result.size());
  result += suffix;
  // A text that was already too long (never typed) is cut at the end.
  while (!result.isEmpty() && SjisLength(result) > maxBytes) {
    result.chop(result.size() >= 2 && result.at(result.size() - 1).isLowSurrogate() ? 2 : 1);
    if (cursor && *cursor > result.size()) *cursor = static_cast<int>(result.size());
  }
  return result;
}

GameSpeedDialog::GameSpeedDialog(int speed, QWidget* parent) : QDialog(parent) {
  setWindowTitle(English() ? "Game speed" : "ゲームスピード");
  auto* layout = new QVBoxLayout(this);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setRange(1, 10);
  slider_->setPageStep(1);
  slider_->setTickPosition(QSlider::TicksBelow);
  slider_->setTickInterval(1);
  // Matches the slider's range: 0 is shown as 1 and 15 as 10.
  slider_->setValue(speed < 1 ? 1 : (speed > 10 ? 10 : speed));
  slider_->setMinimumWidth(220);
  layout->addWidget(slider_);
  auto* labels = new QHBoxLayout;
  labels->addWidget(new QLabel(English() ? "Slow" : "遅い", this));
  labels->addStretch();
  labels->addWidget(new QLabel(English() ? "Fast" : "速い", this));
  layout->addLayout(labels);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  if (!English()) buttons->button(QDialogButtonBox::Cancel)->setText("キャンセル");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

int GameSpeedDialog::speed() const { return slider_->value(); }

// A negative limit becomes 0 here, because sjisText later casts maxBytes_ to size_t, where -1
// would turn into a huge limit.
TextLineDialog::TextLineDialog(const std::string& sjisText, int maxBytes, QWidget* mainWindow, const QString& prompt)
    : QDialog(mainWindow), mainWindow_(mainWindow), maxBytes_(maxBytes < 0 ? 0 : maxBytes) {
  setWindowTitle(QString());
  auto* layout = new QHBoxLayout(this);
  // The label saying what the box is for stands before it.
  if (!prompt.isEmpty()) {
    auto* label = new QLabel(prompt, this);
    label->setObjectName(QStringLiteral("prompt"));
    layout->addWidget(label);
  }
  edit_ = new QLineEdit(this);
  edit_->setMinimumWidth(200);
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  layout->addWidget(edit_, 1);
  layout->addWidget(ok);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  int dummy = 0;
  // With an empty text before the edit, all of the initial text counts as inserted and is cut to
  // the limit by the same rule as typing.
  accepted_ = FitSjisInsertion(QString(), QString::fromStdString(SjisToUtf8(sjisText)), maxBytes_, &dummy);
  // Set before textChanged is connected, so this first fill does not run Edited.
  edit_->setText(accepted_);
  edit_->selectAll();
  // Every change (typing, input-method commits, paste, undo) is held to
  // the limit.
  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (t != accepted_) Edited(t);
  });
  resize(qMax(400, sizeHint().width()), sizeHint().height());
}

// accepted_ serves as the text before the edit, so it must follow every change, including those
// that fit unaltered; a stale value would make the next comparison find the wrong inserted part.
void TextLineDialog::Edited(const QString& now) {
  int cursor = 0;
  QString fit = FitSjisInsertion(accepted_, now, maxBytes_, &cursor);
  accepted_ = fit;
  if (fit != now) {
    // Without the blocker, setText would emit textChanged and the corrected text would come back
    // in here as a new edit.
    QSignalBlocker block(edit_);
    edit_->setText(fit);
    // setText leaves the cursor at the end of the line, so it is put back behind the kept part.
    edit_->setCursorPosition(cursor);
  }
}

std::string TextLineDialog::sjisText() const {
  QString line = edit_->text();
  int nl = static_cast<int>(line.indexOf(QChar('\n')));
  if (nl >= 0) line.truncate(nl);
  if (line.size() > 255) line.truncate(255);
  int dummy = 0;
  // The cuts above are followed by one more pass over the whole line, again with nothing before
  // it.
  line = FitSjisInsertion(QString(), line, maxBytes_, &dummy);
  std::string out;
  if (!Utf8ToSjis(line.toStdString(), &out)) out.clear();
  out.resize(SjisFitLength(out, static_cast<size_t>(maxBytes_)));
  return out;
}

// The dialog is placed when shown, since its frame size is needed. Without a main window its own
// frame stands in for the main one and the primary screen supplies the work area.
void TextLineDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  QRect own = frameGeometry();
  QRect main = mainWindow_ ? mainWindow_->frameGeometry() : own;
  QScreen* scr = mainWindow_ && mainWindow_->screen() ? mainWindow_->screen() : QGuiApplication::primaryScreen();
  QRect work = scr ? scr->availableGeometry() : main;
  HostRect r = PlaceTextEntryDialog(ToHost(own), ToHost(main), ToHost(work));
  move(r.left, r.top);
}

int ExecModal(QDialog& dialog) {
  // The notifier closes boxes that are open when it fires; this test covers a dialog about to open
  // while a signal is pending.
  if (QuitSignalPending()) return QDialog::Rejected;
  return dialog.exec();
}

void CloseModalsOnQuitSignal(QObject* owner) {
  const int fd = QuitSignalWakeFd();
  if (fd < 0) return;
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
    // The notifier fires as long as the descriptor is readable, so the wake-up data is taken out
    // first.
    DrainQuitSignalWake();
    // Innermost first; a box that does not go away ends the loop.
    for (int i = 0; i < 32; ++i) {
      QWidget* w = QApplication::activeModalWidget();
      if (!w) break;
      // reject() makes a dialog's exec() return Rejected; a modal widget that is no QDialog can
      // only be closed.
      if (auto* d = qobject_cast<QDialog*>(w))
        d->reject();
      else
        w->close();
      if (QApplication::activeModalWidget() == w) break;
    }
  });
}

void RunAboutDialog(QWidget* parent) {
  QMessageBox box(parent);
  box.setWindowTitle(English() ? "About" : kAboutCaption);
  box.setText(QString::fromUtf8(kAboutLine1) + "\n" + QString::fromUtf8(kAboutLine2));
  box.setIconPixmap(QApplication::windowIcon().pixmap(32, 32));
  box.setStandardButtons(QMessageBox::Ok);
  ExecModal(box);
}

int ShowGameSpeedDialog(int current, QWidget* parent) {
  GameSpeedDialog dlg(current, parent);
  return ExecModal(dlg) == QDialog::Accepted ? dlg.speed() : -1;
}

// text is written only after OK; on a cancel or a pending quit signal the caller's string stays as
// it was.
bool ShowTextLineDialog(std::string& text, int maxBytes, QWidget* mainWindow, const QString& prompt) {
  TextLineDialog dlg(text, maxBytes, mainWindow, prompt);
  if (ExecModal(dlg) != QDialog::Accepted) return false;
  text = dlg.sjisText();
  return true;
}

}  // namespace dz::qt
