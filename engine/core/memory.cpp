// Tracked memory allocator: every block carries a header recording its owner and size, and all
// live blocks form one list (newest first) so that the library end can report leaks.
#include <cstring>
#include <mutex>

#include "core/memory.h"

#include "core/core.h"
#include "core/core_services.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr size_t kHeaderSize = sizeof(AllocationHeader);
// The guard is a copy of every header byte before it, so any header field change must be followed
// by RefreshGuard or CheckAllocations reports the block as corrupt.
constexpr size_t kGuardedBytes = offsetof(AllocationHeader, guard);
static_assert(kGuardedBytes == sizeof(AllocationHeader::guard), "the guard copies the first half");
// The block size is stored in a 32-bit field, so a request plus its header must not exceed this.
constexpr uint32_t kMaxBlockSize = 0xFFFFFFFFu;
// At or below this many bytes, a zeroed block is cleared with memset rather than by the heap flag.
constexpr size_t kZeroedHereSize = 768;

struct AllocatorState {
    // Recursive because work done while the lock is held (dump, check, totals) locks it again on
    // the same thread.
    std::recursive_mutex lock;       // built on first use, never destroyed
    AllocationHeader anchor{};       // the oldest end of the list, never reported
    AllocationHeader* newest = nullptr;
    // A 16-bit counter that wraps to 0 after 65535, so IDs in a dump may repeat.
    uint16_t serial = 0;
    int32_t totalSize = 0;
    int32_t blockCount = 0;
    int traceAll = 0;
    int logTotals = 0;
    int checkAlways = 0;
    // A negative value traces every operation; otherwise only blocks of exactly this size are
    // traced, and 0 traces zero-size blocks.
    int64_t traceSize = 0;
};

AllocatorState& State() {
    // Constructed on first use and never destroyed: threads may allocate during process exit.
    static AllocatorState* state = new AllocatorState();
    return *state;
}

void RefreshGuard(AllocationHeader* header) {
    std::memcpy(header->guard, header, kGuardedBytes);
}

// Keeps only the last 15 characters of the name, zero-padded: "engine/core/memory.cpp" (22
// characters) is stored as "core/memory.cpp".
void StoreOwner(AllocationHeader* header, const char* sourceName, int line, AllocatorState& s) {
    std::memset(header->sourceName, 0, sizeof header->sourceName);
    if (sourceName != nullptr) {
        size_t length = std::strlen(sourceName);
        const char* tail = length > 15 ? sourceName + (length - 15) : sourceName;
        std::memcpy(header->sourceName, tail, std::strlen(tail));
    }
    // The line is cut to 16 bits. The serial is taken after use, so the first block gets 0.
    header->line = static_cast<uint16_t>(line);
    header->serial = s.serial++;
}

// The trace, totals and check steps that end every operation.
void FinishOperation(const AllocatorState& s, const AllocationHeader* header, const char* label,
                     bool check) {
    if (s.traceSize < 0 || s.traceSize == static_cast<int64_t>(header->size) || s.traceAll) {
        WriteLog(label);
        LogAllocationRecord(header);
    }
    if (s.logTotals) LogAllocationTotals();
    // Free passes false because it runs its own check before unlinking, while the header is still
    // in the list.
    if (check && s.checkAlways) CheckAllocations();
}

void* AllocateLocked(AllocatorState& s, size_t size, const char* sourceName, int line, bool zeroed) {
    // Written this way so that size + kHeaderSize cannot wrap around before it is compared.
    if (size > kMaxBlockSize - kHeaderSize) {
        DumpAllocations();
        CheckAllocations();
        return nullptr;
    }
    // A small block is zeroed here: the heap's zeroing allocation passes over the cache of
    // recently freed blocks that a plain one takes from, which is what a small block costs most.
    const bool zeroHere = zeroed && size <= kZeroedHereSize;
    auto* header = static_cast<AllocationHeader*>(V_HeapAlloc(
        V_GetProcessHeap(), zeroed && !zeroHere ? V_HEAP_ZERO_MEMORY : 0, size + kHeaderSize));
    if (header == nullptr) {
        DumpAllocations();
        CheckAllocations();
        return nullptr;
    }
    if (zeroHere) std::memset(reinterpret_cast<unsigned char*>(header) + kHeaderSize, 0, size);
    header->size = static_cast<uint32_t>(size);
    StoreOwner(header, sourceName, line, s);

    // The first block links to the anchor, so every walk stops at the anchor rather than at a
    // null.
    AllocationHeader* older = s.newest != nullptr ? s.newest : &s.anchor;
    older->newer = header;
    header->older = older;
    header->newer = nullptr;
    s.newest = header;
    RefreshGuard(header);
    // The older block's newer link has just changed, so its guard must be copied again too.
    RefreshGuard(older);

    s.totalSize += static_cast<int32_t>(size);
    s.blockCount += 1;
    FinishOperation(s, header, "mem alloc  ", true);
    return reinterpret_cast<unsigned char*>(header) + kHeaderSize;
}

AllocationHeader* HeaderOf(void* memory) {
    return reinterpret_cast<AllocationHeader*>(static_cast<unsigned char*>(memory) - kHeaderSize);
}

}  // namespace

void* AllocateMemory(size_t size, const char* sourceName, int line) {
    AllocatorState& s = State();
    std::lock_guard guard(s.lock);
    return AllocateLocked(s, size, sourceName, line, false);
}

void* AllocateZeroedMemory(size_t size, const char* sourceName, int line) {
    AllocatorState& s = State();
    std::lock_guard guard(s.lock);
    return AllocateLocked(s, size, sourceName, line, true);
}

void FreeMemory(void* memory) {
    if (memory == nullptr) return;
    AllocatorState& s = State();
    std::lock_guard guard(s.lock);
    AllocationHeader* header = HeaderOf(memory);
    // Requires a pointer returned by this allocator; the header is found by stepping back
    // kHeaderSize bytes.
    s.totalSize -= static_cast<int32_t>(header->size);
    s.blockCount -= 1;
    if (s.checkAlways) CheckAllocations();

    AllocationHeader* older = header->older;
    AllocationHeader* newer = header->newer;
    if (older != nullptr) older->newer = newer;
    if (newer != nullptr) newer->older = older;
    // When the last block goes, newest becomes the anchor, not nullptr, and the next allocation
    // links to the anchor again.
    if (s.newest == header) s.newest = older;
    if (older != nullptr) RefreshGuard(older);
    if (newer != nullptr) RefreshGuard(newer);

    // Runs before the heap free, because the trace reads the header and the block's first bytes.
    FinishOperation(s, header, "mem free  ", false);
    V_HeapFree(V_GetProcessHeap(), 0, header);
}

void* ReallocateMemory(void* memory, size_t size, const char* sourceName, int line) {
    AllocatorState& s = State();
    std::lock_guard guard(s.lock);
    if (memory == nullptr) return AllocateLocked(s, size, sourceName, line, false);
    if (size > kMaxBlockSize - kHeaderSize) {
        DumpAllocations();
        return nullptr;
    }
    AllocationHeader* old = HeaderOf(memory);
    // Taken before the reallocation, since the old address cannot be compared once the heap has
    // moved the block.
    const bool wasNewest = s.newest == old;
    auto* header = static_cast<AllocationHeader*>(
        V_HeapReAlloc(V_GetProcessHeap(), V_HEAP_ZERO_MEMORY, old, size + kHeaderSize));
    if (header == nullptr) {
        DumpAllocations();
        return nullptr;
    }
    // The block is now attributed to the caller of the reallocation and gets a new serial.
    StoreOwner(header, sourceName, line, s);
    // The neighbours still point at the old address, so they are redirected to the moved header.
    if (header->older != nullptr) header->older->newer = header;
    if (header->newer != nullptr) header->newer->older = header;
    if (wasNewest) s.newest = header;
    // header->size still holds the old size here, so the total loses the old size before gaining
    // the new one.
    s.totalSize -= static_cast<int32_t>(header->size);
    s.totalSize += static_cast<int32_t>(size);
    header->size = static_cast<uint32_t>(size);
    RefreshGuard(header);
    if (header->older != nullptr) RefreshGuard(header->older);
    if (header->newer != nullptr) RefreshGuard(header->newer);

    FinishOperation(s, header, "mem realloc  ", true);
    return reinterpret_cast<unsigned char*>(header) + kHeaderSize;
}

int CheckAllocations() {
    AllocatorState& s = State();
    std::lock_guard guard(s.lock);
    // Walks from newest to oldest and stops at the first mismatch, so at most one damaged block is
    // reported.
    for (AllocationHeader* h = s.newest; h != nullptr && h != &s.anchor; h = h->older) {
        if (std::memcmp(h, h->guard, kGuardedBytes) != 0) {
            WriteLog("以下のメモリ確保情報が破損しました");
            LogAllocationRecord(h);
            return -1;
        }
    }
    return 0;
}

void DumpAllocations() {
    AllocatorState& s = State();
    std::lock_guard guard(s.lock);
    WriteLog("\n");
    WriteLog("Alloc memory dump\n");
    for (AllocationHeader* h = s.newest; h != nullptr && h != &s.anchor; h = h->older)
        LogAllocationRecord(h);
    LogAllocationTotals();
    WriteLog("\n");
}

void LogAllocationRecord(const AllocationHeader* header) {
    const auto* data = reinterpret_cast<const unsigned char*>(header) + kHeaderSize;
    // At most the first 16 data bytes are shown, first as text and then as hex.
    const uint32_t shown = header->size < 16 ? header->size : 16;
    char line[512];
    int used = FormatString(line, sizeof line,
                            "\tsize:%d(%.3fkb)  file:%s  line:%d  ID:%d  addr:%08llx  data:<",
                            static_cast<int>(header->size), header->size / 1024.0,
                            header->sourceName, header->line, header->serial,
                            static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(data)));
    size_t at = static_cast<size_t>(used);
    for (uint32_t i = 0; i < shown; ++i)
        line[at++] = (data[i] < 0x20 || data[i] >= 0x80) ? '.' : static_cast<char>(data[i]);
    if (shown == 0) {
        std::memcpy(line + at, "> ]\n", 5);
    } else {
        std::memcpy(line + at, "> [", 3);
        at += 3;
        // Each byte writes three characters, "xx ", and the final memcpy at at - 1 writes "]\n"
        // over the last trailing space.
        for (uint32_t i = 0; i < shown; ++i) at += FormatString(line + at, 4, "%02x ", data[i]);
        std::memcpy(line + at - 1, "]\n", 3);
    }
    WriteLog(line);
}

// Takes the lock itself, so it is also called on its own, outside the allocation calls.
int LogAllocationTotals() {
    AllocatorState& s = State();
    std::lock_guard guard(s.lock);
    return WriteLogFormat("\tTotal size:%d(%.3fkb)  Alloc num:%d", s.totalSize,
                          s.totalSize / 1024.0, s.blockCount);
}

// Test and diagnostics access to the allocator's settings.
void SetAllocationTraceSize(int64_t size) {
    AllocatorState& s = State();
    std::lock_guard guard(s.lock);
    s.traceSize = size;
}

void GetAllocationTotals(int32_t* totalSize, int32_t* blockCount) {
    AllocatorState& s = State();
    std::lock_guard guard(s.lock);
    *totalSize = s.totalSize;
    *blockCount = s.blockCount;
}
