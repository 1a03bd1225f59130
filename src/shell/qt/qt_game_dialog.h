// A dialog that game code drives (Host::OpenDialog): built from a
// description, shown window-modal over the main window without a nested
// event loop. Its widgets only record what the user did; the game's loop
// polls the events and changes the controls.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include <QDialog>

#include "shell/host.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace dz::qt {

class GameDialog : public QDialog {
 public:
  GameDialog(const DialogDesc& desc, QWidget* parent);

  int templateId() const { return templateId_; }
  void SetText(int control, const std::string& text);
  void SetEnabled(int control, bool enabled);
  void SetRows(int control, const std::vector<std::string>& rows);
  void SetSelection(int control, int row);
  std::string Text(int control) const;
  int Selection(int control) const;
  bool TakeEvent(DialogEvent& out);
  // The widget of a control (tests, screenshots), or null.
  QWidget* ControlWidget(int control) const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  // Enter and Esc are the game's to judge, never the dialog's own accept
  // or reject.
  void accept() override {}
  void reject() override { events_.push_back({DialogEventKind::Escape, 0}); }

 private:
  int templateId_;
  std::map<int, QLabel*> labels_;
  std::map<int, QPushButton*> buttons_;
  std::map<int, QLineEdit*> edits_;
  std::map<int, QListWidget*> lists_;
  std::map<int, int> editLimits_;
  std::deque<DialogEvent> events_;
};

}  // namespace dz::qt
