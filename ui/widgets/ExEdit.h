// TExEdit: the single-line edit of the desktop windows. It keeps a typed value (text, integer,
// number, time or date), lets through only the keys its type allows, shows the value in a display
// format while it does not have the focus, can carry a button inside its right edge, can paint
// itself as an underline, and has a money mode that draws the amount one digit per ledger cell and
// takes digits like a cash register.
#pragma once

#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <string>

#include "ui/grid/ExCurrency.h"
#include "ui/grid/GridTypes.h"

namespace quor::ui {

using grid::TEditType;

class TCustomExEdit;

// The embedded button's settings.
class TButtonClass {
 public:
  explicit TButtonClass(TCustomExEdit* edit) : edit_(edit) {}
  void SetCaption(const QString& text);
  void SetVisible(bool v);
  bool Visible() const { return visible_; }
  void SetEnabled(bool v);
  void SetHint(const QString& hint);
  void SetGlyphMode(grid::TButtonGlyphMode mode);
  grid::TButtonGlyphMode GlyphMode() const { return glyphMode_; }
  QKeySequence ShortCutKey;

 private:
  TCustomExEdit* edit_;
  bool visible_ = false;
  grid::TButtonGlyphMode glyphMode_ = grid::TButtonGlyphMode::bmDETAIL;
};

// The money mode's settings.
struct TCurrencyClass {
  bool DrawCurrency = false;
  std::string CurrencySymbol;
  int Digits = 2;
  grid::TColor BorderColor = 0;
  grid::TColor SpliterColor = 12632256;
  grid::TColor DecimalColor = 255;
  grid::TColor KiloBitColor = 8421504;
  grid::TColor CursorColor = 0;
};

class TCustomExEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TCustomExEdit(QWidget* parent = nullptr);
  ~TCustomExEdit() override;

  TEditType EditType() const { return editType_; }
  void SetEditType(TEditType t);
  const std::string& Format() const { return format_; }
  void SetFormat(const std::string& f);

  std::string AsString() const { return text().toStdString(); }
  void SetAsString(const std::string& s);
  int AsInteger() const { return asInteger_; }
  void SetAsInteger(int v);
  double AsFloat() const { return asFloat_; }
  void SetAsFloat(double v);
  double AsDate() const;
  void SetAsDate(double v);
  double AsTime() const;
  void SetAsTime(double v);

  void ReadValue();
  void ShowValue();
  void RefreshValue();

  TButtonClass& Button() { return button_; }
  // Money mode: change the settings, then call CurrencyChanged.
  TCurrencyClass& Currency() { return currency_; }
  void CurrencyChanged();
  grid::TMoneyEntry& MoneyEntry() { return money_; }
  int CellWidth() const;

  grid::TColor FocusColor = 0xFFF2E6;
  bool ShowDownLine() const { return showDownLine_; }
  void SetShowDownLine(bool v);
  bool FixNoDownLine = false;
  bool IsFocused() const { return focused_; }
  std::function<void()> OnButtonClick;

  void ButtonClick() { if (OnButtonClick) OnButtonClick(); }
  QToolButton* ButtonWidget() const { return toolButton_; }
  void PlaceButton(bool show);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  // Hook for the grid's editor: keys it takes before the edit; true when consumed.
  virtual bool PreviewKey(QKeyEvent*) { return false; }

 private:
  void PaintMoney(class QPainter& p);
  bool MoneyKey(QKeyEvent* e);

  friend class TButtonClass;
  TEditType editType_ = TEditType::etString;
  std::string format_;
  int asInteger_ = 0;
  double asFloat_ = 0;
  double dateTime_ = 0;
  bool modified_ = false;
  bool focused_ = false;
  bool showDownLine_ = false;
  QColor savedBase_;
  TButtonClass button_;
  TCurrencyClass currency_;
  grid::TMoneyEntry money_;
  QToolButton* toolButton_;
  QTimer blink_;
  bool cursorOn_ = false;
};

class TExEdit : public TCustomExEdit {
  Q_OBJECT
 public:
  using TCustomExEdit::TCustomExEdit;
};

}  // namespace quor::ui
