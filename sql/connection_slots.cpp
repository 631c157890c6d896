#include "sql/connection_slots.h"

#include "sql/log_file.h"
#include "sql/runtime_error.h"
#include "sql/session_setup.h"

#include <memory>

namespace pelorix {

namespace {

struct Registry {
    std::vector<std::unique_ptr<SR_CONNECTION>> slots;  // slot 1 is slots[0]
    int active = 0;
};

// Per thread, like the work areas: a worker thread's connections and its
// active one are its own.
Registry& registry() {
    thread_local Registry r;
    return r;
}

int slotCount() { return static_cast<int>(registry().slots.size()); }

[[noreturn]] void notConnected() { SR_RUNTIMEERR("SR_CheckConnection()", "Not connected to the SQL dabase server"); }

int resolveHandle(std::optional<int> handle) { return handle.value_or(registry().active); }

// Takes the object out of its slot: the last slot shrinks the list, an inner
// one is left empty.
std::unique_ptr<SR_CONNECTION> takeSlot(int handle) {
    Registry& r = registry();
    std::unique_ptr<SR_CONNECTION> obj = std::move(r.slots[static_cast<size_t>(handle - 1)]);
    if (handle == slotCount()) r.slots.pop_back();
    return obj;
}

int endObject(std::unique_ptr<SR_CONNECTION> obj) {
    if (!obj) return 0;
    if (obj->oSqlTransact) {
        obj->oSqlTransact->RollBack();
        obj->oSqlTransact->End();
    }
    return obj->End();
}

}  // namespace

int keepConnection(std::unique_ptr<SR_CONNECTION> main, bool noSetup) {
    Registry& r = registry();
    const int previousActive = r.active;
    r.slots.push_back(std::move(main));
    const int handle = slotCount();
    SR_CONNECTION& c = *r.slots.back();
    if (r.active == 0) r.active = handle;
    c.nID = handle;

    // A failing setup (e.g. a user who may not create the management tables)
    // has been logged by the statement that failed; the connection is then
    // ended and not kept.
    std::string version;
    try {
        BreakOnError quiet;
        version = noSetup ? SR_SETENVMINIMAL(c) : SR_SETENVSQLKIT(c);
        SR_RELOADFIELDMODIFIERS(c);
    } catch (const ErrorBreak&) {
        version.clear();
    }
    if (version.empty()) {
        try {
            BreakOnError quiet;
            endObject(takeSlot(handle));
        } catch (const ErrorBreak&) {
            // The session is gone either way; the failure is already in the log.
        }
        r.active = previousActive;
        return -1;
    }
    // Setting the connections' commit options does nothing for these server kinds.
    return handle;
}

SR_CONNECTION* SR_GETCONNECTION(std::optional<int> handle) {
    const int h = resolveHandle(handle);
    if (h <= 0 || h > slotCount()) notConnected();
    return registry().slots[static_cast<size_t>(h - 1)].get();
}

SR_CONNECTION* SR_GETCNN(std::optional<int> handle) {
    const int h = resolveHandle(handle);
    if (h <= 0 || h > slotCount()) return nullptr;
    return registry().slots[static_cast<size_t>(h - 1)].get();
}

bool SR_CHECKCNN(std::optional<int> handle) {
    const int h = resolveHandle(handle);
    return !(h == 0 || h > slotCount() || h < 0);
}

SR_CONNECTION* SR_CHECKCONNECTION(std::optional<int> handle) { return SR_GETCONNECTION(handle); }

int SR_GETACTIVECONNECTION() { return registry().active; }

int SR_SETACTIVECONNECTION(std::optional<int> handle) {
    const int h = handle.value_or(1);
    if (h == 0 || h < 0 || h > slotCount()) return -1;
    const int previous = registry().active;
    registry().active = h;
    return previous;
}

int SR_ENDCONNECTION(std::optional<int> handle) {
    const int h = resolveHandle(handle);
    if (h <= 0 || h > slotCount()) notConnected();
    int rc = endObject(takeSlot(h));
    registry().active = slotCount();
    return rc;
}

void SR_END() {
    while (slotCount() > 0) {
        endObject(takeSlot(slotCount()));
    }
    registry().active = 0;
}

std::vector<std::string> SR_LISTTABLES(std::optional<std::string> owner) {
    SR_CONNECTION* c = SR_GETCONNECTION();
    if (c == nullptr) notConnected();  // the active slot was emptied
    return c->ListCatTables(std::move(owner));
}

std::vector<CatalogTable> SR_LISTTABLES_EXACT(std::optional<std::string> owner) {
    SR_CONNECTION* c = SR_GETCONNECTION();
    if (c == nullptr) notConnected();
    return c->ListCatTablesExact(std::move(owner));
}

}  // namespace pelorix
