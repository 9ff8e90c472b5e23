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

// What a listener is told of a connection that could not be made.
std::string reasonForCurl(int code)
{
    const auto rc = static_cast<CURLcode>(code);
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return "host not found";
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "proxy not found";
    case CURLE_COULDNT_CONNECT:
        return "connection refused";
    case CURLE_OPERATION_TIMEDOUT:
        return "timed out";
    case CURLE_GOT_NOTHING:
        return "the server answered nothing";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
        return "secure connection failed";
    case CURLE_TOO_MANY_REDIRECTS:
        return "too many redirects";
    default:
        return curl_easy_strerror(rc);
    }
}

}  // namespace sa
