// The grid's column model: one TGridCol per display column, held in display order by TGridCols.
// A column keeps its logical number (ColIndex) when it is moved, so cells and saved layouts can
// address it whatever the user did to the order.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/grid/GridTypes.h"

namespace quor::grid {

class TGridCols;
class TGridHeaderControl;

class TGridCol {
 public:
  explicit TGridCol(TGridCols* collection);

  // Copies what the class library's column assignment copies: caption, width, alignment.
  void Assign(const TGridCol& source);
  std::string GetDisplayName() const;

  int Index() const;
  TGridCols* Collection() const { return collection_; }

  // --- properties with rules ---
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& text);   // splits at the first "|"
  const std::string& Caption1() const { return caption1_; }
  void SetCaption1(const std::string& text);
  const std::string& Caption2() const { return caption2_; }
  void SetCaption2(const std::string& text);
  // Caption1 with every ";" replaced and every "-" turned into "_", at most 255 characters.
  std::string Caption1Key(const std::string& replacement) const;

  TDataTypePro DataTypePro() const { return dataTypePro_; }
  void SetDataTypePro(TDataTypePro value);
  TControlType ControlType() const { return controlType_; }
  void SetControlType(TControlType value);
  int DataDec() const;  // the grid's per-kind decimals when set, else the column's own
  void SetDataDec(int value);
  int OwnDecimals() const { return ownDecimals_; }
  int DataWidth() const { return dataWidth_; }
  void SetDataWidth(int value);
  const std::string& EditMask() const { return editMask_; }
  void SetEditMask(const std::string& value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  int Width() const { return width_; }
  void SetWidth(int w) { width_ = w; }
  void SetWidthAlign(int w, TAlignment a) { width_ = w; Alignment = a; }

  int LeftEdge() const;   // sum of the widths of the columns before this one
  int RightEdge() const { return LeftEdge() + width_; }

  // --- plain properties ---
  TAlignment Alignment = TAlignment::taLeftJustify;
  bool AutoEnter = false;
  std::string FieldName;
  int ColIndex = 0;
  std::string ColName = "GridCol";
  TImeMode ImeMode = TImeMode::imDisable;
  std::string ImeName;
  void* PopupMenu = nullptr;
  TFieldType DataType = TFieldType::ftUnknown;
  bool ShowZero = false;
  TFontSpec TitleFont;
  std::string CurValue;
  std::function<void()> OnChange;
  std::vector<std::string> ComboItems;
  bool EditReadOnly = false;
  std::string CheckValue = "1";
  bool IsSystemID = false;
  bool IsFixedVisible = false;
  int DoubleHeaderHeight = 0;
  bool ColSumFooter = true;
  bool SaveColCustom = true;
  int PrintFlag = 0;
  bool GetUniteHeader = false;
  bool FixColSumValue = false;
  std::string ColSumValue;

  // --- unpublished state ---
  int SavedWidth = 0;
  int LeftPos = 0;
  int TopPos = 0;
  std::string DefaultCaption;

 private:
  friend class TGridCols;
  void Changed(bool all);
  void JoinCaption();

  TGridCols* collection_;
  std::string caption_, caption1_, caption2_;
  TDataTypePro dataTypePro_ = TDataTypePro::dpString;
  TControlType controlType_ = TControlType::ctDefault;
  int ownDecimals_ = 0;
  int dataWidth_ = 0;
  std::string editMask_;
  bool readOnly_ = false;
  int width_ = 64;
};

// Attributes that stay with a display position when columns move (everything else travels).
struct TGridColStay {
  std::vector<std::string> ComboItems;
  std::string CheckValue;
  bool ShowZero;
  bool ColSumFooter;
  bool FixColSumValue;
  std::string ColSumValue;
  std::function<void()> OnChange;
};

class TGridCols {
 public:
  explicit TGridCols(TGridHeaderControl* header = nullptr) : header_(header) {}
  TGridCols(const TGridCols&) = delete;
  TGridCols& operator=(const TGridCols&) = delete;

  TGridHeaderControl* Owner() const { return header_; }
  TGridCol& Add();
  int Count() const { return static_cast<int>(items_.size()); }
  TGridCol& Items(int index) const;
  TGridCol& operator[](int index) const { return Items(index); }
  void Delete(int index);
  void Clear() { items_.clear(); }
  int IndexOf(const TGridCol* col) const;
  // Replaces the columns with copies of the other collection's.
  void Assign(const TGridCols& other);
  // Rotates the column objects from -> to (entries between shift one step toward from) while the
  // position-bound attributes stay where they were.
  void MoveItem(int from, int to);
  // Header refresh notice: nullptr means every section.
  void Update(TGridCol* item);

  std::function<void()> OnChange;
  std::function<void(TGridCol*)> OnUpdate;  // the header's section refresh
  int DefaultDecimal = -1, DecimalQTY = -1, DecimalPRI = -1, DecimalSUM = -1, DecimalDIS = -1,
      DecimalTAX = -1;

 private:
  TGridHeaderControl* header_;
  std::vector<std::unique_ptr<TGridCol>> items_;
};

// Owner and update target of the column model. This system never shows it as a window: the grid
// paints its own header band, so only the state that callers may read is kept.
class TGridHeaderControl {
 public:
  TGridHeaderControl() : sections_(this) {}
  TGridCols& Sections() { return sections_; }
  int Height = 17;
  bool HotTrack = false;

 private:
  TGridCols sections_;
};

}  // namespace quor::grid
