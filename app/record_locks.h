// Record helpers of the application for the shared settings table: a record
// lock with timed retries, an append with timed retries, the lock release and
// the input block while a lock is awaited.
#pragma once

#include <string_view>

namespace pelorix {

class Windows;

// Locks the current record of the selected work area. Mode "N" tries once.
// Mode "S" retries in series of eleven attempts one second apart with input
// blocked; after a full series it asks whether to go on, so input is never
// blocked without end. Any other mode behaves like "S" here.
bool TRAVAREG(Windows& w, std::string_view mode);
// Appends a record to the selected work area and locks it, retrying failed
// appends one second apart and asking after eleven.
bool APPREDE(Windows& w);
// Releases the record locks of the selected work area.
void LIBERAREG();
// Blocks (true) or unblocks (false) the user's input.
void TRAVATEC(Windows& w, bool on);

}  // namespace pelorix
