/*
 * Keeps a code and an optional reason per thread, so one thread's failure never shows up in
 * another's. Reading them changes neither.
 */
#include "errors.h"

namespace sa {

namespace {
thread_local int lastError = BASS_OK;
thread_local std::string lastErrorText;

// What a listener reads when a failure gave no reason of its own.
const char* defaultText(int code)
{
    switch (code) {
    case BASS_OK:
        return "";
    case BASS_ERROR_MEM:
        return "out of memory";
    case BASS_ERROR_FILEOPEN:
        return "the server refused the stream";
    case BASS_ERROR_NONET:
        return "no connection";
    case BASS_ERROR_TIMEOUT:
        return "timed out";
    case BASS_ERROR_FILEFORM:
        return "not an audio stream";
    case BASS_ERROR_CODEC:
        return "no decoder for the stream's format";
    case BASS_ERROR_ILLPARAM:
        return "not a valid address";
    case BASS_ERROR_ABORTED:
        return "cancelled";
    case BASS_ERROR_DRIVER:
        return "no sound device";
    default:
        return "unknown error";
    }
}
}  // namespace

void setError(int code)
{
    lastError = code;
    lastErrorText.clear();
}

void setErrorText(const std::string& text)
{
    // Call after setError, which clears the text; in the reverse order the reason is lost and the
    // default text shows.
    lastErrorText = text;
}

}  // namespace sa

extern "C" int BASS_ErrorGetCode(void)
{
    return sa::lastError;
}

const char* BASS_ErrorGetText(void)
{
    // With no stored reason, BASS_ERROR_TIMEOUT gives "timed out". A stored reason's pointer holds
    // only until this thread next sets an error or text.
    return sa::lastErrorText.empty() ? sa::defaultText(sa::lastError) : sa::lastErrorText.c_str();
}
