// The string grid engine: text cells addressed by display or logical column, sorting, find,
// filter (with pinyin initials), saved column layouts in "WinGrid.Dat", footer sums and the file
// exports. It is the model half of the TStringExGrid widget; windows of the console and of the
// SMS service reach it through the widget's Grid().
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/grid/ExGrid.h"

namespace quor::grid {

struct TCell {
  std::string text;
  void* object = nullptr;  // not owned
  // Upper-cased pinyin spellings of a non-ASCII text, made on the first filter that needs them.
  mutable std::shared_ptr<const std::string> pinyin;
};
using TRowCells = std::vector<TCell>;

struct TFilterCondition {
  std::string relation;  // "", "并且" or "或者"
  std::string field;     // column caption
  std::string op;        // "包含", "不包含", "=", "<>", ">=", ">", "<=", "<"
  std::string value;
  bool operator==(const TFilterCondition&) const = default;
};

enum class TFindDirection { Global = 0, Up = 1, Down = 2 };

class TStringExGrid;

// A string-list view of one row (index > 0: row index - 1) or one column (index < 0).
class TStringExGridStrings {
 public:
  TStringExGridStrings(TStringExGrid* grid, int index) : grid_(grid), index_(index) {}
  int Count() const;
  std::string Get(int i) const;
  void Put(int i, const std::string& text);
  void* GetObject(int i) const;
  void PutObject(int i, void* object);
  int Add(const std::string& text);  // into the first empty cell; -1 when none is empty
  void Clear();
  void Insert(int, const std::string&);  // refused
  void Delete(int);                      // refused
  void Assign(const std::vector<std::string>& texts);

 private:
  TCellCoord At(int i) const;
  TStringExGrid* grid_;
  int index_;
};

class TStringExGrid : public TCustomExGrid {
 public:
  TStringExGrid();
  ~TStringExGrid() override;

  // ---------------------------------------------------------------- cells
  // Row 0 of a grid with fixed rows is the header: it reads Caption2 and writes Caption.
  std::string GetCell(int col, int row) const;
  // Numeric columns store the normalised number text, so what is shown, summed and exported is
  // the same text.
  void SetCell(int col, int row, const std::string& text);
  std::string GetCellByColIndex(int logicalCol, int row) const;
  void SetCellByColIndex(int logicalCol, int row, const std::string& text);
  void* GetCellObject(int col, int row) const;
  void SetCellObject(int col, int row, void* object);
  bool GetCellNumber(int row, const std::string& colName, double& value) const;
  int FindRowByText(int col, const std::string& text) const;
  void ClearRow(int row);
  void ClearRows();
  TStringExGridStrings& Rows(int row);
  TStringExGridStrings& Cols(int col);
  // The text a data cell shows (zero suppression, order numbers); the painter's source.
  std::string DisplayText(int col, int row);
  // A numeric column's cell text in the column's number format; texts that are no number, and
  // the cells of other columns, come back unchanged.
  std::string NumberCellText(int col, const std::string& text) const;
  // A cell of an AutoEnter column: the first line holds at most `positions` GBK positions and
  // ends before a line feed; the rest goes on the second line.
  struct TWrappedText {
    std::string first, second;
    bool wrapped = false;
  };
  static TWrappedText WrapAutoEnter(const std::string& text, int positions);

  std::string GetCellEditText(int col, int row) const override;
  void SetCellEditText(int col, int row, const std::string& text) override;

  // Cell writes while updating only mark a pending repaint.
  void BeginUpdate() override;
  void EndUpdate() override;

  // ---------------------------------------------------------------- link grid
  void SetCreateLinkGrid(bool on);
  bool CreateLinkGrid() const { return ownedLink_ != nullptr; }
  void SetLinkGrid(TStringExGrid* grid);
  TStringExGrid* LinkGrid() const { return link_; }

  // ---------------------------------------------------------------- sorting
  TSortOptions SortOptions;
  void SortByColumn(int col);
  // The last row a sort takes (rows stop at the first row whose column 0 and sort column are
  // both empty).
  int LastSortRow(int col) const;
  TSortStyle DetectSortStyle(int col, int lastRow) const;
  static int CompareNumericExtended(const std::string& a, const std::string& b);

  // ---------------------------------------------------------------- find
  // The row found searching from fromRow (excluded) in one direction; -1 after the message.
  int FindText(int col, const std::string& text, bool down, int fromRow) const;
  // The dialog's "查   找": moves the current row to a match and remembers the search.
  bool FindInGridWith(int col, const std::string& text, TFindDirection dir);
  bool FindNext();  // F3
  int FindCol = 0;
  TFindDirection FindDirection = TFindDirection::Global;
  std::string FindMemoryText;
  // Shows the find dialog; the widget installs it.
  std::function<void(TStringExGrid&)> ShowFindDialog;
  void FindInGrid() { if (ShowFindDialog) ShowFindDialog(*this); }

  // ---------------------------------------------------------------- filter
  // Quick runs the conditions at once; otherwise ShowFilterDialog gets them (and calls
  // ApplyFilter or RestoreFilter).
  void FilterRows(bool quick, const std::string& text);
  void ApplyFilter(const std::vector<TFilterCondition>& conditions);
  void RestoreFilterRows();
  static bool ConditionPasses(TDataTypePro kind, const std::string& op, const TCell& cell, const std::string& value);
  const std::vector<TFilterCondition>& FilterConditions() const { return conditions_; }
  bool FilterActive() const;
  std::function<void(TStringExGrid&, std::vector<TFilterCondition>&)> ShowFilterDialog;

  // ---------------------------------------------------------------- layouts
  std::optional<std::string> ParentFormCaption;  // none: no parent form, layouts off
  std::string Name = "StringExGrid";
  bool AutoColWidth = true;
  int PrintFixCols = 1;
  bool CanHeaderMenu = true;
  bool DoNotSaveLayout = false;
  int LayoutNumber = 0;
  const std::string& LayoutKey() const { return layoutKey_; }
  static std::string MakeLayoutKey(const std::string& formCaption, const std::string& gridName,
                                   const std::string& suffix);
  // "WinGrid.Dat" in the program folder unless set.
  void SetLayoutFile(std::filesystem::path path) { layoutFile_ = std::move(path); }
  std::filesystem::path LayoutFile() const;
  // True when a saved layout was applied.
  bool LoadColLayout(const std::string& suffix);
  void SaveColLayout();
  // The lists SaveColLayout writes, in their order: ColIndex, ColCaption, ColVisibe, ColWidth.
  std::vector<std::string> LayoutLists() const;
  // The captions and visibility one saved layout gives each logical column (element k paired with
  // the k-th "ColIndex" element; logical column 0 and unknown columns left out); empty when the
  // layout is missing or was saved for another column count.
  struct TLayoutEntry {
    int logical;
    std::string caption;
    std::string visible;
  };
  std::vector<TLayoutEntry> ReadLayout(int number) const;
  // Puts the shown columns back in logical order after display column 0 (restoring the defaults).
  void RestoreLogicalOrder();
  void EraseLayout(int number);

  // ---------------------------------------------------------------- export
  int ExportRowCount() const;              // rows up to the last non-blank one
  std::vector<int> ExportColumns() const;  // visible columns in display order
  static std::string ExcelColumnLetters(int m);  // 1-based
  static bool ExcelTextKind(TDataTypePro k);
  // Writes the .xlsx file; throws std::runtime_error with the library's message.
  void WriteExcelFile(const std::filesystem::path& file, const std::string& sheet) const;
  // Writes the HTML lines; false when the file cannot be created.
  bool WriteHtmlFile(const std::filesystem::path& file) const;
  // The header menu's exports: write, then open with the desktop's program when there is one.
  void ExportToExcel(const std::string& workbook, const std::string& sheet);
  void ExportToHTML(const std::string& fileName);

  // ---------------------------------------------------------------- sizing
  void AutoSizeColumns();
  void FitColumnWidth(int col) override;
  virtual int TextWidth(const std::string& text) const;

  // ---------------------------------------------------------------- input
  bool KeyDown(TKey key, TShiftState shift) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

  std::function<void(int row, bool& canAddDel)> OnRowAdding, OnRowDeleting;

 protected:
  void ChangeRowCount(int value) override;
  void DoColumnMoved(int from, int to) override;
  void DoRowMoved(int from, int to) override;
  void AfterRowMove(int from, int to) override;
  virtual void CellChanged(int col, int row);

 private:
  struct SnapRow {
    std::shared_ptr<TRowCells> cells;
    std::optional<TColor> color;
    std::optional<TFontSpec> font;
    bool mark = false;
    std::shared_ptr<TRowCells> link;
  };
  // The section of one saved layout of this grid.
  std::string LayoutSection(int number) const { return layoutKey_ + "_" + std::to_string(number); }
  const TCell* CellAt(int col, int row) const;
  TCell& MutableCell(int col, int row);
  SnapRow TakeRow(int row) const;
  void PutRow(int row, const SnapRow& s, bool withMark);
  void TakeSnapshot();

  std::vector<std::shared_ptr<TRowCells>> rows_;
  std::unique_ptr<TStringExGrid> ownedLink_;
  TStringExGrid* link_ = nullptr;
  std::vector<std::unique_ptr<TStringExGridStrings>> rowViews_, colViews_;
  std::vector<SnapRow> snapshot_;
  bool snapshotStale_ = true;
  std::vector<TFilterCondition> conditions_;
  std::string layoutKey_;
  std::filesystem::path layoutFile_;
  int editUpdate_ = 0;
  bool pendingRepaint_ = false;
  int stringsUpdate_ = 0;
  friend class TStringExGridStrings;
};

// A caption made fit to be a file name in a folder: no "/", no NUL, not "." or "..".
std::string SafeFileName(const std::string& base);
// The program file's full path, and its folder with a trailing "/".
std::string ProgramFileName();
std::string ProgramDir();
// The program a command names: a name with "/" when it is executable, else the first executable
// of that name in the folders of PATH; "" when there is none.
std::string FindProgramOnPath(const std::string& name);
// True when the text is a date (and time) in the process's date format.
bool IsDateTimeText(const std::string& text);
// Opens the file with the desktop's program when one exists; shows a message when opening
// failed. Returns true when opened.
bool ShellOpenFile(const std::string& fileName);
// An exported file: opened like ShellOpenFile; where no desktop program opens files, a message
// says where the file was written.
void OpenExportedFile(const std::string& fileName);
// Replaces the opener (tests); an empty function goes back to the desktop's opener.
void SetShellOpener(std::function<bool(const std::string&)> opener);

}  // namespace quor::grid
