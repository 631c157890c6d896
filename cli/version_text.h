// The text of "pelorix --version".
#pragma once

#include <string>

namespace pelorix {

// "pelorix <version>", then one line per server kind telling whether its
// client library can be loaded here (and, when not, which Debian package to
// install). Loads those libraries to find out.
std::string versionText();

}  // namespace pelorix
