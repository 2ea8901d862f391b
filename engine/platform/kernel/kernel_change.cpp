// Change notifications of folders' names, over the folder watch of the file-name adapter: a
// notification remembers its folder's stamp when armed and is signalled once the stamp differs.
#include <limits.h>
#include <stdint.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <mutex>

#include "platform/kernel/file_names.h"
#include "platform/kernel/folder_listing.h"
#include "platform/kernel/kernel_objects.h"

namespace {

// The folder's absolute path as the watch keys it: no closing '/', "/" alone for the root.
bool AbsoluteFolder(const char* name, std::string& folder) {
    if (!V_ResolveFileName(name, folder)) return false;
    if (folder.empty() || folder[0] != '/') {
        char current[PATH_MAX];
        if (getcwd(current, sizeof current) == nullptr) return false;
        folder = folder == "." ? std::string(current) : std::string(current) + "/" + folder;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return true;
}

}  // namespace

V_HANDLE V_FindFirstChangeNotificationA(const char* name, V_BOOL watchSubtree, V_DWORD filter) {
    if (watchSubtree != V_FALSE ||
        (filter & (V_FILE_NOTIFY_CHANGE_FILE_NAME | V_FILE_NOTIFY_CHANGE_DIR_NAME)) == 0) {
        V_SetLastError(V_ERROR_INVALID_PARAMETER);
        return V_INVALID_HANDLE_VALUE;
    }
    auto change = std::make_shared<ChangeObject>();
    if (!AbsoluteFolder(name, change->folder.folder)) return V_INVALID_HANDLE_VALUE;
    change->stamp = KeepWatchedFolder(change->folder.folder);
    if (change->stamp == 0) {
        V_SetLastError(V_ERROR_ACCESS_DENIED);
        return V_INVALID_HANDLE_VALUE;
    }
    V_HANDLE handle = RegisterKernelObject(std::move(change));
    return handle != nullptr ? handle : V_INVALID_HANDLE_VALUE;
}

V_BOOL V_FindNextChangeNotification(V_HANDLE handle) {
    auto change = LookupKernelObject<ChangeObject>(handle, KernelObjectKind::Change);
    if (!change) return V_FALSE;
    // The stamp as it stands: a report that arrived before this call and is taken later signals
    // the notification again, as a change made before it may.
    const uint64_t stamp = KeepWatchedFolder(change->folder.folder, false);
    std::lock_guard<std::mutex> guard(WaitLock());
    change->stamp = stamp;
    change->newest.store(0, std::memory_order_relaxed);
    change->signalled = stamp == 0;  // a folder that can no longer be kept stays signalled
    if (stamp == 0) V_SetLastError(V_ERROR_PATH_NOT_FOUND);  // and is reported so at once
    return stamp != 0 ? V_TRUE : V_FALSE;
}

namespace {

// The UTF-16 length of a Linux name; a byte that starts no valid UTF-8 character counts as
// U+FFFD. `ascii` tells whether the name is plain ASCII (then each byte is one unit).
size_t Utf16Length(const std::string& name, bool& ascii) {
    const auto* text = reinterpret_cast<const unsigned char*>(name.c_str());
    size_t i = 0;
    while (i < name.size() && text[i] < 0x80) ++i;
    ascii = i == name.size();
    if (ascii) return name.size();
    size_t units = i;
    while (i < name.size()) {
        uint32_t value = 0;
        const size_t length = DecodeUtf8(text + i, &value);
        units += length != 0 && value >= 0x10000 ? 2 : 1;
        i += length != 0 ? length : 1;
    }
    return units;
}

// Writes a Linux name as UTF-16 (Utf16Length units).
void WriteUtf16(const std::string& name, bool ascii, char16_t* out) {
    const auto* text = reinterpret_cast<const unsigned char*>(name.c_str());
    if (ascii) {
        for (size_t i = 0; i < name.size(); ++i) out[i] = text[i];
        return;
    }
    for (size_t i = 0; i < name.size();) {
        uint32_t value = 0;
        const size_t length = DecodeUtf8(text + i, &value);
        if (length == 0) {
            *out++ = u'\uFFFD';
            ++i;
            continue;
        }
        if (value >= 0x10000) {
            *out++ = static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            *out++ = static_cast<char16_t>(value);
        }
        i += length;
    }
}

V_DWORD ActionOf(uint32_t mask) {
    if (mask & IN_CREATE) return V_FILE_ACTION_ADDED;
    if (mask & IN_MOVED_FROM) return V_FILE_ACTION_RENAMED_OLD_NAME;
    if (mask & IN_MOVED_TO) return V_FILE_ACTION_RENAMED_NEW_NAME;
    return V_FILE_ACTION_REMOVED;
}

}  // namespace

V_BOOL V_ReadDirectoryChangesW(V_HANDLE handle, void* buffer, V_DWORD length, V_BOOL watchSubtree,
                               V_DWORD filter, V_DWORD* returned, void* overlapped,
                               void* completion) {
    if (returned != nullptr) *returned = 0;
    auto change = LookupKernelObject<ChangeObject>(handle, KernelObjectKind::Change);
    if (!change) return V_FALSE;
    if (buffer == nullptr || returned == nullptr || watchSubtree != V_FALSE ||
        overlapped != nullptr || completion != nullptr ||
        (filter & (V_FILE_NOTIFY_CHANGE_FILE_NAME | V_FILE_NOTIFY_CHANGE_DIR_NAME)) == 0) {
        V_SetLastError(V_ERROR_INVALID_PARAMETER);
        return V_FALSE;
    }
    uint64_t armed = 0;
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        armed = change->stamp;
    }
    // The records are written as the watch hands the names over; one that does not fit stops
    // them, and nothing is returned (reported as an overflow).
    struct Records {
        unsigned char* bytes;
        size_t length;
        size_t at = 0;
        V_FILE_NOTIFY_INFORMATION* last = nullptr;
        bool fits = true;
    } records{static_cast<unsigned char*>(buffer), length};
    const auto take = [](void* context, uint32_t mask, const std::string& text) {
        Records& into = *static_cast<Records*>(context);
        bool ascii = false;
        const size_t units = Utf16Length(text, ascii);
        const size_t size =
            (offsetof(V_FILE_NOTIFY_INFORMATION, FileName) + 2 * units + 3) & ~size_t{3};
        if (into.at + size > into.length) {
            into.fits = false;
            return false;
        }
        auto* record = reinterpret_cast<V_FILE_NOTIFY_INFORMATION*>(into.bytes + into.at);
        record->NextEntryOffset = 0;
        record->Action = ActionOf(mask);
        record->FileNameLength = static_cast<V_DWORD>(2 * units);
        WriteUtf16(text, ascii, reinterpret_cast<char16_t*>(record->FileName));
        if (into.last != nullptr)
            into.last->NextEntryOffset = static_cast<V_DWORD>(
                into.bytes + into.at - reinterpret_cast<unsigned char*>(into.last));
        into.last = record;
        into.at += size;
        return true;
    };
    bool complete = false;
    const uint64_t stamp =
        ReadWatchedFolderChanges(change->folder, armed, complete, take, &records);
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        change->stamp = stamp;
        change->newest.store(0, std::memory_order_relaxed);
        change->signalled = stamp == 0;  // as V_FindNextChangeNotification
    }
    if (stamp == 0) {
        V_SetLastError(V_ERROR_PATH_NOT_FOUND);
        return V_FALSE;
    }
    if (!complete || !records.fits) return V_TRUE;
    *returned = static_cast<V_DWORD>(records.at);
    return V_TRUE;
}

V_BOOL V_FindCloseChangeNotification(V_HANDLE handle) {
    if (!LookupKernelObject<ChangeObject>(handle, KernelObjectKind::Change)) return V_FALSE;
    return ReleaseKernelObject(handle) ? V_TRUE : V_FALSE;
}

std::unique_lock<std::mutex> UpdateChangeObjects(WaitableObject* const* objects, size_t count) {
    constexpr size_t kMost = 64;  // the most objects one wait takes
    ChangeObject* changes[kMost];
    WatchedFolderRef* folders[kMost];
    uint64_t stamps[kMost];
    size_t found = 0;
    for (size_t i = 0; i < count && found < kMost; ++i) {  // the kind never changes
        if (objects[i]->kind != KernelObjectKind::Change) continue;
        changes[found] = static_cast<ChangeObject*>(objects[i]);
        folders[found] = &changes[found]->folder;
        ++found;
    }
    if (found == 0) return {};
    // The oldest moment all of them were last found unchanged. Read without the lock: a value
    // stored meanwhile was found so under it, and an older one only makes the look wider.
    uint64_t since = UINT64_MAX;
    for (size_t i = 0; i < found; ++i)
        since = std::min(since, changes[i]->newest.load(std::memory_order_relaxed));
    bool changed = false;
    const uint64_t newest = ReadWatchedFolderStamps(folders, found, stamps, since, changed);
    std::unique_lock<std::mutex> lock(WaitLock());
    if (!changed) return lock;  // each was found unchanged at that moment already
    for (size_t i = 0; i < found; ++i) {
        if (stamps[i] != changes[i]->stamp) changes[i]->signalled = true;
        else if (!changes[i]->signalled)
            changes[i]->newest.store(newest, std::memory_order_relaxed);
    }
    return lock;
}
