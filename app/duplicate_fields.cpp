#include "app/duplicate_fields.h"

#include "app/export_work_folder.h"
#include "app/settings_table.h"
#include "app/windows.h"
#include "app/work_area_helpers.h"
#include "base/error.h"
#include "sql/log_file.h"
#include "table/code_page_files.h"
#include "table/file_utils.h"
#include "table/table_ops.h"
#include "table/table_replace.h"

#include <fmt/format.h>

#include <optional>

namespace pelorix {

bool nameAlreadyPresent(const std::vector<std::string>& kept, const std::string& name) {
    for (const std::string& k : kept)
        if (k.size() >= name.size() && k.compare(0, name.size(), name) == 0) return true;
    return false;
}

std::string numberedFieldName(int position) { return fmt::format("CAMPO{:03}", position); }

bool renameDuplicateFields(List& structure) {
    std::vector<std::string> kept;
    bool changed = false;
    for (size_t z = 0; z < structure.size(); ++z) {
        List& entry = structure[z].list();
        const std::string name(entry[0].text());
        if (nameAlreadyPresent(kept, name)) {
            entry[0] = Value(numberedFieldName(static_cast<int>(z) + 1));
            changed = true;
        } else {
            kept.push_back(name);
        }
    }
    return changed;
}

namespace {

void logPassedOver(const std::string& file, const std::string& why) {
    SR_LOGFILE("sqlerror.log", {Value("Duplicate field check passed over " + file + ": " + why)});
}

void eraseWorkFiles(const std::string& workBase) {
    FERASE(Value(workBase + ".DBF"));
    FERASE(Value(workBase + ".FPT"));
    FERASE(Value(workBase + ".CPG"));
}

// Copies every record of the open table `fromAlias` into `toAlias`, pairing
// fields by position. The two tables differ only in field names, so each
// record is copied as stored (a number shown as asterisks stays so, and the
// deletion mark comes along); memo fields get their values written into the
// new memo file piece by piece (a value is never held whole in memory), with
// their references cleared first so that no block of the old memo file is
// taken for one of the new.
void copyByPosition(const char* fromAlias, const char* toAlias) {
    DBSELECTAREA(fromAlias);
    const int from = SELECT();
    std::vector<int> memoPositions;
    std::vector<FieldDesc> memoFields;
    {
        int visible = 0;
        for (const FieldDesc& f : dbFields()) {
            if (f.type != '0') ++visible;
            if (f.memo) {
                memoFields.push_back(f);
                memoPositions.push_back(visible);
            }
        }
    }
    DBGOTOP();
    std::string record;  // one buffer for every record
    while (!EOF()) {
        record.assign(dbRecordBytes());
        for (const FieldDesc& f : memoFields)
            record.replace(f.offset, f.len, f.len, f.len == 4 ? '\0' : ' ');
        DBSELECTAREA(toAlias);
        DBAPPEND();
        dbPutRecordBytes(record);
        for (int pos : memoPositions) dbCopyMemo(pos, from, pos);
        DBSELECTAREA(fromAlias);
        DBSKIP();
    }
}

bool rebuild(Windows& w, const std::string& base, const List& structure, const std::string& workFolder,
             std::string& why) {
    const std::string workBase = workFolder + "\\TEMP";
    if (!ensureRealDirectory(workFolder, why)) return false;
    eraseWorkFiles(workBase);
    if (!DBCREATE(Value(workBase), Value(structure), "DBFCDX")) {
        why = "the rebuilt table could not be created";
        return false;
    }
    if (!openTableQuietly(base, "TEMP1", false, why)) return false;
    if (!DBUSEAREA(true, "DBFCDX", Value(workBase), "TEMP2", false, false)) {
        closeAlias("TEMP1");
        why = "the rebuilt table could not be opened";
        return false;
    }
    copyByPosition("TEMP1", "TEMP2");
    w.busyText("Copiando Tabela...");
    closeAlias("TEMP2");
    closeAlias("TEMP1");
    // The rebuilt table declares the code page the old one did.
    return copyCodePageDeclaration(base, workBase, why) && replaceTablePair(workBase, base, why);
}

}  // namespace

namespace {

// The fields whose names differ between two structures of file `f`.
void noteRenames(const std::string& f, const List& before, const List& after, std::vector<FieldRename>* renames) {
    if (renames == nullptr) return;
    for (size_t z = 0; z < before.size() && z < after.size(); ++z) {
        const std::string from(before[z].list()[0].text()), to(after[z].list()[0].text());
        if (from != to) renames->push_back({f, static_cast<int>(z) + 1, from, to});
    }
}

// Checks one table file and rebuilds it when names collide. Every error of
// the table layer meanwhile (a damaged file, a full disk) ends this file's
// work only: it comes back as false with its description in `why`.
bool repairOne(Windows& w, const std::string& f, const std::string& workFolder, std::string& why,
               std::vector<FieldRename>* renames) {
    const std::string base = f.substr(0, f.size() - 4);
    std::optional<ErrorRecord> first;
    ScopedErrorHandler capture([&first](const ErrorRecord& rec) {
        if (!first) first = rec;
        return ErrorAnswer::Break;
    });
    try {
        if (!openTableQuietly(base, "TEMP1", false, why)) {
            // Held by another process, vanished or not a table: passed over.
            logPassedOver(f, why);
            return true;
        }
        List structure = DBSTRUCT();
        closeAlias("TEMP1");
        const List before = structure;
        if (!renameDuplicateFields(structure)) return true;
        if (rebuild(w, base, structure, workFolder, why)) {
            noteRenames(f, before, structure, renames);
            return true;
        }
    } catch (const ErrorBreak& e) {
        why = describe(first ? *first : e.record());
    }
    // Whatever stayed open of this file's work is dropped unwritten.
    for (const char* alias : {"TEMP2", "TEMP1"}) {
        try {
            closeAlias(alias);
        } catch (const ErrorBreak&) {
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> repairDuplicateFieldNames(Windows& w, std::vector<std::string>* failed,
                                                   const std::string& workFolder,
                                                   std::vector<FieldRename>* renames) {
    RoutineScope scope("REPARA_CAMPOS");
    std::vector<std::string> tableFiles;
    const std::string search = CURDRIVE() + ":\\" + CURDIR() + "\\dbf\\*.dbf";
    for (const Value& entry : DIRECTORY(search)) {
        const std::string name(entry.list()[0].text());
        w.busyText("Aguarde, Verificando estruturas Duplicadas: " + name);
        if (upperAscii(trim(name)) != kSettingsTableName) tableFiles.push_back("dbf\\" + name);
    }

    const int previous = SELECT();
    const std::string workBase = workFolder + "\\TEMP";
    for (const std::string& f : tableFiles) {
        w.busyText("Aguarde, Verificando estruturas Duplicadas: " + f);
        std::string why;
        if (!repairOne(w, f, workFolder, why, renames)) {
            SR_LOGFILE("sqlerror.log", {Value("Duplicate field check failed for " + f + ": " + why)});
            if (failed != nullptr) failed->push_back(f);
        }
        ScopedErrorHandler quiet([](const ErrorRecord& rec) {
            return rec.canDefault ? ErrorAnswer::Default : ErrorAnswer::Break;
        });
        try {
            if (isRealDirectory(workFolder)) eraseWorkFiles(workBase);
        } catch (const ErrorBreak&) {
        }
    }
    if (workFolder == kRepairWorkFolder) removeIfEmptyDirectory(workFolder);
    DBSELECTAREA(previous);
    return tableFiles;
}

}  // namespace pelorix
