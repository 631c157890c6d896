// What both fuzz targets do after an input: close every work area, also
// those whose close raises an error that allows no default.
#pragma once

#include "base/error.h"
#include "table/table_ops.h"

namespace pelorix::fuzz {

inline void closeEverything() {
    for (int attempt = 0; attempt < 4; ++attempt) {
        try {
            DBCLOSEALL();
            return;
        } catch (const ErrorBreak&) {
            // Close what is still open in the next round.
        }
    }
}

}  // namespace pelorix::fuzz
