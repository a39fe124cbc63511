// The upload queue: rows in the master database's "UploadAppServer" table, from which the cloud
// synchronisation later sends new records ("BASIC") and posted bills ("BILL").
//
// Rows are queued only while the process-wide switch UseClientAutoSynchro is off and
// StartAutoSynchro is on, both read at every call. What the synchronisation stores itself is never
// queued: it does not call these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/Database.h"
#include "platform/variant/Variant.h"

namespace quor::appserver::saves {

// UseClientAutoSynchro off and StartAutoSynchro on.
bool UploadQueueOpen();

struct UploadRow {
  std::string database;  // the account set that holds the record or bill
  std::string vocation;
  std::string dataMode;  // "BASIC" or "BILL"
  // BASIC rows: the record's table and key; BILL rows: the bill's id and type. What a row does not
  // carry keeps the table's default.
  std::optional<std::string> basicDb, selfId;
  std::optional<int32_t> billId, billType;
};
// One insert, every value a bound parameter; gives the rows affected.
int64_t WriteUploadRow(db::Query& query, const UploadRow& row);

// Queues a "BASIC" row for a record that was inserted (mode 0) with return value 0, unless the
// vocation is exactly "Phone" or the queue is closed. Gives the rows affected, 0 when nothing was
// queued.
int64_t RecordBasicUpload(db::Query& query, const std::string& database, int32_t mode, int32_t nRet,
                          const std::string& vocation, const std::string& basicDb, const std::string& selfId);

}  // namespace quor::appserver::saves
