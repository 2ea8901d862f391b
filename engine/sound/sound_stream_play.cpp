// Stream sounds: taking the (possibly shared) buffer, starting, playing, stopping, and the
// play position kept from the buffer's cursor.
#include "core/core_services.h"
#include "sound/sound_internal.h"

// Clears everything that records how far the stream has got, so the next start reads the first
// source from byte 0 with no loop points pending and the record inactive.
void ResetStreamProgress(SoundRecord* record) {
    record->finished = 0;
    record->bytesTaken = 0;
    record->playPosition = 0;
    record->markPending = 0;
    record->loopsDone = 0;
    record->currentSource = 0;
    record->active = 0;
}

// Gives the buffer a record plays through and claims it for `handle`; a non-stream record always
// gets its own buffer. A stream with an owner shares the owner's buffer, and only one
// `currentUser` may hold it. Returns -1 when the owner is gone, or when another user holds it and
// `takeOver` is 0.
int GetStreamSoundBuffer(SoundHandle handle, SoundRecord* record, SoundBuffer** buffer,
                         int8_t takeOver) {
    if (!record->streamFlag) {
        *buffer = &record->buffers[0];
        return 0;
    }
    SoundRecord* holder = record;
    if (record->owner != -1) {
        holder = FindSoundRecord(record->owner);
        if (holder == nullptr) return -1;
    }
    *buffer = &holder->buffers[0];
    if (holder->currentUser == -1 || holder->currentUser == handle) {
        holder->currentUser = handle;
        return 0;
    }
    if (!takeOver) return -1;
    // With `takeOver` set, the other user is stopped before its claim is replaced by this handle.
    StopStreamSound(holder->currentUser);
    holder->currentUser = handle;
    return 0;
}

// Acts only on an inactive stream that is not playing and whose buffer it can get without taking
// it over; any other case still returns 0.
int StartStreamSound(SoundHandle handle) {
    SoundRecordRef record(handle);
    if (record == nullptr) return -1;
    StreamLockScope lock(record);
    SoundBuffer* buffer = nullptr;
    if (record->streamFlag && CheckStreamSoundPlaying(handle) != 1 &&
        GetStreamSoundBuffer(handle, record, &buffer, 0) == 0 && !record->active) {
        SetSoundBufferPosition(buffer, 0);
        // The marker makes the next refill a first fill from offset 0 instead of a top-up ahead of
        // the cursor.
        record->writePosition = kFirstFillMarker;
        record->safeMark = -1;
        record->lastCursor = 0;
        record->endWritten = 0;
        // `bytesTaken` is in bytes but the decoder seeks in blocks; for example, 8820 bytes with a
        // block of 4 seeks to 2205. The guard keeps a zero block size or a finished source list
        // from being used.
        if (record->currentSource < record->sourceCount && record->format.nBlockAlign != 0)
            SeekSoundDecoder(&record->sources[record->currentSource].decoder,
                             record->bytesTaken / record->format.nBlockAlign);
        record->active = 1;
        // The first fill happens at once, so the buffer holds data before `StartPlaying` plays it.
        RefillStreamSound(handle);
    }
    return 0;
}

namespace {

// The locked part of a play: -1 failed, 0 left playing as it was, 1 started.
int StartPlaying(SoundHandle handle, SoundRecord* record, int playType, int topFlag) {
    StreamLockScope lock(record);
    SoundBuffer* buffer = nullptr;
    if (GetStreamSoundBuffer(handle, record, &buffer, 1) != 0) return -1;
    // When `topFlag` is 0, a sound already playing is left untouched.
    if (topFlag == 0 && CheckStreamSoundPlaying(handle) == 1) return 0;
    StopStreamSound(handle);
    // Progress is reset only when bit 2 of the play type changes and the previous play had
    // finished.
    if (((record->playType ^ playType) & 2) && record->finished) ResetStreamProgress(record);
    if (topFlag == 1) {
        record->finished = 0;
        // When `topFlag` is 1, playback restarts from the beginning once any position has been
        // played.
        if (record->playPosition != 0) ResetStreamProgress(record);
    }
    record->playType = playType;
    StartStreamSound(handle);
    // Only a record with its own buffer applies volume, pan and frequency. Pending `next*` values
    // are used once, then their flags are cleared.
    if (record->owner == -1) {
        SoundBuffer* own = &record->buffers[0];
        SetSoundBufferVolume(own, record->nextVolumeFlag ? record->nextVolume : record->volume);
        SetSoundBufferPan(own, record->nextPanFlag ? record->nextPan : record->pan);
        SetSoundBufferFrequency(own, record->nextFrequencyFlag
                                         ? static_cast<V_DWORD>(record->nextFrequency)
                                         : record->frequency);
        record->nextVolumeFlag = record->nextPanFlag = record->nextFrequencyFlag = 0;
    }
    PlaySoundBufferObject(buffer, 1);
    return 1;
}

}  // namespace

int PlayStreamSound(SoundHandle handle, int playType, int topFlag) {
    int started;
    {
        SoundRecordRef record(handle);
        if (record == nullptr) return -1;
        started = StartPlaying(handle, record, playType, topFlag);
    }
    // Failure (-1) and "left as it was" (0) are returned as they are; a started sound returns 0
    // after any wait.
    if (started != 1) return started;
    // The wait runs without the lock, so that the refill thread goes on filling the buffer;
    // only the window's thread runs the message pass meanwhile.
    if (playType == kPlayTypeWait) {
        const bool pass = OnMessageThread();
        // The wait also ends when the system stops running, or when the message pass returns
        // nonzero.
        while (CheckSoundPlaying(handle) == 1 && g_SoundSystem.state.load() == kSoundRunning) {
            if (pass && ProcessMessage() != 0) break;
            V_Sleep(1);
        }
    }
    return 0;
}

int StopStreamSound(SoundHandle handle) {
    SoundRecordRef record(handle);
    if (record == nullptr) return -1;
    StreamLockScope lock(record);
    // The position is brought up to the cursor before stopping, so a later resume or position
    // query starts from where it stopped.
    UpdateStreamPlayPosition(handle, -1);
    SoundBuffer* buffer = nullptr;
    // A buffer held by another user is not stopped, and this still returns 0.
    if (GetStreamSoundBuffer(handle, record, &buffer, 0) != 0) return 0;
    if (record->owner != -1) {
        SoundRecord* owner = FindSoundRecord(record->owner);
        if (owner != nullptr) owner->currentUser = -1;
    }
    V_DWORD status = 0;
    if (GetSoundBufferStatus(buffer, &status) != 0) return -1;
    if (status & V_DSBSTATUS_PLAYING) StopSoundBufferObject(buffer);
    return 0;
}

int CheckStreamSoundPlaying(SoundHandle handle) {
    SoundRecordRef record(handle);
    if (record == nullptr) return -1;
    StreamLockScope lock(record);
    SoundBuffer* buffer = nullptr;
    // Returns 0, not -1, when the buffer is held by another user or its status cannot be read.
    if (GetStreamSoundBuffer(handle, record, &buffer, 0) != 0) return 0;
    V_DWORD status = 0;
    if (GetSoundBufferStatus(buffer, &status) != 0) return 0;
    return (status & V_DSBSTATUS_PLAYING) ? 1 : 0;
}

int GetStreamSoundPositionMs(SoundHandle handle) {
    SoundRecordRef record(handle);
    if (record == nullptr) return -1;
    StreamLockScope lock(record);
    UpdateStreamPlayPosition(handle, -1);
    int ms = 0;
    if (record->format.nBlockAlign != 0)
        ms = ConvertSamplesToMs(static_cast<int32_t>(record->playPosition /
                                                     record->format.nBlockAlign),
                                static_cast<int32_t>(record->format.nSamplesPerSec));
    int length = GetSoundLengthMs(handle);
    // The position is capped at the sound's length.
    if (ms > length) ms = length;
    return ms;
}

int UpdateStreamPlayPosition(SoundHandle handle, int64_t cursor) {
    SoundRecord* record = GetSoundRecord(handle);
    if (record == nullptr) return -1;
    if (!record->streamFlag) return 0;
    StreamLockScope lock(record);
    SoundBuffer* buffer = nullptr;
    if (GetStreamSoundBuffer(handle, record, &buffer, 0) != 0 || !record->active) return 0;
    if (cursor == -1) cursor = GetSoundBufferPlayCursor(buffer);
    if (cursor < 0) return 0;
    uint32_t p = static_cast<uint32_t>(cursor);
    uint32_t last = record->lastCursor;
    if (p == last) return 0;
    const uint32_t ring = record->bufferBytes;
    // Movement wraps around the ring. For example, with a ring of 176400, last 170000 and p 2000,
    // moved is 8400.
    uint32_t moved = p > last ? p - last : ring - last + p;
    if (record->markPending) {
        // A loop point is heard once the cursor reaches it: one at the very offset the cursor
        // lands on counts, and so does one written where the cursor stood (the data ran dry).
        uint32_t mark = record->markOffset;
        // A mark at `last` gives a distance of 0, so it counts as heard even when the cursor had
        // stopped on it.
        uint32_t toMark = mark >= last ? mark - last : ring - last + mark;
        if (toMark <= moved) {
            uint32_t past = moved - toMark;
            uint32_t heard = 1;
            // Further loop points of a short loop passed in the same move.
            if (record->markInterval > 0) {
                // For example, with interval 1000, past 2500 and 3 pending, more is 2, so heard is
                // 3 and past is 500. The cap keeps `heard` within `markPending`.
                uint32_t more = past / record->markInterval;
                if (more > record->markPending - 1u) more = record->markPending - 1u;
                heard += more;
                past -= more * record->markInterval;
            }
            record->markPending -= heard;
            // The product is widened to 64 bits so that it cannot overflow before the modulo.
            record->markOffset = static_cast<uint32_t>(
                (mark + static_cast<uint64_t>(heard) * record->markInterval) % ring);
            // After a loop point the position restarts at the loop's base, plus the bytes played
            // since the last mark heard.
            record->playPosition = record->markBase + past;
            record->lastCursor = p;
            return 0;
        }
    }
    record->playPosition += moved;
    record->lastCursor = p;
    return 0;
}
