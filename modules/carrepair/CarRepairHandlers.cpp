#include "modules/carrepair/CarRepairHandlers.h"

#include <cstdint>
#include <string>
#include <vector>

#include "appserver/saves/SerialNumbers.h"

namespace quor::modules::carrepair {

namespace {

// The serial numbers of a part line: serial and memo lines in pairs, each stored on its own through
// the serial operation of the same object. The first code other than 0 ends the loop; the numbers
// stored before it stay stored.
int32_t SaveSerialPartLines(appserver::TDataModuleServer& self, const Variant& operatorId, const Variant& companyId,
                            int32_t lineId, const std::string& serialText) {
  for (const appserver::saves::SerialEntry& e : appserver::saves::SerialEntries(serialText, 2)) {
    std::vector<com::Arg> args{operatorId, companyId, Variant(lineId), Variant(e.serial), Variant(e.memo),
                               com::Arg::Ref()};
    args = appserver::CallOperation(self, "QX_UpdateBillSerialPartDraft", std::move(args));
    const int32_t code = args.back().value.ToInt32();
    if (code != 0) return code;
  }
  return 0;
}

}  // namespace

void InsertBillDetailPart(appserver::OperationContext& ctx) {
  // Taken as text before the line is stored: a serial text that is no text (Null) then fails the call
  // with nothing stored, instead of failing it after the line was written.
  const std::string serialText = ctx.Arg("SerialNo").ToString();
  ctx.RunFrame();
  const int32_t lineId = ctx.Arg("nRet").ToInt32();
  if (lineId <= 0) return;
  const int32_t result = SaveSerialPartLines(ctx.self, ctx.Arg("OperatorID"), ctx.Arg("CompanyID"), lineId, serialText);
  ctx.SetOut("nRet", Variant(result));
}

}  // namespace quor::modules::carrepair
