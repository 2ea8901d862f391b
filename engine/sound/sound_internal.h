// The sound system's records and state: the sound table, sound records, buffer wrappers,
// stream sources, the locks and the refill thread.
//
// Locks: the sound lock guards the table (slots, count, area end, check counter) and the
// stream list, and is held only for their updates. Each record carries a stream lock; the
// sounds that play through one buffer (an owner and its sharers) all use the owner's, and it
// guards their stream state, sources, decoders, sharing fields and the buffer. A thread that
// needs both takes the stream lock first; the refill thread, which walks the list under the
// sound lock, only tries stream locks there. Reading, decoding and converting a file run under
// no lock: on data of their own, or on a record that no other thread reaches yet.
//
// Ownership: a record being made belongs to its maker, and one being deleted to its deleter
// (its keeper); other threads do not find it. A call of another thread on a whole record counts
// itself as a user for the call's length, and a delete waits until no user is left before it
// takes the record apart. The public calls pass a gate: they run only while the system runs,
// and its end waits until the calls in flight have left.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/core.h"
#include "core/core_services.h"
#include "platform/dsound/dsound.h"
#include "platform/kernel/kernel.h"
#include "sound/sound.h"
#include "sound/sound_decoder.h"

constexpr int kSoundSlots = 32768;
constexpr int kMaxSoundBuffers = 10;
constexpr int kMaxStreamSources = 3;
constexpr int32_t kSoundHandleKind = 0x10000000;
constexpr int32_t kHandleKindMask = 0x78000000;
constexpr int32_t kFirstFillMarker = -800;

// A sound buffer of the device, or none.
struct SoundBuffer {
    int32_t valid;
    V_IDirectSoundBuffer* buffer;
};

// One source of a stream sound.
struct StreamSoundSource {
    uint8_t loopCount;  // extra repetitions; 255 endless; compared as a signed byte
    int32_t mode;       // 0 decoded whole into memory, 2 memory copy, 3 the caller's stream
    uint8_t* image;
    uint32_t imageSize;
    StreamHolder ownStream;  // memory stream over the image (modes 0 and 2)
    uint32_t loopStart;      // sample frames
    int32_t endSample;       // -1: to the end of the data
    SoundDecoder decoder;
};

struct SoundRecord {
    uint32_t checkNumber;
    SoundBuffer buffers[kMaxSoundBuffers];
    V_WAVEFORMATEX format;
    int32_t streamFlag;
    int32_t playType;
    SoundHandle owner;
    int32_t sharers;
    SoundHandle currentUser;
    int32_t deletePending;
    uint32_t bufferBytes;
    int32_t writePosition;
    int32_t safeMark;
    StreamSoundSource sources[kMaxStreamSources];
    uint8_t sourceStreamFlags[kMaxStreamSources];
    int32_t sourceCount;
    // Stream progress.
    int32_t currentSource;
    int32_t loopsDone;
    int32_t bytesTaken;
    int32_t totalSamples;
    uint32_t playPosition;
    uint32_t lastCursor;
    uint8_t active;
    uint8_t endWritten;
    uint8_t finished;
    // Loop points written and not heard yet: a loop shorter than the data written ahead of the
    // cursor has more than one.
    uint32_t markPending;
    uint32_t markBase;
    uint32_t endOffset;
    uint32_t endCursor;
    uint32_t endPosition;  // play position at which the last byte of data has been heard
    uint32_t markOffset;   // the first pending loop point
    uint32_t markLast;     // the last one written
    uint32_t markInterval; // bytes between two pending loop points, one loop of the data
    ListNode node;
    // Normal sounds: decoded data shared by reference count.
    uint32_t pcmSize;
    uint8_t* pcmData;
    int32_t* pcmReferences;
    int32_t bufferCount;
    int32_t currentBuffer;
    int32_t volume;
    int32_t pan;
    uint32_t frequency;
    uint8_t nextVolumeFlag;
    uint8_t nextPanFlag;
    uint8_t nextFrequencyFlag;
    int32_t nextVolume;
    int32_t nextPan;
    int32_t nextFrequency;
    V_CRITICAL_SECTION streamLock;
    SoundRecord* lockHolder;  // the record whose stream lock this one uses; null: its own
    uint8_t sourceOpening;    // 1 while a source is opened into the slot after the last one
    std::atomic<V_DWORD> keeper;  // the thread making or deleting the record, 0 when none
    std::atomic<int32_t> users;   // calls of other threads on the record in flight
};

struct SoundSystemState {
    V_IDirectSound* directSound;
    V_IDirectSoundBuffer* primaryBuffer;
    V_IDirectSoundBuffer* silentBuffer;
    V_CRITICAL_SECTION lock;
    std::atomic<V_DWORD> lockOwner;  // thread holding the sound lock, 0 when none
    int32_t lockDepth;
    V_HANDLE thread;
    V_DWORD threadId;
    std::atomic<int32_t> stopFlag;  // 0 running, 1 stop asked, 2 the thread has left its loop
    ListNode streamHead;
    ListNode streamTail;
    std::atomic<int32_t> createType;
    int32_t oggSampleWidth;
    std::atomic<int32_t> state;  // kSoundStopped, kSoundRunning or kSoundEnding
    std::atomic<int32_t> calls;  // public calls in flight
};

constexpr int32_t kSoundStopped = 0;
constexpr int32_t kSoundRunning = 1;
constexpr int32_t kSoundEnding = 2;

struct SoundTable {
    std::atomic<SoundRecord*> slots[kSoundSlots];
    int32_t count;
    int32_t areaEnd;
    int32_t checkCounter;
};

struct WaveCaptureState {
    int32_t capturing;
    int32_t frames;
    V_HANDLE file;
};

extern SoundSystemState g_SoundSystem;
extern SoundTable g_SoundTable;
extern WaveCaptureState g_WaveCapture;

// The sound lock (recursive), with its owner kept so that the end can tell who holds it.
void EnterSoundLock();
void LeaveSoundLock();
bool SoundLockHeldByCaller();

// The stream lock of a record's buffer group (recursive); Enter returns the record whose lock
// was taken, to be handed to Leave.
SoundRecord* EnterStreamLock(SoundRecord* record);
void LeaveStreamLock(SoundRecord* holder);
// Holds a record's stream lock for a scope.
class StreamLockScope {
public:
    explicit StreamLockScope(SoundRecord* record) : holder_(EnterStreamLock(record)) {}
    ~StreamLockScope() { LeaveStreamLock(holder_); }
    StreamLockScope(const StreamLockScope&) = delete;
    StreamLockScope& operator=(const StreamLockScope&) = delete;

private:
    SoundRecord* holder_;
};

// A public call in flight: it passes the gate only while the system runs (or inside another
// call, or the start or end, on the same thread); false means the call returns -1.
class SoundCall {
public:
    SoundCall();
    ~SoundCall();
    SoundCall(const SoundCall&) = delete;
    SoundCall& operator=(const SoundCall&) = delete;
    explicit operator bool() const { return entered_; }

private:
    bool entered_;
};
// The thread that runs the window's messages (any thread while there is no window).
bool OnMessageThread();

// The record of a valid handle while sound runs, else null; null too for a record that another
// thread makes or deletes. The caller keeps the record from going: it holds the sound lock, the
// record's stream lock, a SoundRecordRef of it, or is its keeper.
SoundRecord* GetSoundRecord(SoundHandle handle);
// The same, whoever keeps it: for the owner of a group whose stream lock the caller holds.
SoundRecord* FindSoundRecord(SoundHandle handle);
// The record of a valid handle, kept from going for the scope; converts to null when invalid.
class SoundRecordRef {
public:
    explicit SoundRecordRef(SoundHandle handle);
    ~SoundRecordRef();
    SoundRecordRef(const SoundRecordRef&) = delete;
    SoundRecordRef& operator=(const SoundRecordRef&) = delete;
    operator SoundRecord*() const { return record_; }
    SoundRecord* operator->() const { return record_; }

private:
    SoundRecord* record_ = nullptr;
    bool counted_ = false;
};
// A new record in the table. Made with `making`, it is the calling thread's until
// FinishSoundMaking: no other thread finds or deletes it.
SoundHandle AddSoundData(SoundHandle hint, bool making = false);
void FinishSoundMaking(SoundHandle handle);

// Buffer wrappers.
int CreateSoundBufferObject(SoundBuffer* wrapper, const V_DSBUFFERDESC* description);
int DuplicateSoundBufferObject(SoundBuffer* wrapper, const SoundBuffer* source);
int ReleaseSoundBufferObject(SoundBuffer* wrapper);
int PlaySoundBufferObject(SoundBuffer* wrapper, int loop);
int StopSoundBufferObject(SoundBuffer* wrapper);
int GetSoundBufferStatus(SoundBuffer* wrapper, V_DWORD* status);
int LockSoundBufferObject(SoundBuffer* wrapper, V_DWORD offset, V_DWORD bytes, void** part1,
                          V_DWORD* length1, void** part2, V_DWORD* length2);
int UnlockSoundBufferObject(SoundBuffer* wrapper, void* part1, V_DWORD length1, void* part2,
                            V_DWORD length2);
int SetSoundBufferFrequency(SoundBuffer* wrapper, V_DWORD frequency);
int SetSoundBufferPan(SoundBuffer* wrapper, V_LONG pan);
int SetSoundBufferVolume(SoundBuffer* wrapper, V_LONG volume);
int SetSoundBufferPosition(SoundBuffer* wrapper, V_DWORD offset);
// Play cursor of a wrapper's buffer in bytes, or -1.
int64_t GetSoundBufferPlayCursor(SoundBuffer* wrapper);
int CreateSoundBuffers(SoundHandle duplicateFrom, const V_WAVEFORMATEX* format, uint32_t bytes,
                       int type, int bufferCount, SoundHandle handle);
// One second of the format in whole blocks, rounded up.
uint32_t GetOneSecondBytes(const V_WAVEFORMATEX& format);

// Stream sounds.
int AddSreamSound(const StreamHolder* stream, uint8_t loopCount, SoundHandle handle, int mode,
                  int32_t* closeStream, SoundHandle shareWith);
int AddStreamSoundFile(const char* path, uint8_t loopCount, SoundHandle handle, int mode,
                       SoundHandle shareWith);
int AddStreamSoundMemory(const void* image, int32_t size, uint8_t loopCount, SoundHandle handle,
                         int mode, SoundHandle shareWith);
int StartStreamSound(SoundHandle handle);
// Clears a stream's progress: its next start fills the buffer again from the first source.
void ResetStreamProgress(SoundRecord* record);
int PlayStreamSound(SoundHandle handle, int playType, int topFlag);
int StopStreamSound(SoundHandle handle);
int CheckStreamSoundPlaying(SoundHandle handle);
int GetStreamSoundPositionMs(SoundHandle handle);
int RefillStreamSound(SoundHandle handle);
int GetStreamSoundBuffer(SoundHandle handle, SoundRecord* record, SoundBuffer** buffer,
                         int8_t takeOver);
int UpdateStreamPlayPosition(SoundHandle handle, int64_t cursor);

// The refill thread.
V_DWORD SoundStreamThread(void* parameter);
