/*
 * Keeps the grid's columns in display order and enforces the rules that tie a column's kind to its
 * decimals, width, mask and read-only state. The collection owns the columns, and each column
 * holds a plain pointer back to it, through which it finds its position, left edge and the shared
 * decimals. A caption set as a whole reports through Changed and Update to OnUpdate, while Add
 * reports through OnChange. Delete and MoveItem raise neither notice.
 */
#include "ui/grid/GridCols.h"

#include <algorithm>

#include "platform/text/Text.h"

namespace quor::grid {

namespace {
// The limit of 255 counts bytes of the string, not characters.
std::string Short(std::string s) {
  if (s.size() > 255) s = CopyWholeChars(s, 255);
  return s;
}
bool BlankText(const std::string& s) { return TrimBlanks(s).empty(); }
}  // namespace

TGridCol::TGridCol(TGridCols* collection) : collection_(collection) {
  // Add builds the column before appending it, so the count is the new column's own position: 0
  // for the first, 1 for the second.
  if (collection_) ColIndex = collection_->Count();
}

void TGridCol::Assign(const TGridCol& source) {
  SetCaption(source.Caption());
  width_ = source.width_;
  Alignment = source.Alignment;
}

std::string TGridCol::GetDisplayName() const { return caption_.empty() ? "TGridCol" : caption_; }

int TGridCol::Index() const { return collection_ ? collection_->IndexOf(this) : -1; }

void TGridCol::Changed(bool all) {
  if (!collection_) return;
  collection_->Update(all ? nullptr : this);
}

void TGridCol::SetCaption(const std::string& text) {
  caption_ = Short(text);
  // Only the first bar splits: "A|B|C" gives "A" and "B|C".
  const auto bar = caption_.find('|');
  if (bar != std::string::npos) {
    caption1_ = caption_.substr(0, bar);
    caption2_ = caption_.substr(bar + 1);
  } else {
    caption1_.clear();
    caption2_ = caption_;
  }
  const bool last = !collection_ || Index() == collection_->Count() - 1;
  Changed(!last);
}

void TGridCol::JoinCaption() {
  // A blank first part drops the bar too, so the caption is then just the second part.
  caption_ = Short(BlankText(caption1_) ? caption2_ : caption1_ + "|" + caption2_);
}

void TGridCol::SetCaption1(const std::string& text) {
  caption1_ = Short(text);
  JoinCaption();
}

void TGridCol::SetCaption2(const std::string& text) {
  caption2_ = Short(text);
  JoinCaption();
}

std::string TGridCol::Caption1Key(const std::string& replacement) const {
  std::string out;
  for (char c : caption1_) {
    // The replacement goes in as given; a "-" inside it is not turned into "_".
    if (c == ';') out += replacement;
    else out += (c == '-' ? '_' : c);
  }
  return Short(out);
}

void TGridCol::SetDataTypePro(TDataTypePro value) {
  // Setting the same kind again keeps an alignment or decimals changed since.
  if (value == dataTypePro_) return;
  dataTypePro_ = value;
  using enum TDataTypePro;
  switch (value) {
    case dpString: Alignment = TAlignment::taLeftJustify; break;
    case dpDecimal: case dpQuantity: case dpPrice: case dpDiscount:
      Alignment = TAlignment::taRightJustify; ownDecimals_ = 4; dataWidth_ = 15; break;
    case dpCurrency: case dpTaxRate:
      Alignment = TAlignment::taRightJustify; ownDecimals_ = 2; dataWidth_ = 15; break;
    case dpCode: DataType = TFieldType::ftString; ownDecimals_ = 0; editMask_.clear(); break;
    case dpOrderNo: Alignment = TAlignment::taLeftJustify; ownDecimals_ = 0; readOnly_ = true; break;
    default: break;
  }
}

void TGridCol::SetControlType(TControlType value) {
  controlType_ = value;
  if (value == TControlType::ctCurrency) SetDataTypePro(TDataTypePro::dpCurrency);
}

int TGridCol::DataDec() const {
  if (collection_) {
    using enum TDataTypePro;
    int v;
    switch (dataTypePro_) {
      case dpDecimal: case dpQuantity: v = collection_->DecimalQTY; break;
      case dpPrice: v = collection_->DecimalPRI; break;
      case dpCurrency: v = collection_->DecimalSUM; break;
      case dpDiscount: v = collection_->DecimalDIS; break;
      case dpTaxRate: v = collection_->DecimalTAX; break;
      default: v = collection_->DefaultDecimal; break;
    }
    // Zero is a real setting and only a negative value falls back: a dpPrice column with 4
    // decimals of its own shows 2 when DecimalPRI is 2, and 4 when it is -1.
    if (v >= 0) return v;
  }
  return ownDecimals_;
}

void TGridCol::SetDataDec(int value) {
  if (value == ownDecimals_) return;
  // A value out of range becomes 0 instead of being clamped: at width 15, 14 is kept and 15 gives
  // 0.
  if (IsNumericKind(dataTypePro_) && value >= 0 && value <= dataWidth_ - 1) ownDecimals_ = value;
  else ownDecimals_ = 0;
}

void TGridCol::SetDataWidth(int value) {
  if (value == dataWidth_) return;
  // The width must exceed the decimals: with 4 decimals, 5 is kept and 4 becomes 6.
  dataWidth_ = value < ownDecimals_ + 1 ? 6 : value;
}

void TGridCol::SetEditMask(const std::string& value) {
  editMask_ = dataTypePro_ == TDataTypePro::dpOrderNo ? std::string() : value;
}

void TGridCol::SetReadOnly(bool value) {
  readOnly_ = dataTypePro_ == TDataTypePro::dpOrderNo ? true : value;
}

int TGridCol::LeftEdge() const {
  if (!collection_) return 0;
  int sum = 0;
  // A column not in the list has index -1, so the loop does not run and the edge is 0.
  const int me = Index();
  for (int i = 0; i < me; ++i) sum += collection_->Items(i).Width();
  return sum;
}

TGridCol& TGridCols::Add() {
  items_.push_back(std::make_unique<TGridCol>(this));
  TGridCol& col = *items_.back();
  // The handler is copied at this moment; replacing the collection's OnChange later does not reach
  // existing columns.
  col.OnChange = OnChange;
  if (OnChange) OnChange();
  return col;
}

TGridCol& TGridCols::Items(int index) const {
  if (index < 0 || index >= Count()) throw EInvalidGridOperation("List index out of bounds (" +
                                                                 std::to_string(index) + ")");
  return *items_[static_cast<std::size_t>(index)];
}

void TGridCols::Delete(int index) {
  // Called only for its range check, which throws before the erase.
  Items(index);
  items_.erase(items_.begin() + index);
}

int TGridCols::IndexOf(const TGridCol* col) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == col) return static_cast<int>(i);
  return -1;
}

void TGridCols::Assign(const TGridCols& other) {
  items_.clear();
  for (int i = 0; i < other.Count(); ++i) {
    auto copy = std::make_unique<TGridCol>(other.Items(i));
    // The copy still points to the source's collection and must be redirected to its new owner.
    copy->collection_ = this;
    items_.push_back(std::move(copy));
  }
  Update(nullptr);
}

void TGridCols::MoveItem(int from, int to) {
  if (from == to || from < 0 || to < 0 || from >= Count() || to >= Count()) return;
  // These attributes live in the column objects, so they are saved by position before the move and
  // dealt out again after it. Moving A in A, B, C from 0 to 2 gives B, C, A; B then takes A's old
  // combo items and A takes C's.
  std::vector<TGridColStay> stay;
  stay.reserve(items_.size());
  for (auto& c : items_)
    stay.push_back({c->ComboItems, c->CheckValue, c->ShowZero, c->ColSumFooter, c->FixColSumValue,
                    c->ColSumValue, c->OnChange});
  MoveListEntry(items_, from, to);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    TGridCol& c = *items_[i];
    TGridColStay& s = stay[i];
    c.ComboItems = std::move(s.ComboItems);
    c.CheckValue = std::move(s.CheckValue);
    c.ShowZero = s.ShowZero;
    c.ColSumFooter = s.ColSumFooter;
    c.FixColSumValue = s.FixColSumValue;
    c.ColSumValue = std::move(s.ColSumValue);
    c.OnChange = std::move(s.OnChange);
  }
}

void TGridCols::Update(TGridCol* item) {
  if (OnUpdate) OnUpdate(item);
}

}  // namespace quor::grid
