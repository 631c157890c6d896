/*
 * Each public function fixes the codes, text and answer flags of one error and passes them to the
 * local raise(), which fills an ErrorRecord and gives back what raiseError returns. Nothing is
 * kept between calls. Subcodes repeat across errors (1010 is both an illegal alias and a read
 * error), so an error is identified only by subsystem, genCode and subCode together.
 */
#include "table/table_errors.h"

namespace pelorix::tblerr {

namespace {
// gen, sub and os are all plain ints, and retry and def both bools, so swapped arguments still
// compile; keep the order when adding an error.
ErrorAnswer raise(const char* subsystem, int gen, const char* desc, int sub, const std::string& op, int os,
                  bool retry, bool def) {
    ErrorRecord r;
    r.severity = Severity::Error;
    r.subsystem = subsystem;
    r.genCode = gen;
    r.description = desc;
    r.subCode = sub;
    r.operation = op;
    r.osCode = os;
    r.canRetry = retry;
    r.canDefault = def;
    return raiseError(r);
}
}  // namespace

ErrorAnswer argument(int subCode, const std::string& op) {
    return raise("DBCMD", 1, "Argument error", subCode, op, 0, false, false);
}
// Answering with default only returns here, so the caller must still stop by itself, as __DBAPP
// does by returning false.
ErrorAnswer noWorkArea(const std::string& op) {
    return raise("DBCMD", 35, "Workarea not in use", 2001, op, 0, false, true);
}
ErrorAnswer aliasNotFound(const std::string& alias) {
    return raise("BASE", 15, "Alias does not exist", 1002, alias, 0, true, false);
}
ErrorAnswer illegalAlias(const std::string& alias) {
    return raise("DBCMD", 17, "Illegal characters in alias", 1010, alias, 0, false, true);
}
ErrorAnswer aliasInUse(const std::string& alias) {
    return raise("DBCMD", 18, "Alias already in use", 1011, alias, 0, false, true);
}
ErrorAnswer createFailed(const std::string& file, int os) {
    return raise(kDriver, 20, "Create error", 1004, file, os, true, true);
}
ErrorAnswer createError(const std::string& file) {
    return raise(kDriver, 20, "Create error", 1021, file, 0, false, false);
}
// The system code travels apart from genCode: a share conflict gives genCode 21 with osCode 32,
// while genCode 32 means corruption.
ErrorAnswer openFailed(const std::string& file, int os) {
    return raise(kDriver, 21, "Open error", 1001, file, os, true, true);
}
ErrorAnswer badHeader(const std::string& file, int os) {
    return raise(kDriver, 32, "Corruption detected", 1012, file, os, true, true);
}
ErrorAnswer descriptorsUnreadable(const std::string& file) {
    return raise(kDriver, 32, "Corruption detected", 1012, file, 0, true, true);
}
// Differs from descriptorsUnreadable only in refusing a retry.
ErrorAnswer descriptorRule(const std::string& file) {
    return raise(kDriver, 32, "Corruption detected", 1012, file, 0, false, true);
}
ErrorAnswer readFailed(const std::string& file, int os) {
    return raise(kDriver, 23, "Read error", 1010, file, os, false, false);
}
ErrorAnswer writeFailed(const std::string& file, int os) {
    return raise(kDriver, 24, "Write error", 1011, file, os, false, false);
}
// ErrorWatch in the table copy recognises conversion errors by kDriver with genCode 33 or 34; with
// other values, a defaulted conversion would count as a failure.
ErrorAnswer dataType(const std::string& field) {
    return raise(kDriver, 33, "Data type error", 1020, field, 0, false, true);
}
ErrorAnswer dataWidth(const std::string& field) {
    return raise(kDriver, 34, "Data width error", 1021, field, 0, false, true);
}
ErrorAnswer lockRequired() { return raise(kDriver, 38, "Lock required", 1022, "", 0, false, false); }
ErrorAnswer writeNotAllowed() { return raise(kDriver, 39, "Write not allowed", 1025, "", 0, false, false); }
ErrorAnswer appendLockFailed(const std::string& file) {
    return raise(kDriver, 40, "Append lock failed", 1024, file, 0, false, true);
}

}  // namespace pelorix::tblerr
