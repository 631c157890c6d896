// The value of export's --jobs: how many tables are exported at once.
#pragma once

namespace CLI {
class Validator;
}

namespace pelorix {

// A whole number from 1 to kMaxJobs; anything else is refused, naming the
// range, before any connection is made.
CLI::Validator jobsValidator();

}  // namespace pelorix
