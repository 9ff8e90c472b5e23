// The soak mode of audio_bench: plays one URL stream for minutes and prints how its resident
// memory moved, to catch memory that grows while a station plays.
#pragma once

// `audio_bench --soak URL [MINUTES]`: the arguments after "--soak". Returns the exit code.
int soakMain(int argc, char** argv);
