// The save procedures as the account-set database declares them, for the tests of everything that
// saves bills: declarations built from parameter names, and the parameters of the bill line.
#pragma once

#include <string>
#include <vector>

#include "platform/db/fake/FakeDatabase.h"

namespace quor::appserver::testing {

// Inputs first, then the outputs (which SQL Server reports as in-out), every one a variant.
inline std::vector<db::fake::ParamSpec> Specs(const std::vector<std::string>& inputs,
                                              const std::vector<std::string>& outputs = {}) {
  std::vector<db::fake::ParamSpec> specs;
  for (const auto& n : inputs) specs.push_back(db::fake::ParamSpec{n, db::ParamDirection::Input, VarType::Variant});
  for (const auto& n : outputs) {
    specs.push_back(db::fake::ParamSpec{n, db::ParamDirection::InputOutput, VarType::Variant});
  }
  return specs;
}

// Written from the procedures, not taken from the save routine.
inline const std::vector<std::string>& BillLineParams() {
  static const std::vector<std::string> names = {
      "@OperatorID",   "@CompanyID",     "@BillID",        "@AccountID",     "@ClientID",       "@PersonID",
      "@StockID",      "@StockID2",      "@WareID",        "@PositionID",    "@PositionID2",    "@Quantity",
      "@ReferUnitRate", "@ReferQuantity", "@discount",     "@discountprice", "@CostSumTo",      "@costprice",
      "@BlockNumber",  "@WareNumber",    "@price",         "@SumTo",         "@ProduceDate",    "@OverdueDate",
      "@GermNumber",   "@InspectNO",     "@taxprice",      "@TaxAtion",      "@Memo",           "@date",
      "@Orientation",  "@period",        "@TaxSumTo",      "@tax",           "@discountSumTo",  "@BillType",
      "@nCostingMode", "@UnitNo",        "@UnitID",        "@UnitRate",      "@nOrderBillType", "@nOrderMasterID",
      "@nOrderDetailID", "@SourceBillType", "@SourceMasterID", "@SourceDetailID", "@dInvoiceSumTo",
      "@TicketQuantity", "@TicketPrice", "@TicketSumTo",   "@FigureLength",  "@FigureWidth",    "@FigureHeight",
      "@FigureColor",  "@FigureCustom1", "@FigureCustom2", "@szProjectid",   "@RetailPrice",    "@DonateStatus",
      "@VipCardID",    "@IsCardFreeWare", "@PromoteID",    "@ForceZeroCost", "@EligibleProve"};
  return names;
}

}  // namespace quor::appserver::testing
