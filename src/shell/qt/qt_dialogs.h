// The speed dialog, the one-line text entry and the About box.
#pragma once

#include <string>

#include <QDialog>
#include <QString>

class QLineEdit;
class QObject;
class QSlider;
class QWidget;

namespace dz::qt {

// The text after an edit, limited to maxBytes Shift-JIS bytes: of the text
// that the edit inserted between before's unchanged head and tail, only as
// many whole characters are kept as fit (characters code page 932 cannot
// show are dropped). *cursor receives the position after the kept part.
QString FitSjisInsertion(const QString& before, const QString& after, int maxBytes, int* cursor);
// The Shift-JIS length of text (characters that cannot be shown count 0).
int SjisLength(const QString& text);

class GameSpeedDialog : public QDialog {
 public:
  GameSpeedDialog(int speed, QWidget* parent);
  int speed() const;
  QSlider* slider() const { return slider_; }

 private:
  QSlider* slider_;
};

class TextLineDialog : public QDialog {
 public:
  // text: Shift-JIS; maxBytes: the limit in Shift-JIS bytes. mainWindow
  // places the dialog (may be null).
  TextLineDialog(const std::string& sjisText, int maxBytes, QWidget* mainWindow, const QString& prompt = QString());
  QLineEdit* edit() const { return edit_; }
  // The entered line in Shift-JIS (the first line, at most 255 characters,
  // at most maxBytes bytes).
  std::string sjisText() const;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void Edited(const QString& now);
  QLineEdit* edit_;
  QWidget* mainWindow_;
  int maxBytes_;
  QString accepted_;
};

// Runs a dialog modally, unless a termination signal is waiting to be
// taken: then it is not shown and the result is QDialog::Rejected.
int ExecModal(QDialog& dialog);
// Watches the termination signals' wake-up pipe (a notifier owned by
// owner): a signal closes the open modal boxes (rejected), so that a box
// cannot hold up the quit; the pump then takes the signal as a quit.
void CloseModalsOnQuitSignal(QObject* owner);

// Runs the About box modally.
void RunAboutDialog(QWidget* parent);

// Registers the Qt dialogs as the game's dialog functions; parent() gives
// the main window at the time a dialog opens.
// The dialogs shown modally over parent: the chosen speed or -1; true and
// the entered line on OK.
int ShowGameSpeedDialog(int current, QWidget* parent);
bool ShowTextLineDialog(std::string& text, int maxBytes, QWidget* mainWindow, const QString& prompt = QString());

}  // namespace dz::qt
