#include "sql/firebird/firebird_backend.h"

#include "sql/connection_string.h"
#include "sql/firebird/sr_firebird.h"
#include "sql/log_file.h"

namespace pelorix {

namespace {

constexpr PickerFilter kDatabaseFiles[] = {
    {"Base de dados Firebird( *.fdb )", "*.fdb"},
    {"Base de dados Firebird( *.gdb )", "*.gdb"},
};

// "FIREBIRD={host:database};UID={user};PWD={password};charset={charset}":
// the host names the server (and may carry its port, "host/3050"), so the
// profile's port is not part of it.
std::string firebirdConnectionString(const ConnectionValues& v) {
    std::string where(v.host);
    where += ':';
    where += v.database;
    return connectionItem("FIREBIRD", where) + ";" + connectionItem("UID", v.user) + ";" +
           connectionItem("PWD", v.password) + ";" + connectionItem("charset", v.charset);
}

// The statement that turns FLOAT domains into DOUBLE PRECISION.
std::string floatToDoubleStatement() {
    return "UPDATE RDB$FIELDS "
           "SET RDB$FIELD_TYPE = 27, "
           "RDB$FIELD_LENGTH = 8, "
           "RDB$CHARACTER_LENGTH = NULL "
           "WHERE RDB$FIELD_NAME IN ( SELECT RDB$RELATION_FIELDS.RDB$FIELD_SOURCE "
           "FROM RDB$RELATION_FIELDS, RDB$FIELDS "
           "WHERE (RDB$RELATION_FIELDS.RDB$FIELD_SOURCE = RDB$FIELDS.RDB$FIELD_NAME) "
           "AND (RDB$FIELDS.RDB$FIELD_TYPE = 10 ) "
           "AND (RDB$FIELDS.RDB$SYSTEM_FLAG <> 1 ) ) ";
}

}  // namespace

std::unique_ptr<SR_CONNECTION> makeFirebirdConnection() { return std::make_unique<SR_FIREBIRD>(); }

void changeFloatsToDouble(SR_CONNECTION& c) {
    // With errors off Exec logs nothing: the refusal is logged here, after
    // the backend has rolled its transaction back.
    List rows;
    ExecArgs a;
    a.raiseOnError = false;
    a.fetch = true;
    a.rows = &rows;
    if (!c.Exec(floatToDoubleStatement(), a).ok)
        SR_MSGLOGFILE({Value("FLOAT columns not changed to DOUBLE PRECISION"), Value(c.cSQLError())});
}

constinit const BackendDescriptor kFirebirdBackend = {
    .kind = "FIREBIRD",
    .name = "Firebird",
    .connectionType = 6,
    .systemId = 14,
    .defaultPort = "3050",
    .filePicker = true,
    .pickerFilters = kDatabaseFiles,
    .charsetField = true,
    .charsetDefault = "ISO8859_1",
    .connectionString = firebirdConnectionString,
    .makeConnection = makeFirebirdConnection,
    .beforeExport = changeFloatsToDouble,
    .clientLibrary = {"Firebird", "libfbclient.so.2", "libfbclient2"},
};

}  // namespace pelorix
