// Loading new pixels into an existing graph of the same size.
#include "core/core.h"
#include "draw/draw.h"
#include "draw/draw_settings.h"
#include "graphics/graph_handle.h"

// Replaces a graph's pixels with an image's, plus an optional alpha image's, and both must match
// the graph's width and height exactly. It returns 0 on success and -1 when the image is null, a
// size differs or the upload fails; trans is not used.
int ReloadGraphFromImage(ImageRecord* image, ImageRecord* alpha, int graph, int trans,
                         int mirror, int remirror) {
    (void)trans;
    if (image == nullptr) return -1;
    UpdateUnusedBitsMask(&image->format);
    if (alpha != nullptr) UpdateUnusedBitsMask(&alpha->format);
    const GraphRecord* record = GetGraphRecord(graph);
    if (record == nullptr || record->width != image->width || record->height != image->height)
        return -1;
    if (alpha != nullptr && (alpha->width != image->width || alpha->height != image->height))
        return -1;
    DrawSettings& s = g_DrawSettings;
    const uint32_t transparent = s.transparentColor;
    // While transparentFromCorner is set, the transparent colour for this upload is the top-left
    // pixel's RGB with alpha cleared; the caller's colour comes back once the upload is done.
    if (s.transparentFromCorner) s.transparentColor = GetImagePixelArgb(image, 0, 0) & 0x00FFFFFF;
    // The image is mirrored only when both mirror and remirror are non-zero, and it is mirrored
    // again after the upload so the caller gets its image back unchanged.
    const bool flip = remirror != 0 && mirror != 0;
    if (flip) {
        MirrorImageHorizontally(image);
        if (alpha != nullptr) MirrorImageHorizontally(alpha);
    }
    // The pixels come from the program's memory, whatever file they were once read from.
    NoteGraphPixels(GetGraphRecord(graph), kPixelsFromProgram);
    // A graph that cannot take the pixels fails the call rather than keep its old picture.
    const int uploaded = UploadImageToGraph(nullptr, image, alpha, 0, 0, graph, 0) == 0 ? 0 : -1;
    if (flip) {
        MirrorImageHorizontally(image);
        if (alpha != nullptr) MirrorImageHorizontally(alpha);
    }
    s.transparentColor = transparent;
    return uploaded;
}

// Decodes data, and alphaData when given, into temporary records and mirrors them itself when
// mirror is 1, which is why it passes remirror 0. It reloads the graph from them and always
// releases them.
int ReloadGraphFromMemory(const void* data, int size, int graph, const void* alphaData,
                          int alphaSize, int trans, int mirror) {
    ImageRecord image{};
    ImageRecord alpha{};
    int loaded = LoadImageWithAlpha(nullptr, data, size, 1, alphaData, alphaSize,
                                    alphaData != nullptr ? 1 : 0, &image, &alpha, 0);
    if (loaded < 0) return -1;
    // The alpha image is used only when the loader returns exactly 0 and produced pixels; a
    // positive result reloads the colour image alone.
    bool hasAlpha = loaded == 0 && alpha.pixels != nullptr;
    if (mirror == 1) {
        MirrorImageHorizontally(&image);
        if (hasAlpha) MirrorImageHorizontally(&alpha);
    }
    int result = ReloadGraphFromImage(&image, hasAlpha ? &alpha : nullptr, graph, trans, mirror, 0);
    ReleaseImageRecord(&image);
    if (alpha.pixels != nullptr) ReleaseImageRecord(&alpha);
    return result;
}
