// Placeholder bodies while the library is being written: every call fails.
#include "bass.h"

extern "C" {
// Zero differs from BASSVERSION (0x204), so a caller comparing the two sees a mismatch.
DWORD BASS_GetVersion(void) { return 0; }
// The constant equals BASS_ERROR_UNKNOWN; no per-thread state is kept, so the code is the same
// whichever call came before.
int BASS_ErrorGetCode(void) { return -1; }
BOOL BASS_SetConfig(DWORD option, DWORD value) { return 0; }
// Nothing is stored by the setters, so this reads 0 whatever was set.
DWORD BASS_GetConfig(DWORD option) { return 0; }
BOOL BASS_SetConfigPtr(DWORD option, const void* value) { return 0; }
HPLUGIN BASS_PluginLoad(const char* file, DWORD flags) { return 0; }
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* dsguid) { return 0; }
BOOL BASS_Free(void) { return 0; }
// No connection is opened and proc is not called; 0 is the "no handle" value.
HSTREAM BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user) { return 0; }
BOOL BASS_StreamFree(HSTREAM handle) { return 0; }
QWORD BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode) { return 0; }
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) { return 0; }
BOOL BASS_ChannelStop(DWORD handle) { return 0; }
// Zero equals BASS_ACTIVE_STOPPED, so polling code sees a channel that is not playing.
DWORD BASS_ChannelIsActive(DWORD handle) { return 0; }
BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value) { return 0; }
BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value) { return 0; }
const char* BASS_ChannelGetTags(DWORD handle, DWORD tags) { return 0; }
// The callback is dropped, so code waiting for a sync to fire would wait forever.
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user) { return 0; }
DWORD BASS_ChannelGetLevel(DWORD handle) { return 0; }
DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length) { return 0; }
// The structure is left untouched; its fields hold whatever the caller put there.
BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info) { return 0; }
HSTREAM BASS_Mixer_StreamCreate(DWORD freq, DWORD chans, DWORD flags) { return 0; }
BOOL BASS_Mixer_StreamAddChannel(HSTREAM handle, DWORD channel, DWORD flags) { return 0; }
DWORD BASS_Mixer_ChannelGetLevel(DWORD handle) { return 0; }
DWORD BASS_Mixer_ChannelGetData(DWORD handle, void* buffer, DWORD length) { return 0; }
HENCODE BASS_Encode_Start(DWORD handle, const char* cmdline, DWORD flags, void* proc, void* user) { return 0; }
BOOL BASS_Encode_Stop(DWORD handle) { return 0; }
DWORD BASS_Encode_IsActive(DWORD handle) { return 0; }
}
