#include "appserver/handlers/bills/RecordHandlers.h"

#include <stdexcept>

#include "appserver/core/DataModuleServer.h"
#include "appserver/handlers/bills/HandlerSupport.h"
#include "appserver/saves/RecordSaves.h"
#include "appserver/saves/UploadQueue.h"

namespace quor::appserver::bills {

namespace {

using saves::RecordRoutine;

// The supplier list is a table of its own in the cloud, whatever table the client named.
constexpr const char* kSupplierTable = "BZ_SupplierInfo";

bool EqualsTwo(const Variant& v) {
  try {
    return LooseEquals(v, Variant(2));
  } catch (const VariantCastError&) {
    return false;  // a text that is no number is no 2
  }
}

// Queues the record just stored, as the upload rule allows.
void QueueRecord(OperationContext& ctx, const Variant& key, int32_t nRet, bool supplierRule) {
  const int32_t mode = ctx.Arg("lMode").ToInt32();
  // Only an insert that returned 0 can be queued; the texts are not needed otherwise.
  if (!saves::UploadQueueOpen() || mode != 0 || nRet != 0) return;
  const std::string table =
      supplierRule && EqualsTwo(ctx.Arg("IsClient")) ? kSupplierTable : NullableText(ctx.Arg("dbName"));
  saves::RecordBasicUpload(ctx.self.QryExecSQL, ctx.self.ADOConnection1.DefaultDatabase(), mode, nRet,
                           NullableText(ctx.Arg("Vocation")), table, NullableText(key));
}

// Runs the routine on InsertProc and hands its outputs to the client: the key (when the routine has
// one) and the return value, each as far as the routine got.
saves::RecordSaveResult Save(OperationContext& ctx, RecordRoutine routine) {
  const std::vector<int> outs = detail::Outputs(ctx);
  const bool hasKey = !saves::RecordRoutineKeyParameter(routine).empty();
  if (outs.size() != (hasKey ? 2u : 1u)) throw std::logic_error(ctx.op.name + ": unexpected out arguments");
  const std::vector<Variant> values = detail::Inputs(ctx);
  saves::RecordSaveResult result;
  auto handOver = [&] {
    if (hasKey) ctx.SetOut(outs[0], result.key);
    if (result.nRet) ctx.SetOut(outs.back(), Variant(*result.nRet));
  };
  try {
    saves::SaveRecord(routine, ctx.self.InsertProc, ctx.self.ReturnValueName(), values, result);
  } catch (...) {
    handOver();
    throw;
  }
  handOver();
  return result;
}

void SaveAndQueue(OperationContext& ctx, RecordRoutine routine, bool supplierRule = false) {
  const saves::RecordSaveResult r = Save(ctx, routine);
  QueueRecord(ctx, r.key, *r.nRet, supplierRule);
}

}  // namespace

void InsertClientInfo(OperationContext& ctx) { SaveAndQueue(ctx, RecordRoutine::ClientInfo, true); }
void InsertWareInfo(OperationContext& ctx) { SaveAndQueue(ctx, RecordRoutine::WareInfo); }
void InsertPersonInfo(OperationContext& ctx) { SaveAndQueue(ctx, RecordRoutine::PersonInfo); }
void InsertStockInfo(OperationContext& ctx) { SaveAndQueue(ctx, RecordRoutine::StockInfo); }

void InsertAccountInfo(OperationContext& ctx) {
  ctx.RunFrame();
  QueueRecord(ctx, ctx.Arg("NewSelfID"), ctx.Arg("nRet").ToInt32(), false);
}

void UpdateWareInfoAppend(OperationContext& ctx) { Save(ctx, RecordRoutine::WarePrice); }
void InsertUnitInfo(OperationContext& ctx) { Save(ctx, RecordRoutine::UnitInfo); }
void InsertColorInfo(OperationContext& ctx) { Save(ctx, RecordRoutine::ColorInfo); }
void InsertSizeInfo(OperationContext& ctx) { Save(ctx, RecordRoutine::SizeInfo); }
void InsertColorGroupInfo(OperationContext& ctx) { Save(ctx, RecordRoutine::ColorGroupInfo); }
void InsertSizeGroupInfo(OperationContext& ctx) { Save(ctx, RecordRoutine::SizeGroupInfo); }

}  // namespace quor::appserver::bills
