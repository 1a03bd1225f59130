/*
 * Builds a dialog from a description of its controls and turns what the user does into a queue of
 * events. Clicks, Return, Escape and the close box append to events_, and TakeEvent hands them out
 * one by one. None of these handlers closes the dialog; that is left to the code that takes the
 * events. Controls are addressed by the ids of the description, through one map per kind that the
 * constructor fills and the other methods search; an unknown id is ignored or gives an empty
 * result.
 */
#include "shell/qt/qt_game_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace dz::qt {

namespace {

// The length is passed along, so a zero byte inside the string does not end the text early.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

// Labels, edits and lists are stacked in the order of the description, while buttons are gathered
// in a row that is added last and so stands at the bottom wherever they were listed. The widgets
// are children of the dialog, which deletes them; the maps hold plain pointers.
GameDialog::GameDialog(const DialogDesc& desc, QWidget* parent) : QDialog(parent), templateId_(desc.templateId) {
  setObjectName(QStringLiteral("dialog%1").arg(desc.templateId));
  setWindowTitle(Q(desc.caption));
  setWindowModality(Qt::WindowModal);
  auto* column = new QVBoxLayout(this);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch(1);
  QWidget* focus = nullptr;
  for (const DialogControl& c : desc.controls) {
    QWidget* w = nullptr;
    switch (c.kind) {
      case DialogControlKind::Static: {
        auto* l = new QLabel(Q(c.text), this);
        labels_[c.id] = l;
        column->addWidget(l);
        w = l;
        break;
      }
      case DialogControlKind::Button: {
        auto* b = new QPushButton(Q(c.text), this);
        // Return never presses a button by itself: it is reported as Enter.
        b->setAutoDefault(false);
        b->setDefault(false);
        // Copied for the lambda, because c refers into desc, which need not exist any more when
        // the button is clicked.
        const int id = c.id;
        connect(b, &QPushButton::clicked, this, [this, id] { events_.push_back({DialogEventKind::Button, id}); });
        buttons_[c.id] = b;
        buttonRow->addWidget(b);
        w = b;
        break;
      }
      case DialogControlKind::Edit: {
        auto* e = new QLineEdit(Q(c.text), this);
        // A maxLength of 0 or less leaves the line edit's own default limit in place.
        if (c.maxLength > 0) e->setMaxLength(c.maxLength);
        edits_[c.id] = e;
        column->addWidget(e);
        // The first edit or list in the description gets the focus; labels and buttons are not
        // considered.
        if (!focus) focus = e;
        w = e;
        break;
      }
      case DialogControlKind::List: {
        auto* l = new QListWidget(this);
        for (const std::string& r : c.rows) l->addItem(Q(r));
        if (c.selection >= 0 && c.selection < l->count()) l->setCurrentRow(c.selection);
        l->setMinimumWidth(280);
        lists_[c.id] = l;
        column->addWidget(l);
        if (!focus) focus = l;
        w = l;
        break;
      }
    }
    w->setObjectName(QStringLiteral("control%1").arg(c.id));
    w->setEnabled(c.enabled);
  }
  column->addLayout(buttonRow);
  setMinimumWidth(320);
  if (focus) focus->setFocus(Qt::OtherFocusReason);
}

// Lists are not touched here; their contents go through SetRows.
void GameDialog::SetText(int control, const std::string& text) {
  if (auto it = labels_.find(control); it != labels_.end()) it->second->setText(Q(text));
  if (auto it = buttons_.find(control); it != buttons_.end()) it->second->setText(Q(text));
  if (auto it = edits_.find(control); it != edits_.end()) it->second->setText(Q(text));
}

void GameDialog::SetEnabled(int control, bool enabled) {
  if (QWidget* w = ControlWidget(control)) w->setEnabled(enabled);
}

void GameDialog::SetRows(int control, const std::vector<std::string>& rows) {
  auto it = lists_.find(control);
  if (it == lists_.end()) return;
  QListWidget* l = it->second;
  // Rows that stay the same are left alone, so the list does not flicker
  // when it is refreshed with what it shows.
  bool same = l->count() == static_cast<int>(rows.size());
  // Testing same first ends the loop at the first difference and skips it when the counts differ,
  // so rows is never indexed past its end.
  for (int i = 0; same && i < l->count(); ++i) same = l->item(i)->text() == Q(rows[static_cast<size_t>(i)]);
  if (same) return;
  // Read before clear(), which loses the current row. The selection is kept by position, not by
  // text: row 2 stays selected if the new list has 3 rows or more, and is not restored if it has
  // 2.
  const int row = l->currentRow();
  l->clear();
  for (const std::string& r : rows) l->addItem(Q(r));
  if (row >= 0 && row < l->count()) l->setCurrentRow(row);
}

void GameDialog::SetSelection(int control, int row) {
  auto it = lists_.find(control);
  if (it == lists_.end()) return;
  // A row outside the list becomes -1, which leaves no row current.
  it->second->setCurrentRow(row >= 0 && row < it->second->count() ? row : -1);
}

// Answers for edits and labels; a button or list id gives an empty string, like an unknown one.
std::string GameDialog::Text(int control) const {
  if (auto it = edits_.find(control); it != edits_.end()) return it->second->text().toStdString();
  if (auto it = labels_.find(control); it != labels_.end()) return it->second->text().toStdString();
  return {};
}

// -1 means either that no row is current or that the id names no list.
int GameDialog::Selection(int control) const {
  auto it = lists_.find(control);
  return it == lists_.end() ? -1 : it->second->currentRow();
}

// Events come out in the order they happened. When none waits, out is left unchanged, so the
// return value must be checked first.
bool GameDialog::TakeEvent(DialogEvent& out) {
  if (events_.empty()) return false;
  out = events_.front();
  events_.pop_front();
  return true;
}

QWidget* GameDialog::ControlWidget(int control) const {
  if (auto it = labels_.find(control); it != labels_.end()) return it->second;
  if (auto it = buttons_.find(control); it != buttons_.end()) return it->second;
  if (auto it = edits_.find(control); it != edits_.end()) return it->second;
  if (auto it = lists_.find(control); it != lists_.end()) return it->second;
  return nullptr;
}

// Return and Escape stop here because QDialog's own handling would press a default button or
// reject the dialog; both are queued with control id 0. Other keys keep their usual treatment.
void GameDialog::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      events_.push_back({DialogEventKind::Enter, 0});
      e->accept();
      return;
    case Qt::Key_Escape:
      events_.push_back({DialogEventKind::Escape, 0});
      e->accept();
      return;
    default:
      QDialog::keyPressEvent(e);
  }
}

void GameDialog::closeEvent(QCloseEvent* e) {
  // The close box asks; the game closes the dialog.
  events_.push_back({DialogEventKind::Escape, 0});
  // Ignoring the event keeps the window open, so to the reader of the queue the close box looks
  // the same as the Escape key.
  e->ignore();
}

}  // namespace dz::qt
