#include "shell/qt/qt_host.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QBackingStore>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QVarLengthArray>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtMath>
#include <QVBoxLayout>

#include "platform/quit_signal.h"
#include "resources/cursors.h"
#include "platform/wake.h"
#include "shell/pages.h"
#include "shell/qt/qt_art.h"
#include "shell/qt/qt_dialogs.h"
#include "shell/qt/qt_game_dialog.h"
#include "shell/qt/qt_keys.h"
#include "shell/qt/qt_stretch.h"
#include "shell/qt/qt_x11.h"
#include "shell/shell_state.h"
#include "shell/upcalls.h"

namespace dz::qt {

const char* const kWindowTitle = "ドディゾ 戦略シミュレーション";

namespace {

bool English() { return Shell().language == 1; }

HostRect ToHost(const QRect& r) { return HostRect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

constexpr int kNaturalSizeCommand = 32771;
constexpr int kAboutCommand = 57664;
constexpr int kExitCommand = 57665;

// The toolbar: command ids in order, 0 a separator, with the Japanese
// texts of their menu items as tool tips.
struct ToolbarButton {
  int id;
  const char* tipJa;
};
const ToolbarButton kToolbar[] = {
    {32858, "ファイル..."},     {32859, "イメージ..."},   {0, nullptr},
    {57601, "LOAD..."},         {57603, "ゲーム保存..."}, {32774, "クイックロード"},
    {32773, "クイックセーブ"},  {0, nullptr},             {32771, "基本サイズに戻す"},
    {32860, "ゲームスピード..."}, {0, nullptr},           {32784, "部隊表..."},
    {32798, "表示選択..."},     {32800, "兵器購入..."},   {32801, "兵器開発..."},
    {0, nullptr},               {57664, "バージョン情報"},
};
constexpr int kContextHelpCommand = 57669;  // English toolbar only

QString MenuLabel(const MenuItemDef& d) {
  return QString::fromStdString(English() && !d.labelEn.empty() ? d.labelEn
                                : (!English() ? d.labelJa : d.labelEn));
}

const MenuItemDef* FindDef(const std::vector<MenuItemDef>& items, int id) {
  for (const MenuItemDef& d : items) {
    if (d.id == id && !d.separator) return &d;
    if (const MenuItemDef* s = FindDef(d.submenu, id)) return s;
  }
  return nullptr;
}

QString StripMnemonic(QString s) {
  int tab = static_cast<int>(s.indexOf('\t'));
  if (tab >= 0) s.truncate(tab);
  s.replace("&&", "\x01");
  s.remove('&');
  s.replace("\x01", "&");
  return s;
}

}  // namespace

// ---------------------------------------------------------------- events

namespace {

// The events after which the modifiers or the pointer may differ from what
// was last asked.
bool ChangesInputState(QEvent::Type t) {
  switch (t) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::ApplicationStateChange:
    case QEvent::DragEnter:
    case QEvent::DragLeave:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Watches every event of the application: counts them for the pump, keeps
// the physical state of the keys the game reads and holds the pointer in
// its confinement.
class QtHost::Filter : public QObject {
 public:
  explicit Filter(QtHost* host) : host_(host) {}
  bool eventFilter(QObject* obj, QEvent* e) override {
    // The pump's own timers and the painting of what was presented bring
    // the game nothing to act on; counting them would make every repaint
    // look like input (another pass at once, a fresh look at the keys and
    // the command states).
    const bool ownTimer = e->type() == QEvent::Timer && (obj == host_->wake_.get() || obj == host_->sleep_.get());
    const bool painting = e->type() == QEvent::Paint || e->type() == QEvent::UpdateRequest ||
                          e->type() == QEvent::UpdateLater;
    if (!ownTimer && !painting) ++host_->eventCount_;
    if (ChangesInputState(e->type())) ++host_->inputEventCount_;
    switch (e->type()) {
      case QEvent::Enter:
        if (obj == host_->view()) host_->pointerOutside_ = false, host_->pointerInView_ = true;
        break;
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        // Each key event reaches its QWindow once before the widgets.
        if (obj->isWindowType()) {
          auto* k = static_cast<QKeyEvent*>(e);
          bool down = e->type() == QEvent::KeyPress;
          int idx = k->key() == Qt::Key_A ? 2 : k->key() == Qt::Key_S ? 3 : k->key() == Qt::Key_D ? 4 : -1;
          if (idx >= 0 && !(k->isAutoRepeat() && !down)) host_->keyDown_[idx] = down;
          if (down && k->key() == Qt::Key_CapsLock && !k->isAutoRepeat())
            host_->capsTracked_ = !host_->capsTracked_;
        }
        break;
      case QEvent::MouseMove:
        if (host_->confined_) host_->ClampPointer();
        break;
      case QEvent::Show:
      case QEvent::Hide:
        // Menus of the menu bar, their submenus and the popups (also one
        // running its own loop) hold the world while any of them is shown.
        if (auto* menu = qobject_cast<QMenu*>(obj)) host_->NoteMenuShown(menu, e->type() == QEvent::Show);
        break;
      case QEvent::Leave:
        if (obj == host_->view()) host_->pointerOutside_ = true, host_->pointerInView_ = false;
        if (host_->confined_) host_->ClampPointer();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QtHost* host_;
};

// ---------------------------------------------------------------- view

GameView::GameView(QtHost* host, QWidget* parent) : QWidget(parent), host_(host), page_(kPageBytes) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setMinimumSize(1, 1);
  // A right click is the game's, never a context menu.
  setContextMenuPolicy(Qt::PreventContextMenu);
}

namespace {

// The page is compared in tiles of kTile x kTile page pixels.
constexpr int kTile = 16;
constexpr int kTilesX = kPageWidth / kTile, kTilesY = kPageHeight / kTile;
static_assert(kPageWidth % kTile == 0 && kPageHeight % kTile == 0);

QSize DeviceSize(const QWidget* w, qreal dpr) {
  return QSize(qMax(1, qRound(w->width() * dpr)), qMax(1, qRound(w->height() * dpr)));
}

}  // namespace

QRegion GameView::TileRegion(const bool* dirty) const {
  const qreal dpr = devicePixelRatioF();
  const QSize size = DeviceSize(this, dpr);
  const int w = size.width(), h = size.height();
  // Runs of dirty tiles along each tile row, as widget rectangles.
  QRegion region;
  for (int ty = 0; ty < kTilesY; ++ty) {
    int y0, y1;
    DestinationRowsOf(ty * kTile, ty * kTile + kTile - 1, h, y0, y1);
    const bool* row = dirty + ty * kTilesX;
    for (int tx = 0; tx < kTilesX;) {
      if (!row[tx]) {
        ++tx;
        continue;
      }
      const int first = tx;
      while (tx < kTilesX && row[tx]) ++tx;
      const int x0 = static_cast<int>((static_cast<int64_t>(first * kTile) * w + kPageWidth - 1) / kPageWidth);
      const int x1 = static_cast<int>((static_cast<int64_t>(tx * kTile) * w + kPageWidth - 1) / kPageWidth);
      const int left = qFloor(x0 / dpr), right = qCeil(x1 / dpr);
      const int top = qFloor(y0 / dpr), bottom = qCeil(y1 / dpr);
      if (right > left && bottom > top) region += QRect(left, top, right - left, bottom - top);
    }
  }
  return region;
}

void GameView::FindSpots(const uint8_t* entries, int count) {
  spotCount_ = count;
  spots_.clear();
  bool dirty[kTilesY][kTilesX] = {};
  const uint8_t* px = page_.data();
  const uint8_t* end = px + kPageBytes;
  for (int i = 0; i < count; ++i) {
    spotEntries_[i] = entries[i];
    // The cycled colours light scattered pixels: a scan for each entry
    // skips the rest quickly.
    for (const uint8_t* from = px; from < end;) {
      const void* hit = memchr(from, entries[i], static_cast<size_t>(end - from));
      if (!hit) break;
      const auto o = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - px);
      spots_.push_back(o);
      const int y = kPageHeight - 1 - static_cast<int>(o / kPageWidth);
      dirty[y / kTile][(o % kPageWidth) / kTile] = true;
      from = px + o + 1;
    }
  }
  spotRegion_ = TileRegion(&dirty[0][0]);
  spotDpr_ = devicePixelRatioF();
  spotSize_ = DeviceSize(this, spotDpr_);
  for (int i = 0; i < kSpotEntries; ++i) {
    spotRects_[i].clear();
    if (i < count) EntryRects(px, entries[i], spotSize_.width(), spotSize_.height(), spotRects_[i]);
  }
}

bool GameView::FillSpots() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  void* connection = x11 ? static_cast<void*>(x11->connection()) : nullptr;
  if (x11 && !connection) connection = filler_.ConnectionOf(x11->display());
  if (!connection || !filler_.Usable(connection)) return false;
  // The view draws into its top-level window, fully visible within it.
  QWidget* top = window();
  if (!top || !top->testAttribute(Qt::WA_WState_Created) || effectiveWinId() != top->winId()) return false;
  if (visibleRegion() != QRegion(rect())) return false;
  QBackingStore* store = top->backingStore();
  QPaintDevice* dev = store ? store->paintDevice() : nullptr;
  if (!dev || dev->devType() != QInternal::Image) return false;
  auto* image = static_cast<QImage*>(dev);
  const QImage::Format f = image->format();
  if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32_Premultiplied && f != QImage::Format_ARGB32) return false;
  const qreal dpr = devicePixelRatioF();
  const QSize size = DeviceSize(this, dpr);
  if (size != spotSize_) return false;
  const QPoint off = (QPointF(mapTo(top, QPoint(0, 0))) * dpr).toPoint();
  if (off.x() < 0 || off.y() < 0 || off.x() + size.width() > image->width() ||
      off.y() + size.height() > image->height() || off.x() + size.width() > 32767 ||
      off.y() + size.height() > 32767)
    return false;
  // The window's image keeps showing the page for repaints the toolkit
  // makes from it (an uncovered part of the window, say).
  PaintSpots(image->bits() + static_cast<qsizetype>(off.y()) * image->bytesPerLine() + off.x() * 4,
             image->bytesPerLine(), size.width(), size.height());
  const auto window = static_cast<uint32_t>(top->winId());
  for (int i = 0; i < spotCount_; ++i) {
    const std::vector<DeviceRect>& rects = spotRects_[i];
    if (rects.empty()) continue;
    if (!filler_.Fill(connection, window, colours_[spotEntries_[i]], rects.data(), static_cast<int>(rects.size()),
                      off.x(), off.y()))
      return false;
  }
  filler_.Flush(connection);
  return true;
}

void GameView::PaintSpots(uchar* origin, qsizetype bytesPerLine, int w, int h) {
  if (columnsFor_ != QSize(w, h)) {
    firstColumn_.resize(kPageWidth + 1);
    firstRow_.resize(kPageHeight + 1);
    for (int c = 0; c <= kPageWidth; ++c)
      firstColumn_[c] = static_cast<int>((static_cast<int64_t>(c) * w + kPageWidth - 1) / kPageWidth);
    for (int r = 0; r <= kPageHeight; ++r)
      firstRow_[r] = static_cast<int>((static_cast<int64_t>(r) * h + kPageHeight - 1) / kPageHeight);
    columnsFor_ = QSize(w, h);
  }
  const int* col = firstColumn_.data();
  const int* row = firstRow_.data();
  for (const uint32_t o : spots_) {
    const int x = static_cast<int>(o % kPageWidth);
    const int y = kPageHeight - 1 - static_cast<int>(o / kPageWidth);
    const uint32_t v = 0xFF000000u | (colours_[page_[o]] & 0x00FFFFFFu);
    for (int dy = row[y]; dy < row[y + 1]; ++dy) {
      uint32_t* out = reinterpret_cast<uint32_t*>(origin + static_cast<qsizetype>(dy) * bytesPerLine);
      for (int dx = col[x]; dx < col[x + 1]; ++dx) out[dx] = v;
    }
  }
}

void GameView::ShowPage(const uint8_t* pixels, const uint32_t* colours) {
  // Only the widget areas that show a tile that looks different are painted
  // and sent on (a new page everywhere, new pixels, or a colour that changed
  // where it is shown: the cycling colours light only scattered pixels).
  bool all = !havePage_;
  // The entries whose colour changed; with many of them (a fade) every
  // tile is taken.
  uint8_t changed[kSpotEntries];
  int changedCount = 0;
  if (!all) {
    for (int i = 0; i < 256 && changedCount <= kSpotEntries; ++i) {
      if (colours_[i] == colours[i]) continue;
      if (changedCount < kSpotEntries) changed[changedCount] = static_cast<uint8_t>(i);
      ++changedCount;
    }
    all = changedCount > kSpotEntries;
  }
  if (!all && memcmp(page_.data(), pixels, kPageBytes) == 0) {
    // Only colours changed: the pixels holding them are found once and,
    // while the pixels stay, each change writes those pixels alone.
    if (changedCount == 0) return;
    memcpy(colours_, colours, sizeof colours_);
    const qreal dpr = devicePixelRatioF();
    const QSize size = DeviceSize(this, dpr);
    if (dpr != spotDpr_) owed_ = QRegion(rect());
    if (spotCount_ != changedCount || !std::equal(changed, changed + changedCount, spotEntries_) ||
        size != spotSize_ || dpr != spotDpr_)
      FindSpots(changed, changedCount);
    if (spots_.empty() || !isVisible()) return;
    // What other widgets cover is painted when they uncover it.
    owed_ &= visibleRegion();
    if (!owed_.isEmpty()) {
      // Part of the window's image may not show the page yet (after a
      // resize, say): that part is painted whole with the tiles, once.
      repaint(owed_ + spotRegion_);
      return;
    }
    if (FillSpots()) return;
    spotsPending_ = true;
    repaint(spotRegion_);
    spotsPending_ = false;
    return;
  }
  spotCount_ = -1;
  bool dirty[kTilesY][kTilesX] = {};
  bool any = all;
  for (int row = 0; row < kPageHeight && !all; ++row) {
    const size_t at = static_cast<size_t>(kPageHeight - 1 - row) * kPageWidth;
    const uint8_t* now = pixels + at;
    const uint8_t* held = page_.data() + at;
    bool* tiles = dirty[row / kTile];
    if (memcmp(held, now, kPageWidth) != 0) {
      for (int t = 0; t < kTilesX; ++t) {
        if (!tiles[t] && memcmp(held + t * kTile, now + t * kTile, kTile) != 0) tiles[t] = any = true;
      }
    }
    for (int c = 0; c < changedCount; ++c) {
      const uint8_t* from = now;
      const uint8_t* end = now + kPageWidth;
      while (from < end) {
        const void* hit = memchr(from, changed[c], static_cast<size_t>(end - from));
        if (!hit) break;
        const int t = static_cast<int>(static_cast<const uint8_t*>(hit) - now) / kTile;
        tiles[t] = any = true;
        from = now + (t + 1) * kTile;
      }
    }
  }
  memcpy(page_.data(), pixels, kPageBytes);
  memcpy(colours_, colours, sizeof colours_);
  havePage_ = true;
  if (!any || !isVisible()) return;
  if (all) {
    owed_ = QRegion(rect());
    repaint();
    return;
  }
  const QRegion region = TileRegion(&dirty[0][0]);
  if (region.isEmpty()) return;
  owed_ += region;
  repaint(region);
}

QImage GameView::Rendered() const {
  if (!havePage_) return QImage();
  qreal dpr = devicePixelRatioF();
  QImage img(QSize(qMax(1, qRound(width() * dpr)), qMax(1, qRound(height() * dpr))), QImage::Format_RGB32);
  StretchPage(page_.data(), colours_, img);
  img.setDevicePixelRatio(dpr);
  return img;
}

void GameView::resizeEvent(QResizeEvent* e) {
  // The window's image is made anew at the new size.
  owed_ = QRegion(rect());
  QWidget::resizeEvent(e);
}

void GameView::showEvent(QShowEvent* e) {
  owed_ = QRegion(rect());
  QWidget::showEvent(e);
}

void GameView::paintEvent(QPaintEvent* e) {
  // A repaint of the spots alone needs the rest of the area painted as it
  // stands; any other region (the toolkit's own, merged with ours) is
  // painted whole.
  const bool spots = spotsPending_ && owed_.isEmpty() && e->region() == spotRegion_;
  owed_ -= e->region();
  QPainter p(this);
  if (!havePage_) {
    p.fillRect(rect(), Qt::black);
    return;
  }
  qreal dpr = devicePixelRatioF();
  int w = qMax(1, qRound(width() * dpr));
  int h = qMax(1, qRound(height() * dpr));
  // Whole device pixels covering each rectangle asked for.
  struct Area {
    int x0, x1, y0, y1;
  };
  QVarLengthArray<Area, 32> areas;
  for (const QRect& r : e->region()) {
    Area a;
    a.x0 = qBound(0, qFloor(r.left() * dpr), w);
    a.x1 = qBound(a.x0, qCeil((r.right() + 1) * dpr), w);
    a.y0 = qBound(0, qFloor(r.top() * dpr), h);
    a.y1 = qBound(a.y0, qCeil((r.bottom() + 1) * dpr), h);
    if (a.x1 > a.x0 && a.y1 > a.y0) areas.push_back(a);
  }
  if (areas.isEmpty()) return;
  uint32_t lut[256];
  MakeColourLut(colours_, lut);
  // The window's backing store is a 32-bit image: the page is stretched
  // straight into it, with no intermediate copy.
  QPaintDevice* dev = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
  if (dev && dev->devType() == QInternal::Image) {
    auto* target = static_cast<QImage*>(dev);
    QImage::Format f = target->format();
    const QTransform t = p.deviceTransform();
    QPoint off = t.map(QPointF(0, 0)).toPoint();
    bool opaque32 = f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied || f == QImage::Format_ARGB32;
    bool plain = t.type() <= QTransform::TxScale && qFuzzyCompare(t.m11(), dpr) && qFuzzyCompare(t.m22(), dpr);
    if (opaque32 && plain && off.x() >= 0 && off.y() >= 0 && off.x() + w <= target->width() &&
        off.y() + h <= target->height()) {
      p.end();
      uchar* origin = target->bits() + static_cast<qsizetype>(off.y()) * target->bytesPerLine() + off.x() * 4;
      if (spots) {
        PaintSpots(origin, target->bytesPerLine(), w, h);
        return;
      }
      for (const Area& a : areas)
        StretchPageRectLut(page_.data(), lut, origin, target->bytesPerLine(), w, h, a.x0, a.x1, a.y0, a.y1);
      return;
    }
  }
  if (fallback_.size() != QSize(w, h)) fallback_ = QImage(QSize(w, h), QImage::Format_RGB32);
  for (const Area& a : areas) {
    StretchPageRectLut(page_.data(), lut, fallback_.bits(), fallback_.bytesPerLine(), w, h, a.x0, a.x1, a.y0, a.y1);
    fallback_.setDevicePixelRatio(dpr);
    p.drawImage(QRectF(a.x0 / dpr, a.y0 / dpr, (a.x1 - a.x0) / dpr, (a.y1 - a.y0) / dpr), fallback_,
                QRectF(a.x0, a.y0, a.x1 - a.x0, a.y1 - a.y0));
  }
}

void GameView::keyPressEvent(QKeyEvent* e) {
  host_->DeliverKey(e->key(), e->modifiers(), e->nativeScanCode());
  e->accept();
}

void GameView::keyReleaseEvent(QKeyEvent* e) { e->accept(); }

void GameView::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) host_->DeliverMouseButton(0, true);
  else if (e->button() == Qt::RightButton) host_->DeliverMouseButton(1, true);
}

// A second press in quick succession is a press like any other.
void GameView::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void GameView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) host_->DeliverMouseButton(0, false);
  else if (e->button() == Qt::RightButton) host_->DeliverMouseButton(1, false);
}

void GameView::mouseMoveEvent(QMouseEvent*) { host_->DeliverMouseMove(); }

// ---------------------------------------------------------------- palette

CommandPalette::CommandPalette(QtHost* host, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowDoesNotAcceptFocus | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint),
      host_(host) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setSpacing(0);
  for (int i = 0; i < kPaletteButtonCount; ++i) {
    auto* b = new QToolButton(this);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(37, 26);
    b->setIconSize(QSize(30, 20));
    b->setAutoRaise(false);
    connect(b, &QToolButton::clicked, this, [this, i] { host_->PaletteClicked(i + 1); });
    buttons_[i] = b;
    grid->addWidget(b, i / 4, i % 4);  // two rows of four
  }
  setFixedSize(sizeHint());
  Refresh();
}

void CommandPalette::ShowAt(HostPoint p) {
  move(p.x, p.y);
  show();
}

void CommandPalette::Hide() { hide(); }

HostRect CommandPalette::WindowRect() { return ToHost(frameGeometry()); }

void CommandPalette::Refresh() {
  const FrameState& f = Frame();
  for (int i = 0; i < kPaletteButtonCount; ++i) {
    buttons_[i]->setIcon(QIcon(PaletteImage(f.paletteButtonImage[i])));
    buttons_[i]->setEnabled(f.paletteButtonEnabled[i]);
  }
  update();
}

// ---------------------------------------------------------------- wait boxes

WaitBox::WaitBox(int id, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowDoesNotAcceptFocus | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint),
      id_(id) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setWindowTitle(QString::fromUtf8(kWindowTitle));
  QString text;
  switch (id) {
    case 508:
      text = English() ? "Remote player gives command to unit\nPlease wait..."
                       : "対戦相手が操作中です。\nしばらくお待ち下さい。";
      break;
    case 1537:
      text = English() ? "Your HQ destroyed.\nWait, when other players will stop."
                       : "受信側のプレイヤーが終了するまでお待ち下さい。";
      break;
    default:
      text = English() ? "Please wait:\none of the players is busy\nworking with game controls"
                       : "対戦相手が操作中です。\nしばらくお待ち下さい。";
      break;
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 24, 16);
  auto* label = new QLabel(text, this);
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  setFixedSize(sizeHint());
}

void WaitBox::ShowOver(QWidget* main) {
  if (main && main->isVisible()) {
    QRect m = main->frameGeometry();
    move(m.x() + (m.width() - width()) / 2, m.y() + (m.height() - height()) / 2);
  }
  show();
}

// ---------------------------------------------------------------- frame

MainFrame::MainFrame(QtHost* host) : QMainWindow(nullptr), host_(host) {
  setWindowTitle(QString::fromUtf8(kWindowTitle));
  setWindowIcon(ProgramIcon());
  view_ = new GameView(host, this);
  setCentralWidget(view_);
  setFocusProxy(view_);
  // No toolbar toggle menu on right clicks.
  setContextMenuPolicy(Qt::PreventContextMenu);
  BuildMenus();
  BuildToolbar();
  view_->setFocus();
}

QAction* MainFrame::ActionFor(int id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

void MainFrame::AddItems(QMenu* menu, const std::vector<MenuItemDef>& items) {
  for (const MenuItemDef& d : items) {
    if (d.separator) {
      menu->addSeparator();
      continue;
    }
    QString label = MenuLabel(d);
    if (label.isEmpty()) continue;  // an item of the other language's menu only
    if (!d.submenu.empty()) {
      QMenu* sub = menu->addMenu(label);
      submenuIds_[sub] = d.id;
      connect(sub, &QMenu::aboutToShow, this, [this] { RefreshCommandStates(); });
      AddItems(sub, d.submenu);
      continue;
    }
    QAction* a = menu->addAction(label);
    a->setProperty("dzLabel", label);
    a->setCheckable(d.checkable);
    if (!d.accelerator.empty()) a->setShortcut(QKeySequence(QString::fromStdString(d.accelerator)));
    int id = d.id;
    connect(a, &QAction::triggered, this, [this, id] { Trigger(id); });
    actions_.emplace(id, a);
  }
}

void MainFrame::BuildMenus() {
  for (const MenuItemDef& top : MainMenuDefinition()) {
    QString label = MenuLabel(top);
    if (label.isEmpty()) continue;
    QMenu* m = menuBar()->addMenu(label);
    topMenus_.push_back(m);
    submenuIds_[m] = top.id;
    connect(m, &QMenu::aboutToShow, this, [this] {
      // Opening a menu releases the pointer confinement.
      host_->ConfinePointer(nullptr);
      RefreshCommandStates();
    });
    // Esc on a menu leaves the menu bar in keyboard mode holding the focus,
    // where the preparation screen's Space would open the menu again: once
    // the last menu has closed (not when the pointer or an arrow key only
    // moved on to the next one) the keys go back to the game view.
    connect(m, &QMenu::aboutToHide, this, [this] {
      QMetaObject::invokeMethod(
          this,
          [this] {
            if (QApplication::activePopupWidget() || view_->hasFocus()) return;
            view_->setFocus(Qt::OtherFocusReason);
          },
          Qt::QueuedConnection);
    });
    AddItems(m, top.submenu);
  }
}

void MainFrame::BuildToolbar() {
  toolbar_ = addToolBar(QStringLiteral("toolbar"));
  toolbar_->setObjectName("toolbar128");
  toolbar_->setMovable(false);
  toolbar_->setIconSize(QSize(16, 15));
  toolbar_->setFocusPolicy(Qt::NoFocus);
  auto add = [this](int id, const QString& tip) {
    QAction* a = ActionFor(id);
    if (!a) {
      a = new QAction(this);
      connect(a, &QAction::triggered, this, [this, id] { Trigger(id); });
      actions_.emplace(id, a);
    }
    a->setIcon(ToolbarIcon(id));
    a->setIconVisibleInMenu(false);
    a->setToolTip(tip);
    toolbar_->addAction(a);
    if (QWidget* w = toolbar_->widgetForAction(a)) w->setFocusPolicy(Qt::NoFocus);
  };
  for (const ToolbarButton& b : kToolbar) {
    if (b.id == 0) {
      toolbar_->addSeparator();
      continue;
    }
    QString tip = QString::fromUtf8(b.tipJa);
    if (English()) {
      if (const MenuItemDef* d = FindDef(MainMenuDefinition(), b.id); d && !d->labelEn.empty())
        tip = StripMnemonic(QString::fromStdString(d->labelEn));
    }
    add(b.id, tip);
  }
  if (English()) add(kContextHelpCommand, "Help");
}

void MainFrame::Trigger(int id) {
  // A menu bar left in keyboard mode (Alt+letter, then Esc, then a pick
  // with the mouse) keeps the focus once its menu closes; the screen the
  // command opens reads its keys from the view.
  QMetaObject::invokeMethod(view_, [v = view_] { v->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
  switch (id) {
    case kNaturalSizeCommand: NaturalSize(); return;
    case kAboutCommand: RunAboutDialog(this); return;
    case kExitCommand: close(); return;
    default: break;
  }
  // A command whose update handler disables it is not delivered (an
  // accelerator may come between two refreshes).
  if (!ShellUp().QueryMenuUpdate(id).enabled) return;
  host_->DeliverCommand(id);
}

bool MainFrame::RefreshMenu(QMenu* menu) {
  bool any = false;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    if (QMenu* sub = a->menu()) {
      bool on = RefreshMenu(sub);
      auto it = submenuIds_.find(sub);
      if (it != submenuIds_.end() && it->second != 0) on = ShellUp().QueryMenuUpdate(it->second).enabled;
      a->setEnabled(on);
      any = any || on;
    } else {
      any = any || (a->isEnabled() && a->isVisible());
    }
  }
  return any;
}

void MainFrame::RefreshCommandStates() {
  // Ten times a second while the game runs: only what changed is handed to
  // the toolkit, and a label only when the label asked for changed.
  if (labelsApplied_.size() != actions_.size()) labelsApplied_.assign(actions_.size(), AppliedLabel{});
  size_t k = 0;
  for (auto& [id, a] : actions_) {
    AppliedLabel& applied = labelsApplied_[k++];
    if (id == kNaturalSizeCommand || id == kAboutCommand || id == kExitCommand) continue;
    MenuUpdate u = ShellUp().QueryMenuUpdate(id);
    if (a->isEnabled() != u.enabled) a->setEnabled(u.enabled);
    if (a->isVisible() != u.visible) a->setVisible(u.visible);
    if (a->isCheckable() && a->isChecked() != u.checked) a->setChecked(u.checked);
    if (applied.valid && applied.override == u.labelOverride) continue;
    QString text = u.labelOverride.empty() ? a->property("dzLabel").toString()
                                           : QString::fromStdString(u.labelOverride);
    if (!text.isEmpty() && a->text() != text) a->setText(text);
    applied.valid = true;
    applied.override = u.labelOverride;
  }
  for (QMenu* m : topMenus_) {
    bool on = RefreshMenu(m);
    auto it = submenuIds_.find(m);
    if (it != submenuIds_.end() && it->second != 0) on = ShellUp().QueryMenuUpdate(it->second).enabled;
    m->menuAction()->setEnabled(on);
  }
}

void MainFrame::SyncLayout() {
  QCoreApplication::sendPostedEvents(this, QEvent::LayoutRequest);
  if (layout()) layout()->activate();
}

void MainFrame::FitFrameToNaturalSize() {
  if (isMaximized() || isFullScreen()) showNormal();
  SyncLayout();
  QRect fg = frameGeometry();
  QRect g = geometry();
  int decoW = fg.width() - g.width();
  int decoH = fg.height() - g.height();
  QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
  HostRect work = scr ? ToHost(scr->availableGeometry()) : HostRect{0, 0, 1 << 16, 1 << 16};
  HostRect r = NaturalSizeRect(ToHost(fg), view_->width(), view_->height(), work);
  move(r.left, r.top);
  resize(qMax(1, r.width() - decoW), qMax(1, r.height() - decoH));
  SyncLayout();
}

void MainFrame::NaturalSize() {
  // The second pass corrects for a menu bar that wrapped onto another line
  // after the first.
  FitFrameToNaturalSize();
  FitFrameToNaturalSize();
  if (!isVisible()) return;
  show();
}

void MainFrame::closeEvent(QCloseEvent* e) {
  if (!host_->sink()) {
    e->accept();
    return;
  }
  // The window stays until the game has left its loops; the exit closes it.
  e->ignore();
  host_->ConfirmClose();
}

// ---------------------------------------------------------------- host

QtHost::QtHost()
    : filter_(std::make_unique<Filter>(this)), wake_(std::make_unique<QTimer>()), sleep_(std::make_unique<QTimer>()) {
  wake_->setSingleShot(false);
  wake_->setTimerType(Qt::PreciseTimer);
  sleep_->setSingleShot(true);
  sleep_->setTimerType(Qt::PreciseTimer);
  // Other threads and signal handlers wake a sleeping pass through an
  // eventfd that the event dispatcher watches.
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ >= 0) {
    wakeNotifier_ = std::make_unique<QSocketNotifier>(wakeFd_, QSocketNotifier::Read);
    QObject::connect(wakeNotifier_.get(), &QSocketNotifier::activated, filter_.get(), [this] {
      uint64_t count = 0;
      if (read(wakeFd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) ++wakeUpsTaken_;
    });
    SetMainLoopWakeFd(wakeFd_);
  }
  // A tick outside the pump (the game busy) or inside a modal dialog's own
  // loop stops the timer until the next pass.
  QObject::connect(wake_.get(), &QTimer::timeout, filter_.get(), [this] {
    if (!inPump_ || QThread::currentThread()->loopLevel() > 0) wake_->stop();
  });
  qApp->installEventFilter(filter_.get());
  active_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, filter_.get(),
                   [this](Qt::ApplicationState s) { OnApplicationState(s); });
  // Ending the desktop session asks the same question as closing.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, filter_.get(), [this](QSessionManager& m) {
    if (!sink_) return;
    if (!m.allowsInteraction() || !ConfirmClose()) m.cancel();
    m.release();
  });
  SetCommandPaletteWindow(nullptr);
  // A termination signal wakes the event loop and closes a modal box.
  CloseModalsOnQuitSignal(filter_.get());
}

QtHost::~QtHost() {
  if (wakeFd_ >= 0) {
    SetMainLoopWakeFd(-1);
    wakeNotifier_.reset();
    close(wakeFd_);
  }
  if (GetCommandPaletteWindow() == palette_.get()) SetCommandPaletteWindow(nullptr);
  qApp->removeEventFilter(filter_.get());
  waitBoxes_.clear();
  palette_.reset();
  frame_.reset();
}

namespace {
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

int QtHost::HostDeadlines(int block_ms) {
  constexpr int kRefreshMs = 100;
  const int64_t now = SteadyMs();
  // Game state changes only while the game runs: after events, or while it
  // polls without sleeping.
  if (frame_ && (eventCount_ != eventsAtRefresh_ || polledSinceRefresh_)) {
    const int64_t since = now - refreshedAtMs_;
    if (since >= kRefreshMs || since < 0) {
      RefreshCommandStates();
    } else if (block_ms > 1) {
      block_ms = std::min<int>(block_ms, static_cast<int>(kRefreshMs - since));
    }
  }
  if (block_ms > 1 && confined_ && active_ && pointerOutside_) block_ms = std::min(block_ms, 20);
  return std::max(block_ms, 1);
}

bool QtHost::ProcessEvents(int block_ms) {
  uint64_t before = eventCount_;
  if (block_ms > 0) block_ms = HostDeadlines(block_ms);
  if (block_ms == 1) {
    // Dispatches what waits; when nothing does, sleeps in the event
    // dispatcher until an event comes, at most 1 ms: the wake timer ticks
    // every 1 ms while the game polls (restarting a timer on every pass
    // would cost more than its ticks).
    polledSinceRefresh_ = true;
    if (!wake_->isActive() || wake_->interval() != 1) wake_->start(1);
    inPump_ = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    inPump_ = false;
  } else if (block_ms > 1) {
    // A longer sleep: until an event, a wake-up from another thread or the
    // deadline the game gave.
    wake_->stop();
    sleep_->start(block_ms);
    inPump_ = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    inPump_ = false;
    sleep_->stop();
  } else {
    polledSinceRefresh_ = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  SyncActivation();
  if (confined_) ClampPointer();
  if (TakeQuitSignal()) {
    // A termination signal: the quit of a confirmed close, without asking.
    if (onSavePlacement && frame_) onSavePlacement(ToHost(frame_->frameGeometry()));
    if (sink_) sink_->OnQuitSignal();
    ++eventCount_;
  }
  return eventCount_ != before;
}

void QtHost::WakeUp() {
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  ssize_t n = write(wakeFd_, &one, sizeof one);
  (void)n;
}

bool QtHost::HasPendingEvents() {
  // Qt 6 cannot tell without dispatching; the pump's idle step runs and
  // ProcessEvents then dispatches whatever has arrived.
  return false;
}

void QtHost::PresentPage(const uint8_t* pixels, const uint32_t* colours) {
  if (GameView* v = view()) v->ShowPage(pixels, colours);
}

// Without events the pointer and the modifiers can change only while the
// pointer is outside the window or the window has no focus; a key or
// button that reaches the window always brings an event first.
constexpr int64_t kInputRequeryMs = 100;

void QtHost::RefreshInputState() {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  // With the window active and the pointer inside it, every change comes
  // with an event; the timed look is for the other cases.
  const bool eventsTellAll = active_ && pointerInView_;
  if (inputStateEpoch_ == inputEventCount_ &&
      (eventsTellAll || (now - inputStateAtMs_ < kInputRequeryMs && now >= inputStateAtMs_)))
    return;
  modifiers_ = QGuiApplication::queryKeyboardModifiers();
  cursorPos_ = QCursor::pos();
  ++inputStateQueries_;
  inputStateEpoch_ = inputEventCount_;
  inputStateAtMs_ = now;
}

bool QtHost::IsKeyDown(PhysicalKey k) {
  switch (k) {
    case PhysicalKey::Shift: RefreshInputState(); return modifiers_.testFlag(Qt::ShiftModifier);
    case PhysicalKey::Control: RefreshInputState(); return modifiers_.testFlag(Qt::ControlModifier);
    case PhysicalKey::A: return keyDown_[2];
    case PhysicalKey::S: return keyDown_[3];
    case PhysicalKey::D: return keyDown_[4];
  }
  return false;
}

bool QtHost::IsMouseButtonDown(int button) {
  Qt::MouseButtons b = QGuiApplication::mouseButtons();
  if (button == 0) return b.testFlag(Qt::LeftButton);
  if (button == 1) return b.testFlag(Qt::RightButton);
  return false;
}

HostPoint QtHost::CursorScreenPos() {
  RefreshInputState();
  return HostPoint{cursorPos_.x(), cursorPos_.y()};
}

HostRect QtHost::ClientRectOnScreen() {
  GameView* v = view();
  if (!v) return HostRect{};
  QPoint tl = v->mapToGlobal(QPoint(0, 0));
  return HostRect{tl.x(), tl.y(), tl.x() + v->width(), tl.y() + v->height()};
}

HostRect QtHost::ScreenRect() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? ToHost(s->availableGeometry()) : HostRect{0, 0, 640, 400};
}

std::vector<HostRect> QtHost::AllScreenRects() {
  std::vector<HostRect> out;
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary) out.push_back(ToHost(primary->availableGeometry()));
  for (QScreen* s : QGuiApplication::screens())
    if (s != primary) out.push_back(ToHost(s->availableGeometry()));
  if (out.empty()) out.push_back(ScreenRect());
  return out;
}

bool QtHost::IsActive() { return active_; }

void QtHost::OnApplicationState(Qt::ApplicationState state) {
  active_ = state == Qt::ApplicationActive;
  if (!active_) keyDown_[2] = keyDown_[3] = keyDown_[4] = false;
  ApplyCursor();
  SyncActivation();
}

void QtHost::ApplyPlacement() {
  const HostRect& r = pendingPlacement_;
  const QRect fg = frame_->frameGeometry();
  const QRect g = frame_->geometry();
  const QSize client(qMax(1, r.width() - (fg.width() - g.width())), qMax(1, r.height() - (fg.height() - g.height())));
  if (fg.topLeft() != QPoint(r.left, r.top)) frame_->move(r.left, r.top);
  if (g.size() != client) frame_->resize(client);
}

void QtHost::NoteMenuShown(QMenu* menu, bool shown) {
  std::erase_if(openMenus_, [menu](const QPointer<QMenu>& m) { return !m || m == menu || !m->isVisible(); });
  if (shown) openMenus_.emplace_back(menu);
  const bool held = !openMenus_.empty();
  if (sink_ && held != reportedMenuHeld_) {
    reportedMenuHeld_ = held;
    sink_->OnMenuHold(held);
  }
}

// Tells the sink the activation state when it changed since it was last
// told, and sends the Natural Size command at the first activation with
// the frame shown.
void QtHost::SyncActivation() {
  if (placementPending_ && frame_ && frame_->isVisible()) {
    ApplyPlacement();
    if (active_) placementPending_ = false;  // framed by now
  }
  if (active_ && frame_ && frame_->isVisible() && Frame().firstActivation) {
    Frame().firstActivation = false;
    frame_->NaturalSize();
  }
  if (sink_ && active_ != reportedActive_) {
    reportedActive_ = active_;
    sink_->OnActivate(active_);
  }
}

void QtHost::SetCursorShape(int kind) {
  cursorKind_ = kind;
  ApplyCursor();
}

void QtHost::ApplyCursor() {
  GameView* v = view();
  if (!v) return;
  // While another application is active our pointer is the plain arrow.
  v->setCursor(cursors_.ForKind(active_ ? cursorKind_ : 0));
}

void QtHost::ConfinePointer(const HostRect* r) {
  if (!r) {
    confined_ = false;
    return;
  }
  confined_ = true;
  confineRect_ = *r;
  ClampPointer();
}

void QtHost::ClampPointer() {
  // Qt has no pointer confinement; the pointer is put back inside the
  // rectangle whenever it is seen outside. Platforms that do not let a
  // program move the pointer (Wayland) leave it free.
  if (!confined_ || !active_ || QApplication::activePopupWidget() || QApplication::activeModalWidget())
    return;
  RefreshInputState();
  const QPoint p = cursorPos_;
  int maxX = std::max(confineRect_.left, confineRect_.right - 1);
  int maxY = std::max(confineRect_.top, confineRect_.bottom - 1);
  int x = std::clamp(p.x(), confineRect_.left, maxX);
  int y = std::clamp(p.y(), confineRect_.top, maxY);
  if (x != p.x() || y != p.y()) {
    QCursor::setPos(x, y);
    cursorPos_ = QPoint(x, y);
  }
}

bool QtHost::MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                        bool yes_no) {
  QWidget* parent = frame_ && frame_->isVisible() ? frame_.get() : nullptr;
  QMessageBox box(parent);
  box.setWindowTitle(QString::fromStdString(caption));
  box.setText(QString::fromStdString(text));
  switch (icon) {
    case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageIcon::Stop: box.setIcon(QMessageBox::Critical); break;
    case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MessageIcon::None: box.setIcon(QMessageBox::NoIcon); break;
  }
  if (yes_no) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    if (!English()) {
      box.button(QMessageBox::Yes)->setText("はい");
      box.button(QMessageBox::No)->setText("いいえ");
    }
    return ExecModal(box) == QMessageBox::Yes;
  }
  box.setStandardButtons(QMessageBox::Ok);
  ExecModal(box);
  return true;
}

bool QtHost::ConfirmClose() {
  if (asking_) return false;
  asking_ = true;
  QMessageBox box(frame_ && frame_->isVisible() ? frame_.get() : nullptr);
  box.setWindowTitle(QString());
  box.setText(English() ? "Exit the game. Are you sure?" : "ゲームを終了します。よろしいですか？");
  box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
  box.setDefaultButton(QMessageBox::Ok);
  if (!English()) box.button(QMessageBox::Cancel)->setText("キャンセル");
  bool ok = ExecModal(box) == QMessageBox::Ok;
  asking_ = false;
  if (!ok) return false;
  if (onSavePlacement && frame_) onSavePlacement(ToHost(frame_->frameGeometry()));
  if (sink_) sink_->OnQuitRequested();
  return true;
}

int QtHost::DisplayColourCount() {
  QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return -1;
  int depth = s->depth();
  // Below 16 bits the game colours cannot be shown (no hardware palette).
  return depth >= 16 ? -1 : (1 << depth);
}

bool QtHost::CreateMainWindow() {
  if (frame_) return true;
  frame_ = std::make_unique<MainFrame>(this);
  palette_ = std::make_unique<CommandPalette>(this, frame_.get());
  palette_->move(0, 0);  // floats at the top left, hidden
  SetCommandPaletteWindow(palette_.get());
  for (int id : {508, 1537, 1538}) waitBoxes_[id] = std::make_unique<WaitBox>(id, frame_.get());
  ApplyCursor();
  return true;
}

HostRect QtHost::NaturalSizeFrame() {
  if (!frame_) return HostRect{0, 0, 640, 400};
  frame_->NaturalSize();
  return ToHost(frame_->frameGeometry());
}

bool QtHost::MainWindowRect(HostRect& out) {
  if (!frame_) return false;
  out = ToHost(frame_->frameGeometry());
  return true;
}

void QtHost::PlaceMainWindow(const HostRect& r) {
  if (!frame_) return;
  // The start-up sized the frame to its natural size just before placing
  // it (NaturalSizeFrame): that is the first activation's Natural Size, and
  // sending it again once the window shows would undo the saved size.
  Frame().firstActivation = false;
  pendingPlacement_ = r;
  placementPending_ = true;
  ApplyPlacement();
  frame_->show();
  // The window system may add its frame only now (or once the window is
  // first activated): the rectangle is the whole frame's, so it is applied
  // again once the frame's margins are known.
  ApplyPlacement();
  frame_->raise();
  frame_->activateWindow();
  frame_->view()->setFocus();
  frame_->view()->repaint();
}

WaitBox* QtHost::waitBox(int id) const {
  auto it = waitBoxes_.find(id);
  return it == waitBoxes_.end() ? nullptr : it->second.get();
}

void QtHost::ShowWaitBox(int id, bool show) {
  WaitBox* b = waitBox(id);
  if (!b) return;
  if (show) {
    if (!b->isVisible()) b->ShowOver(frame_.get());
  } else {
    b->hide();
  }
}

void QtHost::RefreshCommandStates() {
  refreshedAtMs_ = SteadyMs();
  eventsAtRefresh_ = eventCount_;
  polledSinceRefresh_ = false;
  if (frame_) frame_->RefreshCommandStates();
}

QWidget* QtHost::DialogParent() const {
  return frame_ && frame_->isVisible() ? frame_.get() : nullptr;
}

int QtHost::GameSpeedDialog(int current) { return ShowGameSpeedDialog(current, DialogParent()); }

bool QtHost::TextLineDialog(std::string& text, int maxBytes) {
  const QString prompt = QString::fromStdString(textLinePrompt_);
  textLinePrompt_.clear();
  return ShowTextLineDialog(text, maxBytes, DialogParent(), prompt);
}

void QtHost::AboutBox() { RunAboutDialog(DialogParent()); }

bool QtHost::TrackPopupMenu(int menuId) {
  if (menuId != 500 || QuitSignalPending()) return false;
  QMenu menu(DialogParent());
  menu.setObjectName(QStringLiteral("popup500"));
  for (const MenuItemDef& d : GameModePopupDefinition()) {
    const QString label = MenuLabel(d);
    if (d.separator || label.isEmpty()) continue;
    QAction* a = menu.addAction(label);
    a->setData(d.id);
    a->setEnabled(ShellUp().QueryMenuUpdate(d.id).enabled);
  }
  // Opening a menu releases the pointer confinement.
  ConfinePointer(nullptr);
  QAction* picked = menu.exec(QCursor::pos());
  if (!picked || !picked->isEnabled()) return false;
  DeliverCommand(picked->data().toInt());
  return true;
}

GameDialog* QtHost::gameDialog(int dialog) const {
  auto it = dialogs_.find(dialog);
  return it == dialogs_.end() ? nullptr : it->second.get();
}

int QtHost::OpenDialog(const DialogDesc& desc) {
  auto d = std::make_unique<GameDialog>(desc, DialogParent());
  d->show();
  const int handle = nextDialog_++;
  dialogs_[handle] = std::move(d);
  return handle;
}

void QtHost::CloseDialog(int dialog) {
  auto it = dialogs_.find(dialog);
  if (it == dialogs_.end()) return;
  it->second->hide();
  dialogs_.erase(it);
  if (frame_ && frame_->isVisible()) frame_->activateWindow();
}

void QtHost::SetDialogText(int dialog, int control, const std::string& text) {
  if (GameDialog* d = gameDialog(dialog)) d->SetText(control, text);
}

void QtHost::SetDialogEnabled(int dialog, int control, bool enabled) {
  if (GameDialog* d = gameDialog(dialog)) d->SetEnabled(control, enabled);
}

void QtHost::SetDialogRows(int dialog, int control, const std::vector<std::string>& rows) {
  if (GameDialog* d = gameDialog(dialog)) d->SetRows(control, rows);
}

void QtHost::SetDialogSelection(int dialog, int control, int row) {
  if (GameDialog* d = gameDialog(dialog)) d->SetSelection(control, row);
}

std::string QtHost::DialogText(int dialog, int control) {
  GameDialog* d = gameDialog(dialog);
  return d ? d->Text(control) : std::string();
}

int QtHost::DialogSelection(int dialog, int control) {
  GameDialog* d = gameDialog(dialog);
  return d ? d->Selection(control) : -1;
}

bool QtHost::PollDialogEvent(int dialog, DialogEvent& out) {
  GameDialog* d = gameDialog(dialog);
  return d && d->TakeEvent(out);
}

int QtHost::ToolkitIdle() {
  // Menus refresh themselves when they open; the toolbar and palette
  // states need no more than ten refreshes a second.
  const auto now = std::chrono::steady_clock::now();
  if (now - lastCommandRefresh_ >= std::chrono::milliseconds(100)) {
    lastCommandRefresh_ = now;
    RefreshCommandStates();
  }
  return 0;
}

bool QtHost::CapsLockOn() {
  if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
    bool on = false;
    if (X11CapsLockState(x11->display(), &on)) return on;
  }
  return capsTracked_;
}

void QtHost::DeliverKey(int qtKey, Qt::KeyboardModifiers mods, unsigned nativeScanCode) {
  // Alt and Alt combinations are the menu's keys, never the game's (Ctrl+Alt
  // is AltGr on many layouts and stays a character).
  if (qtKey == Qt::Key_Alt || qtKey == Qt::Key_Meta || qtKey == Qt::Key_Super_L || qtKey == Qt::Key_Super_R ||
      (mods.testFlag(Qt::AltModifier) && !mods.testFlag(Qt::ControlModifier)))
    return;
  // The layout's own unshifted character where the window system can tell.
  char layoutChar = 0;
  if (nativeScanCode != 0) {
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>())
      X11UnshiftedCharacter(x11->display(), nativeScanCode, &layoutChar);
  }
  HostKeyEvent e = TranslateQtKey(qtKey, mods, CapsLockOn(), layoutChar);
  if (e.key == HostKey::None) return;
  if (sink_) sink_->OnKey(e);
}

void QtHost::DeliverMouseButton(int button, bool down) {
  if (sink_) sink_->OnMouseButton(button, down);
}

void QtHost::DeliverMouseMove() {
  if (confined_) ClampPointer();
  if (sink_) sink_->OnMouseMove();
}

void QtHost::DeliverCommand(int id) {
  if (sink_) sink_->OnCommand(id);
}

void QtHost::PaletteClicked(int number) {
  // Only records: the choice and the wake flag for the waiting panel.
  OnPaletteButton(kFirstPaletteCommand + number - 1);
}

}  // namespace dz::qt
