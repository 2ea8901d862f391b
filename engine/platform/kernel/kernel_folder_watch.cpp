// Folder listings kept under a change watch. A folder's listing is read after the watch on it
// is in place, so every later change to its names is reported, and the reports are applied to
// the listing when a listing is next looked at (a name made or moved in is added, one removed or
// moved out taken away; the latest change of each name counts, so that a name made and removed
// again and again between looks costs the listing nothing): other programs' changes cost a look
// no new reading of the folder. A second watch of each kept folder reports, in a queue of its
// own, only names that arrive (made or moved in) and the folder's own end: a folder's stamp and
// its kept changes follow those, and a look at the stamps reads only that queue, in which a name
// made again and again waits as one report. The path that names a folder stays valid while no
// folder above it reports a change of the name on the way down, so each folder above is watched
// too, and only paths without links, "." or ".." are kept (the path is then the folder's one
// name). A report of a name, in either queue, drops every kept folder below that name; a report
// that the folder itself went drops it and all below it. What no report tells drops every
// listing, to be read again on the next look: a lost report (a queue overflowed) and any change
// of the mounts (a folder mounted over names another folder from then on). Only folders on file
// systems that report every change made to them are kept: a network or user-space file system
// changed from elsewhere reports nothing.
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/kernel/file_names.h"
#include "platform/kernel/folder_listing.h"

namespace {

constexpr uint32_t kWatchedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t kWatchedArrivals = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                      IN_ONLYDIR;
constexpr size_t kMaxWatchedFolders = 512;
constexpr size_t kMaxRefusedFolders = 256;
constexpr size_t kKeptChanges = 16;  // the latest names arrived in a folder, kept for readers
constexpr size_t kMaxPendingNames = 32;

// A name made (or moved in) or removed (or moved out) that a listing has yet to take.
struct PendingName {
    bool made;
    std::string name;
};

struct KeptChange {
    uint64_t stamp;
    std::string name;
};

struct WatchedFolder {
    int watch;
    int arrivalWatch;
    FolderListing listing;
    uint64_t stamp;  // new with the listing and with every name that arrives in it
    // Its latest arrivals, each with the stamp it took (the one at recorded % kKeptChanges next);
    // all arrivals after the stamp namesFrom are among them.
    KeptChange recent[kKeptChanges];
    uint64_t recorded = 0;
    uint64_t namesFrom;
    // The names in it of the folders kept or refused: as every folder kept, and every one
    // refused but those counted unnoted, lies in a kept one, nothing kept or refused lies below
    // any other name, and a report of another name drops nothing.
    std::vector<std::string> below;
    // The names changed since the listing was last brought up to date, each with its latest
    // change, which alone decides whether the listing holds it. The slots past `pendingCount`
    // keep their strings' room.
    PendingName pending[kMaxPendingNames];
    size_t pendingCount = 0;
};

// Brings the folder's listing up to date with the names changed since.
void ApplyPending(WatchedFolder& folder) {
    for (size_t i = 0; i < folder.pendingCount; ++i) {
        const PendingName& changed = folder.pending[i];
        if (changed.made)
            AddToListing(folder.listing, changed.name);
        else
            RemoveFromListing(folder.listing, changed.name);
    }
    folder.pendingCount = 0;
}

// Keeps a change of a name for the listing, in place of the same name's earlier one.
void AddPending(WatchedFolder& folder, bool made, std::string_view name) {
    for (size_t i = 0; i < folder.pendingCount; ++i) {
        if (folder.pending[i].name == name) {
            folder.pending[i].made = made;
            return;
        }
    }
    if (folder.pendingCount == kMaxPendingNames) ApplyPending(folder);
    PendingName& slot = folder.pending[folder.pendingCount++];
    slot.made = made;
    slot.name.assign(name);
}

// The folder's listing, up to date.
const FolderListing& ListingOf(WatchedFolder& folder) {
    ApplyPending(folder);
    return folder.listing;
}

using Folders = std::map<std::string, WatchedFolder, std::less<>>;

void RecordChange(WatchedFolder& folder, const char* name) {
    KeptChange& slot = folder.recent[folder.recorded++ % kKeptChanges];
    if (folder.recorded > kKeptChanges) folder.namesFrom = slot.stamp;  // the oldest goes
    slot.stamp = folder.stamp;
    slot.name.assign(name);
}

std::atomic<uint64_t> g_LastStamp{0};
uint64_t g_Drops;  // kept folders dropped so far (under the watch's lock)

uint64_t NewStamp() { return ++g_LastStamp; }

// A change queue of the system and what tells at once whether reports or a change of the mounts
// arrived for it (the mount table reports its changes as urgent data to each of its opens).
struct Queue {
    int descriptor = -1;
    int mounts = -1;
    int ready = -1;
    std::unordered_map<int, Folders::iterator> paths;  // watch -> its folder
};

struct FolderWatch {
    std::mutex lock;
    Queue changes;   // every change of the kept folders' names, for their listings
    Queue arrivals;  // names that arrive in them, for their stamps
    bool unavailable = false;
    Folders folders;  // by path without its closing '/' ("/" alone)
    std::set<std::string> refused;                 // paths that could not be kept
    // Paths refused when the folder that holds them had just gone (one folder by two names):
    // while there are any, every report of a name may drop one.
    size_t unnoted = 0;
    std::string scratch[3];  // paths being dropped, kept to spare allocations per report
};

FolderWatch* g_Watch;
FolderWatch* g_LeftByFork;  // the parent's watch in a forked child, left as it was

FolderWatch& Watch() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_Watch = new FolderWatch;
        // A forked child must not take the parent's reports, and its copy of the table may have
        // been in use by another thread: it starts a watch of its own.
        pthread_atfork(nullptr, nullptr, [] {
            for (Queue* queue : {&g_Watch->changes, &g_Watch->arrivals})
                for (int descriptor : {queue->descriptor, queue->mounts, queue->ready})
                    if (descriptor >= 0) close(descriptor);
            g_LeftByFork = g_Watch;
            g_Watch = new FolderWatch;
            NewStamp();  // every folder the parent kept counts as changed
            ++g_Drops;
        });
    });
    return *g_Watch;
}

// The kept folder that holds the path (its last name in `name`); none for "/" or when that
// folder is not kept.
WatchedFolder* Holder(FolderWatch& watch, std::string_view path, std::string_view& name) {
    const size_t slash = path.rfind('/');
    if (path.size() <= 1 || slash == std::string_view::npos) return nullptr;
    name = path.substr(slash + 1);
    auto it = watch.folders.find(slash == 0 ? std::string_view("/") : path.substr(0, slash));
    return it != watch.folders.end() ? &it->second : nullptr;
}

// Notes a path kept or refused in the folder that holds it; false when that is not kept.
bool NoteBelow(FolderWatch& watch, std::string_view path) {
    std::string_view name;
    WatchedFolder* holder = Holder(watch, path, name);
    if (holder != nullptr) holder->below.emplace_back(name);
    return holder != nullptr || path == "/";
}

// Takes the note of a path no longer kept or refused.
void UnnoteBelow(FolderWatch& watch, std::string_view path) {
    std::string_view name;
    WatchedFolder* holder = Holder(watch, path, name);
    if (holder == nullptr) return;
    std::vector<std::string>& below = holder->below;
    for (size_t i = 0; i < below.size(); ++i) {
        if (below[i] == name) {
            below[i].swap(below.back());
            below.pop_back();
            return;
        }
    }
}

Folders::iterator Forget(FolderWatch& watch, Folders::iterator it) {
    UnnoteBelow(watch, it->first);
    inotify_rm_watch(watch.changes.descriptor, it->second.watch);
    watch.changes.paths.erase(it->second.watch);
    inotify_rm_watch(watch.arrivals.descriptor, it->second.arrivalWatch);
    watch.arrivals.paths.erase(it->second.arrivalWatch);
    NewStamp();  // a folder dropped counts as changed
    ++g_Drops;
    return watch.folders.erase(it);
}

const std::string& KeyOf(const std::string& path) { return path; }
template <typename Value>
const std::string& KeyOf(const std::pair<const std::string, Value>& entry) {
    return entry.first;
}

// Calls drop(it) for the entry of the path and every entry below it (below: the path with its
// closing '/'), in a map or set by path; drop returns the next iterator. ("a/b-c" sorts between
// "a/b" and "a/b/c".)
template <typename Table, typename Drop>
void DropFrom(Table& table, const std::string& path, const std::string& below, Drop drop) {
    auto exact = table.find(path);
    if (exact != table.end()) drop(exact);
    auto it = table.lower_bound(below);
    while (it != table.end() && KeyOf(*it).compare(0, below.size(), below) == 0) it = drop(it);
}

// Drops the folder and every kept folder below it; the paths at and below it that could not be
// kept may be kept now.
void ForgetFrom(FolderWatch& watch, const std::string& path) {
    // Copies: the path may be the name of a folder that a drop forgets.
    std::string& exact = watch.scratch[1];
    std::string& below = watch.scratch[2];
    exact.assign(path);
    below.assign(path);
    if (path != "/") below += '/';
    DropFrom(watch.folders, exact, below, [&](auto it) { return Forget(watch, it); });
    DropFrom(watch.refused, exact, below, [&](auto it) {
        UnnoteBelow(watch, *it);
        return watch.refused.erase(it);
    });
}

void ForgetAll(FolderWatch& watch) {
    for (Queue* queue : {&watch.changes, &watch.arrivals}) {
        if (queue->descriptor >= 0) close(queue->descriptor);
        queue->descriptor = -1;
        queue->paths.clear();
    }
    watch.folders.clear();
    NewStamp();
    ++g_Drops;
    watch.refused.clear();
    watch.unnoted = 0;
}

// Applies a report of a name in a kept folder: the folder's listing takes it (from the queue of
// every change) or its stamp moves on (from the queue of arrivals); every kept folder below the
// name is dropped.
void ApplyNameReport(FolderWatch& watch, Folders::iterator path, uint32_t mask, const char* name,
                     bool arrival) {
    const std::string& folder = path->first;
    WatchedFolder& kept = path->second;
    const std::string_view changed(name);
    if (arrival) {
        kept.stamp = NewStamp();
        RecordChange(kept, name);
    } else if (mask & (IN_CREATE | IN_MOVED_TO)) {
        AddPending(kept, true, changed);
    } else if (mask & (IN_DELETE | IN_MOVED_FROM)) {
        AddPending(kept, false, changed);
    }
    bool holds = watch.unnoted != 0;  // a folder kept or refused at or below the name
    for (const std::string& below : kept.below) holds = holds || below == changed;
    if (!holds) return;
    std::string& child = watch.scratch[0];
    child.assign(folder == "/" ? "" : folder);
    child += '/';
    child += changed;
    ForgetFrom(watch, child);
}

// Takes every report that has arrived in the queue and applies it.
void TakeReports(FolderWatch& watch, Queue& queue) {
    const bool arrival = &queue == &watch.arrivals;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        ssize_t length = read(queue.descriptor, buffer, sizeof buffer);
        if (length <= 0) return;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                ForgetAll(watch);
                return;
            }
            auto path = queue.paths.find(event->wd);
            if (path == queue.paths.end()) continue;
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                ForgetFrom(watch, path->second->first);
                continue;
            }
            if (event->len != 0 && event->name[0] != '\0')
                ApplyNameReport(watch, path->second, event->mask, event->name, arrival);
        }
        // Room left for another report: the queue was empty when it was read.
        if (sizeof buffer - static_cast<size_t>(length) >= sizeof(inotify_event) + NAME_MAX + 1)
            return;
    }
}

// Opens the queue (and what tells of its reports and of the mounts) as far as it is not open.
bool OpenQueue(Queue& queue) {
    if (queue.ready < 0) {
        queue.mounts = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        queue.ready = epoll_create1(EPOLL_CLOEXEC);
        epoll_event mounts{EPOLLPRI, {.fd = queue.mounts}};
        if (queue.mounts < 0 || queue.ready < 0 ||
            epoll_ctl(queue.ready, EPOLL_CTL_ADD, queue.mounts, &mounts) != 0)
            return false;  // changes of the mounts could not be followed
    }
    if (queue.descriptor >= 0) return true;
    queue.descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    epoll_event reports{EPOLLIN, {.fd = queue.descriptor}};
    if (queue.descriptor < 0 ||
        epoll_ctl(queue.ready, EPOLL_CTL_ADD, queue.descriptor, &reports) != 0) {
        if (queue.descriptor >= 0) close(queue.descriptor);
        queue.descriptor = -1;
        return false;
    }
    return true;
}

bool Open(FolderWatch& watch) {
    if (watch.changes.descriptor >= 0 && watch.arrivals.descriptor >= 0) return true;
    if (watch.unavailable) return false;
    if (!OpenQueue(watch.changes) || !OpenQueue(watch.arrivals)) {
        watch.unavailable = true;
        return false;
    }
    return true;
}

// File systems whose every change to a folder's names is made on this machine and reported to
// its watches. Network, cluster and user-space file systems are not among them.
bool ReportsEveryChange(long type) {
    switch (static_cast<unsigned long>(type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3, ext4
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case 0x2FC12FC1:  // ZFS
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case 0x7366746E:  // NTFS (ntfs3)
    case 0x5346544E:  // NTFS (ntfs)
    case REISERFS_SUPER_MAGIC:
    case 0x3153464A:  // JFS
    case NILFS_SUPER_MAGIC:
    case 0x482B:  // HFS+
    case 0xCA451A4E:  // bcachefs
    case ISOFS_SUPER_MAGIC:
    case SQUASHFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:  // changes made through the overlay
        return true;
    default:
        return false;
    }
}

// Watches and lists the folder (path without its closing '/'). The watch comes first.
WatchedFolder* Keep(FolderWatch& watch, const std::string& path) {
    if (watch.folders.size() >= 2 * kMaxWatchedFolders) return nullptr;
    struct statfs system;
    if (statfs(path.c_str(), &system) != 0 || !ReportsEveryChange(system.f_type)) return nullptr;
    const int id = inotify_add_watch(watch.changes.descriptor, path.c_str(), kWatchedChanges);
    if (id < 0) return nullptr;
    if (watch.changes.paths.count(id) != 0) {  // one folder by two names: keep neither
        ForgetFrom(watch, watch.changes.paths[id]->first);
        inotify_rm_watch(watch.changes.descriptor, id);
        return nullptr;
    }
    const int arrivalId =
        inotify_add_watch(watch.arrivals.descriptor, path.c_str(), kWatchedArrivals);
    WatchedFolder folder{};
    folder.watch = id;
    folder.arrivalWatch = arrivalId;
    folder.stamp = folder.namesFrom = NewStamp();
    if (arrivalId < 0 || !ReadFolderListing(path, folder.listing)) {
        inotify_rm_watch(watch.changes.descriptor, id);
        if (arrivalId >= 0) inotify_rm_watch(watch.arrivals.descriptor, arrivalId);
        return nullptr;
    }
    const auto kept = watch.folders.emplace(path, std::move(folder)).first;
    watch.changes.paths[id] = kept;
    watch.arrivals.paths[arrivalId] = kept;
    NoteBelow(watch, path);
    return &kept->second;
}

// The kept folder of the path, with every folder above it kept too; none when one of them is
// not a folder's one name or cannot be watched.
WatchedFolder* Find(FolderWatch& watch, const std::string& path) {
    auto it = watch.folders.find(path);
    if (it != watch.folders.end()) return &it->second;  // its folders above were kept before it
    if (watch.refused.count(path) != 0) return nullptr;
    if (path != "/") {
        const size_t slash = path.find_last_of('/');
        if (Find(watch, slash == 0 ? "/" : path.substr(0, slash)) == nullptr) return nullptr;
    }
    char real[PATH_MAX];
    WatchedFolder* kept = nullptr;
    if (realpath(path.c_str(), real) != nullptr && path == real) kept = Keep(watch, path);
    if (kept == nullptr) {
        if (watch.refused.size() >= kMaxRefusedFolders) {
            for (const std::string& refused : watch.refused) UnnoteBelow(watch, refused);
            watch.refused.clear();
            watch.unnoted = 0;
        }
        if (!NoteBelow(watch, path)) ++watch.unnoted;
        watch.refused.insert(path);
    }
    return kept;
}

}  // namespace

namespace {

// The absolute folder a path starts from: "/" or the current folder. False when there is none.
bool StartFolder(const std::string& path, std::string& start) {
    if (!path.empty() && path[0] == '/') {
        start.assign(1, '/');
        return true;
    }
    char current[PATH_MAX];
    if (getcwd(current, sizeof current) == nullptr || current[0] != '/') return false;
    start = current;
    return true;
}

// The watch with every report of the queue taken; false when there is none. One call asks
// whether anything arrived: a change of the mounts drops every listing, reports are applied.
bool Ready(FolderWatch& watch, Queue& queue) {
    if (!Open(watch)) return false;
    epoll_event arrived[2];
    const int count = epoll_wait(queue.ready, arrived, 2, 0);
    bool mounts = count < 0, reports = false;
    for (int i = 0; i < count; ++i) (arrived[i].data.fd == queue.mounts ? mounts : reports) = true;
    if (mounts)
        ForgetAll(watch);
    else if (reports)
        TakeReports(watch, queue);
    if (watch.folders.size() >= kMaxWatchedFolders) ForgetAll(watch);
    return Open(watch);
}

std::string Below(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

bool ResolveInWatchedFolders(const std::string& path, std::string& resolved, bool& missing) {
    std::string folderPath;
    if (!StartFolder(path, folderPath)) return false;
    // The components, in strings kept by the thread to spare allocations per look.
    thread_local std::vector<std::string> kept;
    size_t count = 0;
    for (size_t position = 0; position < path.size();) {
        size_t end = path.find('/', position);
        if (end == std::string::npos) end = path.size();
        if (end > position) {
            if (kept.size() == count) kept.emplace_back();
            kept[count++].assign(path, position, end - position);
        }
        position = end + 1;
    }
    const std::vector<std::string>& components = kept;
    for (size_t i = 0; i < count; ++i)
        if (components[i] == "." || components[i] == "..") return false;
    FolderWatch& watch = Watch();
    std::lock_guard<std::mutex> guard(watch.lock);
    if (!Ready(watch, watch.changes)) return false;
    WatchedFolder* folder = Find(watch, folderPath);
    if (folder == nullptr) return false;
    resolved.assign(path[0] == '/' ? 1 : 0, '/');
    missing = false;
    for (size_t i = 0; i < count; ++i) {
        if (!resolved.empty() && resolved.back() != '/') resolved += '/';
        if (folder == nullptr) {  // below a missing folder the rest is kept as written
            resolved += components[i];
            continue;
        }
        std::string found;
        const int answer = AnswerFromListing(ListingOf(*folder), components[i], found);
        if (answer == 0) {
            missing = i + 1 == count;
            folder = nullptr;
            resolved += components[i];
            continue;
        }
        const std::string& name = answer == 2 ? found : components[i];
        resolved += name;
        if (i + 1 == count) break;
        folderPath = Below(folderPath, name);
        folder = Find(watch, folderPath);
        if (folder == nullptr) return false;
    }
    if (path.back() == '/' && !resolved.empty() && resolved.back() != '/') resolved += '/';
    return true;
}

bool LookUpInWatchedFolder(const std::string& folder, const std::string& name, std::string& found,
                           int& result) {
    std::string path = folder;
    if (path.empty() || path[0] != '/') {  // below the current folder
        std::string current;
        if (!StartFolder(path, current)) return false;
        path = path.empty() ? current : current + "/" + path;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    FolderWatch& watch = Watch();
    std::lock_guard<std::mutex> guard(watch.lock);
    if (!Ready(watch, watch.changes)) return false;
    WatchedFolder* kept = Find(watch, path);
    if (kept == nullptr) return false;
    result = AnswerFromListing(ListingOf(*kept), name, found);
    return true;
}

uint64_t KeepWatchedFolder(const std::string& folder) {
    FolderWatch& watch = Watch();
    std::lock_guard<std::mutex> guard(watch.lock);
    if (folder.empty() || folder[0] != '/' || !Ready(watch, watch.arrivals)) return 0;
    WatchedFolder* kept = Find(watch, folder);
    return kept != nullptr ? kept->stamp : 0;
}

uint64_t KeepNamedWatchedFolder(const char* name, WatchedFolderRef& folder) {
    std::string& path = folder.folder;
    if (!V_ResolveFileName(name, path)) return 0;
    if (path.empty() || path[0] != '/') {
        char current[PATH_MAX];
        if (getcwd(current, sizeof current) == nullptr) return 0;
        path = path == "." ? std::string(current) : std::string(current) + "/" + path;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    folder.kept = nullptr;
    return KeepWatchedFolder(path);
}

uint64_t ReadWatchedFolderChanges(WatchedFolderRef& folder, uint64_t since, bool& complete,
                                  bool (*take)(void* context, const std::string& name),
                                  void* context) {
    FolderWatch& watch = Watch();
    std::lock_guard<std::mutex> guard(watch.lock);
    complete = false;
    if (folder.folder.empty() || folder.folder[0] != '/' || !Open(watch)) return 0;
    // A folder found kept stays so until some kept folder is dropped.
    auto* kept = static_cast<WatchedFolder*>(const_cast<void*>(folder.kept));
    if (kept == nullptr || folder.drops != g_Drops) {
        kept = Find(watch, folder.folder);
        if (kept == nullptr) return 0;
        folder.kept = kept;
        folder.drops = g_Drops;
    }
    complete = since >= kept->namesFrom;
    const uint64_t first = kept->recorded > kKeptChanges ? kept->recorded - kKeptChanges : 0;
    for (uint64_t i = first; complete && i < kept->recorded; ++i) {
        const KeptChange& change = kept->recent[i % kKeptChanges];
        if (change.stamp > since && !take(context, change.name)) break;
    }
    return kept->stamp;
}

uint64_t ReadWatchedFolderStamps(WatchedFolderRef* const* folders, size_t count, uint64_t* stamps,
                                 uint64_t since, bool& changed) {
    FolderWatch& watch = Watch();
    std::lock_guard<std::mutex> guard(watch.lock);
    const bool ready = Ready(watch, watch.arrivals);
    const uint64_t last = g_LastStamp;
    changed = !ready || since != last;
    if (!changed) return last;
    for (size_t i = 0; i < count; ++i) {
        WatchedFolderRef& ref = *folders[i];
        if (ready && (ref.kept == nullptr || ref.drops != g_Drops)) {
            auto it = watch.folders.find(ref.folder);
            ref.kept = it != watch.folders.end() ? &it->second : nullptr;
            ref.drops = g_Drops;
        }
        const auto* kept = static_cast<const WatchedFolder*>(ref.kept);
        stamps[i] = ready && kept != nullptr ? kept->stamp : 0;
    }
    return last;
}
