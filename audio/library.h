// Whether BASS_Init succeeded and BASS_Free has not been called since.
#pragma once

namespace sa {

bool libraryInitialized();

}  // namespace sa
