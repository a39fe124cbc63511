// Generic SQL and procedure channels: SQL text and procedures of the client's choosing.
#include "appserver/catalog/Catalog.h"
#include "appserver/channels/Channels.h"

namespace {
using quor::appserver::OperationRow;
namespace ch = quor::appserver::channels;

// name, id, component, procedure, parameters, result, handler
const OperationRow kRows[] = {
    {"ExecuteSQL", 0x4C7, "QueryProc2", "AAAAAPU;1", "Param1→@szSql, out Param2 (I4)", "return value → Param2",
     &ch::ExecuteSQL},
    {"AdoExecSQL", 0x4C9, "QryExecSQL", "—", "szSQL, bOpen, out nRet (I4)", "", &ch::AdoExecSQL},
    // The procedure is ProcName followed by ";1"; the arguments go by position, not by name.
    {"ExecProcEx", 0x4D8, "QueryProc", "—",
     "ProcName (not passed; the procedure), "
     "Param1 (not passed), Param2 (not passed), Param3 (not passed), Param4 (not passed), Param5 (not passed), "
     "Param6 (not passed), Param7 (not passed), Param8 (not passed), Param9 (not passed), Param10 (not passed), "
     "Param11 (not passed), Param12 (not passed), Param13 (not passed), Param14 (not passed), Param15 (not passed), "
     "Param16 (not passed), Param17 (not passed), Param18 (not passed), Param19 (not passed), Param20 (not passed), "
     "Param21 (not passed), "
     "out Value (I4)",
     "", &ch::ExecProcEx},
};

// The query-dataset channel belongs with these rows: building the catalog installs it.
std::span<const OperationRow> ChannelRows() {
  ch::InstallQueryDataSetChannel();
  return kRows;
}
}  // namespace

QUOR_OPERATION_GROUP(channels, ChannelRows())
