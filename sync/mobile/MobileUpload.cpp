/*
 * Imports a phone's SQLite upload into the account set: new clients, persons, storehouses, units
 * and wares first, then bills. Each record or bill is a unit: BeginUnit checks the time limits,
 * the rows are read, and the database work runs through Turn. A saved or matched record leaves its
 * phone key and SelfID in keys_, where wares find their unit and bill lines their parties, so
 * records must be imported before bills. stopped_ ends the work once time runs out, refused_ marks
 * that something was left out, and either makes ImportAll return false.
 */
#include "sync/mobile/MobileUpload.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <span>
#include <vector>

#include "appserver/saves/BillSaves.h"
#include "appserver/saves/RecordSaves.h"
#include "platform/com/Dispatch.h"
#include "platform/text/Text.h"

namespace quor::mobile {
namespace saves = appserver::saves;
namespace {

// Serves three purposes, so a change reaches all of them: the operator of every save, the
// @ParentID of tree records, and the @SelfID sent when a unit is inserted.
constexpr std::string_view kOperator = "00000";
constexpr std::string_view kCompany = "00001";
constexpr std::string_view kSourceMark = "Phone";
// The account of a bill line unless MakeLine picks the money account. Receipts and payments (171,
// 172) use the money account, and so does the second line that SaveLines writes for money
// received.
constexpr std::string_view kGoodsAccount = "0000100001";
constexpr std::string_view kMoneyAccount = "0000100003";
constexpr std::string_view kPhoneSummary = "手机制单";

// The tables an upload file must hold; every one is read by some import.
constexpr std::string_view kUploadTables[] = {"AZ_ClientInfo", "AZ_PersonInfo", "AZ_StockInfo",
                                              "AZ_WareInfo",   "AZ_OtherInfo",  "AZ_BillDetailAll"};

// Typed as an integer, so a numeric parameter that is left alone goes out as a number and not as
// the empty text NamedValues starts with.
const Variant kZero(int32_t{0});

// Saturates where a plain cast would wrap: 3000000000 becomes 2147483647. A huge unit number or
// bill type in the file thus cannot turn into a different, valid-looking one.
int32_t ClampInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// A phone key as SQLite's "=" would see it: integers and integral reals alike; NULL matches nothing.
std::optional<std::string> KeyOf(const sqlite::Statement& s, int column) {
  // Put and Find both take their keys from here, so a key stored as integer 12 in a record and as
  // real 12.0 in a bill line meets as the text "12".
  switch (s.ColumnType(column)) {
    case SQLITE_NULL:
      return std::nullopt;
    case SQLITE_INTEGER:
      return std::to_string(s.Int64(column));
    case SQLITE_FLOAT: {
      const double d = s.Double(column);
      // The bound keeps the cast inside the int64 range, which ends near 9.22e18. Fractions such
      // as 12.5, and larger values, fall through to SQLite's own text of the number.
      if (std::nearbyint(d) == d && std::fabs(d) < 9e18) return std::to_string(static_cast<int64_t>(d));
      return s.Text(column);
    }
    default:
      return s.Text(column);
  }
}

// A text of the file as the account set gets it: a byte that belongs to no UTF-8 character
// becomes U+FFFD.
std::string ValidText(std::string text) {
  if (IsValidUtf8(text)) return text;
  std::string out;
  out.reserve(text.size() + 8);
  // The loop has no step of its own: it counts on DecodeUtf8CodePoint moving i forward for a bad
  // byte as well as for a good character.
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    AppendUtf8(out, DecodeUtf8CodePoint(text, i, cp) ? cp : U'\uFFFD');
  }
  return out;
}

// A budget ran out (SQLite's progress handler stopped the statement).
bool IsInterrupt(const sqlite::SqliteError& e) { return (e.code() & 0xFF) == SQLITE_INTERRUPT; }

// The names of a save routine's values, in order, with their positions by folded name.
struct NameIndex {
  // The views are kept, not copied, so the texts behind them must outlive the index.
  explicit NameIndex(std::vector<std::string_view> list) : names(std::move(list)) {
    for (size_t i = 0; i < names.size(); ++i) {
      // A nameless value keeps its position but can only be reached through NamedValues::at. If
      // two names fold alike, emplace keeps the first position.
      if (!names[i].empty()) byName.emplace(com::FoldName(names[i]), i);
    }
  }
  std::vector<std::string_view> names;
  std::map<std::string, size_t> byName;
};

// Values of a save routine set by name, in the routine's order; what is not set is 0 for the
// numeric names and an empty text for the others.
class NamedValues {
 public:
  // Holds the index by reference, so it must outlive the values; the indexes used here are
  // function statics. The numeric names go through Set and are therefore checked like all others.
  NamedValues(const NameIndex& index, std::initializer_list<std::string_view> numeric)
      : index_(index), values_(index.names.size(), Variant("")) {
    for (std::string_view n : numeric) Set(n, kZero);
  }
  NamedValues& Set(std::string_view name, Variant value) {
    auto it = index_.byName.find(com::FoldName(name));
    // A misspelt or removed parameter name stops the save with an exception before anything is
    // sent, where ignoring it would store a default unnoticed.
    if (it == index_.byName.end()) throw std::logic_error("no save value " + std::string(name));
    values_[it->second] = std::move(value);
    return *this;
  }
  std::span<const Variant> values() const { return values_; }
  Variant& at(size_t i) { return values_[i]; }

 private:
  const NameIndex& index_;
  std::vector<Variant> values_;
};

// Built once, on the first call, for the routines listed below. A routine missing from that list
// makes at() throw, so a new record kind needs its routine added here as well.
const NameIndex& RecordIndex(saves::RecordRoutine routine) {
  static const std::map<saves::RecordRoutine, NameIndex> indexes = [] {
    std::map<saves::RecordRoutine, NameIndex> all;
    for (auto r : {saves::RecordRoutine::ClientInfo, saves::RecordRoutine::PersonInfo, saves::RecordRoutine::StockInfo,
                   saves::RecordRoutine::WareInfo, saves::RecordRoutine::UnitInfo, saves::RecordRoutine::WarePrice}) {
      std::vector<std::string_view> names;
      for (const auto& f : saves::RecordRoutineArguments(r)) names.push_back(f.parameter);
      all.emplace(r, NameIndex(std::move(names)));
    }
    return all;
  }();
  return indexes.at(routine);
}

// A record routine's values by procedure parameter, in insert mode, with the source mark.
NamedValues RecordValues(saves::RecordRoutine routine, std::initializer_list<std::string_view> numeric) {
  // The mode and the mark are found by position, because the mark has no parameter name that Set
  // could look up. Callers add the record's own values afterwards.
  const auto fields = saves::RecordRoutineArguments(routine);
  NamedValues v(RecordIndex(routine), numeric);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].argument == saves::RecordRoutineModeArgument(routine)) v.at(i) = kZero;  // insert
    if (fields[i].parameter.empty()) v.at(i) = Variant(kSourceMark);                        // the mark, not sent
  }
  v.Set("@OperatorID", Variant(kOperator)).Set("@CompanyID", Variant(kCompany));
  return v;
}

// Bill header and line values by the routines' argument names.
const NameIndex& HeaderIndex() {
  static const NameIndex index({saves::BillMasterArguments().begin(), saves::BillMasterArguments().end()});
  return index;
}
const NameIndex& LineIndex() {
  static const NameIndex index({saves::BillDetailArguments().begin(), saves::BillDetailArguments().end()});
  return index;
}
NamedValues BillValues(const NameIndex& index, std::initializer_list<std::string_view> numeric) {
  NamedValues v(index, numeric);
  v.Set("OperatorID", Variant(kOperator)).Set("CompanyID", Variant(kCompany));
  return v;
}

// These start at 0; every other header value starts as an empty text. The names must exist in
// BillMasterArguments, or Set throws when the first header is built.
const std::initializer_list<std::string_view> kHeaderNumeric = {
    "iBackBillID", "nAttach",      "BalanceGridMode", "iCardID",     "iVIPDiscFlag", "iVIPSaveFlag",
    "iVDisCount",  "iVCardOdd",    "InvoiceSumTo",    "nTotal",      "ServeRate",    "ServeTerm",
    "ServeCount",  "ServeDone",    "ChangeSumTo",     "IsRetailBill", "IsMobileBill", "NormalChange",
    "IsPrepareBill", "DefDiscount", "DefTaxRate",     "IsConveyBill", "lVchcode",     "szperiod"};
// The same for the lines, checked against BillDetailArguments. SaveLines overwrites many of these;
// the rest reach the routine as 0.
const std::initializer_list<std::string_view> kLineNumeric = {
    "nVchCode",     "dqty",          "dReferUnitRate", "dReferQuantity", "dDiscount",      "dDiscountPrice",
    "dCostTotal",   "dCostPrice",    "nGoodNO",        "dPrice",         "dtotal",         "dTaxPrice",
    "dTaxTotal",    "cUsedType",     "Period",         "dTax_Total",     "dTax",           "dDiscountTotal",
    "Draft",        "nVchType",      "nCostMode",      "UnitNo",         "UnitRate",       "nOrderBillType",
    "nOrderVchCode", "nDlyOrder",    "SourceBillType", "SourceMasterID", "SourceDetailID", "dInvoceTotal",
    "TicketQuantity", "TicketPrice", "TicketSumTo",    "FigureLength",   "FigureWidth",    "FigureHeight",
    "RetailPrice",  "DonateStatus",  "VipCardID",      "IsCardFreeWare", "PromoteID",      "ForceZeroCost",
    "EligibleProve"};

// One row of AZ_BillDetailAll after the re-keying.
struct BillRow {
  int64_t rowid = 0;
  int64_t type = 0;
  std::string number, stock, client, person, ware, unitId, memo, serial, refNo, headerText;
  // Milliseconds since 1970-01-01. ReadBill checks the range before anything is saved, and
  // UnixMsDateText turns the value into the date text.
  int64_t dateMs = 0;
  int32_t unitNo = 0;
  // As the phone stored them: quantity and total may be negative, and the discount is a
  // percentage, so 90 means nine tenths.
  double unitRate = 0, qty = 0, price = 0, total = 0, received = 0, discount = 0;
};

// A bill line as it is saved, after the type rules.
struct Line {
  // The type that is saved, which can differ from the row's: 1351, 401 and 4011 are all saved as
  // 135.
  int32_t type = 0;
  std::string number, date, client, person, stock, stock2, ware, unitId, memo, serial, account;
  int32_t unitNo = 0;
  double unitRate = 0, qty = 0, price = 0, amount = 0, received = 0, discount = 0;
  // Copies of the bill's running state at the time this line was made. The header takes them from
  // the first line only.
  int32_t orientation = 1001, billMode = 0, draft = 1, lineDraft = 1;
};

// What a bill carries from line to line; reset when a bill starts.
struct BillState {
  // MakeLine changes these and later lines inherit them. A line whose type sets nothing, placed
  // after one of type 401, still gets billMode 401.
  int32_t orientation = 1001, billMode = 0, draft = 1, lineDraft = 1;
};

// The number a line files under: receipts and payments use their reference number.
std::string LineNumber(const BillRow& numbered, const BillRow& values) {
  // Decides both the number stored in the header and where a bill ends, since ReadBill cuts the
  // rows wherever this value changes.
  return values.type == 171 || values.type == 172 ? values.refNo : numbered.number;
}

// A line's values from the row that gives it its number and the row that gives every other value
// (one row, but for pairs), under the bill's running state.
Line MakeLine(const BillRow& numbered, const BillRow& v, std::string stock2, BillState& st) {
  // Used twice for each bill, by ReadBill for the checks and by Bills::Run for the saving. Both
  // passes must start from the same state and go through the lines in the same order, or the
  // values checked would not be the ones saved.
  Line l;
  l.type = ClampInt32(v.type);
  l.number = LineNumber(numbered, v);
  l.date = UnixMsDateText(v.dateMs);
  l.client = v.client;
  l.person = v.person;
  l.stock = v.stock;
  l.ware = v.ware;
  l.unitNo = v.unitNo;
  l.unitId = v.unitId;
  l.unitRate = v.unitRate;
  // The sign is dropped here and the direction of the goods travels in orientation instead; only
  // type 300 puts the signed quantity back.
  l.qty = std::fabs(v.qty);
  l.price = v.price;
  l.amount = std::fabs(v.total);
  l.received = v.received;
  // From percent to factor: 90 becomes 0.9. Zero or less is replaced by 1 further down, so a row
  // without a discount is not saved at a price of nothing.
  l.discount = v.discount / 100;
  l.memo = v.memo;
  l.serial = v.serial;
  l.account = kGoodsAccount;
  // Turns base units into the line's own unit. With a rate of 12, a quantity of 24 at price 2
  // becomes 2 at price 24; the amount of 48 stays as it is.
  if (l.unitRate > 1) {
    l.qty /= l.unitRate;
    l.price *= l.unitRate;
  }
  switch (l.type) {
    case 171:
    case 172:
      // Money only: the amount is what was received, no discount applies, and the memo comes from
      // the header text. The line's number is the reference number, by LineNumber.
      l.account = kMoneyAccount;
      l.discount = 1;
      l.amount = v.received;
      l.memo = v.headerText;
      break;
    case 1351:
    case 135:
    case 401:
    case 4011:
      // The row's type must be read here, before it is overwritten with 135 below. 1351 and 401
      // give orientation 1001, 135 and 4011 give 1002.
      st.orientation = (l.type == 1351 || l.type == 401) ? 1001 : 1002;
      if (l.type == 401 || l.type == 4011) st.billMode = 401;
      // These types use one storehouse for both places, replacing whatever the caller passed in.
      stock2 = v.stock;
      l.type = 135;
      break;
    case 300:
      // The only type that keeps the sign of its quantity. It also overrides the draft value the
      // caller put into the state, for this line and those after it in the bill.
      l.qty = v.qty;
      st.draft = 0;
      st.lineDraft = 7;
      break;
    default:
      break;
  }
  // Moved only after the switch, because some types replace the second storehouse there.
  l.stock2 = std::move(stock2);
  // Each serial number ends with two carriage returns, the last one included: "A\nB" becomes
  // "A\r\rB\r\r". A line without serials stays empty and gets no terminator.
  if (!l.serial.empty()) {
    std::string s;
    for (char c : l.serial) s += c == '\n' ? std::string("\r\r") : std::string(1, c);
    l.serial = s + "\r\r";
  }
  // Has to come before the products are formed in Storable and SaveLines, which both use the
  // corrected factor.
  if (l.discount <= 0) l.discount = 1;
  l.orientation = st.orientation;
  l.billMode = st.billMode;
  l.draft = st.draft;
  l.lineDraft = st.lineDraft;
  return l;
}

// Whether the account set can store what a line would send: every number finite (SQL Server
// refuses none of them, but stores an infinity as garbage), its date within datetime's range.
bool Storable(const Line& l, int64_t dateMs) {
  // The products are tested besides their factors because two finite numbers can overflow
  // together: 1e200 times 1e200 is infinite. They are the same products SaveLines sends.
  for (double d : {l.unitRate, l.qty, l.price, l.amount, l.received, l.discount, l.price * l.discount,
                   l.discount * l.amount}) {
    if (!std::isfinite(d)) return false;
  }
  // The first bound is included and the second is not.
  return dateMs >= kFirstStorableDateMs && dateMs < kEndOfStorableDatesMs;
}

// Takes the bill's common values from its first line, while the total is the sum over all lines
// from the earlier reading. The person is stored both as Etypeid and as Inputno.
int32_t SaveHeader(db::StoredProc& proc, std::string_view rv, const Line& l, double total) {
  NamedValues h = BillValues(HeaderIndex(), kHeaderNumeric);
  h.Set("lVchcode", kZero)
      .Set("szDate", Variant(l.date))
      .Set("lNumber", Variant(l.number))
      .Set("iBackBillID", kZero)
      .Set("lVchtype", Variant(l.type))
      .Set("Summary", Variant(kPhoneSummary))
      .Set("Comment", Variant(l.memo))
      .Set("Btypeid", Variant(l.client))
      .Set("Etypeid", Variant(l.person))
      .Set("Ktypeid", Variant(l.stock))
      .Set("Ktypeid2", Variant(l.stock2))
      .Set("szperiod", Variant(int32_t{1}))
      .Set("Inputno", Variant(l.person))
      .Set("Draft", Variant(l.draft))
      .Set("Redword", Variant("F"))
      .Set("nBillType", Variant(l.billMode))
      .Set("nTotal", Variant(total))
      .Set("DefDiscount", Variant(int32_t{1}));
  // The result is the new bill's id. Bills::Run hands it to SaveLines for every line and finishes
  // the bill only when it is above 0.
  return saves::SaveBillMaster(proc, rv, h.values());
}

// Writes one detail line, and a second one when money was received with the goods. With quantity
// 2, price 24 and discount 0.9, the first line carries a discounted price of 21.6, an amount of 48
// and a discounted total of 43.2.
void SaveLines(db::StoredProc& proc, std::string_view rv, int32_t billId, const Line& l) {
  NamedValues d = BillValues(LineIndex(), kLineNumeric);
  d.Set("nVchCode", Variant(billId))
      .Set("szatypeid", Variant(l.account))
      .Set("szbtypeid", Variant(l.client))
      .Set("szetypeid", Variant(l.person))
      .Set("szktypeid", Variant(l.stock))
      .Set("szptypeid", Variant(l.ware))
      .Set("dqty", Variant(l.qty))
      .Set("dDiscount", Variant(l.discount))
      .Set("dDiscountPrice", Variant(l.price * l.discount))
      .Set("nGoodNO", Variant(int32_t{-9999}))
      .Set("dPrice", Variant(l.price))
      .Set("dtotal", Variant(l.amount))
      .Set("dTaxPrice", Variant(l.price))
      .Set("szDate", Variant(l.date))
      .Set("cUsedType", Variant(l.orientation))
      .Set("Period", Variant(int32_t{1}))
      .Set("dTax_Total", Variant(l.discount * l.amount))
      .Set("dDiscountTotal", Variant(l.discount * l.amount))
      .Set("SerialNo", Variant(l.serial))
      .Set("Draft", Variant(l.lineDraft))
      .Set("nVchType", Variant(l.type))
      .Set("UnitNo", Variant(l.unitNo))
      .Set("UnitID", Variant(l.unitId))
      .Set("UnitRate", Variant(l.unitRate))
      .Set("TicketQuantity", Variant(l.qty))
      .Set("TicketPrice", Variant(l.price))
      .Set("TicketSumTo", Variant(l.amount))
      .Set("EligibleProve", Variant(int32_t{1}));
  saves::BillDetailResult out;
  saves::SaveBillDetail(proc, rv, d.values(), out);
  // Receipts and payments are left out because their own line already books the received money; a
  // second line would count it twice. For other types, an amount of 50 with 20 received gives a
  // goods line of 50 and a money line of 20.
  if (l.received > 0 && l.type != 171 && l.type != 172) {
    // Reuses the goods line's values, so client, person, storehouse, date and bill id carry over
    // unless they are set here. A field that belongs to goods alone has to be reset in this list.
    d.Set("szatypeid", Variant(kMoneyAccount))
        .Set("dDiscount", Variant(int32_t{1}))
        .Set("dDiscountPrice", Variant(l.received))
        .Set("dPrice", kZero)
        .Set("dtotal", Variant(l.received))
        .Set("dTaxPrice", kZero)
        .Set("nGoodNO", kZero)
        .Set("cUsedType", Variant(int32_t{1010}))
        .Set("dTax_Total", Variant(l.received))
        .Set("dDiscountTotal", Variant(l.received))
        .Set("SerialNo", Variant(""))
        .Set("UnitNo", kZero)
        .Set("UnitID", Variant(""))
        .Set("UnitRate", Variant(int32_t{1}))
        .Set("TicketPrice", kZero)
        .Set("TicketSumTo", Variant(l.received));
    saves::SaveBillDetail(proc, rv, d.values(), out);
  }
}

// Runs after the last line is saved, since both updates work on all lines of the bill. The id is
// an integer, so joining it into the SQL adds nothing but digits.
void FinishBill(db::Connection& conn, db::StoredProc& proc, std::string_view rv, int32_t billId, bool post) {
  const std::string id = std::to_string(billId);
  // The rate has to be stored first because the next statement multiplies by it. A ware that is
  // not found, or has no rate, gives 0 and so a reference quantity of 0.
  ExecMobileSQL(conn,
                "UPDATE AAAAAAR SET ReferUnitRate = IsNull((SELECT ReferQtyRate FROM AAAAAFT WHERE SelfID = "
                "AAAAAAR.WareID),0) WHERE BillID = " + id);
  ExecMobileSQL(conn, "UPDATE AAAAAAR SET ReferQuantity = ReferUnitRate*Quantity WHERE BillID = " + id);
  // Posting comes last, when header, lines and reference quantities are complete. Without it the
  // bill stays as it was saved.
  if (post) {
    saves::TransferResult out;
    saves::TransferBill(proc, rv, Variant(kOperator), Variant(kCompany), Variant(billId), kZero, out);
  }
}

// The first value of the query's first row; Null when there is none.
Variant FirstValue(db::Query& q) {
  // Reads only the first row and column, so queries used with it must put the wanted value there.
  // A query without rows gives Null, not an error.
  q.Open();
  const db::Rowset& rows = q.Rows();
  if (rows.rows.empty() || rows.rows.front().empty()) return Variant::Null();
  return rows.rows.front().front();
}

std::string FirstText(db::Query& q) { return NullableText(FirstValue(q)); }

}  // namespace

std::string UnixMsDateText(int64_t ms) {
  int64_t days = ms / 86400000;
  // Division rounds toward zero, so times before 1970 need one day less: -1 ms gives day 0 by
  // division and day -1 here, which prints as 1969-12-31.
  if (ms % 86400000 < 0) --days;
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  int64_t z = days + 719468;
  // Days are counted from 0000-03-01 in blocks of 400 years, which are 146097 days each. Negative
  // values are shifted first so that the division rounds down.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The year within the block, from 0 to 399. The divisions take out the leap days: one in 1460
  // days, but not in each century, though again in the 400th year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are counted from March, so the leap day falls at the end of the year and needs no
  // special case. Day 306 gives mp 10, which is January.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the year that began the March before. For 1970-01-01 the year
  // so far is 1969 and is raised to 1970 here.
  if (m <= 2) ++y;
  // Large enough for three 64-bit numbers with the hyphens, since an odd timestamp can give a year
  // of many digits.
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
                static_cast<long long>(d));
  return buf;
}

std::string ExactLikePattern(std::string_view text) {
  // An empty text means no condition, which is how persons and units are looked up by name alone.
  // "%" matches every value except NULL.
  if (text.empty()) return "%";
  std::string out;
  for (char c : text) {
    // A literal wildcard must not match other records: "A_1" becomes "A\_1", so it does not find
    // "AB1". The queries must name the backslash in an ESCAPE clause.
    if (c == '%' || c == '_' || c == '[' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string SelfIDByCodeAndName(db::Connection& conn, std::string_view table, std::string_view code,
                                std::string_view name) {
  db::Query q(conn);
  // A table name cannot be a parameter, so it is quoted into the text while code and name are
  // bound. Without an ORDER BY, TOP 1 takes one of several equal records in no fixed order.
  q.SetSql("SELECT TOP 1 SelfID FROM " + db::QuoteIdentifier(table) +
           " WHERE CodeName LIKE ? ESCAPE '\\' AND LongName LIKE ? ESCAPE '\\'");
  q.Params() = {Variant(ExactLikePattern(code)), Variant(ExactLikePattern(name))};
  return FirstText(q);
}

// Used for units the phone had before this upload, which it names by a number derived from IndexID
// and not by a key from keys_.
std::string SelfIDByIndexID(db::Connection& conn, std::string_view table, int64_t indexId) {
  db::Query q(conn);
  q.SetSql("SELECT SelfID FROM " + db::QuoteIdentifier(table) + " WHERE IndexID = ?");
  q.Params() = {Variant(indexId)};
  return FirstText(q);
}

// Excludes the bill with the given id, so a bill does not count as its own duplicate. The upload
// passes 0, as its bill has no id yet.
bool BillNumberTaken(db::Connection& conn, std::string_view number, int32_t billId) {
  db::Query q(conn);
  q.SetSql("SELECT COUNT(*) FROM AAAAABG WHERE Number = ? AND BillID <> ?");
  q.Params() = {Variant(number), Variant(billId)};
  const Variant v = FirstValue(q);
  return !v.IsNull() && !v.IsEmpty() && v.ToInt64() > 0;
}

// Runs the text as it stands, without parameters; callers must pass only fixed SQL and numbers
// they made themselves.
int64_t ExecMobileSQL(db::Connection& conn, const std::string& sql) {
  db::Query q(conn);
  q.SetSql(sql);
  return q.ExecSql();
}

PhoneKeys::PhoneKeys() = default;
PhoneKeys::~PhoneKeys() = default;

size_t& PhoneKeys::Kept(RecordKind kind) { return kept_.at(static_cast<size_t>(kind)); }

// The database and both statements are created with the first key, so an upload without new
// records never opens one. A repeated key replaces the earlier SelfID.
void PhoneKeys::Put(RecordKind kind, const std::string& key, const std::string& selfId) {
  if (!db_) {
    db_.emplace(sqlite::Database::OpenReadWrite(""));  // private, temporary, removed when closed
    // Journal and syncing are off because the table is scratch data that need not survive a crash.
    db_->Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
              "CREATE TABLE k (kind INTEGER, key TEXT, self TEXT, PRIMARY KEY (kind, key)) WITHOUT ROWID");
    put_.emplace(db_->Prepare("INSERT OR REPLACE INTO k VALUES (?, ?, ?)"));
    find_.emplace(db_->Prepare("SELECT self FROM k WHERE kind = ? AND key = ?"));
  }
  size_t& kept = Kept(kind);
  put_->Bind(1, static_cast<int64_t>(kind)).Bind(2, key).Bind(3, selfId);
  put_->Run();
  put_->Reset();
  // Counts calls, not different keys. Find only asks whether it is zero, so repeats do no harm to
  // the result.
  ++kept;
}

std::optional<std::string> PhoneKeys::Find(RecordKind kind, const std::string& key) {
  // Also protects the statement below: find_ exists only after the first Put, and then at least
  // one kind has a count above zero.
  if (Kept(kind) == 0) return std::nullopt;
  find_->Bind(1, static_cast<int64_t>(kind)).Bind(2, key);
  std::optional<std::string> self;
  if (find_->Step()) self = find_->Text(0);
  // The text is copied out before the reset, which ends the row and leaves the statement ready for
  // the next lookup.
  find_->Reset();
  return self;
}

UploadImport::UploadImport(db::Connection& conn, std::filesystem::path file, std::string returnValueName,
                           std::chrono::milliseconds readTime, std::chrono::milliseconds importTime,
                           DatabaseTurn turn)
    : conn_(conn),
      path_(std::move(file)),
      returnValueName_(std::move(returnValueName)),
      readTime_(readTime),
      deadline_(std::chrono::steady_clock::now() + importTime),
      turn_(std::move(turn)) {}

UploadImport::~UploadImport() = default;

sqlite::Database* UploadImport::File() {
  // The outcome of the first attempt is kept, failures included. A file that was turned down is
  // not opened again, and every later call returns nullptr.
  if (opened_) return file_ ? &*file_ : nullptr;
  opened_ = true;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path_, ec)) return nullptr;
  try {
    sqlite::Database db = sqlite::Database::OpenUntrusted(path_);
    db.LimitRunTime(readTime_);  // the schema's reading counts too
    for (std::string_view t : kUploadTables) {
      // One missing table rejects the whole file, even if the import asked for would not read that
      // table.
      if (!db.HasPlainTable(t)) return nullptr;
    }
    file_.emplace(std::move(db));
  } catch (const sqlite::SqliteError& e) {
    // Running out of time is recorded separately from a bad file, so that later units stop as
    // well.
    if (IsInterrupt(e)) stopped_ = true;
    return nullptr;  // not a database, a damaged one, or one whose schema takes too long to read
  }
  return &*file_;
}

// Opens the file on the first call and may spend the reading time doing so. The imports call File
// themselves and do not depend on this being asked first.
bool UploadImport::Readable() { return File() != nullptr; }

// Must be called after File has succeeded, because it uses file_ directly. Once it returns false,
// stopped_ keeps it false for every later import of this object.
bool UploadImport::BeginUnit() {
  using std::chrono::milliseconds;
  const auto now = std::chrono::steady_clock::now();
  const auto readLeft = std::chrono::duration_cast<milliseconds>(kUploadReadTotalTime - readSpent_);
  if (stopped_ || now >= deadline_ || readLeft <= milliseconds::zero()) {
    stopped_ = true;
    return false;
  }
  const auto left = std::chrono::duration_cast<milliseconds>(deadline_ - now);
  // The tightest limit wins: with 2 s per unit, 5 s to the deadline and 1.5 s of total reading
  // time left, the unit gets 1.5 s. Each unit sets the limit anew, which also ends the long one
  // given while a bill is saved.
  file_->LimitRunTime(std::min({readTime_, left, readLeft}));
  return true;
}

// Adds its own lifetime to readSpent_, also when an exception leaves the block, so an interrupted
// read is counted. Keep its scope to the SQLite reading: waiting for a turn or saving should not
// use up the reading total.
class UploadImport::ReadTime {
 public:
  explicit ReadTime(UploadImport& import) : import_(import), since_(std::chrono::steady_clock::now()) {}
  ~ReadTime() { import_.readSpent_ += std::chrono::steady_clock::now() - since_; }
  ReadTime(const ReadTime&) = delete;
  ReadTime& operator=(const ReadTime&) = delete;

 private:
  UploadImport& import_;
  std::chrono::steady_clock::time_point since_;
};

// The work captures local variables by reference and its results are used right after the call, so
// a turn function has to run it to the end before returning.
void UploadImport::Turn(const std::function<void()>& work) {
  if (turn_) {
    turn_(work);
  } else {
    work();
  }
}

namespace {

struct RecordImport {
  // Picks only rows without a SelfID, the records the account set has not given one. Read fetches
  // columns by name, so every column it asks for must be listed here.
  const char* select;
  const char* table;  // account-set table of the lookup
  const char* code;   // code column of the file, or "" for any code
  const char* name;
};

// By the kinds' places in kRecordKinds.
constexpr RecordImport kImports[] = {
    {"SELECT _ID, sClientCode, sClientName, sAddress, sLinkman, sMovePhone, sFaxNumber, sTelephone, sQQNumber, "
     "sEMail, sMemo, sBopomofo, bIsVendor, bIsCustomer FROM AZ_ClientInfo WHERE SelfID IS NULL OR SelfID = ''",
     "AAAAABY", "sClientCode", "sClientName"},
    {"SELECT _ID, sPersonCode, sPersonName, sPersonPhone, sMail, sAddress, sBopomofo, sMemo FROM AZ_PersonInfo "
     "WHERE SelfID IS NULL OR SelfID = ''",
     "AAAAADG", "", "sPersonName"},
    {"SELECT _ID, sStockCode, sStockName, sBopomofo, sDescription FROM AZ_StockInfo WHERE SelfID IS NULL OR "
     "SelfID = ''",
     "AAAAAEO", "sStockCode", "sStockName"},
    {"SELECT _ID, sWareCode, sWareName, sBarCode, sWareMemo, fBuyPrice, fSalePrice, fShowPrice, fMinPrice, "
     "fRetailPrice, nWareUnit, sBopomofo FROM AZ_WareInfo WHERE SelfID IS NULL OR SelfID = ''",
     "AAAAAFT", "sWareCode", "sWareName"},
    {"SELECT _ID, sFieldName FROM AZ_OtherInfo WHERE nFieldType = 101 AND (SelfID IS NULL OR SelfID = '')",
     "AAAAAFN", "", "sFieldName"},
};
// Catches a missing entry but not a wrong order; the entries must follow the values of RecordKind,
// which index them.
static_assert(std::size(kImports) == kRecordKinds.size());

}  // namespace

// Nested in the class so that the functions can reach its private members while the helper types
// stay local to this source.
struct UploadImport::Records {
  static bool Run(UploadImport& self, RecordKind kind);
  static bool Read(UploadImport& self, RecordKind kind);
};

// A record is one unit: read within its budget, then looked up and saved in one turn.
bool UploadImport::Records::Read(UploadImport& self, RecordKind kind) {
  sqlite::Database* file = self.File();
  // The budget is set before Prepare, and again for each row in the loop.
  if (!file || !self.BeginUnit()) return false;
  const RecordImport& imp = kImports[static_cast<size_t>(kind)];
  sqlite::Statement row = file->Prepare(imp.select);
  // Reads the current row, so it is valid only between a Step and the next one. A column missing
  // from the select raises an error here, where an index of -1 would be passed on otherwise.
  auto text = [&row](const char* column) {
    const int i = row.ColumnIndex(column);
    if (i < 0) throw sqlite::SqliteError(std::string("no column ") + column, SQLITE_ERROR);
    return ValidText(row.Text(i));
  };
  auto number = [&row](const char* column) { return row.Double(row.ColumnIndex(column)); };
  db::StoredProc proc(self.conn_);
  const std::string_view rv = self.returnValueName_;
  // A record of the tree under the root, in the table it is looked up in.
  auto treeRecord = [&imp](saves::RecordRoutine routine, std::initializer_list<std::string_view> numeric) {
    NamedValues v = RecordValues(routine, numeric);
    v.Set("@ParentID", Variant(kOperator)).Set("@Dbname", Variant(imp.table));
    return v;
  };
  for (;;) {
    // Checked between records, so a stop leaves each earlier record saved with its key, and the
    // one not yet read untouched.
    if (!self.BeginUnit()) return false;
    {
      const ReadTime timed(self);
      if (!row.Step()) break;
    }
    std::string selfId;
    self.Turn([&] {
      // A record with the same code and name in the account set is taken over as it is, which
      // keeps a repeated upload from inserting it again. Only its SelfID is needed.
      selfId = SelfIDByCodeAndName(self.conn_, imp.table, *imp.code ? text(imp.code) : std::string(),
                                   text(imp.name));
      const bool found = !TrimBlanks(selfId).empty();
      saves::RecordSaveResult out;
      if (!found) {
        switch (kind) {
          case RecordKind::Client: {
            const bool vendor = text("bIsVendor") == "Y";
            const bool customer = text("bIsCustomer") == "Y";
            NamedValues v = treeRecord(saves::RecordRoutine::ClientInfo,
                           {"@InitReceiveSumTo", "@InitpayableSumTo", "@InitPreReceiveSumTo", "@InitPrepayableSumTo",
                            "@CREdit", "@CurrRow", "@ReceiveTimeLimit", "@ChangeDay", "@ChangeRate",
                            "@ApplyPriceMode", "@LevyDeductMode", "@SelBalanceMode", "@FirstCheck"});
            v.Set("@LongName", Variant(text("sClientName")))
                .Set("@ShortName", Variant(text("sClientName")))
                .Set("@CodeName", Variant(text("sClientCode")))
                .Set("@Telephone", Variant(text("sTelephone")))
                .Set("@MovePhone", Variant(text("sMovePhone")))
                .Set("@Address", Variant(text("sAddress")))
                .Set("@Linkman", Variant(text("sLinkman")))
                .Set("@QQNumber", Variant(text("sQQNumber")))
                .Set("@EMail", Variant(text("sEMail")))
                .Set("@Memo", Variant(text("sMemo")))
                .Set("@Bopomofo", Variant(text("sBopomofo")))
                .Set("@FaxesNum", Variant(text("sFaxNumber")))
                .Set("@IsClient", Variant(int32_t{customer && !vendor ? 1 : vendor && !customer ? 2 : 0}));
            saves::SaveClientInfo(proc, rv, v.values(), out);
            break;
          }
          case RecordKind::Person: {
            NamedValues v = treeRecord(saves::RecordRoutine::PersonInfo,
                           {"@BasicWage", "@Abdicate", "@SaleBounty", "@RetailPriceMode", "@SalePriceMode",
                            "@IsManagerMan", "@IsJobPermit", "@IsImpleDoctor", "@CurrRow"});
            v.Set("@LongName", Variant(text("sPersonName")))
                .Set("@CodeName", Variant(text("sPersonCode")))
                .Set("@MovePhone", Variant(text("sPersonPhone")))
                .Set("@EMail", Variant(text("sMail")))
                .Set("@Address", Variant(text("sAddress")))
                .Set("@Memo", Variant(text("sMemo")))
                .Set("@Bopomofo", Variant(text("sBopomofo")))
                .Set("@UserImage", Variant::Null());
            saves::SavePersonInfo(proc, rv, v.values(), out);
            break;
          }
          case RecordKind::Stock: {
            NamedValues v = treeRecord(saves::RecordRoutine::StockInfo, {"@ForRetail", "@CurrRow"});
            v.Set("@LongName", Variant(text("sStockName")))
                .Set("@ShortName", Variant(text("sStockName")))
                .Set("@CodeName", Variant(text("sStockCode")))
                .Set("@StockType", Variant(int32_t{1}))
                .Set("@Memo", Variant(text("sDescription")))
                .Set("@Bopomofo", Variant(text("sBopomofo")));
            saves::SaveStockInfo(proc, rv, v.values(), out);
            break;
          }
          case RecordKind::Ware: {
            // A unit saved from this upload is known by its phone key; others by their IndexID.
            std::string unitId;
            const int unitColumn = row.ColumnIndex("nWareUnit");
            const std::optional<std::string> key = KeyOf(row, unitColumn);
            // Finds the unit only if ImportUnits ran before. The phone key is tried first because
            // a unit created by this upload is not yet known to the phone by its IndexID.
            if (auto known = key ? self.keys_.Find(RecordKind::Unit, *key) : std::nullopt) {
              unitId = *known;
            } else if (row.ColumnType(unitColumn) != SQLITE_NULL) {
              // Phone numbers of existing units are the IndexID plus 400000, so 400012 looks for
              // IndexID 12. A NULL unit leaves the id empty.
              unitId = SelfIDByIndexID(self.conn_, "AAAAAFN", row.Int64(unitColumn) - 400000);
            }
            NamedValues v = treeRecord(saves::RecordRoutine::WareInfo,
                           {"@SaleDiscount", "@UsefulLifeMonth", "@UsefulLifeDay", "@AdjacentLifeDay", "@CostingMode",
                            "@StrictSerial", "@StrictReferQty", "@SpecialPrice", "@isWeighWare", "@ReferQtyRate",
                            "@CurrRow", "@isCyWare", "@InputQtyMode", "@BarCodeMode", "@DeductRate", "@IsNotOnSale"});
            v.Set("@LongName", Variant(text("sWareName")))
                .Set("@ShortName", Variant(text("sWareName")))
                .Set("@CodeName", Variant(text("sWareCode")))
                .Set("@UnitID", Variant(unitId))
                .Set("@Unitrate1", Variant(int32_t{1}))
                .Set("@BuyDiscount", Variant("0"))
                .Set("@Memo", Variant(text("sWareMemo")))
                .Set("@Bopomofo", Variant(text("sBopomofo")))
                .Set("@BarCode", Variant(text("sBarCode")))
                .Set("@UserImage", Variant::Null());
            saves::SaveWareInfo(proc, rv, v.values(), out);
            break;
          }
          case RecordKind::Unit: {
            NamedValues v = RecordValues(saves::RecordRoutine::UnitInfo, {"@CurrRow"});
            v.Set("@SelfID", Variant(kOperator)).Set("@LongName", Variant(text("sFieldName")));
            saves::SaveUnitInfo(proc, rv, v.values(), out);
            break;
          }
        }
        // From here on selfId names the record whether it was found or just inserted; the prices
        // and the key table below both use it.
        selfId = NullableText(out.key);
      }
      // An existing ware gets its prices from the phone even though its other data is left alone.
      // A new ware gets them unless the save returned a negative code.
      if (kind == RecordKind::Ware && (found || !out.nRet || *out.nRet >= 0)) {
        std::vector<std::string_view> numeric;
        for (const saves::RecordField& f : saves::RecordRoutineArguments(saves::RecordRoutine::WarePrice)) {
          if (f.parameter != "@AppImgUrl" && f.parameter != "@WareID" && f.parameter != "@OperatorID" &&
              f.parameter != "@CompanyID")
            numeric.push_back(f.parameter);
        }
        // The list is put together at run time, so it cannot be passed as an initializer list; the
        // zeros are set in a loop before the real prices replace some of them.
        NamedValues price = RecordValues(saves::RecordRoutine::WarePrice, {});
        for (std::string_view n : numeric) price.Set(n, kZero);
        price.Set("@WareID", Variant(selfId))
            .Set("@PriceRetail", Variant(number("fRetailPrice")))
            .Set("@prepPrice1", Variant(number("fSalePrice")))
            .Set("@PrepPrice2", Variant(number("fShowPrice")))
            .Set("@MinPrice", Variant(number("fMinPrice")))
            .Set("@IntoPrice", Variant(number("fBuyPrice")))
            .Set("@AppImgUrl", Variant(""));
        // SQLite can hold infinite numbers. Such a price skips the price save only: the ware
        // itself stays, the import goes on, and refused_ makes the overall result false.
        bool finitePrices = true;
        for (const char* column : {"fRetailPrice", "fSalePrice", "fShowPrice", "fMinPrice", "fBuyPrice"}) {
          finitePrices = finitePrices && std::isfinite(number(column));
        }
        saves::RecordSaveResult priceOut;
        if (finitePrices) {
          saves::SaveWarePrice(proc, rv, price.values(), priceOut);
        } else {
          self.refused_ = true;
        }
      }
    });
    // Kept for matched records too, since bill lines refer to them by the same phone key. A row
    // with a NULL _ID gets no entry, so no line can find it.
    if (auto key = KeyOf(row, row.ColumnIndex("_ID"))) self.keys_.Put(kind, *key, selfId);
  }
  return true;
}

bool UploadImport::Records::Run(UploadImport& self, RecordKind kind) {
  try {
    return Read(self, kind);
  } catch (const sqlite::SqliteError& e) {
    // Only a spent budget counts as a normal end. Other SQLite errors, such as a missing column or
    // a damaged page, go on to the caller.
    if (!IsInterrupt(e)) throw;
    self.stopped_ = true;  // nothing of the record being read was saved
    return false;
  }
}

// True when all rows were gone through; false when the file cannot be read or time ran out.
// Nothing is written back to the file, so a second call reads the same rows and finds the records
// by code and name.
bool UploadImport::ImportClients() { return Records::Run(*this, RecordKind::Client); }
bool UploadImport::ImportPersons() { return Records::Run(*this, RecordKind::Person); }
bool UploadImport::ImportStocks() { return Records::Run(*this, RecordKind::Stock); }
bool UploadImport::ImportWares() { return Records::Run(*this, RecordKind::Ware); }
bool UploadImport::ImportUnits() { return Records::Run(*this, RecordKind::Unit); }

// Units come before wares and all records before bills, because each step looks up keys left by
// the earlier ones. The results of the record imports need no check here: a time stop shows in
// stopped_, skipped prices in refused_, and an unreadable file makes ImportBills return false.
bool UploadImport::ImportAll(bool post, int32_t draft) {
  ImportClients();
  ImportPersons();
  ImportStocks();
  ImportUnits();
  ImportWares();
  const bool bills = ImportBills(post, draft);
  return bills && !stopped_ && !refused_;
}

namespace {

// The bill lines to import, in stored order, from a row up to a row.
constexpr const char* kBillRowsSql =
    "SELECT nBillType, sBillNumber, StockID, ClientID, PersonID, WareID, nStockID, nClientID, nPersonID, nWareID, "
    "nDateTime, UnitNo, UnitID, fUnitRate, nWareQty, fPrice, fTotal, fReceived, fDiscount, sMemo, sSerialNo, "
    "sRefNo, sHeaderText, rowid FROM AZ_BillDetailAll WHERE rowid >= ? AND rowid <= ? AND (nDeletionFlag IS NULL OR "
    "nDeletionFlag <> 1) AND (IsDownData IS NULL OR IsDownData <> 'Y') ORDER BY rowid";

// One line of a bill to save: its own row, or for a pair the pair row (number, storehouse 2) and
// the row after it (every other value).
struct BillLine {
  BillRow numbered;  // the row that gives the line its number
  BillRow values;    // the row that gives every other value; the same row but for pairs
  std::string stock2;
  int64_t lastRowid = 0;  // of the last row the line took
};

// The amount a line adds to its header's total.
double LineAmount(const BillLine& line) {
  // Must follow the amount rule of MakeLine, or the header total would differ from the sum of its
  // lines. A receipt adds what was received; any other line adds its total without the sign.
  return line.values.type == 171 || line.values.type == 172 ? line.values.received : std::fabs(line.values.total);
}

// The bill lines of the file one at a time; with keys, re-keyed to the account set's SelfIDs.
class BillLines {
 public:
  enum Got { kLine, kStop, kEnd };  // a line; a row of type 0 or below; the end of the rows asked for

  // A null keys pointer leaves the ids as the file has them. Both row bounds are included, and the
  // keys are not owned.
  BillLines(sqlite::Database& file, int64_t fromRowid, int64_t toRowid, PhoneKeys* keys)
      : rows_(file.Prepare(kBillRowsSql)), keys_(keys) {
    rows_.Bind(1, fromRowid).Bind(2, toRowid);
  }

  // The caller may reuse one BillLine for all calls. A row of type 1361 takes the next row with
  // it: if row 10 has storehouse A and row 11 has B, the line gets its number and second
  // storehouse A from row 10, B and the rest from row 11, and lastRowid 11.
  Got Next(BillLine& line) {
    if (!Row(line.numbered)) return kEnd;
    line.lastRowid = line.numbered.rowid;
    if (line.numbered.type <= 0) return kStop;
    // Cleared because the line object is reused; otherwise the second storehouse of an earlier
    // pair would stay on an ordinary line.
    line.stock2.clear();
    if (line.numbered.type != 1361) {
      line.values = line.numbered;
      return kLine;
    }
    if (!Row(line.values)) return kEnd;  // a pair row without its partner carries nothing
    line.lastRowid = line.values.rowid;
    if (line.values.type <= 0) return kStop;
    line.stock2 = line.numbered.stock;
    return kLine;
  }

 private:
  // The text column is used when there are no keys, when the phone key is NULL, or when this
  // upload brought no such record; the id stored in the row then stands.
  std::string Rekeyed(int textColumn, int keyColumn, RecordKind kind) {
    if (keys_) {
      if (auto key = KeyOf(rows_, keyColumn)) {
        if (auto self = keys_->Find(kind, *key)) return *self;
      }
    }
    return ValidText(rows_.Text(textColumn));
  }
  bool Row(BillRow& r) {
    if (!rows_.Step()) return false;
    sqlite::Statement& s = rows_;
    r.type = s.Int64(0);
    r.number = ValidText(s.Text(1));
    r.stock = Rekeyed(2, 6, RecordKind::Stock);
    r.client = Rekeyed(3, 7, RecordKind::Client);
    r.person = Rekeyed(4, 8, RecordKind::Person);
    // Comes after the re-keying, so it applies to the final id. Header and lines then carry an
    // empty person.
    if (r.person == "00000") r.person.clear();
    r.ware = Rekeyed(5, 9, RecordKind::Ware);
    r.dateMs = s.Int64(10);
    r.unitNo = ClampInt32(s.Int64(11));
    r.unitId = ValidText(s.Text(12));
    r.unitRate = s.Double(13);
    r.qty = s.Double(14);
    r.price = s.Double(15);
    r.total = s.Double(16);
    r.received = s.Double(17);
    r.discount = s.Double(18);
    r.memo = ValidText(s.Text(19));
    r.serial = ValidText(s.Text(20));
    r.refNo = ValidText(s.Text(21));
    r.headerText = ValidText(s.Text(22));
    r.rowid = s.Int64(23);
    return true;
  }

  sqlite::Statement rows_;
  PhoneKeys* keys_;
};

// SQLite row ids may be negative, so reading starts at the lowest possible value and not at 0 or
// 1.
constexpr int64_t kFirstRow = std::numeric_limits<int64_t>::min();
constexpr int64_t kLastRow = std::numeric_limits<int64_t>::max();

// One bill as its reading found it: the run of lines that share a number, from a row on.
struct BillRun {
  std::string number;      // the number the bill files under
  std::string rowNumber;   // the first row's sBillNumber, which the taken check looks for
  int64_t firstRowid = 0, lastRowid = 0;
  double total = 0;
  bool storable = true;    // every line's values can be stored
  BillLines::Got end = BillLines::kEnd;  // what ended it: the next bill's line, a stop row, the end
  int64_t nextRowid = 0;   // where the next bill starts, after a kLine end
};

// Reads the bill that starts at a row, without saving anything: its extent, total and checks. No
// lines at all: nullopt, with what ended the reading.
std::optional<BillRun> ReadBill(sqlite::Database& file, int64_t fromRowid, int32_t draft, BillLines::Got& end) {
  // No keys are passed: number, total and storability do not depend on the parties, so this pass
  // skips the lookups.
  BillLines lines(file, fromRowid, kLastRow, nullptr);
  BillLine line;
  end = lines.Next(line);
  if (end != BillLines::kLine) return std::nullopt;
  BillRun run;
  run.number = LineNumber(line.numbered, line.values);
  run.rowNumber = line.numbered.number;
  run.firstRowid = line.numbered.rowid;
  BillState state;
  state.draft = draft;
  do {
    run.lastRowid = line.lastRowid;
    run.total += LineAmount(line);
    const Line l = MakeLine(line.numbered, line.values, line.stock2, state);
    run.storable = run.storable && Storable(l, line.values.dateMs);
    // Overwrites the line, so everything needed from the current one must be taken before. If it
    // returns kLine, line already holds the next line, perhaps that of the next bill.
    end = lines.Next(line);
  } while (end == BillLines::kLine && LineNumber(line.numbered, line.values) == run.number);
  // Finite amounts can still add up to an infinite total, so the sum is checked by itself.
  run.storable = run.storable && std::isfinite(run.total);
  run.end = end;
  // Meaningful only after a kLine end, when the line just read starts the next bill. For a pair
  // this is the first of its two rows, so the next reading gets the pair whole.
  run.nextRowid = line.numbered.rowid;
  return run;
}

}  // namespace

struct UploadImport::Bills {
  static bool Run(UploadImport& self, bool post, int32_t draft);
};

// A bill is one unit: its lines are read and checked first, within the reading budget, then the
// taken check, the header, the lines and the finishing run in one turn, reading the same rows again
// without a budget, so that no limit ends the bill halfway.
bool UploadImport::Bills::Run(UploadImport& self, bool post, int32_t draft) {
  sqlite::Database* file = self.File();
  if (!file) return false;
  db::StoredProc proc(self.conn_);
  const std::string_view rv = self.returnValueName_;
  // Each round starts a new reading at the first row of the next bill, so only the row id is
  // carried from one bill to the next.
  int64_t from = kFirstRow;
  for (;;) {
    if (!self.BeginUnit()) return false;
    BillLines::Got end = BillLines::kEnd;
    std::optional<BillRun> run;
    try {
      const ReadTime timed(self);
      run = ReadBill(*file, from, draft, end);
    } catch (const sqlite::SqliteError& e) {
      if (!IsInterrupt(e)) throw;
      self.stopped_ = true;  // nothing of this bill was saved
      return false;
    }
    if (!run) {
      // A stop row ends everything with false and skips the closing updates; the plain end of the
      // rows goes on to them, even if the file holds no bill at all.
      if (end == BillLines::kStop) return false;
      break;
    }
    if (!run->storable) {
      // The whole bill is left out, not just the bad line, and the import goes on with the next
      // one. The final result is then false.
      self.refused_ = true;
    } else {
      file->LimitRunTime(std::chrono::hours(24));  // the rows were read once within the budget
      self.Turn([&] {
        // A number another bill of the account set has: the bill is skipped, so a file sent
        // twice makes no second copy.
        if (BillNumberTaken(self.conn_, run->rowNumber, 0)) return;
        // Bounded by the rows found in the first reading, so no number has to be compared here.
        // This time the keys are given, and the lines carry SelfIDs of the account set.
        BillLines lines(*file, run->firstRowid, run->lastRowid, &self.keys_);
        BillState state;
        // Must equal the starting state in ReadBill, so that both readings derive the same lines.
        state.draft = draft;
        BillLine line;
        int32_t billId = 0;
        bool first = true;
        while (lines.Next(line) == BillLines::kLine) {
          const Line l = MakeLine(line.numbered, line.values, line.stock2, state);
          // The header needs the total of all lines before the first one is saved, which is why
          // the bill was read beforehand. Lines need the id the header returns.
          if (first) billId = SaveHeader(proc, rv, l, run->total);
          first = false;
          SaveLines(proc, rv, billId, l);
        }
        // A stop row ends the import with its bill unfinished.
        if (run->end != BillLines::kStop && billId > 0) FinishBill(self.conn_, proc, rv, billId, post);
      });
    }
    if (run->end == BillLines::kStop) return false;
    if (run->end == BillLines::kEnd) break;
    from = run->nextRowid;
  }
  // The closing updates are a unit of their own. If time is up here the bills stay saved, but
  // their branches are not filled and the result is false.
  if (!self.BeginUnit()) return false;
  self.Turn([&] {
    // Gives headers without a branch the branch of their person, and the next statement does so
    // for the lines. It covers every row with an empty BranchID, not just those of this upload;
    // where the person is not found or has none, the value stays empty.
    ExecMobileSQL(self.conn_,
                  "UPDATE AAAAABG SET BranchID = ISNULL ((SELECT BranchID FROM AAAAADG WHERE SelfID = "
                  "AAAAABG.PersonID), '') WHERE BranchID = ''");
    ExecMobileSQL(self.conn_,
                  "UPDATE AAAAAAR SET BranchID = ISNULL ((SELECT BranchID FROM AAAAADG WHERE SelfID = "
                  "AAAAAAR.PersonID), '') WHERE BranchID = ''");
  });
  return !self.refused_;
}

bool UploadImport::ImportBills(bool post, int32_t draft) { return Bills::Run(*this, post, draft); }

}  // namespace quor::mobile
