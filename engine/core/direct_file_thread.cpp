// The reader thread of a thread-mode plain file: one command at a time, and read-ahead into the
// cache while idle.
#include <cstring>

#include "core/direct_file.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr V_DWORD kIdleWaitMilliseconds = 100;

// Fills the cache behind its valid bytes from the file position that follows them.
void ReadAhead(DirectFile* file) {
    // Reading starts at cachePosition + cacheValid, so the cache always holds one unbroken run of
    // the file that begins at cachePosition. For example, with cachePosition 4096 and 1000 valid
    // bytes, it reads from 5096 into cache + 1000, asking for at most 0x20000 - 1000 bytes.
    V_SetFilePointer(file->threadHandle, static_cast<V_LONG>(file->cachePosition + file->cacheValid),
                     nullptr, V_FILE_BEGIN);
    V_DWORD read = 0;
    if (V_ReadFile(file->threadHandle, file->cache + file->cacheValid,
                   kDirectFileCacheSize - file->cacheValid, &read, nullptr))
        file->cacheValid += read;
}

// The front of a request comes from the cache only when the request starts exactly at
// cachePosition. The rest is read straight from the file, and the cache then starts again empty at
// the byte after that read, so read-ahead goes on from there.
void CarryOutRead(DirectFile* file) {
    unsigned char* destination = file->readDestination;
    uint32_t position = file->readPosition;
    uint32_t bytes = file->readBytes;
    uint32_t delivered = 0;
    if (file->cache != nullptr && position == file->cachePosition && file->cacheValid != 0) {
        const uint32_t n = bytes < file->cacheValid ? bytes : file->cacheValid;
        std::memcpy(destination, file->cache, n);
        destination += n;
        position += n;
        bytes -= n;
        delivered += n;
        file->cachePosition += n;
        file->cacheValid -= n;
        // The unused cached bytes move to the front, so cachePosition still names the cache's
        // first byte.
        std::memmove(file->cache, file->cache + n, file->cacheValid);
    }
    // readBytes reports only what the platform read returned; a request that the cache covers in
    // full leaves it at zero.
    file->readBytes = 0;
    if (bytes != 0) {
        V_SetFilePointer(file->threadHandle, static_cast<V_LONG>(position), nullptr, V_FILE_BEGIN);
        V_DWORD read = 0;
        // A failed read counts as nothing delivered, which the caller's count then treats as the
        // file ending at this position.
        if (!V_ReadFile(file->threadHandle, destination, bytes, &read, nullptr)) read = 0;
        file->readBytes = read;
        delivered += read;
        if (file->cache != nullptr) {
            file->cachePosition = position + read;
            file->cacheValid = 0;
        }
    }
    file->readDelivered = delivered;
    // This is stored before the loop signals the done event, so a caller that waits for idle sees
    // it complete.
    if (file->deliveredOut != nullptr) *file->deliveredOut = delivered;
}

void CloseThreadHandle(DirectFile* file) {
    if (file->threadHandle != nullptr) V_CloseHandle(file->threadHandle);
    file->threadHandle = nullptr;
}

}  // namespace

// Waiting on the done event first keeps a running command's fields from being overwritten. The
// done event is reset before the command event is set, so a waiter cannot take the thread for idle
// before it has picked up this command.
void PostDirectFileCommand(DirectFile* file, int32_t command, unsigned char* destination,
                           uint32_t position, uint32_t bytes, uint32_t* delivered) {
    V_WaitForSingleObject(file->doneEvent, V_INFINITE);
    file->deliveredOut = delivered;
    file->command = command;
    file->readDestination = destination;
    file->readPosition = position;
    file->readBytes = bytes;
    file->readDelivered = 0;
    // Both readPosition and seekPosition take the one position argument; each command reads only
    // the field it needs.
    file->seekPosition = position;
    V_ResetEvent(file->doneEvent);
    V_SetEvent(file->commandEvent);
}

V_DWORD RunDirectFileThread(void* parameter) {
    auto* file = static_cast<DirectFile*>(parameter);
    for (;;) {
        if (file->cache != nullptr) {
            // With a cache, an idle timeout tops up the cache, but only once the open has produced
            // a handle and while the cache has room.
            if (V_WaitForSingleObject(file->commandEvent, kIdleWaitMilliseconds) == V_WAIT_TIMEOUT) {
                if (file->threadHandle != nullptr && file->cacheValid < kDirectFileCacheSize)
                    ReadAhead(file);
                continue;
            }
        } else {
            V_WaitForSingleObject(file->commandEvent, V_INFINITE);
        }
        // Both events are manual reset, so the thread clears them itself before it carries out the
        // command.
        V_ResetEvent(file->commandEvent);
        V_ResetEvent(file->doneEvent);
        switch (file->command) {
        case kDirectFileOpen:
            // The thread's handle is opened with no sharing, unlike the caller's probing open.
            file->threadHandle = V_CreateFileA(file->path, V_GENERIC_READ, 0, nullptr,
                                               V_OPEN_EXISTING, V_FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file->threadHandle == V_INVALID_HANDLE_VALUE) {
                file->threadHandle = nullptr;
                file->openFailed = 1;
                // The thread ends here, but it signals done first so the open's wait returns; the
                // opener then waits for the thread and frees it.
                file->threadExited = 1;
                V_SetEvent(file->doneEvent);
                return 1;
            }
            file->size = V_GetFileSize(file->threadHandle, nullptr);
            break;
        case kDirectFileClose:
            CloseThreadHandle(file);
            break;
        case kDirectFileRead:
            CarryOutRead(file);
            break;
        case kDirectFileSeek:
            V_SetFilePointer(file->threadHandle, static_cast<V_LONG>(file->seekPosition), nullptr,
                             V_FILE_BEGIN);
            // A seek drops the cached bytes and restarts the cache empty at the new position.
            if (file->cache != nullptr) {
                file->cachePosition = file->seekPosition;
                file->cacheValid = 0;
            }
            break;
        case kDirectFileExit:
            CloseThreadHandle(file);
            file->threadExited = 1;
            V_SetEvent(file->doneEvent);
            return 1;
        default:
            break;
        }
        // Every command ends here with done set, except a failed open and exit, which set it
        // themselves before returning.
        V_SetEvent(file->doneEvent);
    }
}
