// The generic channels through which a client runs SQL text and stored procedures of its own choice:
// AdoExecSQL (SQL text on QryExecSQL), ExecProcEx (a procedure with its arguments by position on
// QueryProc) and the query-dataset channel, which four IAppServer methods open when the client's
// owner data is the array ("TQueryDataSet", procedure name).
//
// The SQL text is the client's to choose; a procedure name is not SQL text. It must be one plain
// identifier with an optional ";N" group, and it reaches the component bracket-quoted, so no name
// can add a statement or a parameter of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/core/DataModuleServer.h"
#include "platform/com/Dispatch.h"
#include "platform/variant/Variant.h"

namespace quor::appserver {
class OperationContext;
}

namespace quor::appserver::channels {

// The owner data's first element that opens the query-dataset channel.
inline constexpr std::string_view kQueryDataSetMark = "TQueryDataSet";
// The account set's procedure that runs a client's SQL text in the query-dataset channel.
inline constexpr std::string_view kExecSqlProcedure = "ExecSQL";
inline constexpr int kExecProcExArguments = 21;

// "NAME" or "NAME;N" with NAME a regular identifier (a letter, "_", "@" or "#", then letters,
// digits, "_", "@", "#", "$"; non-ASCII letters count as letters; at most 128 characters) and N one
// to five digits. The quoted procedure text ("[NAME];N"), or nothing when the text is no such name.
std::optional<std::string> QuoteProcedureName(std::string_view text);
// The same, throwing std::invalid_argument with a message that names the text.
std::string RequireProcedureName(const Variant& text);

// Handlers of the catalog rows.
void ExecuteSQL(OperationContext& ctx);  // the plain frame; the client's SQL may change procedures
void AdoExecSQL(OperationContext& ctx);  // szSQL, bOpen, out nRet
void ExecProcEx(OperationContext& ctx);  // ProcName, Param1..Param21, out Value

// The query-dataset channel as the object's IAppServer extension: answers (and returns true) only
// for AS_Execute, AS_GetParams, AS_GetRecords and AS_RowRequest with "TQueryDataSet" owner data.
bool QueryDataSetChannel(TDataModuleServer& self, AppServerMethod method, std::vector<com::Arg>& args, Variant& result);
// Installs QueryDataSetChannel as the objects' extension; installing it again changes nothing.
void InstallQueryDataSetChannel();

// The text-parameter rule of the record fetch: every text element whose value is empty or blank
// is sent as one blank. Other elements, and packets that are no arrays, pass unchanged.
Variant BlankEmptyTextParameters(const Variant& packet);

}  // namespace quor::appserver::channels
