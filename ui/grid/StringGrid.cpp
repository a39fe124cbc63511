/*
 * Keeps a grid's cell texts in reference-counted rows and builds sorting, finding, filtering,
 * column layouts and export on top of them. With fixed rows, row 0 is not stored text but the
 * captions of the columns, so header reads and writes go to the column model. Sorting and
 * filtering move whole rows: TakeRow gathers cells, colour, font, mark and link row, and PutRow
 * writes them to another position inside BeginUpdate and EndUpdate. The filter snapshot shares its
 * row objects with the grid, and MutableCell copies a shared row before it is written.
 * LoadColLayout must run before a layout can be saved or read, since it sets the key the other
 * layout methods use.
 */
#include "ui/grid/StringGrid.h"

#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "host/hostsvc/HostInfo.h"
#include "host/pinyin/Pinyin.h"
#include "host/startup/ProcessValues.h"
#include "platform/dialog/MessageDialog.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Text.h"
#include "platform/variant/Variant.h"

namespace quor::grid {

namespace {

constexpr const char* kHint = "提示";

bool Blank(const std::string& s) { return TrimBlanks(s).empty(); }

// Empty items are kept, so "3,,5" gives "3", "" and "5", and an empty string gives one empty item.
// The layout lists rely on this: entry k of one list belongs to entry k of the others.
std::vector<std::string> SplitList(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// Accepts a whole decimal number from -1000000 to 1000000 with blanks around it. On failure, as
// for "12a", v keeps its former value. A number too long for strtol comes back as the limit of
// long and so fails the range test too.
bool ParseInt(const std::string& s, int& v) {
  const std::string_view t = TrimBlanks(s);
  if (t.empty()) return false;
  char* end = nullptr;
  // The view may end in the middle of a longer text, while strtol needs a terminating zero, hence
  // the copy.
  const std::string copy(t);
  const long x = std::strtol(copy.c_str(), &end, 10);
  if (*end != '\0' || x < -1000000 || x > 1000000) return false;
  v = static_cast<int>(x);
  return true;
}

// A condition without a value lets rows through untested, so a filter counts as set once at least
// one condition has a value.
bool AnyConditionValue(const std::vector<TFilterCondition>& conditions) {
  return std::any_of(conditions.begin(), conditions.end(), [](const TFilterCondition& c) { return !c.value.empty(); });
}

bool HasNonAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return true;
  return false;
}

// Works in one pass over the input, so the ampersands of the entities it writes are not escaped
// again.
std::string HtmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Puts a fixed date before the text so that a time alone can go through the date-time parser. With
// the same date before every cell, only the time decides the order. On failure v is left as it
// was.
bool ParseTimeText(const std::string& s, double& v) {
  double d;
  if (!TryParseDateTime("1899-12-30 " + std::string(TrimBlanks(s)), d)) return false;
  v = d;
  return true;
}

// An unreadable layout file reads as an empty one: the grid stays as designed.
IniFile ReadIniOrEmpty(const std::filesystem::path& file) {
  try {
    return IniFile(file);
  } catch (const std::exception&) {
    return IniFile();
  }
}

// A function-local static is built on first use, so the lock exists even when a static object
// elsewhere asks for it before main starts.
std::mutex& OpenerLock() {
  static std::mutex m;
  return m;
}
// Shared by the whole process; read or assign it only while holding OpenerLock.
std::function<bool(const std::string&)>& Opener() {
  static std::function<bool(const std::string&)> f;
  return f;
}

}  // namespace

// A name with a slash is tested as it stands, without PATH; otherwise the first PATH directory
// that holds a runnable file wins. Returns an empty string when nothing is found or PATH is not
// set.
std::string FindProgramOnPath(const std::string& name) {
  if (name.empty()) return {};
  auto runnable = [](const std::string& file) {
    std::error_code ec;
    // Access with X_OK also succeeds for a directory that may be entered, so directories are ruled
    // out separately. The error_code form keeps a failed lookup from throwing.
    return ::access(file.c_str(), X_OK) == 0 && !std::filesystem::is_directory(file, ec);
  };
  if (name.find('/') != std::string::npos) return runnable(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    // A shell reads an empty PATH entry as the current directory; here it is skipped, so the
    // working directory does not supply a program that way.
    if (dir.empty()) continue;
    const std::string file = dir + "/" + name;
    if (runnable(file)) return file;
  }
  return {};
}

// Makes one path component from any text: "a/b" becomes "a_b". The names "." and ".." and an empty
// text would name a directory, so they become "grid".
std::string SafeFileName(const std::string& base) {
  std::string out;
  for (char c : base) out += (c == '/' || c == '\0' || c == '\\') ? '_' : c;
  if (out.empty() || out == "." || out == "..") out = "grid";
  return out;
}

std::string ProgramFileName() { return ProcessValues::Get().ExeFileName(); }

bool IsDateTimeText(const std::string& text) {
  double v;
  return TryParseDateTime(text, v);
}

// The result ends in a slash, so a file name can be appended directly, as LayoutFile does.
std::string ProgramDir() {
  std::filesystem::path p(ProgramFileName());
  std::string dir = p.parent_path().string();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// Passing an empty function brings back the default choice in CurrentOpener.
void SetShellOpener(std::function<bool(const std::string&)> opener) {
  std::lock_guard<std::mutex> g(OpenerLock());
  Opener() = std::move(opener);
}

namespace {

// The opener in use; empty on a machine without a desktop (the server's usual home), which has no
// program to open files with.
std::function<bool(const std::string&)> CurrentOpener() {
  {
    // The lock covers just the copy of the function. The opener itself runs after it is released,
    // so it may call SetShellOpener without a deadlock.
    std::lock_guard<std::mutex> g(OpenerLock());
    if (Opener()) return Opener();
  }
  // Both the program and a display variable are needed: xdg-open may be installed on a machine
  // where no desktop session could show the file.
  if (FindProgramOnPath("xdg-open").empty() || (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))) return {};
  return [](const std::string& f) { return RunOpener("xdg-open", f); };
}

// A refusal by the opener is reported here, with a message that depends on whether the file
// exists, so callers need not report it again.
bool OpenWith(const std::function<bool(const std::string&)>& opener, const std::string& fileName) {
  if (opener(fileName)) return true;
  if (!std::filesystem::exists(fileName)) ShowMessage("错误:没有找到文件", kHint, MessageIcon::Error);
  else ShowMessage("执行" + fileName + "出错！", kHint, MessageIcon::Error);
  return false;
}

}  // namespace

// False without a message means there is no opener; false after a failed opener has already been
// shown to the user by OpenWith.
bool ShellOpenFile(const std::string& fileName) {
  const std::function<bool(const std::string&)> opener = CurrentOpener();
  return opener && OpenWith(opener, fileName);
}

// Without an opener the user is told the path instead. This matters most for an export to a path
// the grid chose itself.
void OpenExportedFile(const std::string& fileName) {
  const std::function<bool(const std::string&)> opener = CurrentOpener();
  if (!opener) {
    ShowMessage("已导出到文件：" + fileName, kHint, MessageIcon::Information);
    return;
  }
  OpenWith(opener, fileName);
}

// ====================================================================== strings views

TCellCoord TStringExGridStrings::At(int i) const {
  // The sign of index_ tells the kind of view and its size holds the position plus one, so that 0
  // stays free for a view of nothing. Rows(2) has index 3 and At(5) gives column 5, row 2; Cols(2)
  // has index -3 and At(5) gives column 2, row 5.
  if (index_ > 0) return {i, index_ - 1};
  return {-index_ - 1, i};
}
int TStringExGridStrings::Count() const {
  if (index_ > 0) return grid_->ColCount();
  if (index_ < 0) return grid_->RowCount();
  return 0;
}
std::string TStringExGridStrings::Get(int i) const { auto c = At(i); return grid_->GetCell(c.X, c.Y); }
void TStringExGridStrings::Put(int i, const std::string& t) { auto c = At(i); grid_->SetCell(c.X, c.Y, t); }
void* TStringExGridStrings::GetObject(int i) const { auto c = At(i); return grid_->GetCellObject(c.X, c.Y); }
void TStringExGridStrings::PutObject(int i, void* o) { auto c = At(i); grid_->SetCellObject(c.X, c.Y, o); }
// A view cannot grow, so adding means filling the first entry whose text is empty. Returns its
// position, or -1 when every entry has a text.
int TStringExGridStrings::Add(const std::string& text) {
  for (int i = 0; i < Count(); ++i) {
    if (Get(i).empty()) {
      Put(i, text);
      return i;
    }
  }
  return -1;
}
// Empties texts and objects but leaves the number of entries as it is, since that comes from the
// grid.
void TStringExGridStrings::Clear() {
  for (int i = 0; i < Count(); ++i) {
    Put(i, {});
    PutObject(i, nullptr);
  }
}
void TStringExGridStrings::Insert(int, const std::string&) {
  throw EInvalidGridOperation("Cannot insert or delete rows from grid");
}
void TStringExGridStrings::Delete(int) { throw EInvalidGridOperation("Cannot insert or delete rows from grid"); }
// Copies as many texts as fit. Surplus texts are dropped and surplus entries keep their old text:
// three texts put into a view of five leave entries 3 and 4 alone. The update bracket turns the
// writes into one repaint.
void TStringExGridStrings::Assign(const std::vector<std::string>& texts) {
  grid_->BeginUpdate();
  const int n = std::min(Count(), static_cast<int>(texts.size()));
  for (int i = 0; i < n; ++i) Put(i, texts[static_cast<std::size_t>(i)]);
  grid_->EndUpdate();
}

// ====================================================================== grid

TStringExGrid::TStringExGrid() {
  AddMissingColumns();
  // Double-clicking a column's right border fits it to its texts; with Ctrl every column.
  OnSizeLineDblClick = [this](int col, bool& canLock) {
    if (LastShift() & ssCtrl) {
      try {
        FitColumnWidth(-1);
      } catch (const std::exception&) {
      }
    } else if (col >= 0 && col < ColCount()) {
      FitColumnWidth(col);
    }
    // Also reached when fitting all columns has thrown, since that exception is swallowed above.
    canLock = false;
  };
}

// Saves only a layout marked as changed, and SaveColLayout in turn does nothing without a layout
// key. An exception leaving a destructor would end the program, so everything is caught.
TStringExGrid::~TStringExGrid() {
  if (LayoutChanged) {
    try {
      SaveColLayout();
    } catch (...) {
      // A layout that cannot be written is not worth failing the window's close.
    }
  }
}

// Storage is sparse: rows_ may be shorter than RowCount, a row pointer may be null and a row may
// hold fewer cells than there are columns. All three give null, which callers read as an empty
// cell. The pointer holds only until the rows are next changed.
const TCell* TStringExGrid::CellAt(int col, int row) const {
  if (row < 0 || col < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
  const auto& r = rows_[static_cast<std::size_t>(row)];
  if (!r || static_cast<std::size_t>(col) >= r->size()) return nullptr;
  return &(*r)[static_cast<std::size_t>(col)];
}

// The one way to get a writable cell: it extends rows_, creates a missing row and detaches a
// shared one. Neither index may be negative, since the casts would turn it into a huge size;
// SetCell and SetCellObject check this first. The reference is valid until the rows next change.
TCell& TStringExGrid::MutableCell(int col, int row) {
  if (static_cast<std::size_t>(row) >= rows_.size()) rows_.resize(static_cast<std::size_t>(row) + 1);
  auto& r = rows_[static_cast<std::size_t>(row)];
  if (!r) r = std::make_shared<TRowCells>();
  else if (r.use_count() > 1) r = std::make_shared<TRowCells>(*r);  // shared with the filter snapshot
  // Growing to the full column count at once means that filling a row from left to right resizes
  // it once, not for every cell.
  if (static_cast<std::size_t>(col) >= r->size())
    r->resize(std::max<std::size_t>(static_cast<std::size_t>(col) + 1, static_cast<std::size_t>(ColCount())));
  return (*r)[static_cast<std::size_t>(col)];
}

// The header is read from the column's Caption2, not from rows_. Positions outside the grid, and
// cells never written, read as empty.
std::string TStringExGrid::GetCell(int col, int row) const {
  if (row == 0 && FixedRows() > 0) {
    if (col >= 0 && col < ColCount() && col < GridCols().Count()) return GridCols().Items(col).Caption2();
    return {};
  }
  const TCell* c = CellAt(col, row);
  return c ? c->text : std::string();
}

// A header write beyond the last column adds columns, whereas a data write stores the text without
// changing ColCount or RowCount. Number columns get the text in their own format through
// NumberCellText.
void TStringExGrid::SetCell(int col, int row, const std::string& text) {
  if (col < 0 || row < 0) throw EInvalidGridOperation("Grid index out of range");
  if (row == 0 && FixedRows() > 0) {
    if (col >= ColCount()) SetColCount(col + 1);
    GridCols().Items(col).SetCaption(text);
  } else {
    TCell& c = MutableCell(col, row);
    c.text = NumberCellText(col, text);
    // The cached pinyin belongs to the former text; if it stayed, a "包含" filter would still match
    // the old name.
    c.pinyin.reset();
  }
  CellChanged(col, row);
}

// Addresses a column by its logical index, which stays with it when columns are moved. An unknown
// index reads as empty here, and SetCellByColIndex ignores the write.
std::string TStringExGrid::GetCellByColIndex(int logicalCol, int row) const {
  const int c = FindColByIndex(logicalCol);
  return c < 0 ? std::string() : GetCell(c, row);
}

void TStringExGrid::SetCellByColIndex(int logicalCol, int row, const std::string& text) {
  const int c = FindColByIndex(logicalCol);
  if (c >= 0) SetCell(c, row, text);
}

void* TStringExGrid::GetCellObject(int col, int row) const {
  const TCell* c = CellAt(col, row);
  return c ? c->object : nullptr;
}

// Just the pointer is kept: clearing the row drops it without freeing what it points to. Unlike a
// header text, an object set on row 0 is stored in rows_.
void TStringExGrid::SetCellObject(int col, int row, void* object) {
  if (col < 0 || row < 0) throw EInvalidGridOperation("Grid index out of range");
  MutableCell(col, row).object = object;
  CellChanged(col, row);
}

// False means an unknown column or a row outside the data rows. A blank cell still gives true,
// with value 0. The number is read after FormatNumberText, so it follows the column's format and
// not the raw text.
bool TStringExGrid::GetCellNumber(int row, const std::string& colName, double& value) const {
  value = 0;
  const int c = FindColByName(colName);
  if (row < 1 || row >= RowCount() || c < 0) return false;
  const std::string t = FormatNumberText(c, GetCell(c, row));
  if (!Blank(t)) value = ExStrToFloat(t, 0);
  return true;
}

// Compares whole texts, case included, and returns the first match from the top, or -1.
int TStringExGrid::FindRowByText(int col, const std::string& text) const {
  for (int r = FixedRows(); r < RowCount(); ++r)
    if (GetCell(col, r) == text) return r;
  return -1;
}

// For a fixed row this resets the definitions of all columns: name, caption, system mark, kind and
// control. For a data row it drops the cells and puts colour, font and mark back to the grid's
// defaults.
void TStringExGrid::ClearRow(int row) {
  if (row < FixedRows()) {
    for (int i = 0; i < GridCols().Count(); ++i) {
      TGridCol& c = GridCols().Items(i);
      c.ColName.clear();
      c.SetCaption("");
      c.IsSystemID = false;
      c.SetDataTypePro(TDataTypePro::dpString);
      c.SetControlType(TControlType::ctDefault);
    }
  } else {
    // Resetting the pointer gives up only the grid's share of the row; a filter snapshot that
    // holds the same row keeps its texts.
    if (static_cast<std::size_t>(row) < rows_.size()) rows_[static_cast<std::size_t>(row)].reset();
    SetRowColor(row, Color);
    SetRowFont(row, Font);
    SetRowSelected(row, false);
  }
  if (ownedLink_) ownedLink_->ClearRow(row);
  CellChanged(-1, row);
}

// Empties the rows from 1 on and keeps their number, the header and the column definitions.
// Colour, font and mark are written just for rows that have them.
void TStringExGrid::ClearRows() {
  BeginUpdate();
  for (int r = 1; r < RowCount(); ++r) {
    if (static_cast<std::size_t>(r) < rows_.size()) rows_[static_cast<std::size_t>(r)].reset();
    if (HasRowColor(r)) SetRowColor(r, Color);
    if (HasRowFont(r)) SetRowFont(r, Font);
    if (GetRowSelected(r)) SetRowSelected(r, false);
  }
  if (ownedLink_) ownedLink_->ClearRows();
  EndUpdate();
  // Rows were dropped without going through CellChanged for their cells, so the editor has to be
  // emptied explicitly.
  EditorLoad({});
  // New contents will follow, so the next filter must take its snapshot again. ApplyFilter, which
  // clears rows as part of its own work, puts this flag back afterwards.
  snapshotStale_ = true;
}

// Views are made on first use and then kept. The vector holds pointers, so a returned reference
// stays valid when the vector grows.
TStringExGridStrings& TStringExGrid::Rows(int row) {
  if (static_cast<std::size_t>(row) >= rowViews_.size()) rowViews_.resize(static_cast<std::size_t>(row) + 1);
  auto& v = rowViews_[static_cast<std::size_t>(row)];
  if (!v) v = std::make_unique<TStringExGridStrings>(this, row + 1);
  return *v;
}

// Columns use negative view indexes, so column 0 becomes -1; see At for how they are read.
TStringExGridStrings& TStringExGrid::Cols(int col) {
  if (static_cast<std::size_t>(col) >= colViews_.size()) colViews_.resize(static_cast<std::size_t>(col) + 1);
  auto& v = colViews_[static_cast<std::size_t>(col)];
  if (!v) v = std::make_unique<TStringExGridStrings>(this, -(col + 1));
  return *v;
}

std::string TStringExGrid::DisplayText(int col, int row) {
  if (col >= GridCols().Count()) return GetCell(col, row);
  TGridCol& c = GridCols().Items(col);
  // Such a column shows the row's position, whatever text the cell holds, so the numbers run on
  // without gaps after a sort or filter.
  if (c.DataTypePro() == TDataTypePro::dpOrderNo) return std::to_string(row);
  const TCell* cell = CellAt(col, row);
  if (!cell) return {};
  if (IsNumericKind(c.DataTypePro()) && !Blank(cell->text)) {
    // Cells written before the column got its kind or decimals are shown in the column's format;
    // drawing never writes the cell, which keeps its text for finding and exporting.
    std::string t = NumberCellText(col, cell->text);
    double v;
    // A zero loses its decimals or disappears: "0.00" is shown as "0" with ShowZero and as nothing
    // without it.
    if (TryExStrToFloat(t, v) && v == 0) t = c.ShowZero ? "0" : "";
    if (col == Col() && row == Row()) c.CurValue = t;
    return t;
  }
  return cell->text;
}

// Applies to the kinds from dpDecimal to dpTaxRate. dpInteger lies outside that range, so integer
// columns keep their text as given.
std::string TStringExGrid::NumberCellText(int col, const std::string& text) const {
  if (col >= GridCols().Count() || !IsNumericKind(GridCols().Items(col).DataTypePro()) || Blank(text)) return text;
  const std::string t = FormatNumberText(col, text);
  return Blank(t) ? text : t;  // a text that is no number stays as it was typed
}

// Splits a text into two display lines, at the first line break or where CopyWholeChars stops for
// the given positions, whichever comes first. With enough room, "ab\ncd" gives "ab" and "cd". A
// text that fits and has no line break comes back unwrapped.
TStringExGrid::TWrappedText TStringExGrid::WrapAutoEnter(const std::string& text, int positions) {
  TWrappedText w;
  const std::string_view all(text);
  const std::size_t lf = all.find('\n');
  const std::string_view head = lf == std::string_view::npos ? all : all.substr(0, lf);
  w.first = CopyWholeChars(head, static_cast<std::size_t>(std::max(positions, 0)));
  if (w.first.size() < head.size()) {
    w.wrapped = true;
    // The byte size of the first part is the offset of the rest, because that part is a prefix of
    // the text. Later line breaks stay in the second part.
    w.second = text.substr(w.first.size());
  } else if (lf != std::string_view::npos) {
    w.wrapped = true;
    w.second = text.substr(lf + 1);
  }
  // Drops the carriage return of a CR LF pair. It has to come last, since the size of the first
  // part was needed above to find the second.
  if (!w.first.empty() && w.first.back() == '\r') w.first.pop_back();
  return w;
}

// A handler may change the text before it goes to the editor, so this can differ from the stored
// cell.
std::string TStringExGrid::GetCellEditText(int col, int row) const {
  std::string v = GetCell(col, row);
  if (OnGetEditText) OnGetEditText(col, row, v);
  return v;
}

// Raising editUpdate_ keeps CellChanged from loading the cell back into the editor the text has
// just come from. An unchanged text is not written, but the handler is called all the same, after
// the counter is down again.
void TStringExGrid::SetCellEditText(int col, int row, const std::string& text) {
  ++editUpdate_;
  try {
    if (GetCell(col, row) != text) SetCell(col, row, text);
  } catch (...) {
    // The counter must come down on failure too, or the editor would no longer follow changes to
    // its cell.
    --editUpdate_;
    throw;
  }
  --editUpdate_;
  if (OnSetEditText) OnSetEditText(col, row, text);
}

// During an update the change is only noted, and the last EndUpdate repaints once for all of them.
// Otherwise an active editor on the changed cell is reloaded, unless the change came from that
// editor.
void TStringExGrid::CellChanged(int col, int row) {
  if (stringsUpdate_ > 0 || Updating()) {
    pendingRepaint_ = true;
    return;
  }
  Invalidate();
  if (col == Col() && row == Row() && editUpdate_ == 0 && EditingActive()) {
    EditorLoad(GetCell(col, row));
  }
}

void TStringExGrid::BeginUpdate() {
  ++stringsUpdate_;
  TCustomExGrid::BeginUpdate();
}

// Calls may be nested; the repaint comes when the outermost one ends and a change was noted. The
// base is released first, and a surplus call does not take the counter below zero.
void TStringExGrid::EndUpdate() {
  TCustomExGrid::EndUpdate();
  if (stringsUpdate_ > 0 && --stringsUpdate_ == 0 && pendingRepaint_) {
    pendingRepaint_ = false;
    Invalidate();
  }
}

// The base runs first because RowCount must already give the new number. Rows past the end are
// dropped, so lowering and raising the count leaves them empty. New rows need no storage, as
// CellAt reads missing ones as empty. A link grid made here follows; one given by SetLinkGrid does
// not.
void TStringExGrid::ChangeRowCount(int value) {
  TCustomExGrid::ChangeRowCount(value);
  if (static_cast<int>(rows_.size()) > RowCount()) rows_.resize(static_cast<std::size_t>(RowCount()));
  if (ownedLink_) ownedLink_->SetRowCount(RowCount());
}

void TStringExGrid::DoColumnMoved(int from, int to) {
  for (auto& r : rows_) {
    if (!r) continue;
    if (r.use_count() > 1) r = std::make_shared<TRowCells>(*r);
    // A row may be shorter than the column count, so it is extended to hold both positions before
    // its entries are shifted.
    const std::size_t need = static_cast<std::size_t>(std::max(from, to)) + 1;
    if (r->size() < need) r->resize(need);
    MoveListEntry(*r, from, to);
  }
  Invalidate();
  TCustomExGrid::DoColumnMoved(from, to);
}

// Only row pointers are shifted, so the cost does not depend on the number of columns. rows_ may
// end before either position and is extended first.
void TStringExGrid::DoRowMoved(int from, int to) {
  const std::size_t need = static_cast<std::size_t>(std::max(from, to)) + 1;
  if (rows_.size() < need) rows_.resize(need);
  MoveListEntry(rows_, from, to);
  Invalidate();
  TCustomExGrid::DoRowMoved(from, to);
}

void TStringExGrid::AfterRowMove(int from, int to) {
  if (ownedLink_) ownedLink_->MoveRowTo(from, to);
}

// ---------------------------------------------------------------------- link grid

void TStringExGrid::SetCreateLinkGrid(bool on) {
  // link_ is the pointer that sorting and filtering use, whoever owns the grid behind it;
  // ownedLink_ is set just for one made here. Turning this on again replaces an existing own link
  // grid, contents included.
  if (on) {
    // Cleared first, because the next line destroys a former own link grid that link_ may point
    // to.
    link_ = nullptr;
    ownedLink_ = std::make_unique<TStringExGrid>();
    ownedLink_->Name = "LinkGrid";
    ownedLink_->SetColCount(10);
    ownedLink_->SetRowCount(RowCount());
    link_ = ownedLink_.get();
  } else {
    ownedLink_.reset();
    link_ = nullptr;
  }
}

// The caller keeps ownership and must keep the grid alive while it is linked. The test for the
// current link matters: if it is the grid owned here, the reset below would destroy the very grid
// being passed in.
void TStringExGrid::SetLinkGrid(TStringExGrid* grid) {
  if (grid == this || grid == link_) return;
  ownedLink_.reset();
  link_ = grid;
}

// Shares the cell rows instead of copying them, so taking a row is cheap. Colour and font are
// filled in only when the row has its own, which lets PutRow tell them from the grid's defaults.
TStringExGrid::SnapRow TStringExGrid::TakeRow(int row) const {
  SnapRow s;
  if (static_cast<std::size_t>(row) < rows_.size()) s.cells = rows_[static_cast<std::size_t>(row)];
  if (HasRowColor(row)) s.color = GetRowColor(row);
  if (HasRowFont(row)) s.font = GetRowFont(row);
  s.mark = GetRowSelected(row);
  if (link_ && static_cast<std::size_t>(row) < link_->rows_.size()) s.link = link_->rows_[static_cast<std::size_t>(row)];
  return s;
}

void TStringExGrid::PutRow(int row, const SnapRow& s, bool withMark) {
  if (static_cast<std::size_t>(row) >= rows_.size()) rows_.resize(static_cast<std::size_t>(row) + 1);
  rows_[static_cast<std::size_t>(row)] = s.cells;
  // A default colour is written when the target row still has one from its former contents;
  // without this the old colour would stay at the position under the new row. The font follows the
  // same rule.
  if (s.color || HasRowColor(row)) SetRowColor(row, s.color ? *s.color : Color);
  if (s.font || HasRowFont(row)) SetRowFont(row, s.font ? *s.font : Font);
  if (withMark) SetRowSelected(row, s.mark);
  if (link_) {
    if (static_cast<std::size_t>(row) >= link_->rows_.size()) link_->rows_.resize(static_cast<std::size_t>(row) + 1);
    // The link row moves with its main row by position; an empty pointer clears what stood there.
    link_->rows_[static_cast<std::size_t>(row)] = s.link;
  }
}

// ---------------------------------------------------------------------- sorting

int TStringExGrid::LastSortRow(int col) const {
  // Sorting ends before the first row that is empty both in column 0 and in the sort column; rows
  // from there on keep their places. If row 5 is the first such row, rows 1 to 4 are sorted. An
  // empty sort cell alone does not end the range.
  for (int r = 1; r < RowCount(); ++r)
    if (GetCell(0, r).empty() && GetCell(col, r).empty()) return r - 1;
  return RowCount() - 1;
}

// A kind holds only if all tested cells can be read as it. Where several hold, number comes before
// date-time and date-time before time. With no rows to test the answer is numeric.
TSortStyle TStringExGrid::DetectSortStyle(int col, int lastRow) const {
  bool num = true, dt = true, tm = true;
  for (int r = 1; r <= lastRow && (num || dt || tm); ++r) {
    const std::string t = GetCell(col, r);
    double v;
    // Every cell is tried as each kind, numbers too: a number among dates makes the column text.
    if (num && !TryExStrToFloat(t, v)) num = false;
    if (dt && !TryParseDateTime(t, v)) dt = false;
    if (tm && !ParseTimeText(t, v)) tm = false;
  }
  if (num) return TSortStyle::ssNumeric;
  if (dt) return TSortStyle::ssDateTime;
  if (tm) return TSortStyle::ssTime;
  return TSortStyle::ssNormal;
}

// Compares texts that differ in a number, such as codes with a common prefix. Equal non-digits at
// the same place are left out, then equal non-digits at the end, and what remains is compared as
// integers if possible. "No9x" and "No10x" shrink to "9x" and "10x", then to "9" and "10", so the
// first sorts before the second, where plain text order would reverse them.
int TStringExGrid::CompareNumericExtended(const std::string& a, const std::string& b) {
  // An empty text sorts before any other, and two empty texts are equal.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
  const std::size_t n = std::min(a.size(), b.size());
  std::string wa, wb;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t i = 0; i < n; ++i) {
    // At the last common position the rest of both texts is taken over, so the extra characters of
    // the longer one still count.
    if (i == n - 1) {
      wa += a.substr(i);
      wb += b.substr(i);
      break;
    }
    if (a[i] == b[i] && !digit(a[i])) continue;
    wa += a[i];
    wb += b[i];
  }
  const std::size_t m = std::min(wa.size(), wb.size());
  for (std::size_t k = 1; k <= m && !wa.empty() && !wb.empty(); ++k) {
    const char ca = wa[wa.size() - 1], cb = wb[wb.size() - 1];
    if (ca == cb && !digit(ca)) {
      wa.pop_back();
      wb.pop_back();
    } else {
      break;
    }
  }
  if (wa == wb) return 0;
  auto isInt = [&](const std::string& s) {
    // Fewer than 18 digits always fit a long long, so stoll cannot overflow; longer numbers are
    // compared as text.
    return !s.empty() && s.size() < 18 && std::all_of(s.begin(), s.end(), digit);
  };
  if (isInt(wa) && isInt(wb)) {
    const long long x = std::stoll(wa), y = std::stoll(wb);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  return wa < wb ? -1 : 1;
}

// Sorts row numbers first and moves the rows once at the end. The sort is repeated for each key,
// from the least important to the main one, and SortDirection applies to all of them.
void TStringExGrid::SortByColumn(int col) {
  if (col < 0 || col >= ColCount()) return;
  BeginUpdate();
  SortedCol = col;
  SortOptions.SortCol = col;
  TSortStyle style = SortOptions.SortStyle;
  // Without a comparison function the column's kind decides: numbers and order numbers by value,
  // dpDate by date, everything else as text.
  if (style == TSortStyle::ssCustom && !SortOptions.Compare) {
    const TDataTypePro k = col < GridCols().Count() ? GridCols().Items(col).DataTypePro() : TDataTypePro::dpString;
    using enum TDataTypePro;
    if ((k >= dpInteger && k <= dpTaxRate) || k == dpOrderNo) style = TSortStyle::ssNumeric;
    else if (k == dpDate) style = TSortStyle::ssDateTime;
    else style = TSortStyle::ssNormal;
  }
  // The main column comes first, then the usable entries of SecondaryIndex. In a grid of six
  // columns, sorting column 2 with "3,2,x,5" gives the keys 2, 3 and 5: repeated main columns, bad
  // numbers and columns out of range are skipped.
  std::vector<int> keys{col};
  for (const std::string& part : SplitList(SortOptions.SecondaryIndex)) {
    int k;
    if (ParseInt(part, k) && k != col && k >= 0 && k < ColCount()) keys.push_back(k);
  }
  const int last = LastSortRow(col);
  // order[i] is the grid row that goes to position i + 1.
  std::vector<int> order;
  for (int r = 1; r <= last; ++r) order.push_back(r);
  struct Entry {
    int row;
    double num;
    bool isNum;
    std::string bytes;
  };
  const bool desc = SortOptions.SortDirection == TSortDirection::sdDescending;
  // Runs backwards because the sort is stable: rows equal in a later pass keep the order of the
  // earlier ones, so the main key, sorted last, has the final say.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    const int k = *it;
    // Detected for each key separately, so one column may sort by number and another as text.
    TSortStyle s = style == TSortStyle::ssAutomatic ? DetectSortStyle(k, last) : style;
    std::vector<Entry> entries;
    entries.reserve(order.size());
    bool allNum = true;
    for (int r : order) {
      Entry e{r, 0, false, {}};
      const TCell* c = CellAt(k, r);
      const std::string& t = c ? c->text : std::string();
      if (s == TSortStyle::ssNumeric) e.isNum = TryExStrToFloat(t, e.num);
      else if (s == TSortStyle::ssDateTime) e.isNum = TryParseDateTime(t, e.num);
      else if (s == TSortStyle::ssTime) e.isNum = ParseTimeText(t, e.num);
      if (!e.isNum) allNum = false;
      entries.push_back(std::move(e));
    }
    // If all cells of a numeric or date key could be read, the texts are not looked at. One
    // unreadable cell is enough to need them for all entries, as it may be compared with any
    // other.
    const bool needBytes = !allNum || s == TSortStyle::ssNormal || s == TSortStyle::ssNumericExtended ||
                           s == TSortStyle::ssCustom;
    if (needBytes) {
      for (Entry& e : entries) {
        const TCell* c = CellAt(k, e.row);
        std::string t = c ? c->text : std::string();
        // Lower-casing touches ASCII letters and must come before the GBK conversion: the second
        // byte of a GBK character can have the value of a letter and would be changed. A custom
        // comparison receives the lower-cased text too, but in UTF-8.
        if (!SortOptions.SortCaseSensitive)
          for (char& ch : t)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
        // Chinese names sort in pinyin order by their GBK bytes.
        e.bytes = s == TSortStyle::ssCustom ? t : (HasNonAscii(t) ? Utf8ToGbk(t) : t);
      }
    }
    // Two readable values compare by number; a pair with an unreadable one falls back to the text
    // bytes.
    auto cmp = [&](const Entry& a, const Entry& b) {
      int r;
      if ((s == TSortStyle::ssNumeric || s == TSortStyle::ssDateTime || s == TSortStyle::ssTime) && a.isNum && b.isNum)
        r = a.num < b.num ? -1 : (a.num > b.num ? 1 : 0);
      else if (s == TSortStyle::ssNumericExtended)
        r = CompareNumericExtended(a.bytes, b.bytes);
      else if (s == TSortStyle::ssCustom && SortOptions.Compare)
        r = SortOptions.Compare(a.bytes, b.bytes);
      else
        r = a.bytes.compare(b.bytes) < 0 ? -1 : (a.bytes == b.bytes ? 0 : 1);
      // Testing the sign, not negating the ascending result, makes equal entries false in both
      // directions, as stable_sort requires. Ties therefore keep their order when sorting down as
      // well.
      return desc ? r > 0 : r < 0;
    };
    std::stable_sort(entries.begin(), entries.end(), cmp);
    // The new order is the input of the next, more important key.
    for (std::size_t i = 0; i < entries.size(); ++i) order[i] = entries[i].row;
  }
  // All rows are taken before the first is put back, since PutRow overwrites positions whose rows
  // may still be needed. An order of 3, 1, 2 puts row 3 at position 1 while the old row 1 is still
  // to go to position 2.
  std::vector<SnapRow> taken;
  taken.reserve(order.size());
  for (int r : order) taken.push_back(TakeRow(r));
  for (std::size_t i = 0; i < taken.size(); ++i) PutRow(static_cast<int>(i) + 1, taken[i], true);
  // The comparison serves one sort. Set it again before each custom sort, or the column's kind
  // decides.
  SortOptions.Compare = nullptr;
  EndUpdate();
}

// ---------------------------------------------------------------------- find

int TStringExGrid::FindText(int col, const std::string& text, bool down, int fromRow) const {
  // Looks for the text as a part of a cell, case included, beginning next to fromRow and not at
  // it, and stops at the end without wrapping round. Both failures show their own message and
  // return -1, so callers just test for a negative row.
  if (Blank(text)) {
    ShowMessage("请输入正确的查找内容！", kHint, MessageIcon::Question);
    return -1;
  }
  if (down) {
    // The lower bound keeps the header out when the search starts from above the data rows.
    for (int r = std::max(fromRow + 1, FixedRows()); r < RowCount(); ++r)
      if (GetCell(col, r).find(text) != std::string::npos) return r;
  } else {
    for (int r = fromRow - 1; r >= FixedRows(); --r)
      if (GetCell(col, r).find(text) != std::string::npos) return r;
  }
  ShowMessage("没有找到符合条件的数据！", kHint, MessageIcon::Question);
  return -1;
}

// Column, direction and text are remembered even if nothing is found, because FindNext works from
// them.
bool TStringExGrid::FindInGridWith(int col, const std::string& text, TFindDirection dir) {
  FindCol = col;
  FindDirection = dir;
  FindMemoryText = text;
  int r;
  // Up and Down start from the current row. Any other direction starts at the row before the first
  // data row, so that the first data row is searched too.
  if (dir == TFindDirection::Up) r = FindText(col, text, false, Row());
  else if (dir == TFindDirection::Down) r = FindText(col, text, true, Row());
  else r = FindText(col, text, true, FixedRows() - 1);
  if (r < 0) return false;
  SetRow(r);
  return true;
}

// Continues from the current row. Every direction but Up goes down, so a search that began at the
// top carries on from its last match.
bool TStringExGrid::FindNext() {
  const bool up = FindDirection == TFindDirection::Up;
  const int r = FindText(FindCol, FindMemoryText, !up, Row());
  if (r < 0) return false;
  SetRow(r);
  return true;
}

// ---------------------------------------------------------------------- filter

bool TStringExGrid::FilterActive() const { return AnyConditionValue(conditions_); }

// Entry i holds row i + 1. The cells are shared with the grid, and a later write to a grid cell
// makes MutableCell copy the row, which leaves the snapshot as it was.
void TStringExGrid::TakeSnapshot() {
  snapshot_.clear();
  snapshot_.reserve(static_cast<std::size_t>(std::max(RowCount() - 1, 0)));
  for (int r = 1; r < RowCount(); ++r) snapshot_.push_back(TakeRow(r));
  snapshotStale_ = false;
}

// Filters from the snapshot of all rows, so a new filter replaces the last one and does not narrow
// it further. The quick form searches the columns for one text; the other form hands the
// conditions to the dialog.
void TStringExGrid::FilterRows(bool quick, const std::string& text) {
  // Remembered here because TakeSnapshot clears the flag, and the choice of conditions below still
  // needs it.
  const bool wasStale = snapshotStale_;
  if (snapshotStale_) TakeSnapshot();
  std::vector<TFilterCondition> conds = conditions_;
  // After a fresh snapshot the old conditions belong to earlier contents, so a new list is built,
  // with one "包含" condition per column up to column 20. The quick form joins them with "或者", so a
  // match in one column is enough; for the dialog they are joined with "并且". An empty quick text
  // leaves the list empty, which restores all rows.
  if (quick || wasStale) {
    conds.clear();
    if (!quick || !text.empty()) {
      const int last = std::min(ColCount() - 1, 20);
      for (int c = FixedCols(); c <= last; ++c) {
        TFilterCondition fc;
        fc.relation = c == FixedCols() ? "" : (quick ? "或者" : "并且");
        fc.field = GridCols().Items(c).Caption();
        fc.op = "包含";
        fc.value = text;
        conds.push_back(fc);
      }
    }
  }
  if (quick) {
    if (AnyConditionValue(conds))
      ApplyFilter(conds);
    else
      RestoreFilterRows();
    conditions_ = conds;
  } else if (ShowFilterDialog) {
    ShowFilterDialog(*this, conds);
    conditions_ = conds;
  }
  // While a filter is set, the snapshot is the only holder of the rows it hides and must be kept.
  // Without one the grid shows all rows and may be edited, so the next filter has to take them
  // anew.
  snapshotStale_ = !FilterActive();
}

// Puts the snapshot rows back to their old positions. Selection marks stay with the position, not
// with the row that returns to it.
void TStringExGrid::RestoreFilterRows() {
  BeginUpdate();
  for (std::size_t i = 0; i < snapshot_.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    const bool mark = GetRowSelected(row);
    PutRow(row, snapshot_[i], false);
    SetRowSelected(row, mark);
  }
  EndUpdate();
}

namespace {

// The text a condition compares: trimmed for date-times, else upper-cased without blanks.
void NormalizeInto(std::string& out, TDataTypePro kind, const std::string& text) {
  out.clear();
  if (kind == TDataTypePro::dpDateTime) {
    out.assign(TrimBlanks(text));
    return;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t') continue;
    // These three bytes are the UTF-8 form of the full-width space, dropped like the ASCII blanks.
    // Two are skipped here and the third by the loop. Upper-casing cannot harm other characters,
    // since all bytes of a multi-byte character lie above the ASCII range.
    if (c == '\xE3' && text.compare(i, 3, "\xE3\x80\x80") == 0) {
      i += 2;
      continue;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    out += c;
  }
}

// Tests one cell; value is the condition's text as given and v its normalised form. An empty value
// passes any cell, and an empty cell fails any other condition, "不包含" and "<>" included. A date
// that cannot be read throws, which ApplyFilter handles.
bool ConditionTest(TDataTypePro kind, const std::string& op, const TCell& cell, const std::string& value,
                   const std::string& v) {
  if (value.empty()) return true;
  if (cell.text.empty()) return false;
  // Reused between calls so that testing many cells does not allocate a buffer for each.
  thread_local std::string t;
  NormalizeInto(t, kind, cell.text);
  if (op == "包含") {
    if (t.find(v) != std::string::npos) return true;
    if (!HasNonAscii(cell.text)) return false;  // the spellings of plain ASCII are the text itself
    // Worked out on the first test and kept in the cell, so later filters on the same text are
    // quicker. SetCell discards it when the text changes.
    if (!cell.pinyin) {
      std::string p;
      NormalizeInto(p, TDataTypePro::dpString, PinYinVariants(cell.text));
      cell.pinyin = std::make_shared<const std::string>(std::move(p));
    }
    return cell.pinyin->find(v) != std::string::npos;
  }
  if (op == "不包含") return t.find(v) == std::string::npos;
  // Numbers are compared to four decimals, which hides rounding noise in doubles: 1.00001 becomes
  // 10000, the same as 1.
  auto scaled = [](double d) { return std::llround(d * 10000.0); };
  if (op == "=") {
    double vv;
    // If the value is a number the cell is compared as one, so "1.50" equals "1.5"; otherwise the
    // normalised texts must be identical.
    if (TryExStrToFloat(v, vv)) return scaled(ExStrToFloat(t, 0)) == scaled(vv);
    return t == v;
  }
  auto number = [kind](const std::string& s) -> double {
    if (kind == TDataTypePro::dpDateTime || kind == TDataTypePro::dpDate) {
      double d;
      if (!TryParseDateTime(s, d)) throw EInvalidGridOperation("'" + s + "' is not a valid date");
      // A dpDate column drops the time of day, so all moments of one day compare as equal;
      // dpDateTime keeps it.
      return kind == TDataTypePro::dpDate ? std::floor(d) : d;
    }
    return ExStrToFloat(s, 0);
  };
  const long long a = scaled(number(t)), b = scaled(number(v));
  if (op == "<>") return a != b;
  if (op == ">=") return a >= b;
  if (op == ">") return a > b;
  if (op == "<=") return a <= b;
  if (op == "<") return a < b;
  return false;
}

}  // namespace

// Normalises the value for a single test. ApplyFilter does this once per condition instead and
// calls ConditionTest directly.
bool TStringExGrid::ConditionPasses(TDataTypePro kind, const std::string& op, const TCell& cell,
                                    const std::string& value) {
  std::string v;
  NormalizeInto(v, kind, value);
  return ConditionTest(kind, op, cell, value, v);
}

// Writes the passing rows from the top of the grid and leaves the rows below them empty; RowCount
// does not change. The snapshot must be current on entry, because the grid's rows are cleared
// before anything is tested.
void TStringExGrid::ApplyFilter(const std::vector<TFilterCondition>& conditions) {
  BeginUpdate();
  // Ends the update on every way out, also when a condition throws.
  struct Guard {
    TStringExGrid* g;
    ~Guard() { g->EndUpdate(); }
  } guard{this};
  const bool stale = snapshotStale_;
  ClearRows();  // the data rows, not the snapshot
  // ClearRows has just marked the snapshot stale, but it still holds the full data, so the former
  // state is put back.
  snapshotStale_ = stale;
  struct Prepared {
    int col;
    TDataTypePro kind;
    const TFilterCondition* c;
    std::string value;
  };
  // A group is a condition with the "或者" conditions after it; a "并且" starts a group that
  // works on what the groups before it let through. Within a group a row is taken by the first
  // condition it passes, and the rows come out ordered by that condition, then by their earlier
  // order: testing row by row gives that order with one visit per row.
  std::vector<std::vector<Prepared>> groups;
  std::vector<bool> groupFromOutput;
  for (const TFilterCondition& fc : conditions) {
    // The conditions A, "或者" B, "并且" C give the groups {A, B} and {C}. The first condition must
    // not carry "并且": its group would start from the empty output and let nothing through.
    if (groups.empty() || fc.relation == "并且") {
      groups.emplace_back();
      groupFromOutput.push_back(fc.relation == "并且");
    }
    // A condition with an empty field or an unknown caption gets no column and takes no rows.
    Prepared p{fc.field.empty() ? -1 : FindColByCaption(fc.field), TDataTypePro::dpString, &fc, {}};
    if (p.col >= 0) p.kind = GridCols().Items(p.col).DataTypePro();
    NormalizeInto(p.value, p.kind, fc.value);
    groups.back().push_back(std::move(p));
  }
  // Stands in for cells a row does not hold, so short and missing rows are tested like rows with
  // empty cells.
  static const TCell kEmpty;
  auto passes = [](const Prepared& p, const SnapRow& s) {
    const TCell* cell =
        s.cells && static_cast<std::size_t>(p.col) < s.cells->size() ? &(*s.cells)[static_cast<std::size_t>(p.col)] : &kEmpty;
    return ConditionTest(p.kind, p.c->op, *cell, p.c->value, p.value);
  };
  std::vector<SnapRow> working, output;
  // Marks are cleared, because the rows now stand at other positions than when they were marked.
  auto writeOutput = [&] {
    for (std::size_t i = 0; i < output.size() && static_cast<int>(i) + 1 < RowCount(); ++i) {
      PutRow(static_cast<int>(i) + 1, output[i], false);
      SetRowSelected(static_cast<int>(i) + 1, false);
    }
  };
  for (std::size_t gi = 0; gi < groups.size(); ++gi) {
    working = gi == 0 && !groupFromOutput[gi] ? snapshot_ : std::move(output);
    output.clear();
    const auto& group = groups[gi];
    try {
      // Bucket k holds the rows first taken by condition k. If row 1 passes only B and row 2
      // passes A, the group {A, B} gives row 2, then row 1.
      std::vector<std::vector<std::size_t>> buckets(group.size());
      for (std::size_t i = 0; i < working.size(); ++i) {
        for (std::size_t k = 0; k < group.size(); ++k) {
          if (group[k].col >= 0 && passes(group[k], working[i])) {
            buckets[k].push_back(i);
            break;
          }
        }
      }
      for (const auto& b : buckets)
        for (std::size_t i : b) output.push_back(working[i]);
    } catch (...) {
      // A condition that cannot be tested (a date that does not convert) stops the filter with
      // the rows taken so far, condition after condition, in the grid; the group is run again
      // that way to find them.
      output.clear();
      // Marks rows already taken by an earlier condition, so that a row passing several conditions
      // comes out once, as in the normal run.
      std::vector<char> taken(working.size(), 0);
      try {
        for (const Prepared& p : group) {
          if (p.col < 0) continue;
          for (std::size_t i = 0; i < working.size(); ++i) {
            if (taken[i] || !passes(p, working[i])) continue;
            taken[i] = 1;
            output.push_back(working[i]);
          }
        }
      } catch (...) {
        // The rows found so far are shown before the exception goes on to the caller.
        writeOutput();
        throw;
      }
      writeOutput();
      throw;
    }
  }
  writeOutput();
}

// ---------------------------------------------------------------------- layouts

std::string TStringExGrid::MakeLayoutKey(const std::string& formCaption, const std::string& gridName,
                                         const std::string& suffix) {
  // Text from "【" on is cut off, so windows that differ just in the bracketed part share a layout.
  // Caption "订单【001】", grid "Grid1" and suffix "A" give "订单_Grid1_A".
  std::string caption(TrimBlanks(formCaption));
  const auto p = caption.find("【");
  if (p != std::string::npos) caption = caption.substr(0, p);
  return caption + "_" + gridName + "_" + suffix;
}

std::filesystem::path TStringExGrid::LayoutFile() const {
  return layoutFile_.empty() ? std::filesystem::path(ProgramDir() + "WinGrid.Dat") : layoutFile_;
}

// Applies the saved captions, widths, order and visibility, and returns whether a layout was used.
// Without ParentFormCaption it returns at once and sets no key.
bool TStringExGrid::LoadColLayout(const std::string& suffix) {
  if (!ParentFormCaption) return false;
  layoutKey_ = MakeLayoutKey(*ParentFormCaption, Name, suffix);
  bool applied = false;
  const IniFile ini = ReadIniOrEmpty(LayoutFile());
  LayoutNumber = ini.ReadInteger("MasterSetup", layoutKey_, 0);
  bool numberSound = true;
  // A number outside 0 to 4 is replaced by 0, and the layout of section 0 is then not applied in
  // its place.
  if (LayoutNumber < 0 || LayoutNumber > 4) {
    LayoutNumber = 0;
    numberSound = false;
  }
  const std::string section = LayoutSection(LayoutNumber);
  const int count = numberSound ? ini.ReadInteger(section, "ColCount", 0) : 0;
  // A layout saved for another number of columns is ignored as a whole.
  if (count > 0 && count == ColCount()) {
    const std::vector<std::string> index = SplitList(ini.ReadString(section, "ColIndex", ""));
    std::vector<int> logical;
    bool sound = true;
    std::vector<char> seen(static_cast<std::size_t>(ColCount()), 0);
    for (const std::string& e : index) {
      int v = -1;
      // A blank entry is kept as -1, so that later entries stay in step with the other lists.
      if (!Blank(e)) {
        // One unknown, repeated or out-of-range index rejects the whole layout before anything is
        // applied, so the grid is not left half arranged.
        if (!ParseInt(e, v) || FindColByIndex(v) < 0 || v >= ColCount() || v < 0 || seen[static_cast<std::size_t>(v)]) {
          sound = false;  // a layout of another grid or a damaged line
          break;
        }
        seen[static_cast<std::size_t>(v)] = 1;
      }
      logical.push_back(v);
    }
    if (sound) {
      applied = true;
      // Walks one saved list and hands over its usable entries. The column is looked up by logical
      // index for each entry, since moves made in the same pass change the positions. The column
      // at position 0 and system columns are passed over.
      auto pass = [&](const char* key, auto&& apply) {
        const std::vector<std::string> items = SplitList(ini.ReadString(section, key, ""));
        for (std::size_t k = 0; k < items.size() && k < logical.size(); ++k) {
          if (Blank(items[k]) || logical[k] < 0) continue;
          const int c = FindColByIndex(logical[k]);
          if (c <= 0 || GridCols().Items(c).IsSystemID) continue;
          apply(static_cast<int>(k), c, items[k]);
        }
      };
      pass("ColCaption", [&](int, int c, const std::string& v) {
        TGridCol& col = GridCols().Items(c);
        if (!col.SaveColCustom) return;
        // Keeps the caption the column had before the saved one replaces it.
        col.DefaultCaption = col.Caption();
        col.SetCaption(v);
      });
      pass("ColWidth", [&](int, int c, const std::string& v) {
        int w;
        if (ParseInt(v, w) && w > 0) {
          GridCols().Items(c).SetWidth(w);
          SetColWidths(c, w);
        }
      });
      if (HasOption(goColMoving)) {
        // Goes over the widths a second time just for their positions. Filling from the left, each
        // column can only come from further right: to get the order 0, 3, 1, 2 from 0, 1, 2, 3,
        // column 3 moves to position 1 and the rest already fits.
        pass("ColWidth", [&](int k, int c, const std::string&) {
          if (c > k) MoveColumnTo(c, k, false);
        });
      }
      // The key has to be spelled just as SaveColLayout and ReadLayout spell it, or saved
      // visibility is lost.
      pass("ColVisibe", [&](int, int c, const std::string& v) {
        if (TrimBlanks(v) == "0") HideColumn(c);
      });
    }
  }
  // Runs with or without a saved layout, so system columns stay hidden unless they are marked
  // IsFixedVisible.
  for (int logicalCol = FixedCols(); logicalCol < ColCount(); ++logicalCol) {
    const int c = FindColByIndex(logicalCol);
    if (c >= 0 && GridCols().Items(c).IsSystemID && !GridCols().Items(c).IsFixedVisible) HideColumn(c);
  }
  // Automatic widths would overwrite saved ones, so they are used only when no layout was applied.
  if (!applied && AutoColWidth) AutoSizeColumns();
  return applied;
}

// Returns the lists in the order index, caption, visible, width, which SaveColLayout picks by
// number. Entries follow the present column order.
std::vector<std::string> TStringExGrid::LayoutLists() const {
  std::string index, caption, visible, width;
  for (int c = 0; c < GridCols().Count(); ++c) {
    const TGridCol& col = GridCols().Items(c);
    if (col.IsSystemID) continue;
    // The separator depends on the position, so a skipped system column at position 0 leaves a
    // blank first entry, which LoadColLayout keeps as -1.
    const std::string sep = c == 0 ? "" : ",";
    const int w = ColWidths(c);
    std::string cap = col.Caption();
    // A value in the layout file takes one line, so line breaks in a caption become blanks.
    for (char& ch : cap)
      if (ch == '\r' || ch == '\n' || ch == '\0') ch = ' ';
    index += sep + std::to_string(col.ColIndex);
    caption += sep + cap;
    // A negative width means hidden: the widths 80, -5 and 60 are saved as "1,0,1" and "80,-1,60".
    // On loading, -1 is not taken as a width.
    visible += sep + (w < 0 ? "0" : "1");
    width += sep + std::to_string(w < 0 ? -1 : w);
  }
  return {index, caption, visible, width};
}

// Does nothing before LoadColLayout has set the key. The file is read first and written back whole
// because it also holds the layouts of other grids.
void TStringExGrid::SaveColLayout() {
  if (layoutKey_.empty() || DoNotSaveLayout) return;
  IniFile ini = ReadIniOrEmpty(LayoutFile());
  if (ini.Path().empty()) ini = IniFile::FromText("");
  ini.WriteInteger("MasterSetup", layoutKey_, LayoutNumber);
  const std::string section = LayoutSection(LayoutNumber);
  const std::vector<std::string> lists = LayoutLists();
  ini.WriteInteger(section, "ColCount", ColCount());
  ini.WriteString(section, "ColIndex", lists[0]);
  ini.WriteString(section, "ColCaption", lists[1]);
  ini.WriteString(section, "ColVisibe", lists[2]);
  ini.WriteString(section, "ColWidth", lists[3]);
  ini.SaveAs(LayoutFile());
}

// Reads a saved layout without applying it. No key, an unreadable file or another column count
// give an empty list. Unlike in LoadColLayout, a bad index drops just its own entry, and a list
// that is too short gives empty texts.
std::vector<TStringExGrid::TLayoutEntry> TStringExGrid::ReadLayout(int number) const {
  std::vector<TLayoutEntry> out;
  if (layoutKey_.empty()) return out;
  IniFile ini;
  try {
    ini = IniFile(LayoutFile());
  } catch (const std::exception&) {
    return out;
  }
  const std::string section = LayoutSection(number);
  if (ini.ReadInteger(section, "ColCount", 0) != ColCount() || ColCount() <= 0) return out;
  const std::vector<std::string> index = SplitList(ini.ReadString(section, "ColIndex", ""));
  const std::vector<std::string> caps = SplitList(ini.ReadString(section, "ColCaption", ""));
  const std::vector<std::string> vis = SplitList(ini.ReadString(section, "ColVisibe", ""));
  for (std::size_t k = 0; k < index.size(); ++k) {
    int logical;
    if (!ParseInt(index[k], logical) || logical <= 0 || FindColByIndex(logical) < 0) continue;
    out.push_back({logical, k < caps.size() ? caps[k] : std::string(), k < vis.size() ? vis[k] : std::string()});
  }
  return out;
}

// Brings the visible columns back into logical order behind column 0. prev is the last position
// already filled, so with the order 0, 2, 1 column 1 moves to position 1 and column 2 then stands
// right. Hidden columns are skipped and end up behind the visible ones.
void TStringExGrid::RestoreLogicalOrder() {
  if (ColCount() <= 1) return;
  int prev = 0;
  for (int logical = GridCols().Items(0).ColIndex + 1; logical < ColCount(); ++logical) {
    const int c = FindColByIndex(logical);
    if (c <= 0 || ColWidths(c) < 0) continue;
    if (c != prev + 1) MoveColumnTo(c, prev + 1, false);
    ++prev;
  }
}

// Erases the section and leaves the layout number in "MasterSetup" as it is. Here a failure to
// open the file goes to the caller.
void TStringExGrid::EraseLayout(int number) {
  if (layoutKey_.empty()) return;
  IniFile ini(LayoutFile());
  ini.EraseSection(LayoutSection(number));
  ini.SaveAs(LayoutFile());
}

// ---------------------------------------------------------------------- export

int TStringExGrid::ExportRowCount() const {
  // Rows after the last one with text are left out, while blank rows between filled ones count.
  // With the last text in row 7 the result is 8, header row included.
  int last = -1;
  for (int r = 0; r < RowCount(); ++r) {
    for (int c = 0; c < ColCount(); ++c) {
      if (!Blank(GetCell(c, r))) {
        last = r;
        break;
      }
    }
  }
  return last + 1;
}

// Hidden columns are left out, so an index into this list is the sheet column and its value the
// grid column.
std::vector<int> TStringExGrid::ExportColumns() const {
  std::vector<int> out;
  for (int c = 0; c < ColCount(); ++c)
    if (ColWidths(c) > 0) out.push_back(c);
  return out;
}

// Takes a column number from 1 and counts in letters without a zero digit, hence the m - 1 in both
// steps. For 28, 27 % 26 is 1, giving "B", and 27 / 26 is 1, giving "A" in front: "AB". Zero or
// less gives an empty text.
std::string TStringExGrid::ExcelColumnLetters(int m) {
  std::string s;
  while (m > 0) {
    const int r = (m - 1) % 26;
    s.insert(s.begin(), static_cast<char>('A' + r));
    m = (m - 1) / 26;
  }
  return s;
}

// Kinds written as text keep their exact spelling in the sheet, so a code such as "007" does not
// lose its zeros.
bool TStringExGrid::ExcelTextKind(TDataTypePro k) {
  using enum TDataTypePro;
  return !(k == dpInteger || k == dpQuantity || k == dpPrice || k == dpCurrency || k == dpDiscount || k == dpTaxRate ||
           k == dpOrderNo);
}

// Writes the visible columns up to the last filled row. Failures are thrown as runtime_error.
void TStringExGrid::WriteExcelFile(const std::filesystem::path& file, const std::string& sheet) const {
  lxw_workbook* wb = workbook_new(file.string().c_str());
  if (!wb) throw std::runtime_error("不能建立文件" + file.string());
  lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.empty() ? nullptr : sheet.c_str());
  if (!ws) {
    // Closing also frees the workbook, so it has to happen before the throw and wb must not be
    // used after it.
    workbook_close(wb);
    throw std::runtime_error("不能建立工作表" + sheet);
  }
  lxw_format* border = workbook_add_format(wb);
  format_set_border(border, LXW_BORDER_THIN);
  const int rows = ExportRowCount();
  const std::vector<int> cols = ExportColumns();
  for (int r = 0; r < rows; ++r) {
    for (std::size_t j = 0; j < cols.size(); ++j) {
      const int c = cols[j];
      std::string t = GetCell(c, r);
      // Leaves the bare line feed, which a cell shows as a line break.
      t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
      // The header is written as text even in number columns, as are columns without a definition.
      // A text in a number column that cannot be read as a number goes out as text below.
      const bool text = r == 0 || c >= GridCols().Count() || ExcelTextKind(GridCols().Items(c).DataTypePro());
      double v;
      const auto row = static_cast<lxw_row_t>(r);
      const auto colIdx = static_cast<lxw_col_t>(j);
      if (!text && TryExStrToFloat(t, v)) worksheet_write_number(ws, row, colIdx, v, border);
      else if (t.empty()) worksheet_write_blank(ws, row, colIdx, border);
      else worksheet_write_string(ws, row, colIdx, t.c_str(), border);
    }
  }
  // The library writes the file when the workbook is closed, so a full disk or an unwritable path
  // shows up here and not earlier.
  const lxw_error err = workbook_close(wb);
  if (err != LXW_NO_ERROR) throw std::runtime_error(lxw_strerror(err));
}

// Writes all columns, hidden ones too, unlike the Excel export. A file that cannot be opened is
// reported here; a later write error just returns false.
bool TStringExGrid::WriteHtmlFile(const std::filesystem::path& file) const {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) {
    ShowMessage("不能建立文件" + file.string(), kHint, MessageIcon::Error);
    return false;
  }
  const char* nl = "\r\n";
  out << "\xEF\xBB\xBF";  // UTF-8 mark, so browsers read the Chinese texts right
  for (const char* l : {"<HTML>", "<HEAD>", "<B><FONT SIZE=5><P>标题：导出表格数据</P></B></FONT>", "</HEAD>", "<BODY>",
                        "<TABLE CELLSPACING=0 BORDER=1 CELLPADDING=1 WIDTH= 100%>", "<TR>",
                        "<FONT><FONT FACE=\"宋体\" SIZE=3>"})
    out << l << nl;
  if (FixedRows() > 0) {
    for (int c = 0; c < ColCount(); ++c) {
      const std::string t = GetCell(c, 0);
      out << "<TD VALIGN=\"TOP\" height=\"23\" bgcolor=\"#CCCCFF\" ><B><P>" << (t.empty() ? "&nbsp;" : HtmlEscape(t))
          << "</P></B></TD>" << nl;
    }
  }
  out << "</TR>" << nl;
  for (int r = FixedRows(); r < RowCount(); ++r) {
    out << "<TR>" << nl;
    for (int c = 0; c < ColCount(); ++c) out << "<TD VALIGN=\"TOP\">" << nl << "<P>" << HtmlEscape(GetCell(c, r)) << "</TD>" << nl;
    out << "</TR>" << nl;
  }
  for (const char* l : {"</FONT>", "</TABLE>", "</BODY>", "</HTML>"}) out << l << nl;
  out.close();
  // Tested after close, so that an error in the final flush counts as well.
  return static_cast<bool>(out);
}

void TStringExGrid::ExportToExcel(const std::string& workbook, const std::string& sheet) {
  std::filesystem::path file = workbook;
  // Without a name the file goes to the temporary directory under the form's caption or the grid's
  // name, replacing an earlier export of the same name.
  if (workbook.empty()) {
    const std::string base = ParentFormCaption && !ParentFormCaption->empty() ? *ParentFormCaption : Name;
    file = std::filesystem::temp_directory_path() / (SafeFileName(base) + ".xlsx");
  } else if (std::filesystem::exists(file)) {
    // The sheet cannot be added to a workbook that exists without rewriting its other sheets, so
    // it goes into a new workbook beside it.
    const std::filesystem::path stem = file.parent_path() / file.stem();
    // Takes the first free number from 2 on: if "a.xlsx" exists, "a (2).xlsx" is tried, then "a
    // (3).xlsx".
    for (int n = 2;; ++n) {
      file = stem.string() + " (" + std::to_string(n) + ").xlsx";
      if (!std::filesystem::exists(file)) break;
    }
  }
  WriteExcelFile(file, sheet);
  OpenExportedFile(file.string());
}

void TStringExGrid::ExportToHTML(const std::string& fileName) {
  if (WriteHtmlFile(fileName)) OpenExportedFile(fileName);
}

// ---------------------------------------------------------------------- sizing

int TStringExGrid::TextWidth(const std::string& text) const {
  // An estimate that measures no font: six pixels per GBK byte, so a Latin letter counts 6 and a
  // Chinese character, with two bytes, 12.
  return static_cast<int>(GbkByteLength(text)) * 6;
}

// Sets the width from the longest cell text or the caption, whichever needs more. A negative col
// means all columns.
void TStringExGrid::FitColumnWidth(int col) {
  const int from = col < 0 ? 0 : col;
  const int to = col < 0 ? ColCount() - 1 : col;
  for (int c = from; c <= to && c < GridCols().Count(); ++c) {
    TGridCol& gc = GridCols().Items(c);
    std::string cap = gc.Caption();
    const auto bar = cap.find('|');
    // Only the part of the caption after the first bar counts towards the width.
    if (bar != std::string::npos) cap = CopyWholeChars(cap.substr(bar + 1), 20);
    // A semicolon separates caption lines, and each round keeps the longer of the first line and
    // the rest until none is left. "长;宽度" comes down to "宽度", which is 4 bytes and so 24 + 4 = 28
    // pixels.
    while (true) {
      const auto semi = cap.find(';');
      if (semi == std::string::npos) break;
      const std::string a = cap.substr(0, semi), b = CopyWholeChars(cap.substr(semi + 1), 20);
      cap = GbkByteLength(a) > GbkByteLength(b) ? a : b;
    }
    const int w = TextWidth(cap) + 4;
    std::size_t m = 0;
    for (int r = 1; r < RowCount(); ++r) {
      if (gc.DataType != TFieldType::ftString && gc.DataType != TFieldType::ftUnknown) {
        double v;
        // The result can be ignored, since the value is set to 0 on failure.
        GetCellNumber(r, gc.ColName, v);
        // Counts the digits before the point, the decimals and 4 to spare: 1234.5 with two
        // decimals gives 4 + 2 + 4 = 10, and so 10 * 6 - 3 = 57 pixels.
        m = std::max(m, std::to_string(static_cast<long long>(v)).size() + static_cast<std::size_t>(gc.DataDec()) + 4);
      } else {
        m = std::max(m, GbkByteLength(GetCell(c, r)) + 2);
      }
    }
    if (gc.Width() != -1) {
      const int byText = TextWidth("A") * static_cast<int>(m) - 3;
      // With no data rows m is 0 and the text width negative, so the caption decides.
      SetColWidths(c, byText > w ? byText : w + 4);
    }
  }
}

// First fits the visible columns the user may customise, then applies minimum widths by kind, and
// last hands out the free room. Hidden and system columns are not fitted.
void TStringExGrid::AutoSizeColumns() {
  for (int c = FixedCols(); c < ColCount() && c < GridCols().Count(); ++c) {
    TGridCol& gc = GridCols().Items(c);
    if (gc.IsSystemID || !gc.SaveColCustom || ColWidths(c) <= 0) continue;
    FitColumnWidth(c);
    if (IsNumericKind(gc.DataTypePro())) {
      const std::string key = gc.Caption1Key("");
      // Number columns get at least the width of "12345678.00", 66 pixels, except those captioned
      // as colour or size.
      if (key != "颜色" && key != "尺码") SetColWidths(c, std::max(ColWidths(c), TextWidth("12345678.00")));
    }
    if (gc.ControlType() == TControlType::ctDate) {
      const std::string sample = gc.DataTypePro() == TDataTypePro::dpDateTime ? "2004-01-01 12:30:31" : "2004-01-01";
      // A date column gets at least 10 * 6 + 20 = 80 pixels, and 19 * 6 + 20 = 134 with a time.
      SetColWidths(c, std::max(ColWidths(c), TextWidth(sample) + 20));
    }
  }
  // Text-like columns share the room left over.
  auto growable = [this](int c) {
    using enum TDataTypePro;
    const TDataTypePro k = GridCols().Items(c).DataTypePro();
    return k == dpString || k == dpInteger || k == dpCode || k == dpOrderNo;
  };
  int sum = 0, visible = 0, growing = 0;
  for (int c = 0; c < ColCount(); ++c) {
    if (ColWidths(c) <= 0) continue;
    sum += ColWidths(c);
    ++visible;
    if (c >= FixedCols() && c < GridCols().Count() && growable(c)) ++growing;
  }
  // Two pixels are taken off for each visible column and two more for the grid as a whole.
  const int spare = ClientWidth() - sum - 2 * visible - 2;
  if (spare >= 1 && growing > 0) {
    // The conditions match those under which growing was counted, so the divisor is right. With
    // 100 pixels spare and three such columns, each grows by 33 + 2 = 35.
    for (int c = FixedCols(); c < ColCount() && c < GridCols().Count(); ++c)
      if (ColWidths(c) > 0 && growable(c)) SetColWidths(c, ColWidths(c) + spare / growing + 2);
  }
}

// ---------------------------------------------------------------------- input

bool TStringExGrid::KeyDown(TKey key, TShiftState shift) {
  // F3 counts as handled even when nothing is found, since the search shows its own message.
  if (key == TKey::F3) {
    FindNext();
    return true;
  }
  return TCustomExGrid::KeyDown(key, shift);
}

// Remembers the column of a plain left click for MouseUp. A click with Shift, Ctrl or Alt, a
// double click or another button leaves -1, so releasing it does not sort.
void TStringExGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  SortClickCol = -1;
  if (button == TMouseButton::mbLeft && (shift & (ssShift | ssCtrl | ssAlt | ssDouble)) == 0)
    SortClickCol = CellFromPoint(x, y).X;
  TCustomExGrid::MouseDown(button, shift, x, y);
}

// Sorts when the button is released in the header over the column where it was pressed, so
// dragging to another column does not sort.
void TStringExGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomExGrid::MouseUp(button, shift, x, y);
  if (button != TMouseButton::mbLeft || FixedRows() == 0 || y < 0 || y >= HeaderHeight() || SortClickCol < 0) return;
  const TCellCoord c = CellFromPoint(x, y);
  if (c.X != SortClickCol) return;
  const TRect r = GetCellRect(c.X, 0);
  // Leaves five pixels at both sides out, where the column borders are handled: a column from 100
  // to 180 sorts for x from 105 to 175.
  if (x < r.Left + 5 || x > r.Right - 5) return;
  // A second click on the sorted column turns ascending into descending; another column, or a
  // third click, starts ascending again.
  if (SortOptions.SortCol == c.X && SortOptions.SortDirection == TSortDirection::sdAscending)
    SortOptions.SortDirection = TSortDirection::sdDescending;
  else
    SortOptions.SortDirection = TSortDirection::sdAscending;
  SortAscending = SortOptions.SortDirection == TSortDirection::sdAscending;
  if (SortOptions.CanSort) SortByColumn(c.X);
}

}  // namespace quor::grid
