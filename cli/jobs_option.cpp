/*
 * Accepts a --jobs text by returning an empty string, or refuses it with a message that names the
 * range.
 */
#include "cli/jobs_option.h"

#include "app/parallel_tables.h"
#include "app/terminal_text.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace pelorix {

CLI::Validator jobsValidator() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const std::string range = "informe de 1 a " + std::to_string(kMaxJobs) + " tabelas ao mesmo tempo";
            const std::string shown = "--jobs " + escapeControls(text);
            if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return shown + " não é um número inteiro: " + range;
            // Without leading zeros "007" is judged as "7"; "000" has no other digit, so min
            // starts at the end and leaves nothing.
            const std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
            if (digits.empty()) return shown + " não exportaria nada: " + range;
            // The length test comes first, so stoi cannot overflow.
            if (digits.size() > 2 || std::stoi(digits) > kMaxJobs)
                return shown + " passa do máximo de " + std::to_string(kMaxJobs) + ": " + range;
            return "";
        },
        "N");
}

}  // namespace pelorix
