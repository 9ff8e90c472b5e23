// The calling thread's last error (BASS_ErrorGetCode). Every public call sets it.
#pragma once

#include "bass.h"

namespace sa {

void setError(int code);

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
