// The slow-statement table "long_qry.dbf": one record per statement whose
// execution took longer than the connection's threshold.
#pragma once

#include <string_view>

namespace pelorix {

// Appends {DATA today, HORA hh:mm:ss, COMANDO statement, CUSTO hundredths}
// to "long_qry.dbf" in the working directory, creating it when missing.
// Failures are swallowed; the selected work area is kept.
void logSlowStatement(std::string_view statement, long long hundredths);

}  // namespace pelorix
