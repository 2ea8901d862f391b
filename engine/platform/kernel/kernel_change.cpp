// Change notifications of folders' names, over the folder watch of the file-name adapter: a
// notification remembers its folder's stamp when armed and is signalled once the stamp differs.
#include <limits.h>
#include <stdint.h>
#include <unistd.h>

#include <algorithm>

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
