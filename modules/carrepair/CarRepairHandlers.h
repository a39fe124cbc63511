// Car repair operations that do more than run their row.
#pragma once

#include "appserver/core/Runner.h"

namespace quor::modules::carrepair {

// The part line: runs its row, then stores the line's serial numbers under the line id that the
// procedure returned, one call of the serial operation per non-blank serial line.
void InsertBillDetailPart(appserver::OperationContext& ctx);

}  // namespace quor::modules::carrepair
