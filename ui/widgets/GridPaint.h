// Drawing shared by the grid and edit widgets: colours and fonts of the engine in Qt terms, the
// button glyphs, header cells with raised borders, ledger money cells, check boxes and the small
// marks of the header.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QKeySequence>
#include <QPainter>

#include <string>

#include "ui/grid/ExCurrency.h"
#include "ui/grid/GridTypes.h"

class QKeyEvent;

namespace quor::ui {

QColor ToQColor(grid::TColor c);
QFont ToQFont(const grid::TFontSpec& f, const QFont& base);
QIcon GlyphIcon(grid::TButtonGlyphMode mode);
bool ShortCutKeyMatches(const QKeySequence& seq, const QKeyEvent* e);

// One header cell: fill, text lines split at ";", ">" as a drop-down triangle, borders of
// `thickness` rings (0: a one-pixel outline, -1: none).
void PaintHeaderCell(QPainter& p, const QRect& r, const std::string& text, int thickness, const QFont& font,
                     const QColor& fill);
// Ledger money: one digit per cell of width cellWidth, rules from the right edge; an amount with
// more digits than cells fills them all with "#".
void DrawAmount(QPainter& p, const grid::TMoneyStyle& style, const QRect& r, const std::string& text, bool selected,
                const QColor& textColor, int cellWidth);
void DrawMoneyHeader(QPainter& p, const grid::TMoneyStyle& style, const QRect& r, int cellWidth);
// The width of one ledger cell: a digit of the font with room for its rules.
int LedgerCellWidth(const QFont& font);
int MoneyCellWidth(const grid::TMoneyStyle& style, const QFont& base);
void DrawCheckBox(QPainter& p, const QRect& r, bool checked, bool enabled);
void PaintLockMark(QPainter& p, int x, int y, const QColor& fill);
void PaintSortArrow(QPainter& p, int x, int y, bool ascending);

}  // namespace quor::ui
