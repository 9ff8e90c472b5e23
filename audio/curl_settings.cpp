#include "curl_settings.h"

#include <curl/curl.h>

namespace sa {

void applyNetSettings(void* handle, const NetSettings& settings, std::string& proxyUrl)
{
    CURL* curl = static_cast<CURL*>(handle);
    if (!settings.agent.empty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, settings.agent.c_str());
    if (!settings.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, settings.caFile.c_str());
    if (settings.useProxy) {
        // socks5h: the proxy resolves the station's name, as a browser behind SOCKS does.
        proxyUrl = (settings.proxy.socks5 ? "socks5h://" : "http://") + settings.proxy.hostPort;
        curl_easy_setopt(curl, CURLOPT_PROXY, proxyUrl.c_str());
        if (settings.proxy.hasUser) {
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, settings.proxy.user.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, settings.proxy.password.c_str());
        }
    } else {
        curl_easy_setopt(curl, CURLOPT_PROXY, "");  // no proxy from the environment either
    }
}

}  // namespace sa
