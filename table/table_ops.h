// The table operations: work areas 1..65534 addressed by
// number or alias, creating and opening tables, navigation, field access,
// commit, close and the record/file locks of shared tables.
//
// Every operation acts on the current work area unless stated otherwise.
// Failures become error records handed to the installed error handler
// (base/error.h): a Retry answer repeats the failed step, Default ends the
// operation as documented per operation (usually with a false / no-value result),
// anything else throws ErrorBreak out of the operation.
//
// Names are the operations' own upper-case names. NOTE: <cstdio> defines the macro EOF; this
// header includes <cstdio> and then #undef-ines EOF so that pelorix::EOF()
// can exist. Code that needs the C constant should use
// std::char_traits<char>::eof() (or PELORIX_C_EOF below).
#pragma once

#include "base/value.h"
#include "table/dbf_format.h"
#include "table/memo_file.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef EOF
#undef EOF
#endif
#define PELORIX_C_EOF (-1)

namespace pelorix {

class WorkArea;

// ---------------------------------------------------------------- creating / opening

// file name (text; ".dbf" added when it has no extension), structure array
// (List of List {name, type, len, dec[, flags]}), driver (default "DBFCDX"),
// open in a new area (not given: the table is closed again after creation;
// true: stays open in the lowest free area; false: stays open in the current
// area), alias, delimiter / code page / connection (accepted, ignored).
// Refusals (implementer's choices): an empty structure raises the argument
// error 1014; a record length above 65535 raises "Create error" 1021 (as too
// many fields), before any file is created.
bool DBCREATE(const Value& fileName, const Value& structure, std::optional<std::string> driver = {},
              std::optional<bool> newArea = {}, std::optional<std::string> alias = {},
              std::optional<std::string> delimiter = {}, std::optional<std::string> codePage = {},
              std::optional<int> connection = {});

// [new area] (default false), [driver], file name (Nil/empty: argument error
// 1005), [alias], [shared] (default false = exclusive), [read-only] (default
// false), [code page], [connection] (ignored).
bool DBUSEAREA(std::optional<bool> newArea, std::optional<std::string> driver, const Value& fileName,
               std::optional<std::string> alias = {}, std::optional<bool> shared = {},
               std::optional<bool> readOnly = {}, std::optional<std::string> codePage = {},
               std::optional<int> connection = {});

// ---------------------------------------------------------------- work areas

// 1..65534 selects that area; 0 or anything else selects the lowest free area.
void DBSELECTAREA(int area);
// Alias lookup (upper-cased, ended at the first space, at most 63 characters;
// "A".."K" address areas 1..11, a text of digits that area number). Unknown:
// "Alias does not exist" (BASE/1002, retry looks up again).
void DBSELECTAREA(std::string_view alias);
// Current work area number.
int SELECT();
// Number of the work area with that alias ("A".."K" and digit texts as in
// DBSELECTAREA), 0 when invalid or unknown.
int SELECT(std::string_view alias);
// Upper-case alias of that (or the current) work area, "" when none.
std::string ALIAS(std::optional<int> area = {});

// ---------------------------------------------------------------- records

bool DBAPPEND(bool releaseLocks = true);
// Returns the flag as it was; sets it when a value is passed.
bool NETERR(std::optional<bool> newValue = {});
int64_t LASTREC();
int64_t RECCOUNT();
int64_t RECNO();
void DBGOTO(int64_t recNo);
void DBGOTOP();
void DBGOBOTTOM();
void DBSKIP(int64_t count = 1);
bool BOF();
bool EOF();
bool DELETED();
// Marks the current record deleted ("*") / active (" "); same checks as a
// field assignment (read-only, lock required). Not among the basic operations;
// used by the table copy. Return false when nothing was changed.
bool DBDELETE();
bool DBRECALL();
// Hard commit: writes the pending record and header, fsyncs data and memo.
void DBCOMMIT();
void DBCLOSEAREA();
void DBCLOSEALL();

// ---------------------------------------------------------------- fields
// Positions count the visible fields (hidden "0" system fields are skipped).

Value FIELDGET(int pos);
// Returns the value on success, no value otherwise (taken by value so that a
// temporary is moved through without a copy).
Value FIELDPUT(int pos, Value value);
// By name (case-insensitive, first field of that name); Nil when unknown.
Value FIELDGETNAME(std::string_view name);
Value FIELDPUTNAME(std::string_view name, Value value);
int FIELDPOS(std::string_view name);
std::string FIELDNAME(int pos);
int FCOUNT();
// Codes as in dbstruct.ch: 1 name, 2 type, 3 length, 4 decimals, 5 flags;
// Nil for other codes or positions.
inline constexpr int DBS_NAME = 1, DBS_TYPE = 2, DBS_LEN = 3, DBS_DEC = 4, DBS_FLAGS = 5;
Value DBFIELDINFO(int code, int pos);
// {name, type, len, dec, flags} per visible field; empty List without a table.
List DBSTRUCT();

// ---------------------------------------------------------------- locks

bool RLOCK();
void DBUNLOCK();
bool FLOCK();

// ---------------------------------------------------------------- access for other layers
// (table copy, CLI view, settings table, SQL export). All act on the current
// work area and return empty / false / nullptr without a table.

// The WorkArea object of the current (or given) area; nullptr when free.
WorkArea* currentWorkArea();
WorkArea* workAreaAt(int area);

// The file name as completed (".dbf" added, as given otherwise), e.g. "dbf\X.dbf".
std::string dbFileName();
// The resolved real path of the data file.
std::string dbFullPath();
// The memo file name as completed, "" when the table has no memo file.
std::string dbMemoFileName();
bool dbIsShared();
bool dbIsReadOnly();
bool dbHasMemo();
// Every field, hidden ones included, in file order, with their record offsets.
std::vector<FieldDesc> dbFields();
uint32_t dbRecordLength();
uint32_t dbHeaderLength();
// The stored bytes of the current record (deletion mark included) / of one
// visible field. The view stays valid until the next operation on the area.
std::string_view dbRecordBytes();
std::string_view dbFieldBytes(int pos);
// Replaces the whole current record buffer (bytes.size() must equal the
// record length) with the checks of a field assignment (read-only, lock
// required); nothing happens at end of file. Used for the raw record copy.
bool dbPutRecordBytes(std::string_view bytes);
// Memo fields of the current record without holding a value whole in memory:
// what the value of field `pos` is, read from its block header alone (nullopt
// for no memo field or an unreadable value); its text handed to `sink` in
// pieces of at most 64 KiB (false when a read failed or the sink said stop);
// and the value of field `fromPos` of work area `fromArea`'s current record
// copied into field `pos`, piece by piece.
std::optional<MemoValueInfo> dbMemoInfo(int pos);
bool dbMemoText(const MemoValueInfo& info, const std::function<bool(std::string_view)>& sink);
bool dbCopyMemo(int pos, int fromArea, int fromPos);

}  // namespace pelorix
