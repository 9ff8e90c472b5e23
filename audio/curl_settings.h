// What every request of the library carries, whichever road it takes: the user agent, the proxy
// (none at all when none is set, not even one from the environment) and the authorities https
// certificates are verified against.
#pragma once

#include "config.h"

#include <string>

namespace sa {

// `proxyUrl` must live as long as the handle: curl keeps a pointer to it.
void applyNetSettings(void* curl, const NetSettings& settings, std::string& proxyUrl);

// What a listener is told of a request that failed with curl's result `code` ("connection
// refused", "host not found", "timed out").
std::string reasonForCurl(int code);

}  // namespace sa
