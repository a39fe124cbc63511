/*
 * Converts the engine's colours, fonts and glyph modes to Qt objects and paints the pieces of a
 * grid: header cells, ruled money cells, check boxes and marks. No function keeps state between
 * calls, though several leave their font, pen or brush set on the painter. Cell rectangles count
 * as half-open: the right edge R is left plus width, one past the last pixel. The body and the
 * header of a money column both measure from that edge, so they line up when given the same cell
 * width.
 */
#include "ui/widgets/GridPaint.h"

#include <QKeyEvent>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace quor::ui {

using namespace quor::grid;

QColor ToQColor(TColor c) { return QColor(ColorR(c), ColorG(c), ColorB(c)); }

QFont ToQFont(const TFontSpec& f, const QFont& base) {
  QFont q = base;
  if (!f.name.empty()) q.setFamily(QString::fromStdString(f.name));
  // Either sign ends up as a pixel size, so -12 and 12 both give 12 pixels; 0 keeps the size of
  // base, as an empty name keeps its family.
  if (f.height < 0) q.setPixelSize(-f.height);
  else if (f.height > 0) q.setPixelSize(f.height);
  q.setBold(f.bold);
  q.setItalic(f.italic);
  return q;
}

QIcon GlyphIcon(TButtonGlyphMode mode) {
  QPixmap pm(12, 12);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1.4));
  switch (mode) {
    case TButtonGlyphMode::bmSEARCH:
      p.drawEllipse(QRectF(1.5, 1.5, 6.5, 6.5));
      p.drawLine(QPointF(7.2, 7.2), QPointF(10.5, 10.5));
      break;
    case TButtonGlyphMode::bmDOWN: {
      QPainterPath path;
      path.moveTo(2, 4);
      path.lineTo(10, 4);
      path.lineTo(6, 9);
      path.closeSubpath();
      p.fillPath(path, Qt::black);
      break;
    }
    default:
      for (int i = 0; i < 3; ++i) p.fillRect(QRectF(1.5 + i * 3.5, 8, 2, 2), Qt::black);
      break;
  }
  return QIcon(pm);
}

bool ShortCutKeyMatches(const QKeySequence& seq, const QKeyEvent* e) {
  if (seq.isEmpty() || !e) return false;
  // Key and modifiers are compared together, and only for the first chord of the sequence, so an
  // extra Shift is no match.
  return seq[0] == e->keyCombination();
}

void PaintHeaderCell(QPainter& p, const QRect& r, const std::string& text, int thickness, const QFont& font,
                     const QColor& fill) {
  // r covers [Left, Right) x [Top, Bottom) in the engine's rectangle terms.
  const int L = r.left(), T = r.top(), R = r.left() + r.width(), B = r.top() + r.height();
  p.fillRect(L, T, R - L, B - T, fill);
  p.setFont(font);
  const QFontMetrics fm(font);
  const int lineH = fm.height();
  // The outline lies just outside the fill: with L = 10 and R = 50 its vertical lines fall at x =
  // 9 and x = 50, where neighbouring cells share them.
  if (thickness == 0) {
    p.setPen(text == ">" ? QColor(0, 0, 0) : QColor(128, 128, 128));
    p.drawRect(L - 1, T - 1, R - L + 1, B - T + 1);
  }
  if (text == ">") {
    QPolygon tri;
    tri << QPoint(L + 6, T + 6) << QPoint(L + 10, T + 14) << QPoint(L + 14, T + 6);
    p.setPen(Qt::black);
    p.setBrush(Qt::black);
    p.drawPolygon(tri);
    p.setBrush(Qt::NoBrush);
    p.setPen(Qt::white);
    p.drawLine(L + 10, T + 14, L + 15, T + 5);
  } else if (!text.empty()) {
    QStringList lines = QString::fromStdString(text).split(QLatin1Char(';'));
    p.save();
    p.setClipRect(L, T, R - L, B - T);
    p.setPen(Qt::black);
    const int n = static_cast<int>(lines.size());
    const int s = n > 0 ? (B - T) / n : 0;
    for (int k = 1; k <= n; ++k) {
      const QString& line = lines[k - 1];
      const int w = fm.horizontalAdvance(line);
      const int x = L + (R - L - w) / 2;
      // Several lines each get an equal band of height s and are centred in it. With T = 0, B =
      // 40, two lines and lineH = 12, s is 20 and the tops are 20 - 16 = 4 and 40 - 16 = 24.
      const int top = n == 1 ? (T + B - lineH) / 2 : T + s * k - (s + lineH) / 2;
      p.drawText(x, top + fm.ascent(), line);
    }
    p.restore();
  }
  int l = L, t = T, rr = R - 1, b = B - 1;
  // Each turn draws one ring and moves inwards: dark at the bottom and right, white at the top and
  // left. From a thickness of 2 on, the innermost ring has no white half. For 0 and -1 the loop
  // does not run.
  for (int i = 0; i < thickness; ++i) {
    p.setPen(thickness == 2 && i == 0 ? QColor(0, 0, 0) : QColor(128, 128, 128));
    p.drawLine(l, b, rr, b);
    p.drawLine(rr, b, rr, t - 1);
    if (i == 0 || i < thickness - 1) {
      p.setPen(Qt::white);
      p.drawLine(rr - 1, t, l, t);
      p.drawLine(l, t, l, b);
    }
    ++l; ++t; --rr; --b;
  }
}

int LedgerCellWidth(const QFont& font) {
  const QFontMetrics fm(font);
  // The floor of 8 keeps the width positive, which the loops that step by one cell need in order
  // to end.
  return std::max(fm.horizontalAdvance(QLatin1Char('0')) + 4, 8);
}

int MoneyCellWidth(const TMoneyStyle& style, const QFont& base) { return LedgerCellWidth(ToQFont(style.CurrencyFont(), base)); }

namespace {
QColor RuleColor(const TMoneyStyle& s, int i) {
  switch (MoneyRuleKind(i, s.Digits())) {
    case TMoneyRule::Radix: return ToQColor(s.RadixColor());
    case TMoneyRule::Kilobit: return ToQColor(s.KilobitColor());
    default: return ToQColor(s.CompartColor());
  }
}
}  // namespace

void DrawAmount(QPainter& p, const TMoneyStyle& style, const QRect& r, const std::string& text, bool selected,
                const QColor& textColor, int w) {
  const int L = r.left(), T = r.top(), R = r.left() + r.width(), B = r.top() + r.height();
  const QFont font = ToQFont(style.CurrencyFont(), p.font());
  p.setFont(font);
  const QFontMetrics fm(font);
  const int cx = fm.horizontalAdvance(QLatin1Char('0'));
  // Gives the left x of digit i, counted from 1 at the right edge. With L = 0, R = 100, w = 20 and
  // cx = 8 it is 107 - 20 * i, so digit 5 starts at 7, digit 6 would start before L, and boxes
  // becomes 5.
  auto digitX = [&](int i) { return R - i * w + static_cast<int>(std::lround((w - cx) / 2.0)) + 1; };
  int boxes = 0;
  while (w > 0 && digitX(boxes + 1) >= L) ++boxes;
  bool negative = false;
  const std::string digits = style.LedgerDigits(text, boxes, negative);
  const bool overflow = !digits.empty() && digits.front() == '#';
  // Later tests win: the highlight colour beats the minus colour, which beats the currency font's
  // own colour, used when that font is bold.
  QColor color = style.CurrencyFont().bold ? ToQColor(style.CurrencyFont().color) : textColor;
  if (negative) color = ToQColor(style.MinusColor());
  if (selected) color = ToQColor(clHighlightText);
  if (!digits.empty()) {
    const int y = T + (B - T - fm.height()) / 2 + fm.ascent();
    const int n = static_cast<int>(digits.size());
    p.save();
    p.setClipRect(L, T, R - L, B - T);
    p.setPen(color);
    if (!style.CurrencySymbol().empty() && !overflow)
      p.drawText(R - (n + 1) * w + static_cast<int>(std::lround((w - cx - 4) / 2.0)), y,
                 QString::fromStdString(style.CurrencySymbol()));
    // The string is read from its end, so for "1234" i = 1 puts the 4 in the rightmost cell.
    for (int i = 1; i <= n; ++i) {
      const int x = digitX(i);
      p.drawText(x, y, QString(QChar(digits[static_cast<std::size_t>(n - i)])));
    }
    p.restore();
  }
  int x = R - 1;
  for (int i = 0; x > L; ++i, x -= w) {
    // A rule closer than half a cell to the left edge is left out. With L = 0, R = 100 and w = 30
    // the rules fall at 99, 69 and 39, and the one at 9 is skipped.
    if (x - L < w / 2) continue;
    p.setPen(i == 0 ? QColor(0x80, 0x00, 0x80) : RuleColor(style, i));
    p.drawLine(x, T, x, B - 1);
  }
}

void DrawMoneyHeader(QPainter& p, const TMoneyStyle& style, const QRect& r, int w) {
  if (!style.ShowHeader()) return;
  const int L = r.left(), T = r.top(), R = r.left() + r.width(), B = r.top() + r.height();
  p.fillRect(r, ToQColor(style.HeaderColor()));
  QFont f = ToQFont(style.HeadFont(), p.font());
  f.setPixelSize(std::max(8, std::min(B - T - 1, w)));
  p.setFont(f);
  p.setPen(Qt::black);
  const QString names = QString::fromStdString(MoneyPlaceNames(style.Digits()));
  p.save();
  p.setClipRect(r);
  const QFontMetrics fm(f);
  int x = R;
  // Place names are handed out from the last character leftwards, one per cell, until the names or
  // the width run out.
  for (int i = names.size() - 1; i >= 0 && x > L; --i, x -= w) {
    const QString ch = names.mid(i, 1);
    p.drawText(x - w + (w - fm.horizontalAdvance(ch)) / 2, B - fm.descent(), ch);
  }
  p.restore();
  p.drawLine(L, T, R, T);
  x = R - 1;
  for (int i = 0; x > L; ++i, x -= w) {
    if (x - L < w / 2) continue;
    p.setPen(RuleColor(style, i));
    p.drawLine(x, T + 1, x, B - 1);
  }
}

void DrawCheckBox(QPainter& p, const QRect& r, bool checked, bool enabled) {
  QRect box(0, 0, 13, 13);
  box.moveCenter(r.center());
  p.fillRect(box, enabled ? Qt::white : QColor(240, 240, 240));
  p.setPen(enabled ? QColor(51, 51, 51) : QColor(160, 160, 160));
  p.drawRect(box.adjusted(0, 0, -1, -1));
  if (checked) {
    QPen pen(enabled ? Qt::black : QColor(160, 160, 160), 2);
    p.setPen(pen);
    p.drawLine(box.left() + 3, box.top() + 6, box.left() + 5, box.top() + 9);
    p.drawLine(box.left() + 5, box.top() + 9, box.left() + 10, box.top() + 3);
  }
}

void PaintLockMark(QPainter& p, int x, int y, const QColor& fill) {
  QPolygon pg;
  pg << QPoint(x, y) << QPoint(x + 6, y) << QPoint(x + 6, y + 5) << QPoint(x + 3, y + 8) << QPoint(x, y + 5);
  p.setPen(Qt::black);
  p.setBrush(fill);
  p.drawPolygon(pg);
  p.setBrush(Qt::NoBrush);
  p.setPen(Qt::white);
  p.drawLine(x + 1, y + 5, x + 1, y + 1);
  p.drawLine(x + 1, y + 1, x + 6, y + 1);
}

void PaintSortArrow(QPainter& p, int x, int y, bool ascending) {
  QPolygon pg;
  // An ascending sort shows the triangle with its tip down, a descending one with its tip up.
  if (ascending) pg << QPoint(x + 6, y + 6) << QPoint(x + 10, y + 14) << QPoint(x + 14, y + 6);
  else pg << QPoint(x + 10, y + 6) << QPoint(x + 6, y + 14) << QPoint(x + 14, y + 14);
  p.setPen(Qt::black);
  p.setBrush(QColor(0, 128, 128));
  p.drawPolygon(pg);
  p.setBrush(Qt::NoBrush);
  p.setPen(Qt::white);
  if (ascending) p.drawLine(x + 10, y + 14, x + 15, y + 5);
  else p.drawLine(x + 6, y + 14, x + 15, y + 14);
}

}  // namespace quor::ui
