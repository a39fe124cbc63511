// The plain rows of every industry table, instantiated beside each table.
#include "appserver/optests/industry/NamedCase.h"

namespace quor::appserver::optests {

TEST_P(PlainRows, SendEveryArgumentByNameAndHandBackTheReturnValue) { RunCase(GetParam()); }

}  // namespace quor::appserver::optests
