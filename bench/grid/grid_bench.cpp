// The string grid beside QTableView over a QStandardItemModel holding the same 100,000 x 20 texts:
// filling, a sort on a text and on a numeric column, a quick filter by typed pinyin letters, and
// painting one 1280x800 screen at several scroll positions. Run by hand (offscreen):
//   QT_QPA_PLATFORM=offscreen ./build/bench/grid/grid_bench [rows]
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/ProcessMemory.h"
#include "host/pinyin/Pinyin.h"
#include "ui/widgets/StringExGrid.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

const char* kSurnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴", "徐", "孙", "马", "朱", "胡", "郭"};
const char* kGiven[] = {"三", "伟", "芳", "娜", "敏", "静", "强", "磊", "洋", "艳", "勇", "军", "杰", "娟", "涛", "明"};
const char* kGoods[] = {"螺丝钉", "轮胎", "机油", "滤清器", "刹车片", "雨刷", "电瓶", "火花塞"};

// Cells lie row by row in one vector, so cell (2, 3) is element 2 * 20 + 3 = 43. The row is
// widened before the multiplication, which keeps the index out of int arithmetic.
struct Data {
  int rows;
  std::vector<std::string> cells;  // rows x 20
  const std::string& At(int r, int c) const { return cells[static_cast<std::size_t>(r) * 20 + c]; }
};

Data Make(int rows) {
  Data d{rows, {}};
  d.cells.reserve(static_cast<std::size_t>(rows) * 20);
  // The seed is fixed, so one build produces the same texts at every run. The generator relies on
  // unsigned 64-bit wrap-around and hands out the upper bits, because the low bits of such a
  // generator repeat after short periods.
  unsigned long long s = 12345;
  auto next = [&s] {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>(s >> 33);
  };
  char buf[64];
  for (int r = 0; r < rows; ++r) {
    // Column 0 is the row number and is never empty; main relies on that when it counts the rows a
    // filter has kept.
    d.cells.push_back(std::to_string(r + 1));
    d.cells.push_back(std::string(kSurnames[next() % 16]) + kGiven[next() % 16] + kGiven[next() % 16]);
    std::snprintf(buf, sizeof buf, "C%06u", next() % 1000000);
    d.cells.push_back(buf);
    d.cells.push_back(kGoods[next() % 8]);
    for (int c = 4; c < 12; ++c) {
      // The fraction is padded to two digits, so 7 and 5 give "7.05", in line with the two
      // decimals main sets for grid columns 4 to 11.
      std::snprintf(buf, sizeof buf, "%u.%02u", next() % 100000, next() % 100);
      d.cells.push_back(buf);
    }
    for (int c = 12; c < 16; ++c) {
      // Years run from 2010 to 2024, and days stop at 28 so that the date exists in every month.
      std::snprintf(buf, sizeof buf, "20%02u-%02u-%02u", 10 + next() % 15, 1 + next() % 12, 1 + next() % 28);
      d.cells.push_back(buf);
    }
    for (int c = 16; c < 20; ++c) {
      std::snprintf(buf, sizeof buf, "备注%u", next() % 1000);
      d.cells.push_back(buf);
    }
  }
  return d;
}

using quor::bench::RssKiB;

// Quick filter of the table: a row passes when one of its cells holds the letters, or the
// pinyin initials of a cell do.
class PinyinFilter final : public QSortFilterProxyModel {
 public:
  QString needle;
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    // An empty needle accepts every row, which is how main clears the filter.
    if (needle.isEmpty()) return true;
    const QAbstractItemModel* m = sourceModel();
    // Starts at 1, so the row number in column 0 never makes a row pass.
    for (int c = 1; c < m->columnCount(); ++c) {
      const QString t = m->index(row, c, parent).data().toString();
      // The cell is upper-cased and stripped of spaces but the needle is not, so callers must pass
      // capitals without spaces, such as "ZS".
      QString u = t.toUpper();
      u.remove(QLatin1Char(' '));
      if (u.contains(needle)) return true;
      // Only a text with a character beyond ASCII goes on to the pinyin lookup. Codes, amounts and
      // dates are settled by the plain comparison above, which spares a conversion for most
      // columns of each row.
      bool ascii = true;
      for (QChar ch : t)
        if (ch.unicode() >= 128) { ascii = false; break; }
      if (ascii) continue;
      QString p = QString::fromStdString(quor::PinYinVariants(t.toStdString())).toUpper();
      p.remove(QLatin1Char(' '));
      if (p.contains(needle)) return true;
    }
    return false;
  }
  void Apply(const QString& n) {
    // The needle has to be in place before the invalidation, because that makes the proxy call
    // filterAcceptsRow again for its rows.
    needle = n;
    invalidateFilter();
  }
};

template <class F>
double Time(F&& f) {
  const auto a = Clock::now();
  f();
  return Ms(a, Clock::now());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Without an argument 100,000 rows are made; atoi turns a text that is no number into 0.
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const Data data = Make(rows);
  std::printf("rows %d x 20 columns\n", rows);
  const long rss0 = RssKiB();

  // ---- string grid
  quor::ui::TStringExGrid grid;
  grid.resize(1280, 800);
  auto& g = grid.Grid();
  g.SetColCount(20);
  // Row 0 holds the headings, so data row r goes to grid row r + 1 and the grid needs one row more
  // than the data.
  g.SetRowCount(rows + 1);
  for (int c = 4; c < 12; ++c) {
    g.GridCols()[c].SetDataTypePro(quor::grid::TDataTypePro::dpDecimal);
    g.GridCols()[c].SetDataDec(2);
  }
  // EndUpdate is inside the timed part, so work the grid puts off until then counts as filling.
  const double gFill = Time([&] {
    g.BeginUpdate();
    for (int c = 0; c < 20; ++c) g.SetCell(c, 0, "列" + std::to_string(c));
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < 20; ++c) g.SetCell(c, r + 1, data.At(r, c));
    g.EndUpdate();
  });
  const long rss1 = RssKiB();
  grid.show();
  QApplication::processEvents();

  // ---- QTableView over QStandardItemModel
  QStandardItemModel model(rows, 20);
  PinyinFilter proxy;
  QTableView view;
  view.resize(1280, 800);
  const double mFill = Time([&] {
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < 20; ++c) {
        auto* item = new QStandardItem;
        // Amounts are stored as doubles so that the model's sort compares numbers; as texts
        // "10.00" would come before "9.00".
        if (c >= 4 && c < 12) item->setData(std::atof(data.At(r, c).c_str()), Qt::DisplayRole);
        else item->setData(QString::fromStdString(data.At(r, c)), Qt::DisplayRole);
        // The model takes ownership of the item.
        model.setItem(r, c, item);
      }
  });
  // Read before the proxy is attached, so the proxy's row mapping is not part of the model's
  // memory figure.
  const long rss2 = RssKiB();
  proxy.setSourceModel(&model);
  view.setModel(&proxy);
  view.verticalHeader()->setDefaultSectionSize(18);
  view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view.show();
  // Lets the view do its layout and first paint now, so that they do not fall into the sort
  // timings.
  QApplication::processEvents();

  // ---- sorts
  g.SortOptions.SortStyle = quor::grid::TSortStyle::ssNormal;
  // The sort style must be set before each SortByColumn: names are sorted as text, the amounts of
  // column 5 as numbers.
  const double gSortText = Time([&] { g.SortByColumn(1); });
  g.SortOptions.SortStyle = quor::grid::TSortStyle::ssNumeric;
  const double gSortNum = Time([&] { g.SortByColumn(5); });
  // The source model is sorted while the proxy and the view are attached, so their reaction to the
  // layout change is part of the time.
  const double mSortText = Time([&] { model.sort(1); });
  const double mSortNum = Time([&] { model.sort(5); });

  // ---- quick filter by pinyin letters
  const double gFilter1 = Time([&] { g.FilterRows(true, "zs"); });
  // A row counts as kept when its column 0 reads back non-empty, since each data row was filled
  // with a number there.
  int gKept = 0;
  for (int r = 1; r <= rows; ++r)
    if (!g.GetCell(0, r).empty()) ++gKept;
  const double gFilterOff = Time([&] { g.FilterRows(true, ""); });
  const double gFilter2 = Time([&] { g.FilterRows(true, "wf"); });
  // Cleared again, outside any timing, so that painting scrolls through all the rows; the proxy is
  // reset the same way below.
  g.FilterRows(true, "");
  const double mFilter1 = Time([&] { proxy.Apply("ZS"); });
  const int mKept = proxy.rowCount();
  const double mFilterOff = Time([&] { proxy.Apply(""); });
  const double mFilter2 = Time([&] { proxy.Apply("WF"); });
  proxy.Apply("");

  // ---- painting one screen at several scroll positions
  QImage img(1280, 800, QImage::Format_RGB32);
  // With fewer than 100 rows the last position is negative: the grid's is raised to 1, and the
  // scroll bar limits the view's to its range.
  const int positions[] = {0, rows / 4, rows / 2, rows - 100};
  auto paintGrid = [&] {
    double total = 0;
    for (int pos : positions) {
      g.ScrollTo(1, std::max(1, pos));
      total += Time([&] {
        // Ten renders per position even out short disturbances. The total is divided by 10 * 4 =
        // 40, giving milliseconds per screen, while the scrolling itself stays outside the timing.
        for (int k = 0; k < 10; ++k) {
          QPainter p(&img);
          grid.render(&p);
        }
      });
    }
    return total / (10.0 * std::size(positions));
  };
  auto paintView = [&] {
    double total = 0;
    for (int pos : positions) {
      view.verticalScrollBar()->setValue(pos);
      QApplication::processEvents();
      total += Time([&] {
        for (int k = 0; k < 10; ++k) {
          QPainter p(&img);
          view.render(&p);
        }
      });
    }
    return total / (10.0 * std::size(positions));
  };
  const double gPaint = paintGrid();
  const double mPaint = paintView();

  std::printf("%-34s %14s %14s\n", "", "TStringExGrid", "QTableView");
  std::printf("%-34s %11.1f ms %11.1f ms\n", "set all cells", gFill, mFill);
  std::printf("%-34s %11.1f ms %11.1f ms\n", "sort text column (names)", gSortText, mSortText);
  std::printf("%-34s %11.1f ms %11.1f ms\n", "sort numeric column", gSortNum, mSortNum);
  std::printf("%-34s %11.1f ms %11.1f ms\n", "quick filter \"zs\" (first)", gFilter1, mFilter1);
  std::printf("%-34s %11.1f ms %11.1f ms\n", "filter cleared", gFilterOff, mFilterOff);
  std::printf("%-34s %11.1f ms %11.1f ms\n", "quick filter \"wf\" (again)", gFilter2, mFilter2);
  std::printf("%-34s %11.2f ms %11.2f ms\n", "paint one 1280x800 screen", gPaint, mPaint);
  std::printf("%-34s %11ld KiB %10ld KiB\n", "resident memory of the data", rss1 - rss0, rss2 - rss1);
  std::printf("rows kept by \"zs\": grid %d, view %d\n", gKept, mKept);
  // _Exit runs no destructors and need not write out stdio buffers, so without this flush the
  // table could be lost when the output goes to a file or pipe.
  std::fflush(stdout);
  // Tearing down two million items of the model takes minutes and measures nothing.
  std::_Exit(0);
}
