// The calling thread's last error (BASS_ErrorGetCode) and why it happened (BASS_ErrorGetText).
// Every public call sets the code; a failure may add its reason.
#pragma once

#include "bass.h"

#include <string>

namespace sa {

// Sets the code and forgets the reason of the previous error.
void setError(int code);
// The reason of the error just set, in the listener's words ("connection refused").
void setErrorText(const std::string& text);

// Sets the error and returns the given failure value, so that a failing call reads
// "return fail(BASS_ERROR_HANDLE, FALSE);".
template <typename T>
T fail(int code, T value)
{
    setError(code);
    return value;
}

template <typename T>
T succeed(T value)
{
    setError(BASS_OK);
    return value;
}

}  // namespace sa
