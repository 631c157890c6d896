/*
 * Turns a connection type code into a registered connection. The code selects a server descriptor,
 * whose factory makes the connection object, and one set of arguments is passed to Connect. Ranges
 * of the code then decide whether a second session is opened and whether setup runs, before
 * keepConnection takes ownership and supplies the return value.
 */
#include "sql/registry.h"

#include "sql/connection_factory.h"
#include "sql/log_file.h"
#include "sql/runtime_error.h"

#include <memory>

namespace pelorix {

int SR_ADDCONNECTION(int typeCode, const std::string& connString, const std::string& user,
                     const std::string& password, const std::string& owner, bool counter, bool autoCommit,
                     bool noSetup, std::optional<int> timeout) {
    const BackendDescriptor* kind = kindOfConnectionType(typeCode);
    if (kind == nullptr) {
        SR_MSGLOGFILE({Value("Invalid connection type in SR_AddConnection() :" + tenWide(typeCode))});
        return -1;
    }
    if (kind->makeConnection == nullptr) {
        SR_MSGLOGFILE({Value("Connection type not available in this build (" + std::string(kind->name) +
                             ") in SR_AddConnection() :" + tenWide(typeCode))});
        return -1;
    }
    std::unique_ptr<SR_CONNECTION> main = kind->makeConnection();
    std::unique_ptr<SR_CONNECTION> transact;
    if (typeCode < 100) transact = kind->makeConnection();
    else main->lQueryOnly = true;

    ConnectArgs args;
    args.user = user;
    args.password = password;
    args.owner = owner;
    args.connString = connString;
    args.counter = counter;
    args.autoCommit = autoCommit;
    args.timeout = timeout;
    main->Connect(args);
    // An nSystemID of 0 after Connect means there is no session; both objects are released on
    // return.
    if (main->nSystemID() == 0) return -1;

    main->nConnectionType = typeCode;
    if (typeCode < 50) {
        ConnectArgs second = args;
        // The second session repeats the arguments of the first, except that counter is forced on.
        second.counter = true;
        transact->Connect(second);
        main->oSqlTransact = std::move(transact);
    } else if (typeCode < 100) {
        // The caller's noSetup counts just for codes below 50: 54 forces it to false, 104 to true.
        noSetup = false;
    } else {
        noSetup = true;
    }

    return keepConnection(std::move(main), noSetup);
}

}  // namespace pelorix
