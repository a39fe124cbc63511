/*
 * A line edit that keeps a typed value beside its text and moves between the two. Typing sets
 * modified_; ReadValue parses the text into the field for the current type, and ShowValue formats
 * that field back into text and clears the flag, so typing has to be read before it is shown
 * again. Focus picks the form: a plain editing mask with it, the display format without it. In
 * money mode money_ handles keys, clicks and drawing, and is reloaded from the text each time, so
 * the text stays the master copy.
 */
#include "ui/widgets/ExEdit.h"

#include <QDate>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>
#include <ctime>

#include "platform/format/DateTimeFormat.h"
#include "platform/format/NumberFormat.h"
#include "platform/variant/Variant.h"
#include "ui/widgets/GridPaint.h"

namespace quor::ui {

using namespace quor::grid;

void TButtonClass::SetCaption(const QString& text) {
  edit_->toolButton_->setIcon(QIcon());
  edit_->toolButton_->setText(text);
}
void TButtonClass::SetVisible(bool v) {
  // Set first because PlaceButton reads it back through Visible(). With the underline style a
  // visible button still appears only while the edit has focus.
  visible_ = v;
  edit_->PlaceButton(v && (!edit_->showDownLine_ || edit_->focused_));
}
void TButtonClass::SetEnabled(bool v) { edit_->toolButton_->setEnabled(v); }
void TButtonClass::SetHint(const QString& hint) { edit_->toolButton_->setToolTip(hint); }
void TButtonClass::SetGlyphMode(TButtonGlyphMode mode) {
  glyphMode_ = mode;
  edit_->toolButton_->setIcon(GlyphIcon(mode));
}

TCustomExEdit::TCustomExEdit(QWidget* parent)
    : QLineEdit(parent), button_(this), toolButton_(new QToolButton(this)) {
  toolButton_->setAutoRaise(true);
  toolButton_->setCursor(Qt::ArrowCursor);
  toolButton_->setFocusPolicy(Qt::NoFocus);
  toolButton_->setIcon(GlyphIcon(TButtonGlyphMode::bmSEARCH));
  connect(toolButton_, &QToolButton::clicked, this, [this] { ButtonClick(); });
  // textEdited comes from user edits and not from setText, so text written by ShowValue does not
  // count as typing.
  connect(this, &QLineEdit::textEdited, this, [this] { modified_ = true; });
  blink_.setInterval(220);
  connect(&blink_, &QTimer::timeout, this, [this] {
    cursorOn_ = !cursorOn_;
    update();
  });
  PlaceButton(false);
}

TCustomExEdit::~TCustomExEdit() { blink_.stop(); }

void TCustomExEdit::SetEditType(TEditType t) {
  if (t == editType_) return;
  // The type changes before the refresh, so pending typing is parsed under the new type. With
  // nothing typed, the new type's own stored field is shown; etString keeps the text as it stands.
  editType_ = t;
  RefreshValue();
}

void TCustomExEdit::SetFormat(const std::string& f) {
  if (f == format_) return;
  ReadValue();
  format_ = f;
  ShowValue();
}

void TCustomExEdit::SetAsString(const std::string& s) {
  clear();
  editType_ = TEditType::etString;
  setText(QString::fromStdString(s));
}
// Value and type are both set before ShowValue, which picks the field to format by editType_. The
// float, date and time setters follow the same order.
void TCustomExEdit::SetAsInteger(int v) {
  clear();
  asInteger_ = v;
  editType_ = TEditType::etInteger;
  ShowValue();
}
void TCustomExEdit::SetAsFloat(double v) {
  clear();
  asFloat_ = v;
  editType_ = TEditType::etFloat;
  ShowValue();
}
double TCustomExEdit::AsDate() const { return std::floor(dateTime_); }
void TCustomExEdit::SetAsDate(double v) {
  clear();
  dateTime_ = v;
  editType_ = TEditType::etDate;
  ShowValue();
}
double TCustomExEdit::AsTime() const { return dateTime_ - std::floor(dateTime_); }
void TCustomExEdit::SetAsTime(double v) {
  clear();
  dateTime_ = v;
  editType_ = TEditType::etTime;
  ShowValue();
}

void TCustomExEdit::ReadValue() {
  // Without typing the stored value stays as it is, so it loses nothing to its rounded display:
  // 1.239 shown as 1.24 remains 1.239. Money mode reads the text every time.
  if (!modified_ && !currency_.DrawCurrency) return;
  modified_ = false;
  const std::string t = text().toStdString();
  try {
    switch (editType_) {
      case TEditType::etInteger: {
        // Text that does not parse, or a magnitude of 2147483648 and up, leaves 0. A parsed 12.5
        // rounds to 13.
        asInteger_ = 0;
        double v;
        if (TryExStrToFloat(t, v) && std::fabs(v) < 2147483648.0) asInteger_ = static_cast<int>(std::lround(v));
        break;
      }
      case TEditType::etFloat: asFloat_ = 0; asFloat_ = ExStrToFloat(t, 0); break;
      case TEditType::etTime: dateTime_ = ExStrToTime(t); break;
      case TEditType::etDate: dateTime_ = ExStrToDate(t); break;
      default: break;
    }
  } catch (const std::exception&) {
    // A digit run too long for a number keeps the value read before.
  }
}

void TCustomExEdit::ShowValue() {
  if (editType_ != TEditType::etString) {
    std::string f = format_;
    // With focus, or without a format, a plain mask for the type replaces the display format. The
    // float mask takes its decimals from currency_.Digits even outside money mode.
    if (f.empty() || focused_) {
      switch (editType_) {
        case TEditType::etInteger: f = "0"; break;
        case TEditType::etFloat: f = DecimalFormatMask(false, currency_.Digits); break;
        case TEditType::etTime: f = "t"; break;
        default: f = "ddddd"; break;
      }
    }
    std::string out;
    try {
      if (editType_ == TEditType::etInteger) out = FormatFloatPattern(f, asInteger_);
      else if (editType_ == TEditType::etFloat) out = FormatFloatPattern(f, asFloat_);
      else if (editType_ == TEditType::etDate && dateTime_ == 0) {
        // A zero date shows today, but dateTime_ stays 0 until the text is edited and read.
        const QDate d = QDate::currentDate();
        out = FormatDateTimePattern("ddddd", EncodeDate(d.year(), d.month(), d.day()));
      } else {
        out = FormatDateTimePattern(f, dateTime_);
      }
    } catch (const std::exception&) {
      out.clear();
    }
    setText(QString::fromStdString(out));
  }
  modified_ = false;
}

void TCustomExEdit::RefreshValue() {
  if (editType_ == TEditType::etString) return;
  ReadValue();
  ShowValue();
}

void TCustomExEdit::CurrencyChanged() {
  money_.SetDigits(currency_.Digits);
  if (currency_.DrawCurrency) PlaceButton(false);
  update();
}

int TCustomExEdit::CellWidth() const { return LedgerCellWidth(font()); }

void TCustomExEdit::SetShowDownLine(bool v) {
  if (v == showDownLine_) return;
  showDownLine_ = v;
  setFrame(!v || FixNoDownLine);
  PlaceButton(button_.Visible() && (!v || focused_));
  update();
}

void TCustomExEdit::PlaceButton(bool show) {
  if (!show || !button_.Visible()) {
    toolButton_->setGeometry(width() + 1, 0, 0, 0);
    toolButton_->hide();
    setTextMargins(0, 0, 0, 0);
    return;
  }
  // The right text margin equals the button width so that text does not run under the button. In
  // an edit 100 wide, a 16 wide button starts at x 82, 2 pixels clear of the edge.
  const int w = button_.GlyphMode() == TButtonGlyphMode::bmSEARCH ? 16 : 14;
  toolButton_->setGeometry(width() - w - 2, 1, w, height() - 2);
  toolButton_->show();
  setTextMargins(0, 0, w, 0);
}

void TCustomExEdit::resizeEvent(QResizeEvent* e) {
  QLineEdit::resizeEvent(e);
  PlaceButton(button_.Visible() && (!showDownLine_ || focused_));
}

bool TCustomExEdit::MoneyKey(QKeyEvent* e) {
  if (isReadOnly()) return false;
  money_.SetText(text().toStdString());
  bool handled = false;
  switch (e->key()) {
    case Qt::Key_Backspace: handled = money_.KeyBackspace(); break;
    case Qt::Key_Delete: handled = money_.KeyDelete(); break;
    case Qt::Key_End: handled = money_.KeyEnd(); break;
    case Qt::Key_Home: handled = money_.KeyHome(); break;
    case Qt::Key_Left: handled = money_.KeyLeft(); break;
    case Qt::Key_Right: handled = money_.KeyRight(); break;
    default: {
      const QString t = e->text();
      if (t.size() == 1 && t[0].unicode() < 128) handled = money_.KeyChar(static_cast<char>(t[0].unicode()));
    }
  }
  if (handled) {
    setText(QString::fromStdString(money_.Text()));
    // setText emits no textEdited, so the flag is set by hand for ReadValue.
    modified_ = true;
    update();
  }
  return handled;
}

void TCustomExEdit::keyPressEvent(QKeyEvent* e) {
  // Keys go first to the subclass hook, then to money mode, then to the button shortcut; only what
  // is left reaches QLineEdit.
  if (PreviewKey(e)) return;
  if (currency_.DrawCurrency && MoneyKey(e)) return;
  if (!ShortCutKeyMatches(button_.ShortCutKey, e)) {
    const QString t = e->text();
    // Keys without text, such as arrows, skip the type check, as do Enter, Escape and Backspace,
    // whose text is a control character and not input.
    if (!t.isEmpty() && e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter && e->key() != Qt::Key_Escape &&
        e->key() != Qt::Key_Backspace) {
      const char32_t ch = t.toUcs4().value(0);
      if (!ExEditAcceptsChar(editType_, ch)) return;
    }
    QLineEdit::keyPressEvent(e);
    return;
  }
  ButtonClick();
}

void TCustomExEdit::focusInEvent(QFocusEvent* e) {
  focused_ = true;
  QPalette pal = palette();
  savedBase_ = pal.color(QPalette::Base);
  pal.setColor(QPalette::Base, ToQColor(FocusColor));
  setPalette(pal);
  if (currency_.DrawCurrency) {
    // Cells count from 1 at the right edge, so with 2 digits the cursor starts in the third cell
    // from the right.
    money_.SetCursor(currency_.Digits + 1);
    blink_.start();
  }
  if (showDownLine_) PlaceButton(true);
  QLineEdit::focusInEvent(e);
  if (editType_ != TEditType::etString && !format_.empty() && !currency_.DrawCurrency) ShowValue();
}

void TCustomExEdit::focusOutEvent(QFocusEvent* e) {
  focused_ = false;
  if (savedBase_.isValid()) {
    QPalette pal = palette();
    pal.setColor(QPalette::Base, savedBase_);
    setPalette(pal);
  }
  blink_.stop();
  cursorOn_ = false;
  if (showDownLine_) PlaceButton(false);
  // Runs after focused_ is cleared, so that typed text is stored and then shown in the display
  // format and not in the editing mask.
  RefreshValue();
  QLineEdit::focusOutEvent(e);
}

void TCustomExEdit::mousePressEvent(QMouseEvent* e) {
  if (currency_.DrawCurrency) {
    money_.SetText(text().toStdString());
    money_.Click(static_cast<int>(e->position().x()), width(), CellWidth());
    update();
    if (!focused_) QLineEdit::mousePressEvent(e);
    return;
  }
  QLineEdit::mousePressEvent(e);
}

void TCustomExEdit::paintEvent(QPaintEvent* e) {
  if (currency_.DrawCurrency) {
    QPainter p(this);
    PaintMoney(p);
    return;
  }
  QLineEdit::paintEvent(e);
  if (showDownLine_ && !FixNoDownLine) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawLine(0, height() - 1, width(), height() - 1);
  }
}

void TCustomExEdit::PaintMoney(QPainter& p) {
  const QRect r = rect();
  p.fillRect(r, palette().color(QPalette::Base));
  p.setPen(ToQColor(currency_.BorderColor));
  p.drawRect(r.adjusted(0, 0, -1, -1));
  const int cell = CellWidth();
  money_.SetText(text().toStdString());
  int x = width();
  for (int i = 0; x > 0; ++i, x -= cell) {
    TColor c = currency_.SpliterColor;
    switch (MoneyRuleKind(i, currency_.Digits)) {
      case TMoneyRule::Radix: c = currency_.DecimalColor; break;
      case TMoneyRule::Kilobit: c = currency_.KiloBitColor; break;
      default: break;
    }
    if (x == width() || x < cell / 2) continue;
    p.setPen(ToQColor(c));
    p.drawLine(x, 1, x, height() - 2);
  }
  std::string digits = money_.DigitText();
  p.setFont(font());
  p.setPen(money_.Negative() ? QColor(255, 0, 0) : QColor(0, 0, 0));
  const QFontMetrics fm(font());
  const int w0 = fm.horizontalAdvance(QLatin1Char('0'));
  const int right = width();
  const int y = (height() + fm.ascent() - fm.descent()) / 2;
  // Left x of a digit centred in cell i, counted from the right. With width 100, cell 10 and digit
  // width 6, cell 1 gives 93, cell 10 gives 3 and cell 11 gives -7, so ten boxes fit.
  auto digitX = [&](int i) { return right - i * cell + (cell - w0) / 2 + 1; };
  int boxes = 0;
  while (cell > 0 && digitX(boxes + 1) >= 0) ++boxes;
  // An amount wider than the boxes fills them with marks: its top digits are never cut off.
  const bool overflow = grid::FitLedgerBoxes(digits, boxes);
  const int n = static_cast<int>(digits.size());
  for (int i = 1; i <= n; ++i) p.drawText(digitX(i), y, QString(QChar(digits[static_cast<std::size_t>(n - i)])));
  // The symbol sits one cell left of the top digit and is left out when marks already fill the
  // boxes.
  if (!currency_.CurrencySymbol.empty() && !overflow)
    p.drawText(right - (n + 1) * cell + (cell - w0 - 4) / 2, y, QString::fromStdString(currency_.CurrencySymbol));
  if (cursorOn_ && !isReadOnly()) {
    const int left = right - money_.Cursor() * cell + 2;
    p.fillRect(QRect(left, height() - 4, cell - 3, 2), ToQColor(currency_.CursorColor));
  }
}

}  // namespace quor::ui
