// The graph table: making, checking and deleting graph handles, sub-graphs and the stored file
// name of a graph's pixels.
#include "graphics/graph_handle.h"

#include <cstring>

#include "core/core.h"
#include "draw/draw_settings.h"
#include "graphics/device.h"
#include "graphics/graphics_services.h"
#include "graphics/screen.h"
#include "graphics/screen_env.h"
#include "movie/movie.h"

// Records sit by slot; count is the number of live records and highWater is one past the highest
// slot in use, with possible empty slots below it.
GraphTable g_GraphTable;

// Exits fatally when all slots are used. Below capacity the slot at highWater is taken; at
// capacity a hole is found from slot 0, and one exists because count is below kGraphSlots. A new
// check number makes old handles to a reused slot fail GetGraphRecord.
int NewGraphHandle() {
    GraphTable& table = g_GraphTable;
    if (table.count >= kGraphSlots) GraphicsFatalExit("グラフィックの数が許容量を越えました終了します");
    int slot = table.highWater;
    if (slot >= kGraphSlots) {
        slot = 0;
        while (table.records[slot] != nullptr) ++slot;
    }
    auto* record = static_cast<GraphRecord*>(VELK_ALLOC_ZEROED(sizeof(GraphRecord)));
    if (record == nullptr) GraphicsFatalExit("メモリの確保に失敗しました");
    record->checkNumber = NextCheckNumber(&table.checkCounter);
    record->handle = MakeHandle(record->checkNumber, kGraphHandleKind, slot);
    // -1 marks a graph with no movie.
    record->movie = -1;
    table.records[slot] = record;
    ++table.count;
    if (slot == table.highWater) ++table.highWater;
    return record->handle;
}

// Null for a handle of another kind or out of range, an empty slot, or a stale check number.
GraphRecord* GetGraphRecord(int handle) {
    int slot = HandleSlot(handle, kGraphHandleKind, kGraphSlots);
    if (slot < 0) return nullptr;
    GraphRecord* record = g_GraphTable.records[slot];
    if (record == nullptr || !HandleCheckMatches(record->checkNumber, handle)) return nullptr;
    return record;
}

int IsValidGraphHandle(int handle) { return GetGraphRecord(handle) != nullptr ? 1 : 0; }

namespace {

// The image is shared with sub-graphs through referenceCount; each record drops its own view in
// memory-image mode, and the pixels, textures and pieces are freed only with the last reference.
void ReleaseSharedImage(GraphRecord* record) {
    SharedImage* image = record->image;
    if (image == nullptr) return;
    if (image->desc.textureMode == 0) ReleaseMemImg(&record->view);
    if (--image->referenceCount <= 0) {
        DropKeptPixels(image);
        ReleaseDrawableWork(image);
        if (image->desc.textureMode != 0) {
            ReleasePieceTextures(image);
        } else {
            ReleaseMemImg(&image->image);
        }
        if (image->pieces != nullptr) FreeMemory(image->pieces);
        FreeMemory(image);
    }
    record->image = nullptr;
}

}  // namespace

// References to the graph as draw target and blend graph are dropped first, then its movie, image,
// buffers and file-name block. Deleting the top slot pulls highWater back past empty slots: slots
// 0, 1 and 4 used, highWater 5, deleting 4 gives 2; an emptied table resets to 0.
int DeleteGraph(int handle, int) {
    GraphRecord* record = GetGraphRecord(handle);
    if (record == nullptr) return -1;
    GraphTable& table = g_GraphTable;
    int slot = handle & kHandleSlotMask;
    LeaveDeletedDrawTarget(handle);
    ForgetDeletedBlendGraph(handle);
    CloseMovie(record->movie);
    ReleaseSharedImage(record);
    if (record->workBuffer1 != nullptr) FreeMemory(record->workBuffer1);
    if (record->workBuffer2 != nullptr) FreeMemory(record->workBuffer2);
    SetGraphFileName(handle, nullptr, -1);
    if (record->pieces != nullptr) FreeMemory(record->pieces);
    --table.count;
    if (slot == table.highWater - 1) {
        int mark = slot;
        while (mark > 0 && (table.records[mark - 1] == nullptr)) --mark;
        table.highWater = table.count == 0 ? 0 : mark;
    }
    // Tells a registered holder that this graph is gone.
    if (record->deletedFlag != nullptr) *record->deletedFlag = 1;
    FreeMemory(record);
    table.records[slot] = nullptr;
    return 0;
}

int DeleteAllGraphs() {
    if (!g_ScreenSettings.initialised) return 0;
    // highWater is read on each pass as deletions lower it, and each handle is rebuilt from its
    // slot and check number.
    for (int slot = 0; slot < g_GraphTable.highWater; ++slot) {
        GraphRecord* record = g_GraphTable.records[slot];
        if (record == nullptr) continue;
        DeleteGraph(MakeHandle(record->checkNumber, kGraphHandleKind, slot));
    }
    return 0;
}

// Returns 0 without a graph while drawing is suspended; the origin must lie inside the source and
// the size is clipped to its edge.
int CreateSubGraph(int x, int y, int width, int height, int source) {
    if (g_DrawSettings.suspended) return 0;
    GraphRecord* from = GetGraphRecord(source);
    if (from == nullptr) return -1;
    if (x < 0 || y < 0 || x >= from->width || y >= from->height) return -1;
    // Sizes that are not positive would make a graph without pixels.
    if (width <= 0 || height <= 0) return -1;
    // Compared by subtraction: x + width may lie beyond the integers.
    if (width > from->width - x) width = from->width - x;
    // Example: source 100 wide, x 90, width 50 gives width 10.
    if (height > from->height - y) height = from->height - y;
    int handle = NewGraphHandle();
    if (SetupSubGraph(handle, source, x, y, width, height) != 0) {
        DeleteGraph(handle);
        return -1;
    }
    return handle;
}

// The sub-graph shares the source's image, adds a reference and its file-name block; offsets add
// to the source's own, so a sub-graph at x 5 of one at x 10 sits at x 15 in the sheet.
int SetupSubGraph(int newHandle, int source, int x, int y, int width, int height) {
    GraphRecord* record = GetGraphRecord(newHandle);
    GraphRecord* from = GetGraphRecord(source);
    if (record == nullptr || from == nullptr || from->image == nullptr) return -1;
    record->image = from->image;
    ++from->image->referenceCount;
    SetGraphFileName(newHandle, nullptr, source);
    record->sourceX = from->sourceX + x;
    record->sourceY = from->sourceY + y;
    record->mirror = from->mirror;
    record->x = from->x + x;
    record->y = from->y + y;
    record->width = width;
    record->height = height;
    return BuildPieceDrawRecords(newHandle);
}

int GetGraphSize(int handle, int* width, int* height) {
    int w = 0;
    int h = 0;
    // Handles -4 and -2 report the screen size; either output pointer may be null.
    if (handle == -4 || handle == -2) {
        GetScreenSize(&w, &h);
    } else {
        GraphRecord* record = GetGraphRecord(handle);
        if (record == nullptr) return -1;
        w = record->width;
        h = record->height;
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return 0;
}

// The flag is reset to 0 when registered and set to 1 by DeleteGraph.
int SetGraphDeletedFlag(int handle, int32_t* flag) {
    GraphRecord* record = GetGraphRecord(handle);
    if (record == nullptr) return -1;
    record->deletedFlag = flag;
    if (flag != nullptr) *flag = 0;
    return 0;
}

// A given name makes a new block with one reference; a null name with another handle shares that
// graph's block; a null name with -1 clears it. The old block is freed when its last reference
// goes.
int SetGraphFileName(int handle, const char* fileName, int other) {
    GraphRecord* record = GetGraphRecord(handle);
    if (record == nullptr) return -1;
    // The new name is checked and made before the old one goes, so a failure keeps nothing
    // half-done.
    FileNameBlock* block = nullptr;
    if (fileName != nullptr) {
        char path[kPathBufferSize];
        if (ConvertFullPathUnc(fileName, path, nullptr) != 0) return -1;
        size_t length = std::strlen(path);
        block = static_cast<FileNameBlock*>(VELK_ALLOC(length + 5));
        if (block == nullptr) {
            WriteLog("転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n");
            return -1;
        }
        block->referenceCount = 1;
        std::memcpy(block->path, path, length + 1);
    } else if (other != -1) {
        GraphRecord* from = GetGraphRecord(other);
        if (from == nullptr) return -1;
        block = from->fileName;
        if (block != nullptr) ++block->referenceCount;
    }
    if (record->fileName != nullptr && --record->fileName->referenceCount <= 0)
        FreeMemory(record->fileName);
    record->fileName = block;
    return 0;
}

void NoteGraphPixels(GraphRecord* written, GraphPixelSource source) {
    // One store for a graph, its sub-graphs and their sheet: a write into any of them is a
    // write into the store, and the untouched rest is read back with it.
    if (written != nullptr && written->image != nullptr) written->image->pixelSource = source;
}

// Returns 0 when the blend graph covers the record's width and height, -1 when it is smaller or
// either is missing.
int CheckBlendGraphSize(const GraphRecord* record) {
    GraphRecord* blend = GetGraphRecord(g_DrawSettings.blendGraph);
    if (blend == nullptr || record == nullptr) return -1;
    return blend->width >= record->width && blend->height >= record->height ? 0 : -1;
}
