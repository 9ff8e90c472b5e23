#include "errors.h"

namespace sa {

namespace {
thread_local int lastError = BASS_OK;
}

void setError(int code)
{
    lastError = code;
}

}  // namespace sa

extern "C" int BASS_ErrorGetCode(void)
{
    return sa::lastError;
}
