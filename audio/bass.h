// Sonetra's audio library: network streams, decoding, output, analysis and encoding behind the
// calls the player makes. Written for this project on libcurl, FFmpeg, SDL2 and FFTW; no Qt.
// Handles are 32-bit values, 0 meaning none. Every call sets the calling thread's last error
// (BASS_ErrorGetCode), BASS_OK on success.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#ifndef CALLBACK
#define CALLBACK
#endif

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

typedef DWORD HSTREAM;  // sample stream handle
typedef DWORD HSYNC;    // synchronizer handle
typedef DWORD HPLUGIN;  // plug-in handle
typedef DWORD HENCODE;  // encoder handle
typedef DWORD HRECORD;  // recording handle
typedef DWORD HSFX;     // visualization plug-in handle

#define BASSVERSION 0x204

// Error codes
#define BASS_OK 0
#define BASS_ERROR_MEM 1
#define BASS_ERROR_FILEOPEN 2
#define BASS_ERROR_DRIVER 3
#define BASS_ERROR_BUFLOST 4
#define BASS_ERROR_HANDLE 5
#define BASS_ERROR_FORMAT 6
#define BASS_ERROR_POSITION 7
#define BASS_ERROR_INIT 8
#define BASS_ERROR_START 9
#define BASS_ERROR_SSL 10
#define BASS_ERROR_ALREADY 14
#define BASS_ERROR_NOTAUDIO 17
#define BASS_ERROR_NOCHAN 18
#define BASS_ERROR_ILLTYPE 19
#define BASS_ERROR_ILLPARAM 20
#define BASS_ERROR_NO3D 21
#define BASS_ERROR_NOEAX 22
#define BASS_ERROR_DEVICE 23
#define BASS_ERROR_NOPLAY 24
#define BASS_ERROR_FREQ 25
#define BASS_ERROR_NOTFILE 27
#define BASS_ERROR_NOHW 29
#define BASS_ERROR_EMPTY 31
#define BASS_ERROR_NONET 32
#define BASS_ERROR_CREATE 33
#define BASS_ERROR_NOFX 34
#define BASS_ERROR_NOTAVAIL 37
#define BASS_ERROR_DECODE 38
#define BASS_ERROR_DX 39
#define BASS_ERROR_TIMEOUT 40
#define BASS_ERROR_FILEFORM 41
#define BASS_ERROR_SPEAKER 42
#define BASS_ERROR_VERSION 43
#define BASS_ERROR_CODEC 44
#define BASS_ERROR_ENDED 45
#define BASS_ERROR_BUSY 46
#define BASS_ERROR_UNSTREAMABLE 47
#define BASS_ERROR_ABORTED 60  // Sonetra's own: BASS_StreamCreateURLAbortable was aborted by its caller
#define BASS_ERROR_UNKNOWN -1

// Configuration options
#define BASS_CONFIG_BUFFER 0
#define BASS_CONFIG_UPDATEPERIOD 1
#define BASS_CONFIG_NET_TIMEOUT 11
#define BASS_CONFIG_NET_BUFFER 12
#define BASS_CONFIG_NET_PREBUF 15
#define BASS_CONFIG_NET_AGENT 16
#define BASS_CONFIG_NET_PROXY 17
#define BASS_CONFIG_FLOATDSP 24
#define BASS_CONFIG_NET_PLAYLIST 21
#define BASS_CONFIG_NET_PREBUF_WAIT 60
// Sonetra's own: the file of certificate authorities that https addresses are verified against
// (BASS_SetConfigPtr; null or "" for the system's own).
#define BASS_CONFIG_NET_CAFILE 0x10F00

// Stream and sample flags
#define BASS_SAMPLE_FLOAT 256
#define BASS_STREAM_PRESCAN 0x20000
#define BASS_STREAM_AUTOFREE 0x40000
#define BASS_STREAM_RESTRATE 0x80000
#define BASS_STREAM_BLOCK 0x100000
#define BASS_STREAM_DECODE 0x200000
#define BASS_STREAM_STATUS 0x800000
#define BASS_UNICODE 0x80000000

// File positions
#define BASS_FILEPOS_CURRENT 0
#define BASS_FILEPOS_DECODE BASS_FILEPOS_CURRENT
#define BASS_FILEPOS_DOWNLOAD 1
#define BASS_FILEPOS_END 2
#define BASS_FILEPOS_START 3
#define BASS_FILEPOS_CONNECTED 4
#define BASS_FILEPOS_BUFFER 5

// Tags
#define BASS_TAG_ID3 0
#define BASS_TAG_ID3V2 1
#define BASS_TAG_OGG 2
#define BASS_TAG_HTTP 3
#define BASS_TAG_ICY 4
#define BASS_TAG_META 5

// Syncs
#define BASS_SYNC_POS 0
#define BASS_SYNC_END 2
#define BASS_SYNC_META 4
#define BASS_SYNC_STALL 6
#define BASS_SYNC_OGG_CHANGE 12
#define BASS_SYNC_MIXTIME 0x40000000
#define BASS_SYNC_ONETIME 0x80000000

// Attributes
#define BASS_ATTRIB_FREQ 1
#define BASS_ATTRIB_VOL 2
#define BASS_ATTRIB_BITRATE 12  // kbit/s of the stream's codec as probed; fails when unknown
// Loudness levelling of what a channel plays (after its level, data and encoders take the sound).
// TARGET: LUFS (-70..-5) to level toward, or 0 for off (the default; the sound passes untouched).
// GAIN: set, the gain in dB to start from (a station heard before; +-15); get, the gain applied.
// LOUDNESS (get only): the gated R128 loudness measured so far in LUFS; fails before there is one.
#define BASS_ATTRIB_LOUDNESS_TARGET 0x13000
#define BASS_ATTRIB_LOUDNESS_GAIN 0x13001
#define BASS_ATTRIB_LOUDNESS 0x13002

// Channel data requests
#define BASS_DATA_AVAILABLE 0
#define BASS_DATA_FLOAT 0x40000000
#define BASS_DATA_FFT256 0x80000000
#define BASS_DATA_FFT512 0x80000001
#define BASS_DATA_FFT1024 0x80000002
#define BASS_DATA_FFT2048 0x80000003
#define BASS_DATA_FFT4096 0x80000004
#define BASS_DATA_FFT8192 0x80000005

// Channel types (BASS_CHANNELINFO.ctype)
#define BASS_CTYPE_STREAM 0x10000
#define BASS_CTYPE_STREAM_OGG 0x10002
#define BASS_CTYPE_STREAM_MP1 0x10003
#define BASS_CTYPE_STREAM_MP2 0x10004
#define BASS_CTYPE_STREAM_MP3 0x10005
#define BASS_CTYPE_STREAM_AAC 0x10b00
#define BASS_CTYPE_STREAM_MIXER 0x10800
#define BASS_CTYPE_STREAM_FLAC 0x10900
#define BASS_CTYPE_STREAM_FLAC_OGG 0x10901
#define BASS_CTYPE_STREAM_OPUS 0x11200

// Active states
#define BASS_ACTIVE_STOPPED 0
#define BASS_ACTIVE_PLAYING 1
#define BASS_ACTIVE_STALLED 2
#define BASS_ACTIVE_PAUSED 3

// Encoder flags
#define BASS_ENCODE_NOHEAD 1
#define BASS_ENCODE_FP_8BIT 2
#define BASS_ENCODE_FP_16BIT 4
#define BASS_ENCODE_FP_24BIT 6
#define BASS_ENCODE_FP_32BIT 8
#define BASS_ENCODE_AUTOFREE 0x40000

// Mixer flags
#define BASS_MIXER_BUFFER 0x2000

typedef struct BASS_CHANNELINFO {
    DWORD freq;
    DWORD chans;
    DWORD flags;
    DWORD ctype;
    DWORD origres;
    HPLUGIN plugin;
    DWORD sample;
    const char* filename;
} BASS_CHANNELINFO;

typedef void(CALLBACK DOWNLOADPROC)(const void* buffer, DWORD length, void* user);
typedef void(CALLBACK SYNCPROC)(HSYNC handle, DWORD channel, DWORD data, void* user);

#ifdef __cplusplus
extern "C" {
#endif

DWORD BASS_GetVersion(void);
int BASS_ErrorGetCode(void);
BOOL BASS_SetConfig(DWORD option, DWORD value);
DWORD BASS_GetConfig(DWORD option);
BOOL BASS_SetConfigPtr(DWORD option, const void* value);
HPLUGIN BASS_PluginLoad(const char* file, DWORD flags);
// device -1 (or 1): the default output through SDL2; 0: no sound, a clock plays silence at real-time
// pace. False with BASS_ERROR_DRIVER when no output device can be opened.
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* dsguid);
BOOL BASS_Free(void);

// http:// and https:// only. Blocks until the headers are in and the format is known (or an error:
// 32 no connection, 2 HTTP error status or too many redirects, 40 time-out, 41 no supported audio,
// 44 no decoder, 20 bad URL, -1 other). Nothing is decoded before BASS_ChannelPlay.
// Each address tried gets BASS_CONFIG_NET_TIMEOUT for connecting and all of its headers, plus the
// time the audio needed to recognise the format takes at 16 kbit/s; a server that answers more
// slowly fails with 40 however steadily it trickles. At most 10 playlist entries (all nesting
// levels together) are tried per call.
HSTREAM BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user);
BOOL BASS_StreamFree(HSTREAM handle);
QWORD BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode);

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
BOOL BASS_ChannelStop(DWORD handle);
DWORD BASS_ChannelIsActive(DWORD handle);
BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value);
const char* BASS_ChannelGetTags(DWORD handle, DWORD tags);
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user);
BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync);
// Peak of the last 20 ms played; 0 while the channel is not playing, -1 for a bad handle.
DWORD BASS_ChannelGetLevel(DWORD handle);
// Sample data is always 44100 Hz stereo float (16-bit without BASS_DATA_FLOAT unless the channel
// has BASS_SAMPLE_FLOAT); FFT requests give magnitudes of a Hann-windowed mono mix, a full-scale
// sine peaking at about 1.0. On a playing channel both copy what was played last.
DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length);
// freq: the source's own sample rate; chans: always 2, the layout of BASS_ChannelGetData's samples.
BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info);

HSTREAM BASS_Mixer_StreamCreate(DWORD freq, DWORD chans, DWORD flags);
BOOL BASS_Mixer_StreamAddChannel(HSTREAM handle, DWORD channel, DWORD flags);
DWORD BASS_Mixer_ChannelGetLevel(DWORD handle);
DWORD BASS_Mixer_ChannelGetData(DWORD handle, void* buffer, DWORD length);

// Starts the program without a shell; the command line is split by the Windows quoting rules the
// player writes it with. A path naming the running program's folder falls back to PATH. The
// program's standard input gets a WAV header and the channel's decoded sound. proc must be null.
HENCODE BASS_Encode_Start(DWORD handle, const char* cmdline, DWORD flags, void* proc, void* user);
// Closes the program's input after what is queued and waits for the program to exit (killed after
// 10 s). With queue TRUE it returns at once: the encoder takes no more sound from that moment and
// its program finishes the file on a thread of its own. An encoder whose source is freed closes
// the same way; BASS_Free waits up to 3 s for such closes, then kills the programs left.
BOOL BASS_Encode_Stop(DWORD handle);
BOOL BASS_Encode_StopEx(DWORD handle, BOOL queue);
DWORD BASS_Encode_IsActive(DWORD handle);

// Visualization plug-ins: each instance is a window of its own, drawn by the child program
// sonetra-vis (beside the running program, else in PATH) from MilkDrop presets. `file` is a .milk
// or .prjm preset or a folder holding presets; anything else fails (BASS_ERROR_FILEOPEN: not
// there; BASS_ERROR_FILEFORM: no preset). window and flags are not used; a width or height of 0
// means 400 x 300. Start shows the window, Stop hides it. Render hands the frames `stream` (0: the
// stream set before) played since the previous render to the window, never waiting for it: frames
// it has no room for are dropped. Calls on an instance whose window was closed or whose program
// ended fail with BASS_ERROR_ENDED. Free ends the program.
HSFX BASS_SFX_PluginCreate(const char* file, void* window, int width, int height, DWORD flags);
BOOL BASS_SFX_PluginSetStream(HSFX handle, HSTREAM stream);
BOOL BASS_SFX_PluginStart(HSFX handle);
BOOL BASS_SFX_PluginStop(HSFX handle);
BOOL BASS_SFX_PluginRender(HSFX handle, HSTREAM stream, void* dc);
BOOL BASS_SFX_PluginFree(HSFX handle);

#ifdef __cplusplus
}
#endif

// Sonetra's own addition, not part of the BASS interface: BASS_StreamCreateURL that another thread
// can abort. Once *abort is true the call returns 0 with BASS_ERROR_ABORTED within about 100 ms,
// its connection stopped and no further playlist entry tried; a flag already true on entry makes it
// return at once. The flag is only read while the call runs. A null flag: BASS_StreamCreateURL.
HSTREAM BASS_StreamCreateURLAbortable(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user,
                                      const std::atomic<bool>* abort);

// Stalls. A URL stream played on the output whose sound runs out while its download goes on has
// an underrun: BASS_SYNC_STALL fires with data 0 (and BASS_ChannelIsActive says
// BASS_ACTIVE_STALLED). With BASS_CONFIG_NET_PREBUF_WAIT 1 (the default) it goes on by itself as
// soon as sound comes again, playing silence for what was missing. With 0 it holds: it plays and
// consumes nothing, so its buffers fill again, until BASS_ChannelPlay resumes it. A stream whose
// download ended is never held, so that it plays out and reaches its end. Resuming fires
// BASS_SYNC_STALL with data 1.

// Sonetra's own addition: why the calling thread's last call failed, in a listener's words
// ("connection refused", "server answered 404", "timed out", "not an audio stream"); empty when it
// succeeded. Valid until the thread's next call into the library.
const char* BASS_ErrorGetText(void);

// Sonetra's own addition: BASS_ChannelGetTags that copies. The text is copied into `out` under the
// stream's lock, so a sync callback on the library's thread can read it while another thread frees
// the stream (the pointer BASS_ChannelGetTags returns dies with its stream). Lists keep their
// NUL separators: out.c_str() reads like BASS_ChannelGetTags' pointer. False (with the error code
// of BASS_ChannelGetTags) when the channel has no such tags.
BOOL BASS_ChannelCopyTags(DWORD handle, DWORD tags, std::string& out);
