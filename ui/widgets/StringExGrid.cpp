/*
 * Wraps the grid engine in a scrolling Qt widget. Qt events are translated into engine calls, and
 * the engine answers through overridden hooks that repaint, set the scroll bars or place the
 * in-place editor. The engine owns the cells, selection, layout and mouse state; the widget owns
 * one editor, made when first shown and reused for whichever cell is current, and the header menu.
 * Edits are stored in the engine as they are made, and the editor hands navigation keys back to
 * the grid. Each paint reads the engine's layout afresh and draws cells, header, footer and then
 * the guides of a mouse gesture.
 */
#include "ui/widgets/StringExGrid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QTextTable>

#include <QDateTime>

#include <cmath>
#include <filesystem>

#include "platform/variant/Variant.h"

#include "platform/dialog/MessageDialog.h"
#include "platform/text/Text.h"
#include "ui/widgets/GridDialogs.h"
#include "ui/widgets/GridPaint.h"

namespace quor::ui {

using namespace quor::grid;

namespace {

// Tab and Backtab share one engine key; MapShift adds the direction. Keys that end up as Other are
// not passed to the engine's KeyDown by HandleGridKey.
TKey MapKey(int key) {
  switch (key) {
    case Qt::Key_Tab: case Qt::Key_Backtab: return TKey::Tab;
    case Qt::Key_Return: case Qt::Key_Enter: return TKey::Enter;
    case Qt::Key_Escape: return TKey::Escape;
    case Qt::Key_PageUp: return TKey::PageUp;
    case Qt::Key_PageDown: return TKey::PageDown;
    case Qt::Key_End: return TKey::End;
    case Qt::Key_Home: return TKey::Home;
    case Qt::Key_Left: return TKey::Left;
    case Qt::Key_Up: return TKey::Up;
    case Qt::Key_Right: return TKey::Right;
    case Qt::Key_Down: return TKey::Down;
    case Qt::Key_Insert: return TKey::Insert;
    case Qt::Key_Delete: return TKey::Delete;
    case Qt::Key_F2: return TKey::F2;
    case Qt::Key_F3: return TKey::F3;
    case Qt::Key_Space: return TKey::Space;
    case Qt::Key_Backspace: return TKey::Backspace;
    default: return TKey::Other;
  }
}

TShiftState MapShift(Qt::KeyboardModifiers m, int key = 0) {
  TShiftState s = 0;
  // Qt reports Shift+Tab as a key of its own, Key_Backtab, so the Shift flag is also derived from
  // the key. Mouse callers leave key at 0.
  if (m & Qt::ShiftModifier || key == Qt::Key_Backtab) s |= ssShift;
  if (m & Qt::ControlModifier) s |= ssCtrl;
  if (m & Qt::AltModifier) s |= ssAlt;
  return s;
}

TMouseButton MapButton(Qt::MouseButton b) {
  if (b == Qt::RightButton) return TMouseButton::mbRight;
  if (b == Qt::MiddleButton) return TMouseButton::mbMiddle;
  return TMouseButton::mbLeft;
}

QRect Q(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

}  // namespace

// The engine with its window hooks bound to the widget.
class TStringExGrid::Engine final : public grid::TStringExGrid {
 public:
  explicit Engine(ui::TStringExGrid* w) : w_(w) {}
  void Invalidate() override {
    // Repaints asked for during a bulk change are dropped here; the outermost EndUpdate makes up
    // for them with one update.
    if (!Updating()) w_->viewport()->update();
  }
  void EditorShow(const TRect& r) override { w_->ShowEditorAt(r); }
  void EditorConceal() override { w_->ConcealEditor(); }
  void EditorLoad(const std::string& t) override {
    if (w_->editor_) {
      w_->editor_->MoneyEntry().SetCursor(w_->editor_->Currency().Digits + 1);
      w_->editor_->setText(QString::fromStdString(t));
      // The text is read back from the editor instead of taken from t, so that EditorReset
      // restores exactly what the editor held after loading.
      w_->editor_->setProperty("quorLoaded", w_->editor_->text());
      w_->editor_->selectAll();
    }
  }
  bool HasEditor() const override { return w_->editor_ != nullptr; }
  void EditorReset() override {
    if (!w_->editor_) return;
    // setText does not emit textEdited, and what was typed so far is already in the engine, so the
    // restored text has to be stored explicitly.
    w_->editor_->setText(w_->editor_->property("quorLoaded").toString());
    w_->editor_->selectAll();
    StoreFromEditor();
  }
  std::string EditorText() const override { return w_->editor_ ? w_->editor_->text().toStdString() : std::string(); }
  void ScrollBarsChanged() override { w_->UpdateScrollBars(); }
  bool HasFocus() const override {
    // The editor's focus counts as the grid's, otherwise the current cell would be painted as
    // unfocused during editing. The property quorFocus makes the grid count as focused whatever
    // has the real focus.
    return w_->hasFocus() || (w_->editor_ && w_->editor_->hasFocus()) || w_->property("quorFocus").toBool();
  }
  int TextWidth(const std::string& text) const override {
    return QFontMetrics(ToQFont(Font, w_->font())).horizontalAdvance(QString::fromStdString(text));
  }
  // HeaderMenuPopup uses headerMenu_ without a test, so this must be false whenever there is no
  // menu.
  bool HasHeaderMenu() const override { return CanHeaderMenu && w_->headerMenu_; }
  void HeaderMenuPopup(int x, int y) override {
    w_->headerMenu_->popup(w_->viewport()->mapToGlobal(QPoint(x, y)));
  }
  bool SizingAt(int x, int y, TGridMouseState& st) const {
    int i, p, o;
    return FindSizingLine(x, y, st, i, p, o);
  }
  void StoreFromEditor() { StoreEditorText(EditorText()); }
  // Bulk changes show the hourglass. The control stays enabled: disabling it would take the
  // keyboard focus away after every sort.
  void BeginUpdate() override {
    // Qt stacks override cursors, so only the outermost call may set one; EndUpdate restores it
    // once.
    if (!Updating()) QApplication::setOverrideCursor(Qt::WaitCursor);
    grid::TStringExGrid::BeginUpdate();
  }
  void EndUpdate() override {
    // Has to be worked out before the inherited EndUpdate, which ends the very level being tested.
    const bool outer = Updating() && UpdateDepthOne();
    grid::TStringExGrid::EndUpdate();
    if (outer) {
      QApplication::restoreOverrideCursor();
      w_->viewport()->update();
    }
  }

 private:
  ui::TStringExGrid* w_;
};

// ============================================================== in-place editor

TInplaceEdit::TInplaceEdit(TStringExGrid* grid) : TCustomExEdit(grid->viewport()), grid_(grid) {
  // The editor is a child of the viewport, so the engine's cell rectangles serve as its geometry
  // without any mapping. It stays hidden until ShowEditorAt places it.
  setFrame(false);
  hide();
  // textEdited follows typing but not setText. Loading a cell therefore stores nothing, and code
  // that changes the text with setText has to store it itself.
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (grid_->engine_) grid_->engine_->StoreFromEditor();
  });
}

// Returns true for a key that is used up here and false for one left to the line edit. The order
// of the tests matters: a combo cell claims Up and Down before they can count as moves between
// rows, and a check cell claims Space before it can count as typing.
bool TInplaceEdit::PreviewKey(QKeyEvent* e) {
  auto& g = *grid_->engine_;
  const int col = g.Col();
  // A column without an entry in GridCols gives null, so the uses of c below test for it.
  const TGridCol* c = col < g.GridCols().Count() ? &g.GridCols()[col] : nullptr;
  if (c && c->ControlType() == TControlType::ctCombo && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down)) {
    const std::string next = grid::TCustomExGrid::StepComboItem(c->ComboItems, text().toStdString(), e->key() == Qt::Key_Down);
    // An empty answer means there is no item to step to. The key still counts as used, so Up and
    // Down do not leave the row of a combo cell.
    if (!next.empty()) {
      setText(QString::fromStdString(next));
      g.StoreFromEditor();
    }
    return true;
  }
  if (e->key() == Qt::Key_F2 && Button().Visible() &&
      (DropDownKind == TControlType::ctButton || DropDownKind == TControlType::ctCombo ||
       DropDownKind == TControlType::ctDate)) {
    ButtonClick();
    return true;
  }
  if (IsCheckCell && e->key() == Qt::Key_Space) {
    setText(QString::fromStdString(grid::TCustomExGrid::ToggledCheckText(c ? c->CheckValue : "1", text().toStdString())));
    // ToggledCheckText gives the opposite state's text, with "1" as the check value for a column
    // without an entry. It goes straight into the current cell, since setText alone would not
    // store it.
    g.SetCellEditText(g.Col(), g.Row(), text().toStdString());
    update();
    return true;
  }
  switch (e->key()) {
    case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Escape:
    case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_F3:
      // Alt+Tab is not a grid move and is left alone. The other keys listed here count as used
      // even when the grid does nothing with them.
      if (e->key() == Qt::Key_Tab && (e->modifiers() & Qt::AltModifier)) return false;
      grid_->HandleGridKey(e);
      return true;
    default: break;
  }
  // An editor that stays shown hands the caret keys on to the grid once the caret can go no
  // further, or when its whole text is selected (as it is right after a move).
  const bool always = g.HasOption(goAlwaysShowEditor);
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  const int len = static_cast<int>(text().size());
  // True when the selection covers the whole text. An empty text has no selection, but its caret
  // is at both ends at once, so the caret tests below hand the key on in that case.
  const bool all = hasSelectedText() && selectionStart() == 0 && static_cast<int>(selectedText().size()) == len;
  bool toGrid = false;
  switch (e->key()) {
    case Qt::Key_Insert:
      // A plain Insert goes to the grid; with Shift or Ctrl it stays with the line edit, where it
      // pastes or copies.
      toGrid = !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
      break;
    case Qt::Key_End: case Qt::Key_Right:
      // For "abc" with the caret after the c, or with all three letters selected, Right moves to
      // another cell; with the caret after the a it stays in the text. Ctrl goes to the grid from
      // anywhere. None of this applies without goAlwaysShowEditor.
      toGrid = always && (ctrl || (!hasSelectedText() && cursorPosition() == len) || all);
      break;
    case Qt::Key_Home: case Qt::Key_Left:
      toGrid = always && (ctrl || (!hasSelectedText() && cursorPosition() == 0) || all);
      break;
    default: break;
  }
  if (toGrid) {
    grid_->HandleGridKey(e);
    return true;
  }
  const QString t = e->text();
  // One typed character is put to the engine's filter, except in ledger money cells. 0 refuses it
  // and the key is swallowed. The same character back falls through to normal typing. A different
  // one is inserted here, because the key event still carries the original.
  if (t.size() == 1 && !Currency().DrawCurrency && t[0].unicode() >= 32) {
    const char32_t ch = t.toUcs4().value(0);
    const char32_t out = g.FilterTypedChar(ch, text().toStdString());
    if (out == 0) return true;
    if (out != ch) {
      insert(QString(QChar(static_cast<char16_t>(out))));
      g.StoreFromEditor();
      return true;
    }
  }
  return false;
}

bool TInplaceEdit::event(QEvent* e) {
  // Qt's own event() would use Tab to move the focus to another control before keyPressEvent ever
  // saw it, so the key is caught here.
  if (grid_->TakesTab(e)) {
    keyPressEvent(static_cast<QKeyEvent*>(e));
    return true;
  }
  return TCustomExEdit::event(e);
}

void TInplaceEdit::mouseDoubleClickEvent(QMouseEvent* e) {
  TCustomExEdit::mouseDoubleClickEvent(e);
  // The flag is set when mousePressEvent has already reported this double click. It is cleared on
  // reading, so OnDblClick does not run twice for one gesture and the next one starts fresh.
  const bool counted = doubleFromPress_;
  doubleFromPress_ = false;
  if (IsCheckCell || counted || !grid_->engine_) return;
  if (grid_->engine_->OnDblClick) grid_->engine_->OnDblClick();
}

bool TInplaceEdit::DropDownVisible() const {
  // FocusLeft asks this to tell focus moving into the editor's own popup from focus leaving the
  // grid.
  return (list_ && list_->isVisible()) || (calendar_ && calendar_->isVisible());
}

void TInplaceEdit::OpenDropDown() {
  auto& g = *grid_->engine_;
  // The current column must have an entry in GridCols here; ShowEditorAt reads the same entry
  // before it sets DropDownKind.
  const TGridCol& c = g.GridCols()[g.Col()];
  const QPoint at = mapToGlobal(QPoint(0, height()));
  if (DropDownKind == TControlType::ctCombo) {
    // The list is built on first use, kept for later cells and destroyed with the editor, its
    // parent. The filter sits on the list for its keys and on its viewport for the mouse.
    if (!list_) {
      list_ = new QListWidget(this);
      list_->setWindowFlags(Qt::Popup);
      list_->installEventFilter(this);
      list_->viewport()->installEventFilter(this);
    }
    list_->clear();
    int widest = width();
    const QFontMetrics fm(list_->font());
    for (const std::string& item : c.ComboItems) {
      const QString t = QString::fromStdString(item);
      list_->addItem(t);
      widest = std::max(widest, fm.horizontalAdvance(t) + 12);
    }
    const auto hit = std::find(c.ComboItems.begin(), c.ComboItems.end(), text().toStdString());
    // A text that is empty or not among the items leaves no row selected, so Enter then closes the
    // list without changing the cell.
    list_->setCurrentRow(text().isEmpty() || hit == c.ComboItems.end() ? -1 : static_cast<int>(hit - c.ComboItems.begin()));
    const int rowH = std::max(fm.height() + 2, 8);
    // At most six rows show and the rest scroll. Ten items with rowH = 18 give a height of 6 * 18
    // + 4 = 112; an empty list still gets one row, 22 pixels.
    const int rows = std::min(static_cast<int>(c.ComboItems.size()), 6);
    list_->setGeometry(at.x(), at.y(), widest, std::max(1, rows) * rowH + 4);
    searchText_.clear();
    list_->show();
  } else if (DropDownKind == TControlType::ctDate) {
    if (!calendar_) {
      calendar_ = new QCalendarWidget(this);
      calendar_->setWindowFlags(Qt::Popup);
      calendar_->installEventFilter(this);
      // The keys reach the calendar's day table, which has the focus while it is open.
      if (auto* days = calendar_->findChild<QAbstractItemView*>()) {
        calendarDays_ = days;
        days->installEventFilter(this);
      }
      connect(calendar_, &QCalendarWidget::clicked, this, [this] { CloseDropDown(true); });
    }
    double v;
    // A text that is not a date leaves the calendar on the day it had selected before. floor drops
    // the time of day before the date is decoded.
    if (TryParseDateTime(text().toStdString(), v)) {
      int y, m, d;
      DecodeDate(std::floor(v), y, m, d);
      calendar_->setSelectedDate(QDate(y, m, d));
    }
    calendar_->move(at);
    calendar_->show();
    calendar_->setFocus(Qt::PopupFocusReason);
  }
}

// With accept false the popup closes and the text stays as it was; Escape and ConcealEditor use it
// that way. With accept true the choice is written to the editor and stored in the engine.
void TInplaceEdit::CloseDropDown(bool accept) {
  auto& g = *grid_->engine_;
  if (list_ && list_->isVisible()) {
    QString value;
    if (accept && list_->currentItem()) value = list_->currentItem()->text();
    // An item with an empty text is treated like no choice and does not clear the cell.
    if (!value.isEmpty()) {
      setText(value);
      g.StoreFromEditor();
    }
    list_->setCurrentRow(-1);
    list_->hide();
  }
  if (calendar_ && calendar_->isVisible()) {
    if (accept) {
      const QDate d = calendar_->selectedDate();
      const QDateTime now = QDateTime::currentDateTime();
      const double nowValue = ComposeDateTime(EncodeDate(now.date().year(), now.date().month(), now.date().day()),
                                              EncodeTime(now.time().hour(), now.time().minute(), now.time().second(), 0));
      // The chosen day and the present moment both go to CalendarText, which forms the text for
      // the column's data type.
      const std::string v = grid::TCustomExGrid::CalendarText(g.GridCols()[g.Col()].DataTypePro(),
                                                              EncodeDate(d.year(), d.month(), d.day()), nowValue);
      setText(QString::fromStdString(v));
      g.StoreFromEditor();
    }
    calendar_->hide();
    // Opening the calendar moved the focus to it, so closing it, with or without a choice, gives
    // the focus back to the editor.
    setFocus();
  }
}

bool TInplaceEdit::eventFilter(QObject* watched, QEvent* event) {
  if (list_ && (watched == list_ || watched == list_->viewport())) {
    // The list is closed on release rather than on press, because the press first makes the
    // clicked item the current one.
    if (event->type() == QEvent::MouseButtonRelease && watched == list_->viewport()) {
      CloseDropDown(true);
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(event);
      if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Escape) {
        CloseDropDown(k->key() != Qt::Key_Escape);
        return true;
      }
      // Backspace forgets the whole search text, not just its last letter, and leaves the selected
      // row alone.
      if (k->key() == Qt::Key_Backspace) {
        searchText_.clear();
        return true;
      }
      const QString t = k->text();
      if (!t.isEmpty() && t[0].isPrint()) {
        // Typed letters pick the first item starting with them; a pause of 2 s starts anew.
        if (!lastSearchKey_.isValid() || lastSearchKey_.elapsed() > 2000) searchText_.clear();
        lastSearchKey_.restart();
        if (searchText_.size() < 32) searchText_ += t;
        // With "Apple", "Banana" and "Blue", B selects Banana and a quick l makes the search "Bl"
        // and selects Blue. Case counts. When nothing matches, the selected row stays.
        for (int i = 0; i < list_->count(); ++i) {
          if (list_->item(i)->text().startsWith(searchText_)) {
            list_->setCurrentRow(i);
            break;
          }
        }
        return true;
      }
    }
  }
  if (calendar_ && (watched == calendar_ || watched == calendarDays_) && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
      CloseDropDown(key != Qt::Key_Escape);
      return true;
    }
  }
  return TCustomExEdit::eventFilter(watched, event);
}

void TInplaceEdit::focusOutEvent(QFocusEvent* e) {
  TCustomExEdit::focusOutEvent(e);
  grid_->FocusLeft(e);
}

void TInplaceEdit::mousePressEvent(QMouseEvent* e) {
  // Pressing the mouse on a check cell toggles it at once and skips the line edit's handling, so
  // no caret or text selection appears. A read-only column is just repainted.
  if (IsCheckCell) {
    auto& g = *grid_->engine_;
    const TGridCol& c = g.GridCols()[g.Col()];
    if (!c.ReadOnly()) {
      setText(QString::fromStdString(grid::TCustomExGrid::ToggledCheckText(c.CheckValue, text().toStdString())));
      g.SetCellEditText(g.Col(), g.Row(), text().toStdString());
    }
    update();
    return;
  }
  // The second click of a double-click on a cell lands on the editor the first click showed.
  auto& g = *grid_->engine_;
  const bool soon = e->button() == Qt::LeftButton && !Currency().DrawCurrency && grid_->lastClick_.isValid() &&
                    grid_->lastClick_.elapsed() <= QApplication::doubleClickInterval();
  // One click on the grid can pair with one press on the editor. Without this a third quick click
  // would count as another double click.
  grid_->lastClick_.invalidate();
  doubleFromPress_ = soon;
  TCustomExEdit::mousePressEvent(e);
  if (soon && g.OnDblClick) g.OnDblClick();
}

void TInplaceEdit::paintEvent(QPaintEvent* e) {
  if (IsCheckCell) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    const auto& g = *grid_->engine_;
    DrawCheckBox(p, rect(), grid::TCustomExGrid::IsCheckedText(text().toStdString()), !g.GridCols()[g.Col()].ReadOnly());
    return;
  }
  TCustomExEdit::paintEvent(e);
}

// ============================================================== grid widget

TStringExGrid::TStringExGrid(QWidget* parent) : QAbstractScrollArea(parent), engine_(std::make_unique<Engine>(this)) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);
  // Qt does not clear the viewport before a paint, so the painting also has to fill the area
  // beyond the last row and column.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  engine_->Font.name = font().family().toStdString();
  // Negative as a font height in pixels; ToQFont turns it back into a pixel size.
  engine_->Font.height = -(QFontInfo(font()).pixelSize());
  engine_->ShowFindDialog = [this](grid::TStringExGrid& g) { ShowGridFindDialog(this, g); };
  engine_->ShowFilterDialog = [this](grid::TStringExGrid& g, std::vector<TFilterCondition>& c) {
    ShowGridFilterDialog(this, g, c);
  };
  // While a button is held the engine gets a tick every 60 ms, so a drag goes on even when the
  // mouse rests. The timer stops itself once the engine is back in its normal state.
  mouseTimer_.setInterval(60);
  connect(&mouseTimer_, &QTimer::timeout, this, [this] {
    engine_->TimerTick();
    if (engine_->MouseState() == TGridMouseState::msNormal) mouseTimer_.stop();
  });
  // syncingBars_ is set while UpdateScrollBars moves the bars itself; without the test the
  // engine's own scrolling would come back to it as a user's.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
    if (!syncingBars_) engine_->ScrollTo(engine_->LeftCol(), v);
  });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
    if (syncingBars_) return;
    // A grid with a single column has no other column to scroll to, so the horizontal bar counts
    // pixels instead. UpdateScrollBars chooses its range by the same test.
    if (engine_->ColCount() == 1) engine_->SetPixelOffset(v);
    else engine_->ScrollTo(v, engine_->TopRow());
  });
  BuildHeaderMenu();
}

TStringExGrid::~TStringExGrid() {
  // No focus notice of the dying editor may reach the engine; the engine then saves a changed
  // layout while the widget still exists.
  destroying_ = true;
  delete editor_;
  editor_ = nullptr;
  engine_.reset();
}

grid::TStringExGrid& TStringExGrid::Grid() { return *engine_; }
const grid::TStringExGrid& TStringExGrid::Grid() const { return *engine_; }

bool TStringExGrid::LoadColLayout(const std::string& suffix) {
  QWidget* form = window();
  // The window title and the object name are handed over before the layout is loaded, so call this
  // when the grid sits in its titled window. A grid that is its own window leaves the caption
  // alone.
  if (form && form != this) engine_->ParentFormCaption = form->windowTitle().toStdString();
  if (!objectName().isEmpty()) engine_->Name = objectName().toStdString();
  const bool applied = engine_->LoadColLayout(suffix);
  // The set-up item appears only when there is a layout key, and the object name keeps a second
  // load from adding it again. BuildHeaderMenu makes a menu without it, so it returns with the
  // next load after SetCanHeaderMenu(true).
  if (engine_->CanHeaderMenu && headerMenu_ && !engine_->LayoutKey().empty() &&
      !headerMenu_->findChild<QAction*>("HMenuItem10")) {
    headerMenu_->addSeparator();
    QAction* a = headerMenu_->addAction(QString::fromUtf8("自定义"));
    a->setObjectName("HMenuItem10");
    connect(a, &QAction::triggered, this, [this, a] { RunMenuItem(a, [this] { ShowColumnSetupDialog(this, *engine_); }); });
  }
  ConcealEditor();
  return applied;
}

// OnClickMenuEvent can refuse the item by setting can to false. A failing action ends in a message
// box, because an exception must not escape from a slot into Qt's event loop.
void TStringExGrid::RunMenuItem(QAction* a, const std::function<void()>& action) {
  bool can = true;
  if (OnClickMenuEvent) OnClickMenuEvent(a, can);
  if (!can) return;
  try {
    action();
  } catch (const std::exception& e) {
    ShowMessage(e.what(), "提示", MessageIcon::Error);
  }
}

void TStringExGrid::BuildHeaderMenu() {
  delete headerMenu_;
  headerMenu_ = new QMenu(this);
  headerMenu_->setObjectName("FHeaderMenu");
  // The action is copied into the connection, since it runs long after this function has returned.
  // The object name lets an OnClickMenuEvent handler tell the items apart.
  auto add = [this](QMenu* m, const char* caption, const char* name, std::function<void()> action) {
    QAction* a = m->addAction(QString::fromUtf8(caption));
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, a, action] { RunMenuItem(a, action); });
  };
  add(headerMenu_, "查  找", "HMenuItem1", [this] { engine_->FindInGrid(); });
  add(headerMenu_, "过  滤", "HMenuItem2", [this] { engine_->FilterRows(false, ""); });
  QMenu* sub = headerMenu_->addMenu(QString::fromUtf8("导  出"));
  sub->setObjectName("HSubMenuItem1");
  add(sub, "导出到EXCEL", "HMenuItem3", [this] { engine_->ExportToExcel("", ""); });
  add(sub, "导出到Word", "HMenuItem4", [this] { ExportToWord(""); });
  add(sub, "导出到HTML", "HMenuItem5", [this] {
    const QString name = window()->windowTitle() + ".Htm";
    const QString file = QFileDialog::getSaveFileName(this, QString(), name,
                                                      QString::fromUtf8("Internet 超文本 (*.Htm *.Html)"));
    // A cancelled file dialog returns an empty name, and then nothing is exported.
    if (!file.isEmpty()) engine_->ExportToHTML(file.toStdString());
  });
}

void TStringExGrid::SetCanHeaderMenu(bool on) {
  engine_->CanHeaderMenu = on;
  if (on) BuildHeaderMenu();
  else {
    delete headerMenu_;
    // Cleared so that HasHeaderMenu answers false and LoadColLayout adds nothing to a deleted
    // menu.
    headerMenu_ = nullptr;
  }
}

bool TStringExGrid::WriteOdtFile(const std::string& file) const {
  const auto& g = *engine_;
  const int rows = g.ExportRowCount();
  const std::vector<int> cols = g.ExportColumns();
  // A table needs at least one row and one column. The caller gets the same false as for a file
  // that could not be written.
  if (rows == 0 || cols.empty()) return false;
  QTextDocument doc;
  QTextCursor cursor(&doc);
  QTextTableFormat fmt;
  fmt.setBorder(1);
  fmt.setCellPadding(2);
  fmt.setCellSpacing(0);
  QTextTable* table = cursor.insertTable(rows, static_cast<int>(cols.size()), fmt);
  for (int r = 0; r < rows; ++r) {
    for (std::size_t j = 0; j < cols.size(); ++j) {
      // j is the place in the table and cols[j] the column of the grid: with cols = {0, 2, 5} the
      // second table column shows grid column 2.
      QTextCursor cc = table->cellAt(r, static_cast<int>(j)).firstCursorPosition();
      const TAlignment a = g.GridCols()[cols[j]].Alignment;
      if (a != TAlignment::taLeftJustify) {
        QTextBlockFormat bf = cc.blockFormat();
        bf.setAlignment(a == TAlignment::taRightJustify ? Qt::AlignRight : Qt::AlignHCenter);
        cc.setBlockFormat(bf);
      }
      cc.insertText(QString::fromStdString(g.GetCell(cols[j], r)));
    }
  }
  // The format is named outright, so it does not depend on the ending of the file name.
  QTextDocumentWriter writer(QString::fromStdString(file), "odf");
  return writer.write(&doc);
}

void TStringExGrid::ExportToWord(const std::string& title) {
  std::string base = title;
  // The file is named after the title, else the window's title, else the grid's name. It goes to
  // the temporary directory and replaces an earlier export of the same name.
  if (base.empty()) base = window()->windowTitle().toStdString();
  if (base.empty()) base = engine_->Name;
  const std::string file = (std::filesystem::temp_directory_path() / (SafeFileName(base) + ".odt")).string();
  if (!WriteOdtFile(file)) {
    ShowMessage("不能建立文件" + file, "提示", MessageIcon::Error);
    return;
  }
  OpenExportedFile(file);
}

// -------------------------------------------------------------- editor placement

void TStringExGrid::ShowEditorAt(const TRect& r) {
  // An empty rectangle means the cell has no place on screen. The editor is hidden but kept,
  // together with its text.
  if (r.IsEmpty()) {
    ConcealEditor();
    return;
  }
  auto& g = *engine_;
  // EditorLoad does nothing while there is no editor, so the first one fetches the cell's text
  // itself and records it for EditorReset.
  if (!editor_) {
    editor_ = new TInplaceEdit(this);
    editor_->FocusColor = g.EditFocusColor;
    editor_->setText(QString::fromStdString(g.GetCellEditText(g.Col(), g.Row())));
    editor_->setProperty("quorLoaded", editor_->text());
  }
  const TGridCol& c = g.GridCols()[g.Col()];
  // One editor serves all columns, so kind, money style, read-only state, alignment, font and
  // button are set anew on each call; otherwise they would carry over from the previous cell.
  editor_->DropDownKind = c.ControlType();
  editor_->IsCheckCell = c.ControlType() == TControlType::ctCheck;
  TCurrencyClass& m = editor_->Currency();
  m.DrawCurrency = g.CurrencyStyle().DrawCurrency() && c.ControlType() == TControlType::ctCurrency;
  if (m.DrawCurrency) {
    m.Digits = g.CurrencyStyle().Digits();
    m.CurrencySymbol = g.CurrencyStyle().CurrencySymbol();
    m.KiloBitColor = g.CurrencyStyle().KilobitColor();
    m.SpliterColor = g.CurrencyStyle().CompartColor();
    m.DecimalColor = g.CurrencyStyle().RadixColor();
  }
  // Comes after the currency fields are filled, and runs for ordinary columns too, so that leaving
  // a money column also takes effect.
  editor_->CurrencyChanged();
  // A check cell takes no typed text; its value changes through PreviewKey and mousePressEvent
  // instead.
  editor_->setReadOnly(c.ReadOnly() || c.EditReadOnly || editor_->IsCheckCell);
  editor_->setAlignment(c.Alignment == TAlignment::taRightJustify ? Qt::AlignRight
                        : c.Alignment == TAlignment::taCenter   ? Qt::AlignHCenter
                                                                : Qt::AlignLeft);
  editor_->setFont(ToQFont(g.Font, font()));
  const bool withButton = c.ControlType() == TControlType::ctButton || c.ControlType() == TControlType::ctCombo ||
                          c.ControlType() == TControlType::ctDate;
  editor_->Button().SetGlyphMode(c.ControlType() == TControlType::ctButton ? g.ButtonGlyphMode : TButtonGlyphMode::bmDOWN);
  editor_->Button().SetVisible(withButton);
  // Combo and date cells open the editor's own popup. Other kinds call the grid's OnButtonClick,
  // looked up at the moment of the click, so the handler may be set or replaced later.
  if (c.ControlType() == TControlType::ctCombo || c.ControlType() == TControlType::ctDate)
    editor_->OnButtonClick = [this] { editor_->OpenDropDown(); };
  else
    editor_->OnButtonClick = [this] { if (engine_->OnButtonClick) engine_->OnButtonClick(); };
  editor_->setGeometry(Q(r));
  editor_->show();
  // The editor takes the focus only from the grid itself, so showing it does not pull the focus
  // out of another control.
  if (hasFocus()) editor_->setFocus();
}

void TStringExGrid::ConcealEditor() {
  if (!editor_ || !editor_->isVisible()) return;
  // Comes before the focus test below, because closing the calendar gives the focus to the editor.
  editor_->CloseDropDown(false);
  // The focus goes to the grid before the editor hides: hiding the focused editor would hand the
  // focus to the next control of the window, and that ends the editing.
  if (editor_->hasFocus()) setFocus();
  editor_->hide();
}

// -------------------------------------------------------------- scroll bars

void TStringExGrid::UpdateScrollBars() {
  // engine_ is null while the engine is being built or destroyed, and its hooks may call here
  // during that time.
  if (!engine_ || syncingBars_) return;
  // Setting a range or value can emit valueChanged while the bars are half set; the flag keeps the
  // handlers from scrolling the engine in response.
  syncingBars_ = true;
  const TCellCoord last = engine_->LastScrollCell();
  // Fixed rows do not scroll, so the lowest value is the first row below them. max keeps the range
  // valid when all rows fit: with FixedRows = 1 and last.Y = 0 it is 1 to 1.
  verticalScrollBar()->setRange(engine_->FixedRows(), std::max(last.Y, engine_->FixedRows()));
  verticalScrollBar()->setPageStep(std::max(1, engine_->VisibleRowCount()));
  verticalScrollBar()->setValue(engine_->TopRow());
  if (engine_->ColCount() == 1) {
    horizontalScrollBar()->setRange(0, engine_->MaxPixelOffset());
    horizontalScrollBar()->setPageStep(std::max(1, engine_->ClientWidth()));
    horizontalScrollBar()->setSingleStep(std::max(1, QFontMetrics(font()).horizontalAdvance(QLatin1Char('0'))));
    horizontalScrollBar()->setValue(engine_->PixelOffset());
  } else {
    horizontalScrollBar()->setRange(engine_->FixedCols(), std::max(last.X, engine_->FixedCols()));
    horizontalScrollBar()->setPageStep(std::max(1, engine_->VisibleColCount()));
    // Set back to 1 because the single-column case may have left a step in pixels.
    horizontalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setValue(engine_->LeftCol());
  }
  syncingBars_ = false;
}

void TStringExGrid::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  // The engine works with the viewport's size, which leaves out the space taken by the scroll
  // bars.
  engine_->SetClientSize(viewport()->width(), viewport()->height());
  UpdateScrollBars();
}

// -------------------------------------------------------------- painting

void TStringExGrid::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  auto& g = *engine_;
  // The engine's size may lag behind the viewport's, and the layout below depends on it.
  if (g.ClientWidth() != viewport()->width() || g.ClientHeight() != viewport()->height())
    g.SetClientSize(viewport()->width(), viewport()->height());
  p.setFont(ToQFont(g.Font, font()));
  PaintCells(p);
  if (g.FixedRows() > 0) PaintHeader(p);
  PaintFooter(p);
  // Guides of the mouse gestures.
  if (g.MouseState() == TGridMouseState::msColSizing) {
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.drawLine(g.SizingPos(), 0, g.SizingPos(), g.ClientHeight());
  } else if (g.MouseState() == TGridMouseState::msRowSizing) {
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.drawLine(0, g.SizingPos(), g.ClientWidth(), g.SizingPos());
  } else if (g.MouseState() == TGridMouseState::msColMoving) {
    const TRect r = g.GetCellRect(g.MoveTo(), 0);
    // The guide marks where the column will land: at the right edge of the target when moving
    // right, else at its left edge. The band is 5 pixels wide around that edge, so Right = 100
    // gives 98 to 102.
    const int x = g.MoveTo() > g.MoveFrom() ? r.Right - 2 : r.Left - 2;
    p.fillRect(x, 0, 5, g.ClientHeight(), QBrush(Qt::black, Qt::Dense4Pattern));
  }
}

void TStringExGrid::DrawDataCell(QPainter& p, int col, int row, const QRect& r, bool selected, const QColor& textColor) {
  auto& g = *engine_;
  // A column without an entry in GridCols shows its background but no content.
  if (col >= g.GridCols().Count()) return;
  const TGridCol& c = g.GridCols()[col];
  if (g.CurrencyStyle().DrawCurrency() && c.ControlType() == TControlType::ctCurrency) {
    DrawAmount(p, g.CurrencyStyle(), r, g.GetCellEditText(col, row), selected, textColor,
               MoneyCellWidth(g.CurrencyStyle(), font()));
    return;
  }
  if (c.ControlType() == TControlType::ctCheck) {
    DrawCheckBox(p, r, grid::TCustomExGrid::IsCheckedText(g.GetCell(col, row)), !c.ReadOnly());
    return;
  }
  const std::string text = g.DisplayText(col, row);
  if (text.empty()) return;
  const QString t = QString::fromStdString(text);
  const QFontMetrics fm(p.font());
  p.setPen(textColor);
  p.save();
  p.setClipRect(r);
  using enum TDataTypePro;
  const bool autoEnter = c.AutoEnter && (c.DataTypePro() == dpString || c.DataTypePro() == dpCode);
  // The room is counted in characters of digit width, less one: r.width() = 80 and a digit of 7
  // give 11 - 1 = 10. The inner max guards against a division by zero.
  const grid::TStringExGrid::TWrappedText wrap =
      autoEnter ? grid::TStringExGrid::WrapAutoEnter(
                      text, r.width() / std::max(1, fm.horizontalAdvance(QLatin1Char('0'))) - 1)
                : grid::TStringExGrid::TWrappedText{};
  if (wrap.wrapped) {
    const QString a = QString::fromStdString(wrap.first), b = QString::fromStdString(wrap.second);
    // Painting a wrapped text makes a low row two default rows high. The test keeps later paints
    // from setting the height again. This paint still works with the old rectangle r.
    if (g.RowHeights(row) < 2 * g.DefaultRowHeight()) g.SetRowHeights(row, 2 * g.DefaultRowHeight());
    const int mid = (r.top() + r.bottom()) / 2 + 3;
    p.drawText(QRect(r.left() + 1, r.top(), r.width(), mid - r.top()), Qt::AlignVCenter | Qt::AlignLeft, a);
    p.drawText(QRect(r.left() + 1, mid, r.width(), r.bottom() - mid), Qt::AlignTop | Qt::AlignLeft, b);
  } else {
    const int w = fm.horizontalAdvance(t);
    int x = r.left() + 2;
    if (autoEnter) x = r.left() + 1;  // a wrapping column writes from its left edge
    else if (c.Alignment == TAlignment::taRightJustify) x = r.left() + r.width() - w - 2;
    else if (c.Alignment == TAlignment::taCenter) x = r.left() + (r.width() - w) / 2;
    const int y = r.top() + (r.height() - fm.height()) / 2 + fm.ascent();
    p.drawText(x, y, t);
  }
  p.restore();
}

void TStringExGrid::PaintCells(QPainter& p) {
  auto& g = *engine_;
  const TGridLayout L = g.ComputeLayout();
  const int lwH = L.Horz.LineWidth, lwV = L.Vert.LineWidth;
  struct Span { int index, pos, size; };
  std::vector<Span> cols, rows;
  int x = 0;
  for (int c = 0; c < g.FixedCols(); ++c) {
    const int w = g.ColWidths(c);
    // A negative width marks a hidden column; it takes neither space nor a grid line. Rows follow
    // the same rule below.
    if (w < 0) continue;
    cols.push_back({c, x, w});
    x += w + lwH;
  }
  // Applied after the fixed columns, so they stay in place while the scrolling part shifts left by
  // the offset.
  x -= g.PixelOffset();
  for (int c = g.LeftCol(); c < g.ColCount() && x < L.Horz.GridBoundary; ++c) {
    const int w = g.ColWidths(c);
    if (w < 0) continue;
    // The last column is cut at the boundary: with x = 260, w = 80 and a boundary of 300 its size
    // is 40. Such a cut column gets no grid line later.
    cols.push_back({c, x, std::min(w, L.Horz.GridBoundary - x)});
    x += w + lwH;
  }
  // Rows start below the fixed ones, whose band belongs to PaintHeader.
  int y = L.Vert.FixedBoundary;
  for (int r = g.TopRow(); r < g.RowCount() && y < L.Vert.GridBoundary; ++r) {
    const int h = g.RowHeights(r);
    if (h < 0) continue;
    rows.push_back({r, y, std::min(h, L.Vert.GridBoundary - y)});
    y += h + lwV;
  }
  const TCellRange sel = g.SelectionRange();
  const bool focused = g.HasFocus();
  const bool drawFocusSel = g.HasOption(goDrawFocusSelected);
  const bool rowSelect = g.HasOption(goRowSelect);
  const QColor areaColor = ToQColor(g.Color);
  const QFont baseFont = p.font();
  for (const Span& rs : rows) {
    p.setFont(g.HasRowFont(rs.index) ? ToQFont(g.GetRowFont(rs.index), font()) : baseFont);
    for (const Span& cs : cols) {
      const QRect r(cs.pos, rs.pos, cs.size, rs.size);
      const bool fixed = cs.index < g.FixedCols();
      const bool isCurrent = cs.index == g.Col() && rs.index == g.Row();
      const bool cellFocused = focused && isCurrent;
      // The editor covers this cell, so painting it would be wasted.
      if (cellFocused && g.HasOption(goEditing) && g.EditingActive() && editor_ && editor_->isVisible()) continue;
      const bool selected = !fixed && sel.Contains(cs.index, rs.index);
      QColor fill = areaColor, text = ToQColor(g.Font.color);
      bool highlighted = false;
      // Without goDrawFocusSelected the selected range keeps its ordinary colours.
      if (selected && (!cellFocused || drawFocusSel || rowSelect) && drawFocusSel) {
        fill = ToQColor(clHighlight);
        text = ToQColor(clHighlightText);
        highlighted = true;
      } else if (fixed) {
        fill = ToQColor(g.FixedColor);
      } else {
        // The background is chosen in steps, each taken only while the colour still equals the
        // grid's own: row colour, zebra colour on even rows, column colour. With DrawZebra, row 4
        // without a colour of its own gets ZebraColor, while row 5 can show a column colour. A row
        // marked as selected overrides them all.
        TColor brush = g.Color;
        if (g.HasRowColor(rs.index)) brush = g.GetRowColor(rs.index);
        if (g.HasRowFont(rs.index)) text = ToQColor(g.GetRowFont(rs.index).color);
        if (rs.index % 2 == 0 && g.DrawZebra && brush == g.Color) brush = g.ZebraColor;
        if (brush == g.Color) brush = g.GetColColor(cs.index);
        fill = ToQColor(brush);
        if (g.GetRowSelected(rs.index)) {
          fill = ToQColor(clHighlight);
          text = ToQColor(clHighlightText);
          highlighted = true;
        }
      }
      // With DefaultDrawing off neither the background nor the focus frame is drawn, but the
      // cell's content still is.
      if (g.DefaultDrawing) p.fillRect(r, fill);
      DrawDataCell(p, cs.index, rs.index, r, highlighted, text);
      if (fixed && cs.index == 0 && g.Ctl3D && g.Ctl3DThickNess() > 0) {
        p.setPen(Qt::white);
        p.drawLine(r.left(), r.top(), r.right(), r.top());
        p.drawLine(r.left(), r.top(), r.left(), r.bottom());
      }
      if (cellFocused && g.DefaultDrawing && !rowSelect &&
          !(g.HasOption(goEditing) && g.HasOption(goAlwaysShowEditor))) {
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.drawRect(r.adjusted(0, 0, -1, -1));
      }
    }
  }
  p.setFont(baseFont);
  // Grid lines: fixed columns in grey (black for a thickness of 2), the scrolling area in LineColor.
  const QColor fixedLine = g.Ctl3DThickNess() == 2 ? QColor(0, 0, 0) : QColor(128, 128, 128);
  const QColor areaLine = ToQColor(g.LineColor);
  const int bottom = std::min(L.Vert.GridBoundary + 3, g.ClientHeight());
  for (const Span& cs : cols) {
    if (lwH == 0) break;
    const bool fixed = cs.index < g.FixedCols();
    if (fixed ? !g.HasOption(goFixedVertLine) : !g.HasOption(goVertLine)) continue;
    // A column that reaches the boundary has no room for a line after it.
    if (cs.pos + cs.size >= L.Horz.GridBoundary) continue;
    p.fillRect(cs.pos + cs.size, L.Vert.FixedBoundary, lwH, bottom - L.Vert.FixedBoundary, fixed ? fixedLine : areaLine);
  }
  for (const Span& rs : rows) {
    if (lwV == 0) break;
    if (rs.pos + rs.size >= L.Vert.GridBoundary) continue;
    if (g.HasOption(goFixedHorzLine) && L.Horz.FixedBoundary > 0)
      p.fillRect(0, rs.pos + rs.size, L.Horz.FixedBoundary, lwV, fixedLine);
    if (g.HasOption(goHorzLine))
      p.fillRect(L.Horz.FixedBoundary, rs.pos + rs.size, L.Horz.GridBoundary - L.Horz.FixedBoundary, lwV, areaLine);
  }
  if (rowSelect && g.DefaultDrawing && focused) {
    // Row selection gets one dotted frame around the whole range instead of one for the current
    // cell.
    const TRect r = g.GetRangeRect(sel.Left, sel.Top, sel.Right, sel.Bottom);
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.drawRect(Q(r).adjusted(0, 0, -1, -1));
  }
  // Beyond the cells.
  const QColor bk = ToQColor(g.BKColor);
  // The strip on the right stops at the last row and the strip below takes the full width, so
  // together they fill the rest without overlapping.
  if (L.Horz.GridBoundary < g.ClientWidth())
    p.fillRect(L.Horz.GridBoundary, 0, g.ClientWidth() - L.Horz.GridBoundary, L.Vert.GridBoundary, bk);
  if (L.Vert.GridBoundary < g.ClientHeight())
    p.fillRect(0, L.Vert.GridBoundary, g.ClientWidth(), g.ClientHeight() - L.Vert.GridBoundary, bk);
}

void TStringExGrid::PaintHeader(QPainter& p) {
  auto& g = *engine_;
  // Comes first because everything below reads positions and widths from the column entries.
  g.SyncColumnSections();
  // A flat header has no raised rings. This changes the engine's setting, so the footer drawn
  // afterwards loses its raised edges as well.
  if (!g.Ctl3D) g.SetCtl3DThickNess(0);
  const int hh = g.HeaderHeight();
  const int K = g.Ctl3DThickNess();
  const QColor fill = ToQColor(g.HeaderColor);
  const QFont base = ToQFont(g.Font, font());
  const int n = g.ColCount();
  int bandRight = 0;
  for (int i = 0; i < n; ++i) {
    const TGridCol& c = g.GridCols()[i];
    // Leaves out columns without width and those scrolled away between the fixed columns and
    // LeftCol.
    if ((i >= g.FixedCols() && i < g.LeftCol()) || c.Width() <= 0) continue;
    bandRight = std::max(bandRight, c.LeftPos + c.Width());
  }
  // The thickness of -1 fills the whole band without a border, so the gaps between header cells
  // get the header colour too.
  PaintHeaderCell(p, QRect(0, 0, bandRight, hh), "", -1, base, fill);
  const int vline = g.HasOption(goVertLine) ? 1 : 0;
  auto painted = [&](int i) {
    return i < n && !(i >= g.FixedCols() && i < g.LeftCol()) && g.GridCols()[i].Width() > 0;
  };
  // After the last fixed column comes the first scrolled one: with FixedCols = 1 and LeftCol = 4,
  // column 0 is followed by 4. The result may be n, so it has to pass painted before use.
  auto nextPainted = [&](int i) {
    int j = i + 1;
    if (j >= g.FixedCols() && j < g.LeftCol()) j = g.LeftCol();
    return j;
  };
  // A caption of the form "A|B" has two levels, and neighbours with the same A share one upper
  // cell. These variables gather its left edge and width until its last column is reached.
  std::string groupText;
  int groupLeft = 0, groupWidth = 0, groupCount = 0;
  for (int i = 0; i < n; ++i) {
    if (!painted(i)) {
      groupCount = 0;
      continue;
    }
    const TGridCol& c = g.GridCols()[i];
    const QFont f = ToQFont(c.TitleFont, base);
    const int L = c.LeftPos, T = c.TopPos, W = c.Width();
    const std::string& cap = c.Caption();
    const auto bar = cap.find('|');
    if (bar == std::string::npos) {
      groupCount = 0;
      std::string text = cap;
      // When the money is not drawn as a ledger, such a caption loses its last byte, so it has to
      // end in a single-byte character.
      if (c.ControlType() == TControlType::ctCurrency && text.find(';') != std::string::npos &&
          !g.CurrencyStyle().DrawCurrency() && !text.empty())
        text.pop_back();
      PaintHeaderCell(p, QRect(L, T, W, hh), text, K, f, fill);
      continue;
    }
    const std::string A = cap.substr(0, bar), B = cap.substr(bar + 1);
    if (groupCount > 0 && A == groupText) {
      // The grid line between two columns belongs to the shared cell: widths of 50 and 60 with a
      // line of 1 give 50 + 60 + 1 = 111.
      groupWidth += W + vline;
      ++groupCount;
    } else {
      groupText = A;
      groupLeft = L;
      groupWidth = W;
      groupCount = 1;
    }
    const int j = nextPainted(i);
    const bool continues = painted(j) && j < n && grid::TCustomExGrid::CaptionGroup(g.GridCols()[j].Caption()) == A &&
                           g.GridCols()[j].Caption().find('|') != std::string::npos;
    // The upper cell takes half the header unless the column sets its own height. With hh = 40, D
    // is 20 and the lower cell starts at T + 21 with a height of 19, leaving one pixel between
    // them.
    const int D = c.DoubleHeaderHeight != 0 ? c.DoubleHeaderHeight : hh / 2;
    // A group of one column needs no shared cell; its two parts become two lines of a full-height
    // cell, as PaintHeaderCell splits the text at ";".
    if (groupCount == 1 && !continues) {
      PaintHeaderCell(p, QRect(L, T, W, hh), A + ";" + B, K, f, fill);
      groupCount = 0;
      continue;
    }
    PaintHeaderCell(p, QRect(L, T + D + 1, W, hh - D - 1), B, K, f, fill);
    if (!continues) {
      // Drawn at the group's last column, when its full width is known, and in that column's title
      // font.
      PaintHeaderCell(p, QRect(groupLeft, T, groupWidth, D), A, K, f, fill);
      groupCount = 0;
    }
  }
  if (g.ShowLock && g.FixedCols() + g.LockedCols() > 0) {
    // The mark goes on the last locked column. With no LockedCols that is the last fixed one;
    // otherwise they are counted from LeftCol, so LeftCol = 3 and LockedCols = 2 give column 4.
    // The mark is 6 pixels wide and sits across that column's right edge.
    const int mc = g.LockedCols() == 0 ? g.FixedCols() - 1 : g.LeftCol() + g.LockedCols() - 1;
    if (mc >= 0 && mc < n) {
      const TGridCol& c = g.GridCols()[mc];
      PaintLockMark(p, c.LeftPos + c.Width() - 3, 0, ToQColor(clInfoBk));
    }
  }
  // The arrow shows only when the clicked column is also the sorted one and is on screen.
  if (g.SortClickCol >= 0 && g.SortClickCol == g.SortedCol && g.SortedCol < n && painted(g.SortedCol)) {
    const TGridCol& c = g.GridCols()[g.SortedCol];
    // The triangle covers 6 to 14 pixels below yy. With hh = 40 it lies at 16 to 24, the middle of
    // the header, or at 30 to 38 in the lower cell of a two-level caption.
    const int yy = c.Caption().find('|') != std::string::npos ? c.TopPos + hh - 16 : c.TopPos + hh / 2 - 10;
    PaintSortArrow(p, c.LeftPos - 3, yy, g.SortAscending);
  }
  if (g.CurrencyStyle().DrawCurrency() && g.CurrencyStyle().ShowHeader()) {
    // The same width is used for the amounts in the cells and the footer, which keeps each place
    // name above its digits.
    const int w = MoneyCellWidth(g.CurrencyStyle(), font());
    const int hf = std::abs(g.CurrencyStyle().HeadFont().height);
    for (int i = 0; i < n; ++i) {
      const TGridCol& c = g.GridCols()[i];
      if (!painted(i) || c.ControlType() != TControlType::ctCurrency) continue;
      DrawMoneyHeader(p, g.CurrencyStyle(), QRect(c.LeftPos, hh - hf, c.Width(), hf), w);
    }
  }
  // Called last, so a handler can draw on top of the finished header.
  if (g.OnDrawHeader) g.OnDrawHeader();
}

void TStringExGrid::PaintFooter(QPainter& p) {
  auto& g = *engine_;
  if (!g.DrawFooter()) return;
  // The band starts where the cells end; its text sits as it would in a band of the full
  // FooterHeight whose last 4 pixels lie under the control's border.
  const int top = g.FooterTop();
  // The last pixel row itself, not one past it, which is why the height below adds 1.
  const int bottom = g.ClientHeight() - 1;
  const QFont base = ToQFont(g.Font, font());
  p.setFont(base);
  const QFontMetrics fm(base);
  for (int i = 0; i < g.ColCount(); ++i) {
    const TGridCol& c = g.GridCols()[i];
    if ((i >= g.FixedCols() && i < g.LeftCol()) || c.Width() <= 0) continue;
    const QRect r(c.LeftPos, top, c.Width(), bottom - top + 1);
    const bool fixed = i < g.FixedCols();
    p.fillRect(r, ToQColor(fixed ? g.FixedColor : g.FooterColor));
    if (fixed && g.Ctl3DThickNess() > 0) {
      p.setPen(Qt::white);
      p.drawLine(r.left(), r.bottom(), r.left(), r.top());
      p.drawLine(r.left(), r.top(), r.right() - 1, r.top());
    }
    p.save();
    p.setClipRect(r);
    p.setPen(ToQColor(g.Font.color));
    int x = c.LeftPos + 1;
    const int ty = g.ClientHeight() + 4 - g.FooterHeight() / 2 - 7;
    const int baseline = ty + fm.ascent() - 1;
    if (i == g.CaptionSumCol) {
      const QString cap = QString::fromUtf8("合  计");
      const int w = fm.horizontalAdvance(cap);
      // A caption too wide for its column keeps the starting x at the left edge and is cut off on
      // the right by the clip.
      if (w < c.Width()) x = c.LeftPos + (c.Width() - w) / 2;
      p.drawText(x, baseline, cap);
    }
    using enum TDataTypePro;
    const TDataTypePro k = c.DataTypePro();
    // A sum needs both the column's ColSumFooter and a numeric data type or a currency cell.
    if (c.ColSumFooter && (k == dpInteger || k == dpDecimal || k == dpQuantity || k == dpCurrency ||
                           c.ControlType() == TControlType::ctCurrency)) {
      const std::string sum = g.ColumnSumText(i);
      if (g.CurrencyStyle().DrawCurrency() && c.ControlType() == TControlType::ctCurrency) {
        // The sum goes through the same ledger drawing as the cells, so its digits stand under
        // theirs.
        DrawAmount(p, g.CurrencyStyle(), r, sum, false, ToQColor(g.Font.color), MoneyCellWidth(g.CurrencyStyle(), font()));
      } else if (!sum.empty()) {
        const QString s = QString::fromStdString(sum);
        const int w = fm.horizontalAdvance(s);
        if (w < c.Width()) x = c.LeftPos + c.Width() - w - 2;
        p.drawText(x, baseline, s);
      }
    }
    p.restore();
    p.setPen(QColor(128, 128, 128));
    // The top line and the line on the right lie on the pixels between cells, so neighbouring
    // footer cells join without double lines.
    p.drawLine(r.left() - 1, r.top() - 1, r.right(), r.top() - 1);
    p.drawLine(r.right(), r.top() - 1, r.right(), r.bottom());
  }
}

// -------------------------------------------------------------- input

bool TStringExGrid::HandleGridKey(QKeyEvent* e) {
  auto& g = *engine_;
  const TKey key = MapKey(e->key());
  const TShiftState shift = MapShift(e->modifiers(), e->key());
  bool consumed = false;
  // Space, Backspace, Delete and unmapped keys are not moves. They are reported as unused, so the
  // caller can treat them as typing.
  if (key != TKey::Other && key != TKey::Space && key != TKey::Backspace && key != TKey::Delete)
    consumed = g.KeyDown(key, shift);
  if (key == TKey::Enter) {
    // Enter goes through KeyDown first and then through KeyPress as character 13. A result of 0
    // means it has been dealt with; otherwise an open editor reacts to it. Either way Enter counts
    // as used.
    if (g.KeyPress(13) != 0 && editor_ && editor_->isVisible()) {
      // An editor that stays open takes Enter as "select all, or go to the end".
      if (editor_->selectionStart() == 0 && editor_->selectedText().size() == editor_->text().size() &&
          !editor_->text().isEmpty())
        editor_->end(false);
      else
        editor_->selectAll();
    }
    return true;
  }
  return consumed;
}

bool TStringExGrid::TakesTab(const QEvent* e) const {
  if (e->type() != QEvent::KeyPress || !engine_ || !engine_->HasOption(goTabs)) return false;
  const auto* k = static_cast<const QKeyEvent*>(e);
  // Tab belongs to the grid only with goTabs. With Ctrl or Alt it keeps its usual meaning.
  return (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
         !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

bool TStringExGrid::event(QEvent* e) {
  // Tab is taken here because Qt would otherwise move the focus before keyPressEvent is called.
  if (TakesTab(e)) {
    keyPressEvent(static_cast<QKeyEvent*>(e));
    return true;
  }
  return QAbstractScrollArea::event(e);
}

void TStringExGrid::keyPressEvent(QKeyEvent* e) {
  auto& g = *engine_;
  // Moves come first; what is left over may be text that starts editing.
  if (HandleGridKey(e)) return;
  const QString t = e->text();
  if (!t.isEmpty() && (t[0].unicode() >= 32 || e->key() == Qt::Key_Backspace) && !(e->modifiers() & Qt::ControlModifier)) {
    if (editor_ && editor_->isVisible() && g.EditingActive()) {
      QApplication::sendEvent(editor_, e);  // the editor lost the focus, not its cell
      return;
    }
    // The engine may refuse the character with 0 or return another one. In both cases the key is
    // used up here and does not reach the base class.
    const char32_t ch = g.KeyPress(t.toUcs4().value(0));
    if (ch != 0 && g.HasOption(goEditing)) {
      g.SetEditingActive(true);
      // Tested again because asking for editing does not guarantee that an editor is on screen.
      if (editor_ && editor_->isVisible()) {
        // Typing over a cell replaces its content: the whole text is selected and the first
        // character overwrites it. The new event carries the character the engine returned, not
        // the one typed.
        editor_->selectAll();
        QKeyEvent copy(e->type(), e->key(), e->modifiers(), QString(QChar(static_cast<char16_t>(ch))));
        QApplication::sendEvent(editor_, &copy);
      }
    }
    return;
  }
  QAbstractScrollArea::keyPressEvent(e);
}

void TStringExGrid::mousePressEvent(QMouseEvent* e) {
  // Comes before MouseDown, because ShowEditorAt gives the editor the focus only when the grid
  // already has it.
  setFocus();
  // Lets the editor recognise the second click of a double click, which may land on it instead of
  // the grid.
  if (e->button() == Qt::LeftButton) lastClick_.start();
  const QPoint pt = e->position().toPoint();
  engine_->MouseDown(MapButton(e->button()), MapShift(e->modifiers()), pt.x(), pt.y());
  // Selecting and moving need ticks while the mouse stands still; sizing follows mouse moves
  // alone.
  if (engine_->MouseState() == TGridMouseState::msSelecting || engine_->MouseState() == TGridMouseState::msColMoving ||
      engine_->MouseState() == TGridMouseState::msRowMoving)
    mouseTimer_.start();
}

void TStringExGrid::mouseDoubleClickEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  // Qt sends this in place of the second press, so the engine gets its MouseDown from here, marked
  // with ssDouble.
  engine_->MouseDown(MapButton(e->button()), MapShift(e->modifiers()) | ssDouble, pt.x(), pt.y());
}

// The right click on the header has opened the header's menu; the window's context menu must not
// open over it. Elsewhere the request goes on to the window.
void TStringExGrid::contextMenuEvent(QContextMenuEvent* e) {
  if (e->reason() == QContextMenuEvent::Mouse && engine_->HeaderMenuAt(e->pos().y())) e->accept();
  else e->ignore();
}

void TStringExGrid::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  // With no button down only the cursor changes, to show where a line can be dragged. These events
  // arrive because the constructor turned mouse tracking on.
  if (e->buttons() == Qt::NoButton) {
    TGridMouseState st;
    engine_->SizingAt(pt.x(), pt.y(), st);
    viewport()->setCursor(st == TGridMouseState::msColSizing   ? Qt::SplitHCursor
                          : st == TGridMouseState::msRowSizing ? Qt::SplitVCursor
                                                               : Qt::ArrowCursor);
    return;
  }
  engine_->MouseMove(MapShift(e->modifiers()), pt.x(), pt.y());
}

void TStringExGrid::mouseReleaseEvent(QMouseEvent* e) {
  // Stopped before MouseUp so that no tick reaches a gesture that has ended.
  mouseTimer_.stop();
  const QPoint pt = e->position().toPoint();
  engine_->MouseUp(MapButton(e->button()), MapShift(e->modifiers()), pt.x(), pt.y());
}

void TStringExGrid::wheelEvent(QWheelEvent* e) {
  auto& g = *engine_;
  const int dy = e->angleDelta().y();
  // The wheel moves the current row, one row per event whatever the angle, and stops at the last
  // row and below the fixed ones. The event is accepted even when nothing moves, so an outer
  // scroll area does not scroll instead.
  if (dy < 0 && g.Row() < g.RowCount() - 1) g.SetRow(g.Row() + 1);
  else if (dy > 0 && g.Row() > g.FixedRows()) g.SetRow(g.Row() - 1);
  e->accept();
}

void TStringExGrid::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  // The current cell and the row frame look different with and without focus.
  viewport()->update();
}

void TStringExGrid::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  viewport()->update();
  FocusLeft(e);
}

// Both the grid and the editor report a lost focus here, and editing ends only when the focus has
// really left the pair.
void TStringExGrid::FocusLeft(QFocusEvent* e) {
  if (destroying_ || !engine_) return;
  // A popup, such as a menu or the editor's own list, takes the focus only for a while, so the
  // editor stays open.
  if (e->reason() == Qt::PopupFocusReason || (editor_ && editor_->DropDownVisible())) return;
  QWidget* now = QApplication::focusWidget();
  // The focus moved between the grid and its editor. When no widget has the focus at all, that
  // counts as leaving and the editor is closed.
  if (now && (now == this || isAncestorOf(now))) return;
  engine_->CloseEditor();
}

}  // namespace quor::ui
