// The fixture of the synchronisation tests: a throw-away program folder, the recording fake
// database as the default driver with the save procedures declared, and the cloud double.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/saves/RecordSaves.h"
#include "appserver/saves/tests/SaveProcs.h"
#include "host/startup/ProcessValues.h"
#include "platform/db/fake/FakeDatabase.h"
#include "sync/cloud/DataSynchroServer.h"
#include "sync/cloud/tests/CloudDouble.h"
#include "tests/support/TempProgramFolder.h"

namespace quor::sync::testing {

namespace fake = db::fake;

inline const char* kTablesSql =
    "SELECT [name] FROM dbo.sysobjects WHERE [xtype] = 'u' AND [name] LIKE 'TavroDataBase%'";

using appserver::testing::BillLineParams;
using appserver::testing::Specs;

inline const std::vector<std::string>& HeaderParams() {
  static const std::vector<std::string> names = {
      "@OperatorID", "@CompanyID",   "@BillID",       "@Date",          "@number",       "@BackBillID",
      "@BillType",   "@summary",     "@Memo",         "@ClientID",      "@PersonID",     "@StockID",
      "@StockID2",   "@ifcheck",     "@checke",       "@period",        "@accounte",     "@AuditingMan",
      "@draft",      "@Abolish",     "@nAdjunctCount", "@nBillMode",    "@szGatheringDate", "@BalanceGridMode",
      "@szProjectid", "@VIPCardID",  "@VIPDiscFlag",  "@VIPSaveFlag",   "@VIPDisCount",  "@VIPCardOdd",
      "@InvoiceType", "@AuditingMan1", "@InvoiceNo",  "@InvoiceDate",   "@InvoiceSumTo", "@nSumTo",
      "@FreightID",  "@ServeRate",   "@ServeTerm",    "@ServeCount",    "@ServeDone",    "@ChangeSumTo",
      "@IsRetailBill", "@IsMobileBill", "@NormalChange", "@IsPrepareBill", "@DefDiscount", "@DefTaxRate",
      "@MemoOne",    "@MemoTwo",     "@IsConveyBill", "@ShopID",        "@NetPayNumber"};
  return names;
}


// A record routine's procedure with every parameter it sends.
inline void DeclareRecord(fake::FakeDatabase& db, appserver::saves::RecordRoutine r, fake::ProcBody body) {
  std::vector<std::string> inputs;
  for (const auto& f : appserver::saves::RecordRoutineArguments(r)) {
    if (!f.parameter.empty()) inputs.emplace_back(f.parameter);
  }
  std::vector<std::string> outputs;
  const std::string key(appserver::saves::RecordRoutineKeyParameter(r));
  if (!key.empty()) outputs.push_back(key);
  db.Declare(std::string(appserver::saves::RecordRoutineProcedure(r)), Specs(inputs, outputs), std::move(body));
}

// A body that returns value and hands out key under the key parameter.
inline fake::ProcBody SavesWith(int32_t value, const std::string& keyParam, const std::string& key) {
  return [=](fake::ProcCall& c) {
    if (!keyParam.empty()) c.SetOutput(keyParam, Variant(key));
    c.SetReturn(Variant(value));
  };
}

inline void DeclareBillProcs(fake::FakeDatabase& db, fake::ProcBody header, fake::ProcBody line,
                             fake::ProcBody colourSize = fake::Returns(0), fake::ProcBody transfer = fake::Returns(1),
                             fake::ProcBody remove = fake::Returns(0)) {
  for (const char* p : {"AAAAART;1", "AAAAARV;1", "AAAABBD;1", "AAAAARU;1", "AAAABBF;1"})
    db.Declare(p, Specs(HeaderParams()), header);
  for (const char* p : {"AAAAARQ;1", "AAAAARS;1", "AAAAARR;1"}) db.Declare(p, Specs(BillLineParams()), line);
  db.Declare("AAAAARP;1",
             Specs({"@OperatorID", "@CompanyID", "@BillID", "@DetailID", "@ColorID", "@SizeID", "@ColorGroupID",
                    "@SizeGroupID", "@Quantity", "@BillMode"}),
             colourSize);
  db.Declare("AAAABBL;1", Specs({"@OperatorID", "@CompanyID", "@nBillID", "@iWriteIntoPrice"},
                                {"@szWareIDo", "@szClientIDo", "@szAccountIDo", "@szStockIDo", "@ErrorReturn"}),
             std::move(transfer));
  db.Declare("AAAAAPG;1", Specs({"@OperatorID", "@CompanyID", "@BillID"}), std::move(remove));
}

class SyncTest : public ::testing::Test {
 protected:
  SyncTest() { ResetSwitches(); }
  ~SyncTest() override { ResetSwitches(); }
  static void ResetSwitches() {
    ProcessValues::Get().UseClientAutoSynchro = true;
    ProcessValues::Get().StartAutoSynchro = false;
  }

  // The list tables the master database answers with.
  void ListTables(const std::vector<std::string>& names) {
    std::vector<std::vector<Variant>> rows;
    for (const auto& n : names) rows.push_back({Variant(n)});
    db->OnSql(kTablesSql, fake::SqlRows(fake::MakeRowset({"name"}, rows)));
  }

  // What the account-set list query answers: Vocation, DbName, CompanyCDB, CompanyKey a row.
  static db::Rowset AccountSets(std::vector<std::vector<Variant>> rows = {}) {
    return fake::MakeRowset({"Vocation", "DbName", "CompanyCDB", "CompanyKey"}, std::move(rows));
  }

  // The statements run so far whose text starts with prefix.
  std::vector<fake::RecordedCall> SqlStartingWith(std::string_view prefix) const {
    std::vector<fake::RecordedCall> out;
    for (auto& c : db->Calls(fake::CallKind::Sql)) {
      if (c.target.starts_with(prefix)) out.push_back(c);
    }
    return out;
  }

  // A module whose configuration leaves the synchronisation to the server.
  std::unique_ptr<DataSynchroServer> Module(const std::string& extraConfig = "", int replyMs = 5000) {
    folder.PutConfig("UseClientAutoSynchro=False\n" + extraConfig);
    SynchroOptions o;
    o.endpoint = cloud.Endpoint(replyMs);
    return std::make_unique<DataSynchroServer>(o);
  }

  // A module idle and logged in to the double, as the walks leave it before a download.
  std::unique_ptr<DataSynchroServer> LoggedIn(const std::string& vocation = "BZ", int replyMs = 5000) {
    ListTables({"TavroDataBaseBZ"});
    auto m = Module("", replyMs);
    cloud.AcceptLogin("7", "00003");
    std::string error;
    EXPECT_TRUE(m->ConnectAccountSet("AS1"));
    EXPECT_TRUE(m->CloudLogin("测试", "K1", error)) << error;
    m->SyncVocation = vocation;
    cloud.ClearRequests();
    db->ClearLog();
    return m;
  }

  quor::testing::TempProgramFolder folder;
  std::shared_ptr<fake::FakeDatabase> db = std::make_shared<fake::FakeDatabase>();
  fake::DefaultDriverScope scope{db};
  CloudDouble cloud;
};

// The rows of the tableData of a post.
inline Json PostedRows(const CloudRequest& r) { return Json::parse(r.Field("tableData").value_or("null")); }

}  // namespace quor::sync::testing
