// The error records of the table layer,
// built in one place, so that codes, subcodes and retry/default flags are
// the same wherever an error is raised. Each function hands the record to
// the installed handler (raiseError) and returns its answer, Retry or Default;
// an answer the record does not allow throws ErrorBreak.
#pragma once

#include "base/error.h"

#include <string>

namespace pelorix::tblerr {

inline constexpr const char* kDriver = "DBFCDX";

ErrorAnswer argument(int subCode, const std::string& operation);       // DBCMD 1 / 1014, 1015, 1005
ErrorAnswer noWorkArea(const std::string& operation);                  // DBCMD 35 / 2001, default
ErrorAnswer aliasNotFound(const std::string& alias);                   // BASE 15 / 1002, retry
ErrorAnswer illegalAlias(const std::string& alias);                    // DBCMD 17 / 1010, default
ErrorAnswer aliasInUse(const std::string& alias);                      // DBCMD 18 / 1011, default
ErrorAnswer createFailed(const std::string& file, int osCode);         // 20 / 1004, retry+default
ErrorAnswer createError(const std::string& file);  // 20 / 1021: a table the layer could not open again
ErrorAnswer openFailed(const std::string& file, int osCode);           // 21 / 1001, retry+default
ErrorAnswer badHeader(const std::string& file, int osCode);            // 32 / 1012, retry+default
ErrorAnswer descriptorsUnreadable(const std::string& file);            // 32 / 1012, retry+default
ErrorAnswer descriptorRule(const std::string& file);                   // 32 / 1012, default
ErrorAnswer readFailed(const std::string& file, int osCode);           // 23 / 1010
ErrorAnswer writeFailed(const std::string& file, int osCode);          // 24 / 1011
ErrorAnswer dataType(const std::string& field);                        // 33 / 1020, default
ErrorAnswer dataWidth(const std::string& field);                       // 34 / 1021, default
ErrorAnswer lockRequired();                                            // 38 / 1022
ErrorAnswer writeNotAllowed();                                         // 39 / 1025
ErrorAnswer appendLockFailed(const std::string& file);                 // 40 / 1024, default

}  // namespace pelorix::tblerr
