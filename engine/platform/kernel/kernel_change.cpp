// Change notifications of folders' names, over the folder watch of the file-name adapter: a
// notification remembers its folder's stamp when armed and is signalled once the stamp differs.
#include <limits.h>
#include <stdint.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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
    change->newest = 0;
    change->signalled = stamp == 0;  // a folder that can no longer be kept stays signalled
    if (stamp == 0) V_SetLastError(V_ERROR_PATH_NOT_FOUND);  // and is reported so at once
    return stamp != 0 ? V_TRUE : V_FALSE;
}

namespace {

// A Linux name as UTF-16; a byte that starts no valid UTF-8 character becomes U+FFFD.
void AppendUtf16(const std::string& name, std::u16string& out) {
    const auto* text = reinterpret_cast<const unsigned char*>(name.c_str());
    for (size_t i = 0; i < name.size();) {
        uint32_t value = 0;
        const size_t length = DecodeUtf8(text + i, &value);
        if (length == 0) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (value >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(value);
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
    thread_local std::vector<std::pair<uint32_t, std::string>> changes;
    bool complete = false;
    const uint64_t stamp = ReadWatchedFolderChanges(change->folder.folder, armed, changes, complete);
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        change->stamp = stamp;
        change->newest = 0;
        change->signalled = stamp == 0;  // as V_FindNextChangeNotification
    }
    if (stamp == 0) {
        V_SetLastError(V_ERROR_PATH_NOT_FOUND);
        return V_FALSE;
    }
    if (!complete) return V_TRUE;
    thread_local std::u16string name;
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t at = 0;
    V_FILE_NOTIFY_INFORMATION* last = nullptr;
    for (const auto& [mask, text] : changes) {
        name.clear();
        AppendUtf16(text, name);
        const size_t size = (offsetof(V_FILE_NOTIFY_INFORMATION, FileName) + 2 * name.size() + 3) & ~size_t{3};
        if (at + size > length) return V_TRUE;  // did not fit: reported as an overflow
        auto* record = reinterpret_cast<V_FILE_NOTIFY_INFORMATION*>(bytes + at);
        record->NextEntryOffset = 0;
        record->Action = ActionOf(mask);
        record->FileNameLength = static_cast<V_DWORD>(2 * name.size());
        std::memcpy(record->FileName, name.data(), 2 * name.size());
        if (last != nullptr) last->NextEntryOffset = static_cast<V_DWORD>(bytes + at - reinterpret_cast<unsigned char*>(last));
        last = record;
        at += size;
    }
    *returned = static_cast<V_DWORD>(at);
    return V_TRUE;
}

V_BOOL V_FindCloseChangeNotification(V_HANDLE handle) {
    if (!LookupKernelObject<ChangeObject>(handle, KernelObjectKind::Change)) return V_FALSE;
    return ReleaseKernelObject(handle) ? V_TRUE : V_FALSE;
}

void UpdateChangeObjects(const std::vector<std::shared_ptr<WaitableObject>>& objects) {
    constexpr size_t kMost = 64;  // the most objects one wait takes
    ChangeObject* changes[kMost];
    WatchedFolderRef* folders[kMost];
    uint64_t stamps[kMost];
    size_t count = 0;
    uint64_t since = UINT64_MAX;  // the oldest moment all of them were last found unchanged
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        for (const std::shared_ptr<WaitableObject>& object : objects) {
            if (object->kind != KernelObjectKind::Change || count == kMost) continue;
            changes[count] = static_cast<ChangeObject*>(object.get());
            folders[count] = &changes[count]->folder;
            since = std::min(since, changes[count]->newest);
            ++count;
        }
    }
    if (count == 0) return;
    bool changed = false;
    const uint64_t newest = ReadWatchedFolderStamps(folders, count, stamps, since, changed);
    std::lock_guard<std::mutex> guard(WaitLock());
    for (size_t i = 0; i < count; ++i) {
        if (changed && stamps[i] != changes[i]->stamp) changes[i]->signalled = true;
        else if (!changes[i]->signalled) changes[i]->newest = newest;
    }
}
