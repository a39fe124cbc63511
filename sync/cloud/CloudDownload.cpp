// The download of cloud records and bills into the connected account set, through the shared save
// routines, so that the account set's own procedures apply their rules. A row is taken over once
// its new key is written back into the cloud; a row that fails anywhere stays unmarked, and the next
// row goes on. A bill is saved whole or not at all: when one of its lines does not save, the bill
// is deleted again and stays unmarked in the cloud.
//
// A write-back whose answer is lost may still have been applied, so nothing saved is undone for
// it. Instead, a cloud row that the account set already holds (a bill by its number, type and
// mobile-bill mark; a record by its name, and its code where it has one) is not saved again: only
// its write-back is repeated, with the key it has.
#include <map>
#include <set>

#include "appserver/saves/BillSaves.h"
#include "appserver/saves/RecordSaves.h"
#include "host/pinyin/Pinyin.h"
#include "host/startup/ProcessValues.h"
#include "platform/format/DateTimeFormat.h"
#include "platform/text/Text.h"
#include "sync/cloud/DataSynchroServer.h"

namespace quor::sync {

namespace saves = appserver::saves;
using saves::RecordRoutine;

namespace {

using Given = std::vector<std::pair<std::string_view, Variant>>;

// The values of a record routine in its order: each given one by its procedure parameter (or, for
// an input that is not sent, by its argument name), every other one the filler.
std::vector<Variant> RecordValues(RecordRoutine routine, const Given& given,
                                  const Variant& filler = Variant(std::string())) {
  // The argument list of the routine fixes the length and order of the result, so callers may give
  // their values in any order and leave out what they do not need.
  const auto fields = saves::RecordRoutineArguments(routine);
  std::vector<Variant> values(fields.size(), filler);
  for (const auto& [name, value] : given) {
    bool found = false;
    for (size_t i = 0; i < fields.size(); ++i) {
      const std::string_view key = fields[i].parameter.empty() ? fields[i].argument : fields[i].parameter;
      // Case is ignored because the callers spell parameters differently, such as "@Mode" and
      // "@MODE" or "@Dbname" and "@dbname".
      if (EqualsIgnoreCase(key, name)) {
        // The search goes on after a hit, so a name that several fields share sets them all, and
        // of two values given for one name the later wins.
        values[i] = value;
        found = true;
      }
    }
    // A name the routine does not have throws before the routine is called, so a misspelt
    // parameter cannot slip through as a filler. Inside a record section the exception is taken by
    // the catch around the row, and the row stays unmarked.
    if (!found) throw std::logic_error("no value " + std::string(name) + " in " +
                                       std::string(saves::RecordRoutineProcedure(routine)));
  }
  return values;
}

// The values of a bill routine by argument name; those not given are 0, or an empty text for the
// text arguments named.
std::vector<Variant> BillValues(std::span<const std::string_view> names, int (*indexOf)(std::string_view),
                                const std::set<std::string_view>& texts, const Given& given) {
  // names and indexOf must belong to the same routine: the result is laid out by names, while each
  // given value is put at the position that indexOf returns.
  std::vector<Variant> values;
  // This lookup in texts is exact in case, so a text argument must be spelled in the set just as
  // in the routine's argument list, or it starts as the number 0.
  for (std::string_view n : names) values.push_back(texts.count(n) ? Variant(std::string()) : Variant(int32_t{0}));
  for (const auto& [name, value] : given) {
    const int i = indexOf(name);
    // A negative index means that the routine has no such argument. Without this check the cast
    // below would turn it into a huge position outside the vector.
    if (i < 0) throw std::logic_error("no bill value " + std::string(name));
    values[static_cast<size_t>(i)] = value;
  }
  return values;
}

// The header arguments that start as an empty text instead of the number 0 when a bill gives no
// value for them. An argument added to the header routine as a text belongs here too.
const std::set<std::string_view> kHeaderTexts = {
    "OperatorID", "CompanyID", "szDate",      "lNumber",      "Summary",   "Comment",   "Btypeid",
    "Etypeid",    "Ktypeid",   "Ktypeid2",    "Ifcheck",      "Checke",    "Accounte",  "Inputno",
    "Redword",    "szGatheringDate", "szProjectid", "InvoiceType", "InvoiceNo", "InvoiceDate", "FreightID",
    "MemoOne",    "MemoTwo",   "ShopID",      "MachineNum",   "NetPayNumber"};

// The same for the lines. An account line, for example, gives no szptypeid and no UnitID, and both
// then go out as empty texts, while its dqty goes out as 0.
const std::set<std::string_view> kLineTexts = {
    "OperatorID", "CompanyID", "szatypeid", "szbtypeid",   "szetypeid",     "szktypeid",     "szktypeid2",
    "szptypeid",  "PositionID", "PositionID2", "szBlockno", "szProdate",   "OverdueDate",   "GermNumber",
    "InspectNO",  "szMemo",    "szDate",    "SerialNo",    "UnitID",        "FigureColor",   "FigureCustom1",
    "FigureCustom2", "szProjectid", "PromoteID"};

// Header and line values each tie an argument list to its own index function and text set; these
// three must stay together.
std::vector<Variant> HeaderValues(const Given& given) {
  return BillValues(saves::BillMasterArguments(), saves::BillMasterArgumentIndex, kHeaderTexts, given);
}
std::vector<Variant> LineValues(const Given& given) {
  return BillValues(saves::BillDetailArguments(), saves::BillDetailArgumentIndex, kLineTexts, given);
}

std::string Text(const CloudValue& row, std::string_view name) { return JsonMember(row, name).ToString(); }

// A money or other decimal value of a cloud row, exact to the fourth decimal as the account set
// keeps it: null (or a text) that is no number fails the row; a member the row does not carry at
// all counts as 0.
Currency Number(const CloudValue& row, std::string_view name) {
  const auto member = row.find(name);
  if (!member) return Currency{0};
  return JsonValueToVariant(*member).ToCurrency();
}
// A percentage as a rate: 95 is 0.95.
double Rate(const CloudValue& row, std::string_view name) { return Number(row, name).ToDouble() / 100; }
// A member that is absent counts as 0, which the choice of the bill type relies on: a sale without
// item_type becomes type 117, and a purchase without it takes its BillType.
int32_t Integer(const CloudValue& row, std::string_view name) {
  if (!row.contains(name)) return 0;
  return JsonMember(row, name).ToInt32();
}
// The row's id in decimal; a row without a usable id fails.
std::string IdText(const CloudValue& row) { return std::to_string(JsonMember(row, "id").ToInt64()); }

// A save counts only when the routine returned a value of 0 or more and also gave a key. Without
// the key there would be nothing to write back, and the row has to stay unmarked.
bool HasKey(const saves::RecordSaveResult& r) {
  return r.nRet && *r.nRet >= 0 && !r.key.IsNull() && !r.key.IsEmpty();
}

// SQL string literal: single quotes, a quote inside doubled.
std::string SqlLiteral(const std::string& text) {
  // The literal goes into conditions that are passed on as SQL text. For example, the number A'1
  // becomes 'A''1', which the server reads as A'1 again.
  std::string out = "'";
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out + "'";
}

// What every line of a downloaded bill carries.
Given LineBase(const Variant& company, int32_t billId, int32_t billType, const std::string& clientId,
               const std::string& personId, const std::string& stockId, const std::string& date,
               const std::string& project) {
  // The account (szatypeid), the amounts and the Draft value are left out on purpose of this
  // common part, since they differ between account lines and goods lines; With adds them.
  return {{"OperatorID", Variant(std::string())},
          {"CompanyID", company},
          {"nVchCode", Variant(billId)},
          {"szbtypeid", Variant(clientId)},
          {"szetypeid", Variant(personId)},
          {"szktypeid", Variant(stockId)},
          {"szDate", Variant(date)},
          {"nVchType", Variant(billType)},
          {"UnitRate", Variant(int32_t{1})},
          {"EligibleProve", Variant(int32_t{1})},
          {"szProjectid", Variant(project)}};
}

// base is taken by value, so the caller's list is unchanged. The additions come last, and
// BillValues lets the later of two equal names win, so an addition can also replace a value of the
// base.
Given With(Given base, const Given& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

}  // namespace

// ---- records ----

void DataSynchroServer::DownloadRecordSection(const std::string& table,
                                              const std::function<void(const CloudValue&, const std::string&)>& row) {
  // Asked before the fetch, so once the walk has ended the remaining sections make no request at
  // all.
  if (WalkEnded()) return;
  const CloudReply reply = FetchCloudRows(table, CloudCID, "");
  for (const CloudValue& r : reply.Rows()) {
    // Without the cloud nothing saved could be marked: the rest waits for the next run.
    if (WalkEnded()) return;
    if (!r.is_object() || r.empty()) continue;
    try {
      // IdText is worked out before the callback is entered, so a row without a usable id throws
      // before anything is saved for it. Otherwise a record could be saved that can never be
      // marked.
      row(r, IdText(r));
    } catch (const std::exception&) {
      // This row stays unmarked in the cloud and comes again at the next run.
    }
  }
}

// The mark of a record is its account set key in the SelfID column of the cloud row with this id.
// It is written only after the key is known, from a save or from a lookup.
void DataSynchroServer::WriteBackKey(const std::string& table, const Variant& key, const std::string& id) {
  SetCloudColumn(table, "SelfID", key.ToString(), "ID", id);
}

// Records go first because the bills hand the ClientID, StockID and WareID of their cloud rows
// straight to the save routines, without looking anything up here.
bool DataSynchroServer::DownloadAccountSet() {
  bool result = false;
  try {
    DownloadBasicData();
    NotifyBasicDownloaded();
    // One entry for each bill table: its line table (empty where the bill has no goods lines), the
    // member that holds the bill number, and the pieces of SQL that pick and sort. Each condition
    // begins with " And " because it is added to a condition that already exists, and the order
    // names the line rows by the alias A.
    static const struct {
      const char *table, *lineTable, *number, *condition, *order;
    } kBills[] = {
        {"tb_purchase_info", "tb_purchase_detail", "purchase_sn", " And State=2 ", "order by A.id, A.WareID "},
        {"tb_sale_info", "tb_sale_detail", "orders_sn", " And State=2 ", "order by A.id, A.WareID "},
        {"tb_transfer_order", "tb_transfer_order_detail", "order_no", " And status=2 ", "order by A.id, A.WareID "},
        {"tb_store_order", "tb_store_order_detail", "order_no", " And status=2 ", "order by A.id, A.WareID "},
        {"tb_pay_records", "", "business_sn", " And BillType In (171,172) ", "order by A.id"},
    };
    for (const auto& b : kBills) result = DownloadBills(b.table, b.lineTable, b.number, b.condition, b.order);
  } catch (const std::exception&) {
    // Failing rows and bills are caught further in, so what arrives here is an exception outside
    // them, such as one from a fetch. The tables not yet reached are skipped, and what was saved
    // before stays.
    result = false;
  }
  return result;
}

// The order of the sections matters: goods look up their unit by name, colours and sizes need the
// group key that the group sections put into their cloud rows, and pictures need the goods key.
// The sections share one procedure object and run one after another. The result is false only when
// the walk ends at the pictures.
bool DataSynchroServer::DownloadBasicData() {
  const std::string rvn = ProcessValues::Get().ReturnValueName();
  db::StoredProc proc(adoConnSql_);
  const Variant company(CloudSelfID);
  const Variant none{std::string()};
  const Variant zero{int32_t{0}};
  // A row the account set holds already (its key found) gets only its write-back.
  auto held = [&](const std::string& table, const std::string& key, const std::string& id) {
    // An empty key means that the lookup found nothing: the caller then goes on to save the row.
    // True means that the row is finished and must not be saved.
    if (key.empty()) return false;
    WriteBackKey(table, Variant(key), id);
    return true;
  };

  // 1. units
  DownloadRecordSection("tb_unit_info", [&](const CloudValue& r, const std::string& id) {
    const std::string name = Text(r, "name");
    // Units are known by their name alone, as the goods below find theirs.
    if (held("tb_unit_info", SelfIDByLongName("AAAAAFN", name), id)) return;
    saves::RecordSaveResult out;
    saves::SaveUnitInfo(proc, rvn,
                        RecordValues(RecordRoutine::UnitInfo, {{"@OperatorID", none},
                                                               {"@CompanyID", company},
                                                               {"@MODE", zero},
                                                               {"@SelfID", Variant("00000")},
                                                               {"@LongName", Variant(name)},
                                                               {"@Bopomofo", Variant(PinyinKey(name))},
                                                               {"@CurrRow", Variant(int32_t{1})}}),
                        out);
    // A refused save leaves no key in out, so the row is passed over and stays unmarked.
    if (HasKey(out)) WriteBackKey("tb_unit_info", out.key, id);
  });

  // 2. employees
  DownloadRecordSection("tb_user_info", [&](const CloudValue& r, const std::string& id) {
    const std::string name = Text(r, "real_name");
    // The lookup takes the same code and name that the save below stores as @CodeName and
    // @LongName. If one of the two changes, the other must follow, or a row whose write-back was
    // lost would be saved twice.
    if (held("tb_user_info", SelfIDByCodeAndName("AAAAADG", Text(r, "user_name"), name), id)) return;
    saves::RecordSaveResult out;
    // Vocation stands without the @ because it is an input of the routine that is not sent to the
    // procedure, and such inputs are found by their argument name.
    saves::SavePersonInfo(
        proc, rvn,
        RecordValues(RecordRoutine::PersonInfo,
                     {{"@OperatorID", none},           {"@CompanyID", company},
                      {"Vocation", Variant("Phone")},  {"@Mode", zero},
                      {"@ParentID", Variant("00000")}, {"@Dbname", Variant("AAAAADG")},
                      {"@LongName", Variant(name)},    {"@CodeName", Variant(Text(r, "user_name"))},
                      {"@MovePhone", Variant(Text(r, "cellphone"))}, {"@EMail", Variant(Text(r, "email"))},
                      {"@Memo", Variant(Text(r, "remark"))},         {"@Bopomofo", Variant(PinyinKey(name))},
                      {"@UserImage", Variant::Null()}, {"@CurrRow", zero},
                      {"@BasicWage", zero},            {"@SaleBounty", zero},
                      {"@RetailPriceMode", zero},      {"@SalePriceMode", zero},
                      {"@Abdicate", Variant(false)},   {"@IsManagerMan", Variant(false)},
                      {"@IsJobPermit", Variant(false)}, {"@IsImpleDoctor", Variant(false)}}),
        out);
    if (HasKey(out)) WriteBackKey("tb_user_info", out.key, id);
  });

  // 3, 4. customers and suppliers
  auto partner = [&](const std::string& table, bool supplier) {
    // Customers and suppliers go through the same routine and differ in the names of some cloud
    // members and in @IsClient, 1 for a customer and 2 for a supplier. The member names are exact,
    // so "Fax" and "fax" are two different members.
    DownloadRecordSection(table, [&, supplier](const CloudValue& r, const std::string& id) {
      const std::string name = Text(r, supplier ? "supplier_name" : "client_name");
      // The cloud row has no code of its own here, so the code is cut from the name. The cut must
      // be the same here and in @CodeName below, or a partner with a long name would not be found
      // again.
      if (held(table, SelfIDByCodeAndName("AAAAABY", CopyWholeChars(name, 26), name), id)) return;
      saves::RecordSaveResult out;
      Given given = {{"@OperatorID", none},
                     {"@CompanyID", company},
                     {"Vocation", Variant("Phone")},
                     {"@Mode", zero},
                     {"@ParentID", Variant("00000")},
                     {"@dbname", Variant("AAAAABY")},
                     {"@LongName", Variant(name)},
                     {"@ShortName", Variant(name)},
                     {"@CodeName", Variant(CopyWholeChars(name, 26))},
                     {"@Telephone", Variant(Text(r, "phone"))},
                     {"@MovePhone", Variant(Text(r, "cellphone"))},
                     {"@Address", Variant(Text(r, "address"))},
                     {"@Linkman", Variant(Text(r, supplier ? "Handler" : "contacts"))},
                     {"@EMail", Variant(Text(r, "email"))},
                     {"@FaxesNum", Variant(Text(r, supplier ? "Fax" : "fax"))},
                     {"@Memo", Variant(Text(r, "remark"))},
                     {"@Bopomofo", Variant(Text(r, supplier ? "supplier_name_py" : "client_name_py"))},
                     {"@IsClient", Variant(int32_t{supplier ? 2 : 1})},
                     {"@CurrRow", zero}};
      // RecordValues would fill these with an empty text, but they are to go out as the number 0,
      // so they are given one by one.
      for (std::string_view n : {"@InitReceiveSumTo", "@InitpayableSumTo", "@InitPreReceiveSumTo",
                                 "@InitPrepayableSumTo", "@CREdit", "@ReceiveTimeLimit", "@ChangeDay", "@ChangeRate",
                                 "@ApplyPriceMode", "@LevyDeductMode", "@SelBalanceMode", "@FirstCheck"}) {
        given.emplace_back(n, zero);
      }
      saves::SaveClientInfo(proc, rvn, RecordValues(RecordRoutine::ClientInfo, given), out);
      if (HasKey(out)) WriteBackKey(table, out.key, id);
    });
  };
  partner("tb_customer_info", false);
  partner("tb_supplier_info", true);

  // 5. storehouses
  DownloadRecordSection("tb_storehouse_info", [&](const CloudValue& r, const std::string& id) {
    const std::string name = Text(r, "storehouse_name");
    // storehouse_no is the code and storehouse_name the name, both as they are saved below, so
    // that a later run finds the storehouse again.
    if (held("tb_storehouse_info", SelfIDByCodeAndName("AAAAAEO", Text(r, "storehouse_no"), name), id)) return;
    saves::RecordSaveResult out;
    saves::SaveStockInfo(proc, rvn,
                         RecordValues(RecordRoutine::StockInfo, {{"@OperatorID", none},
                                                                 {"@CompanyID", company},
                                                                 {"Vocation", Variant("Phone")},
                                                                 {"@Mode", zero},
                                                                 {"@ParentID", Variant("00000")},
                                                                 {"@Dbname", Variant("AAAAAEO")},
                                                                 {"@LongName", Variant(name)},
                                                                 {"@ShortName", Variant(name)},
                                                                 {"@CodeName", Variant(Text(r, "storehouse_no"))},
                                                                 {"@StockType", Variant(int32_t{1})},
                                                                 {"@Memo", Variant(Text(r, "remark"))},
                                                                 {"@Bopomofo", Variant(PinyinKey(name))},
                                                                 {"@BranchID", Variant(Text(r, "BranchID"))},
                                                                 {"@ForRetail", zero},
                                                                 {"@CurrRow", zero}}),
                         out);
    if (HasKey(out)) WriteBackKey("tb_storehouse_info", out.key, id);
  });

  // 6-9. colour and size groups, then colours and sizes with their group links
  auto simple = [&](RecordRoutine routine, const std::string& name) {
    // Groups, colours and sizes have only a name in the cloud, so it serves as the code as well.
    // The same names of parameters fit all four routines; RecordValues would throw for one that
    // lacks any of them.
    return RecordValues(routine, {{"@OperatorID", none},
                                  {"@CompanyID", company},
                                  {"@Mode", zero},
                                  {"@SelfID", Variant("00000")},
                                  {"@LongName", Variant(name)},
                                  {"@CodeName", Variant(name)},
                                  {"@Bopomofo", Variant(PinyinKey(name))},
                                  {"@CurrRow", Variant(int32_t{1})}});
  };
  auto group = [&](const std::string& table, RecordRoutine routine, const std::string& memberTable,
                   const std::string& groupColumn) {
    DownloadRecordSection(table, [&](const CloudValue& r, const std::string& id) {
      saves::RecordSaveResult out;
      saves::SaveRecord(routine, proc, rvn, simple(routine, Text(r, "name")), out);
      // Without a key neither the group nor its members may be touched in the cloud: the members
      // would otherwise get an empty GroupID.
      if (!HasKey(out)) return;
      WriteBackKey(table, out.key, id);
      // The new group key is also put into the GroupID of the colours or sizes that name this
      // group by its cloud id. This has to happen before those rows are fetched, because the
      // member sections read GroupID from the fetched row.
      SetCloudColumn(memberTable, "GroupID", out.key.ToString(), groupColumn, id);
    });
  };
  // Both group sections run before both member sections, so that each colour or size arrives with
  // the key of its group.
  group("tb_color_group", RecordRoutine::ColorGroupInfo, "tb_color_info", "color_group_id");
  group("tb_size_group", RecordRoutine::SizeGroupInfo, "tb_size_info", "size_group_id");
  auto member = [&](const std::string& table, RecordRoutine routine, const std::string& linkSql) {
    DownloadRecordSection(table, [&](const CloudValue& r, const std::string& id) {
      saves::RecordSaveResult out;
      saves::SaveRecord(routine, proc, rvn, simple(routine, Text(r, "name")), out);
      if (!HasKey(out)) return;
      WriteBackKey(table, out.key, id);
      // Links the new colour or size to its group in the account set. The values follow the order
      // of the question marks in linkSql: first the group, then the member.
      ExecAccountSQL(linkSql, {Variant(Text(r, "GroupID")), Variant(out.key.ToString())});
    });
  };
  member("tb_color_info", RecordRoutine::ColorInfo, "INSERT INTO AAAAACA (GroupID, ColorID) VALUES (?, ?)");
  member("tb_size_info", RecordRoutine::SizeInfo, "INSERT INTO AAAAAEA (GroupID, SizeID) VALUES (?, ?)");

  // 10, 11. goods with their prices
  if (!cloudUnreachable_) NotifyGoodsDownload();
  DownloadRecordSection("tb_goods_info", [&](const CloudValue& r, const std::string& id) {
    const std::string name = Text(r, "name");
    // The prices are read before any save, so a price that is no number fails the row while the
    // account set is still unchanged.
    const Currency factory = Number(r, "factory_price");
    const Currency trade = Number(r, "trade_price");
    const Currency retail = Number(r, "retail_price_area");
    // The cloud names the unit in words, while the account set wants its key. The units section
    // has run by now, so a unit that came with this download can be found as well.
    const std::string unit = SelfIDByLongName("AAAAAFN", Text(r, "unit"));
    Given given = {{"@OperatorID", none},
                   {"@CompanyID", company},
                   {"Vocation", Variant("Phone")},
                   {"@Mode", zero},
                   {"@ParentID", Variant("00000")},
                   {"@Dbname", Variant("AAAAAFT")},
                   {"@LongName", Variant(name)},
                   {"@ShortName", Variant(name)},
                   {"@CodeName", Variant(Text(r, "goods_sn"))},
                   {"@UnitID", Variant(unit)},
                   {"@Unitrate1", Variant(int32_t{1})},
                   {"@BarCode", Variant(Text(r, "bar_code"))},
                   {"@Bopomofo", Variant(PinyinKey(name))},
                   {"@ColorGroupID", Variant(Text(r, "ColorGroupID"))},
                   {"@SizeGroupID", Variant(Text(r, "SizeGroupID"))},
                   {"@UserImage", Variant::Null()},
                   {"@BuyDiscount", Variant("0")}};
    // As with the partners, these must go out as the number 0 and not as the empty filler text.
    for (std::string_view n : {"@SaleDiscount", "@UsefulLifeMonth", "@UsefulLifeDay", "@AdjacentLifeDay",
                               "@CostingMode", "@StrictSerial", "@StrictReferQty", "@SpecialPrice", "@isWeighWare",
                               "@ReferQtyRate", "@CurrRow", "@isCyWare", "@InputQtyMode", "@BarCodeMode",
                               "@DeductRate", "@IsNotOnSale"}) {
      given.emplace_back(n, zero);
    }
    saves::RecordSaveResult ware;
    // Goods an earlier run saved get their prices and write-back again, not a second copy.
    if (const std::string key = SelfIDByCodeAndName("AAAAAFT", Text(r, "goods_sn"), name); !key.empty()) {
      // A result is set up as a successful save would leave it, so the price save and the
      // write-back below treat held and new goods alike.
      ware.nRet = 0;
      ware.key = Variant(key);
    } else {
      saves::SaveWareInfo(proc, rvn, RecordValues(RecordRoutine::WareInfo, given), ware);
    }
    // Prices hang on the goods key, so goods that were not saved get none, and the row stays
    // unmarked.
    if (!ware.nRet || *ware.nRet < 0) return;
    // Every price, formula, symbol and add-on not named is 0.
    const std::vector<Variant> prices = RecordValues(RecordRoutine::WarePrice,
                                                     {{"@OperatorID", none},
                                                      {"@CompanyID", company},
                                                      {"@WareID", ware.key},
                                                      {"@PriceRetail", Variant(retail)},
                                                      {"@prepPrice1", Variant(trade)},
                                                      {"@IntoPrice", Variant(factory)},
                                                      {"@AppImgUrl", Variant(Text(r, "imagine"))}},
                                                     zero);
    saves::RecordSaveResult price;
    saves::SaveWarePrice(proc, rvn, prices, price);
    // The goods are marked only when the prices are saved too. If the price save fails, the goods
    // are already in the account set but unmarked; the next run finds them by code and name and
    // repeats just the prices and the write-back.
    if (price.nRet && *price.nRet >= 0 && !ware.key.IsNull() && !ware.key.IsEmpty()) {
      WriteBackKey("tb_goods_info", ware.key, id);
    }
  });

  // 12. goods pictures
  if (WalkEnded()) return false;
  // The join brings in the account set key of the goods, which the section above wrote into
  // SelfID. That is why the pictures come after the goods and need no lookup of their own.
  const CloudReply pictures = FetchCloudRowsWhere("A.*, B.SelfID AS WareID, B.imagine",
                                                  "tb_goods_img A LEFT JOIN tb_goods_info B ON A.goods_id=B.id",
                                                  CloudCID, "", "");
  for (const CloudValue& r : pictures.Rows()) {
    if (WalkEnded()) return false;
    if (!r.is_object() || r.empty()) continue;
    try {
      const std::string wareId = Text(r, "WareID");
      const std::string name = Text(r, "name");
      const int32_t type = Integer(r, "type");
      const int32_t state = Integer(r, "state");
      // The id is read before the first statement, so a row that could not be marked changes
      // nothing in the account set.
      const std::string id = IdText(r);
      ExecAccountSQL("UPDATE AAAAAFT SET AppImgUrl = ? WHERE SelfID = ?", {Variant(Text(r, "imagine")), Variant(wareId)});
      // Deleting before inserting makes the step repeatable: when a picture comes again because
      // its write-back was lost, the goods still have one row for that picture name and not two.
      ExecAccountSQL("DELETE FROM AAAACGY WHERE WareID = ? AND ImgName = ?", {Variant(wareId), Variant(name)});
      ExecAccountSQL("INSERT INTO AAAACGY (WareID, Type, ImgName, ImgUrl, State) VALUES (?, ?, ?, ?, ?)",
                     {Variant(wareId), Variant(type), Variant(name), Variant(Text(r, "url")), Variant(state)});
      // The mark of a picture is the key of its goods, since the insert above returns no key of
      // its own. It is set last, so an error in any statement before it leaves the picture to come
      // again.
      SetCloudColumn("tb_goods_img", "SelfID", wareId, "ID", id);
    } catch (const std::exception&) {
    }
  }
  return true;
}

// ---- bills ----

bool DataSynchroServer::DownloadBills(const std::string& table, const std::string& lineTable,
                                      const std::string& numberMember, const std::string& condition,
                                      const std::string& order) {
  // Every way out of this method gives true, also when the walk has ended, when there is no reply
  // to read or when single bills failed. It does not tell how many bills were saved.
  if (WalkEnded()) return true;
  const CloudReply reply = FetchCloudBills(table, CloudCID, condition, "", 0);
  if (!reply.json) return true;
  db::StoredProc proc(adoConnSql_);
  for (const CloudValue& row : reply.Rows()) {
    if (WalkEnded()) break;
    if (!row.is_object() || row.empty()) continue;
    try {
      DownloadOneBill(proc, table, lineTable, numberMember, order, row);
    } catch (const std::exception&) {
      // The bill stays unmarked in the cloud and comes again at the next run.
    }
  }
  return true;
}

// The steps are: read the cloud row, settle the type, look for a bill already held, save the
// header, then the account lines, then the goods lines, and at last mark and post. Until the
// header is saved a failure leaves nothing behind; from then on each failure has to end in the
// delete.
void DataSynchroServer::DownloadOneBill(db::StoredProc& proc, const std::string& table, const std::string& lineTable,
                                        const std::string& numberMember, const std::string& order,
                                        const CloudValue& row) {
  const std::string rvn = ProcessValues::Get().ReturnValueName();
  const bool sale = table == "tb_sale_info";
  const bool transfer = table == "tb_transfer_order";
  const bool storeOrder = table == "tb_store_order";
  const bool payRecords = table == "tb_pay_records";
  const bool colourSize = ColourSizeVocation(SyncVocation);

  const std::string number = Text(row, numberMember);
  std::string clientId = Text(row, "ClientID");
  // A transfer has two storehouses: the receiving one becomes the main storehouse of the header
  // and of the lines, the giving one goes only into Ktypeid2 of the header.
  const std::string stockId = transfer ? Text(row, "InStockID") : Text(row, "StockID");
  const std::string stockId2 = transfer ? Text(row, "OutStockID") : std::string();
  const std::string auditing = Text(row, "AuditingManID");
  // Only sales name a person of their own; for the other bills the auditing person stands in, and
  // is also the Inputno of every bill.
  const std::string person = sale ? Text(row, "PersonID") : auditing;
  const Currency total = Number(row, "total_amount");
  const double discount = Rate(row, "discount");
  const std::string remark = Text(row, "remark");
  const int32_t itemType = Integer(row, "item_type");
  const std::string accountId = Text(row, "AccountID");
  const int32_t state = Integer(row, "state");
  const Currency wipeZero = Number(row, "wipe_zero");
  const Currency otherCost = Number(row, "other_cost");
  // The time is in Unix milliseconds and comes from another member for payment records. An absent
  // one counts as 0, the start of the Unix epoch.
  const int64_t time = row.contains(payRecords ? "create_time" : "business_time")
                           ? JsonMember(row, payRecords ? "create_time" : "business_time").ToInt64()
                           : 0;
  Currency paid = Number(row, payRecords ? "real_amount" : "already_paid");

  // Purchases become 112 or 113 for item_type 1 or 2, and otherwise take their BillType; sales
  // become 115 or 116, and otherwise 117. Payment records bring their type with them, limited to
  // 171 and 172 by the condition of the fetch. The type must be settled before the lookup of a
  // held bill, which needs it.
  int32_t type = 0;
  if (table == "tb_purchase_info") {
    type = itemType == 1 ? 112 : itemType == 2 ? 113 : Integer(row, "BillType");
  } else if (sale) {
    type = itemType == 1 ? 115 : itemType == 2 ? 116 : 117;
    // The amount wiped off gets a line of its own below, so it is taken out of the paid amount
    // here. With 100.00 paid and 0.50 wiped off, scaled goes from 1000000 to 995000: the lines
    // then carry 99.50 and 0.50, together 100.00 again.
    if (type == 117) paid.scaled -= wipeZero.scaled;
  } else if (transfer) {
    type = 136;
  } else if (storeOrder) {
    type = 300;
  } else {
    type = Integer(row, "BillType");
  }

  int32_t billIdArg = 0;
  int32_t draft = 1;
  std::string project;
  // The client is cleared here and not just left out of the header, because the same variable goes
  // into every line of the bill.
  if (type == 117 || type == 118) {
    billIdArg = -100;
    draft = 3;
    clientId.clear();
    project.clear();
  } else if (type == 300) {
    draft = 0;
  }
  // The write-back finds the bill by its number: without one it could never be marked, and every
  // run would save it again.
  if (TrimBlanks(number).empty()) return;
  // A bill that is already held is only marked again. It is also posted if that is wanted and
  // still open, since an earlier run may have stopped between saving and posting.
  if (const auto saved = SavedCloudBill(number, type)) {
    MarkCloudBill(table, lineTable, numberMember, number, saved->id);
    if (AutoBillTransfer && !saved->posted) PostBill(proc, saved->id);
    return;
  }

  const std::string date = FormatDateTimePattern("yyyy-mm-dd", UnixMsToDateTime(time));
  const Variant company(CloudSelfID);
  const Variant none{std::string()};

  // The number, the type and IsMobileBill are what a later run finds this bill by, so they must be
  // stored as the lookup expects them. The Summary text depends on the state of the cloud row: one
  // text for state 2, another for every other state.
  const int32_t billId = saves::SaveBillMaster(
      proc, rvn,
      HeaderValues({{"OperatorID", none},
                    {"CompanyID", company},
                    {"lVchcode", Variant(billIdArg)},
                    {"szDate", Variant(date)},
                    {"lNumber", Variant(number)},
                    {"lVchtype", Variant(type)},
                    {"Summary", Variant(state == 2 ? "手机制单" : "手机草稿")},
                    {"Comment", Variant(remark)},
                    {"Btypeid", Variant(clientId)},
                    {"Etypeid", Variant(person)},
                    {"Ktypeid", Variant(stockId)},
                    {"Ktypeid2", Variant(stockId2)},
                    {"Inputno", Variant(auditing)},
                    {"Draft", Variant(draft)},
                    {"Redword", Variant("F")},
                    {"szProjectid", Variant(project)},
                    {"nTotal", Variant(total)},
                    {"IsMobileBill", Variant(int32_t{1})},
                    {"DefDiscount", Variant(discount)}}));
  // Anything but a new bill's id means there is no bill to fill.
  if (billId <= 0) return;

  // The header exists from here on. Errors and exceptions below therefore do not leave the method
  // at once but set whole to false, so that the delete further down is reached.
  bool whole = true;
  try {
    // Saves one money line of the bill. The amount is given both before and after discount, as no
    // discount applies to it, and the line carries the same Draft value as the header.
    auto accountLine = [&](const std::string& account, Currency amount, int32_t orientation) {
      saves::BillDetailResult out;
      saves::SaveBillDetail(proc, rvn,
                            LineValues(With(LineBase(company, billId, type, clientId, person, stockId, date, project),
                                            {{"szatypeid", Variant(account)},
                                             {"dtotal", Variant(amount)},
                                             {"dDiscountTotal", Variant(amount)},
                                             {"cUsedType", Variant(orientation)},
                                             {"Draft", Variant(draft)}})),
                            out);
      if (out.nRet && *out.nRet < 0) whole = false;
    };
    // This line is written for every bill, also with the amount 0, while the two below are written
    // only for amounts above 0.
    accountLine(accountId, paid, payRecords ? 1001 : 1010);
    // Above 0.00001: anything a money value can hold but 0.
    if (wipeZero.scaled > 0) accountLine(kDiscountAccount, wipeZero, 1011);
    if (otherCost.scaled > 0) accountLine(kFreightAccount, otherCost, 1014);

    // Payment records have no line table, so there is nothing to fetch for them. After a failed
    // account line the fetch is skipped as well, since the bill is going to be deleted.
    if (!payRecords && whole) {
      // The lines of transfers and store orders refer to their bill by store_order_no, although
      // the bill itself carries the number in order_no. For a purchase P1 the condition reads: And
      // A.purchase_sn = 'P1'.
      const std::string lineCondition = (transfer || storeOrder)
                                            ? " And A.store_order_no = " + SqlLiteral(number)
                                            : " And A." + numberMember + " = " + SqlLiteral(number);
      whole = DownloadBillDetails(proc, lineTable, billId, type, date, clientId, person, stockId, project,
                                  lineCondition, order);
    }
    // The colour and size quantities make the line quantities; a bill without them is half-made.
    if (whole && !payRecords && colourSize) {
      // A ware with several colours or sizes has one line, saved with the quantity of its first
      // cloud row only. With rows of 3 and 5 the line holds 3 until this statement sets it to the
      // sum, 8. Lines without colour and size rows are not matched and keep their quantity.
      const std::string b = std::to_string(billId);
      ExecAccountSQL("UPDATE AAAAAAR SET Quantity=TB.Quantity FROM (SELECT BillID,DetailID,Sum(Quantity)Quantity FROM "
                     "AAAAAAS D WHERE BillID=" + b +
                     " GROUP BY BillID,DetailID) TB WHERE AAAAAAR.BillID=TB.BillID AND "
                     "AAAAAAR.BillDetailID=TB.DetailID And AAAAAAR.BillID=" + b);
      // Must run after the statement above, as it works with the new quantities: 8 pieces at a
      // price of 10 give a SumTo of 80, where the line was saved with the amount of its first row.
      ExecAccountSQL("UPDATE AAAAAAR SET SumTo=Quantity*Price,DiscountSumTo=Quantity*DiscountPrice,TaxSumTo=Quantity*"
                     "TaxPrice,CostSumTo=Quantity*CostPrice WHERE BillID = " + b);
    }
  } catch (const std::exception&) {
    whole = false;
  }
  if (!whole) {
    // Takes the header back together with the attempt. The cloud row has not been marked at this
    // point, so the bill comes again at the next run and is not found as held.
    saves::DeleteBill(proc, rvn, none, company, Variant(SyncVocation + CloudCID), Variant(type), Variant(billId));
    return;
  }
  // Whatever becomes of the write-back, the bill is kept and posted: should the cloud hand it out
  // again, it is found above.
  MarkCloudBill(table, lineTable, numberMember, number, billId);
  // Posting comes after the write-back, and a bill left unposted here is posted by the lookup
  // branch above if the cloud hands it out again.
  if (AutoBillTransfer) PostBill(proc, billId);
}

void DataSynchroServer::MarkCloudBill(const std::string& table, const std::string& lineTable,
                                      const std::string& numberMember, const std::string& number, int32_t billId) {
  // Used for new bills and for held ones, so both get the same marks. The bill row is marked first
  // and then its lines, which are found by the bill number too, but under store_order_no for
  // transfers and store orders. Payment records have no lines to mark.
  const std::string b = std::to_string(billId);
  SetCloudBillColumn(table, "BillID", b, numberMember, number);
  if (table == "tb_transfer_order" || table == "tb_store_order") {
    SetCloudBillColumn(lineTable, "BillID", b, "store_order_no", number);
  } else if (!lineTable.empty()) {
    SetCloudBillColumn(lineTable, "BillID", b, numberMember, number);
  }
}

void DataSynchroServer::PostBill(db::StoredProc& proc, int32_t billId) {
  // The outcome is not passed on: the bill stays saved whatever posted says.
  saves::TransferResult posted;
  saves::TransferBill(proc, ProcessValues::Get().ReturnValueName(), Variant(std::string()), Variant(CloudSelfID),
                      Variant(billId), Variant(int32_t{0}), posted);
}

// Saves the goods lines of one bill. Without colours and sizes each cloud row makes a line. With
// them, neighbouring rows of one ware share a line, and each row adds its colour and size quantity
// to it. Returns false when anything failed, and the caller then deletes the whole bill.
bool DataSynchroServer::DownloadBillDetails(db::StoredProc& proc, const std::string& lineTable, int32_t billId,
                                            int32_t billType, const std::string& date, const std::string& clientId,
                                            const std::string& personId, const std::string& stockId,
                                            const std::string& project, const std::string& condition,
                                            const std::string& order) {
  const std::string rvn = ProcessValues::Get().ReturnValueName();
  const CloudReply reply = FetchCloudBillDetails(lineTable, CloudCID, condition, order, 0);
  // Without its lines the bill would be left half-made.
  if (!reply.error.empty() || !reply.json) return false;
  const bool colourSize = ColourSizeVocation(SyncVocation);
  // The quantity has a different member name in each kind of line table. Number counts an absent
  // member as 0, so a wrong name here would give lines of quantity 0 and no error.
  const char* quantityMember = lineTable == "tb_transfer_order_detail" ? "transfer_number"
                               : lineTable == "tb_store_order_detail"  ? "number"
                                                                       : "quantity";
  const std::string colourSizeMode = (billType == 117 || billType == 118) ? "R" : billType == 300 ? "O" : "D";
  const int32_t lineDraft = billType == 300 ? 7 : 1;
  const Variant company(CloudSelfID);
  const Variant none{std::string()};
  // Kept across the rows, because a row that repeats the ware adds its colour and size to the line
  // saved for an earlier row.
  int32_t lineId = 0;
  bool allSaved = true;
  // Starts empty: a first line without a ware has no line of its own either.
  std::string previousWare;
  for (const CloudValue& r : reply.Rows()) {
    if (!r.is_object() || r.empty()) continue;
    const std::string ware = Text(r, "WareID");
    const Currency quantity = Number(r, quantityMember);
    const std::string colorId = Text(r, "ColorID");
    const std::string sizeId = Text(r, "SizeID");
    // Only neighbouring rows are joined. With the wares A, A, B, A the rows make three lines: one
    // for the first two, one for B and another for the last A.
    if (!(colourSize && ware == previousWare)) {
      saves::BillDetailResult out;
      // A value that is no number throws out of this method; the caller catches it and deletes the
      // bill, including the lines already saved.
      const Currency truePrice = Number(r, "true_price"), price = Number(r, "price");
      const Currency amount = Number(r, "amount"), trueAmount = Number(r, "true_amount");
      // price serves both as the plain and as the taxed price, and true_amount both as the taxed
      // and as the discounted total. DonateStatus is taken from the size: it is 1 for the size key
      // "00002" and 0 for every other.
      const Given goods = {{"szatypeid", Variant(kGoodsAccount)},
                           {"szptypeid", Variant(ware)},
                           {"dqty", Variant(quantity)},
                           {"dDiscount", Variant(Rate(r, "discount"))},
                           {"dDiscountPrice", Variant(truePrice)},
                           {"nGoodNO", Variant(int32_t{-9999})},
                           {"dPrice", Variant(price)},
                           {"dTaxPrice", Variant(price)},
                           {"dtotal", Variant(amount)},
                           {"dTax_Total", Variant(trueAmount)},
                           {"dDiscountTotal", Variant(trueAmount)},
                           {"cUsedType", Variant(int32_t{1001})},
                           {"Draft", Variant(lineDraft)},
                           {"UnitID", Variant(Text(r, "UnitID"))},
                           {"RetailPrice", Variant(Number(r, "retail_price_area"))},
                           {"DonateStatus", Variant(int32_t{sizeId == "00002" ? 1 : 0})}};
      saves::SaveBillDetail(
          proc, rvn,
          LineValues(With(LineBase(company, billId, billType, clientId, personId, stockId, date, project), goods)),
          out);
      // When no id comes back, 0 replaces the id of the line before. The check below then saves no
      // colour and size rows, which would otherwise land on the line of another ware.
      lineId = out.outDetailID.value_or(0);
      // The loop goes on after a failure, but the false result is settled: nothing later sets
      // allSaved back to true.
      if (out.nRet && *out.nRet < 0) allSaved = false;
      previousWare = ware;
    }
    // A colour and size row needs its line and both keys; a row with only one of the two keeps
    // just its line.
    if (colourSize && lineId > 0 && !colorId.empty() && !sizeId.empty()) {
      // These values go by position, not by name as for the header and the lines, so their order
      // must stay that of the routine. The quantity is that of this one row; the caller later adds
      // the rows up into the quantity of the line.
      const int32_t result = saves::SaveBillDetailColorSize(
          proc, rvn,
          std::vector<Variant>{none, company, Variant(billId), Variant(lineId), Variant(colorId), Variant(sizeId),
                               Variant(Text(r, "ColorGroupID")), Variant(Text(r, "SizeGroupID")), Variant(quantity),
                               Variant(colourSizeMode)});
      if (result < 0) allSaved = false;
    }
  }
  return allSaved;
}

}  // namespace quor::sync
