/*
 * Wraps the record lock and append of the selected work area in timed retries, asking the user
 * after each failed series. APPREDE ends in TRAVAREG, so a successful append returns with the new
 * record locked, and the caller must call LIBERAREG.
 */
#include "app/record_locks.h"

#include "app/windows.h"
#include "base/error.h"
#include "table/table_ops.h"

#include <fmt/format.h>

namespace pelorix {

void TRAVATEC(Windows& w, bool on) { w.blockInput(on); }

bool TRAVAREG(Windows& w, std::string_view mode) {
    RoutineScope scope("TRAVAREG");
    TRAVATEC(w, true);
    int counter = 0;
    for (;;) {
        if (RLOCK()) {
            TRAVATEC(w, false);
            return true;
        }
        if (mode == "N") {
            TRAVATEC(w, false);
            return false;
        }
        w.busyOpen(fmt::format("Aguarde... Tentativa de acesso.: {:>10} De.: 10", counter));
        w.pause(1000);
        w.busyClose();
        // Attempts run with counter 0 to 10, so the question comes after eleven failures and about
        // eleven seconds of pauses.
        if (counter < 10) {
            ++counter;
            continue;
        }
        // A full series failed: give the user the choice instead of keeping
        // the input blocked while another process holds the record.
        TRAVATEC(w, false);
        if (!w.question("Não Foi possivel Travar o Registro, Deseja Tentar Novamente ?")) return false;
        counter = 0;
    }
}

bool APPREDE(Windows& w) {
    RoutineScope scope("APPREDE");
    int counter = 0;
    for (;;) {
        ++counter;
        DBAPPEND();
        // False can also come from here, after the append succeeded, when the user gives up on the
        // lock.
        if (!NETERR()) return TRAVAREG(w, "S");
        w.pause(1000);
        if (counter > 10) {
            if (!w.question("Não Foi possivel Adicionar o Registro, Deseja Tentar Novamente ?")) return false;
            counter = 0;
        }
    }
}

void LIBERAREG() { DBUNLOCK(); }

}  // namespace pelorix
