// Small draws into a large palette graph against the same draws into a direct graph, on the
// software screen at 16 and at 32 bits: per frame 400 draws of a 4 x 4 box and a 16 x 16 keyed
// sprite each into a 1024 x 1024 drawable graph, the palette graph's frame and the direct
// graph's frame in turn. Run pinned: taskset -c 0 build/bench/bench_palette_target. The table
// at the end gives each round's ratio (direct / palette, below 1), and each depth's medians
// against the bound 50 x the direct frame + 200 ms.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "alternate.h"
#include "core/library_state.h"
#include "core/window.h"
#include "draw/draw.h"
#include "graphics/graphics_services.h"
#include "graphics/device.h"
#include "graphics/screen.h"
#include "software_screen.h"
#include "support/d3d9_record.h"

namespace {

constexpr int kSide = 1024, kDraws = 400;

void Put(std::vector<uint8_t>& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A BMP of 8 bits over the palette (index(x, y)) or of 24 bits (colour(x, y)), rows from the top.
void WriteBmp(const std::string& path, int w, int h, const std::vector<uint32_t>& palette,
              uint32_t (*pixel)(int, int)) {
    const int bits = palette.empty() ? 24 : 8;
    const int rowBytes = (w * bits / 8 + 3) & ~3;
    const uint32_t offset = 54 + 4 * static_cast<uint32_t>(palette.size());
    std::vector<uint8_t> f{'B', 'M'};
    Put(f, offset + rowBytes * h, 4), Put(f, 0, 4), Put(f, offset, 4);
    Put(f, 40, 4), Put(f, w, 4), Put(f, h, 4), Put(f, 1, 2), Put(f, bits, 2), Put(f, 0, 4);
    Put(f, rowBytes * h, 4), Put(f, 2835, 4), Put(f, 2835, 4),
        Put(f, static_cast<uint32_t>(palette.size()), 4), Put(f, 0, 4);
    for (uint32_t c : palette) Put(f, c, 4);
    for (int y = h - 1; y >= 0; --y) {
        const size_t start = f.size();
        for (int x = 0; x < w; ++x) Put(f, pixel(x, y), bits / 8);
        f.resize(start + rowBytes, 0);
    }
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(f.data(), 1, f.size(), out);
    std::fclose(out);
}

// 400 draws of a box and a keyed sprite into the target, spread over it.
void Frame(int target, int sprite, uint32_t boxColour, int64_t frames) {
    SetDrawTarget(target);
    for (int64_t f = 0; f < frames; ++f)
        for (int i = 0; i < kDraws; ++i) {
            const int x = (i * 151) % (kSide - 16), y = (i * 397) % (kSide - 16);
            FillBox(x, y, x + 4, y + 4, boxColour);
            DrawGraphAt(x + 4, y, sprite, 1);
        }
    SetDrawTarget(-2);
}

void Compare(benchmark::State& state, const std::string& name, int depth) {
    if (!StartSoftwareScreen(depth)) {
        state.SkipWithError("the software screen did not start");
        return;
    }
    // A palette of 64 greys over the graph (the draws' colours are not among them); the sprite
    // red and blue with a black (transparent) corner.
    std::vector<uint32_t> greys(64);
    for (int i = 0; i < 64; ++i) greys[i] = static_cast<uint32_t>(i * 4) * 0x010101u;
    WriteBmp("target8.bmp", kSide, kSide, greys, [](int x, int y) -> uint32_t {
        return static_cast<uint32_t>((x / 16 + y / 16) % 64);
    });
    WriteBmp("sprite.bmp", 16, 16, {}, [](int x, int y) -> uint32_t {
        return x < 4 && y < 4 ? 0 : x < 8 ? 0xFF0000 : 0x0000FF;
    });
    SetCreateDrawValidGraphFlag(1);
    const int palette = LoadGraphHandle("target8.bmp", 0);
    const int direct = MakeGraph(kSide, kSide);
    SetCreateDrawValidGraphFlag(0);
    const int sprite = LoadGraphHandle("sprite.bmp", 0);
    if (palette < 0 || direct < 0 || sprite < 0) {
        state.SkipWithError("the graphs were not made");
        EndGraphics();
        return;
    }
    const uint32_t box = GetScreenColor(0, 200, 40);
    alternate::Compare(
        state, name, {"palette", [&](int64_t n) { Frame(palette, sprite, box, n); }},
        {{"direct", [&](int64_t n) { Frame(direct, sprite, box, n); }}}, 0.05);
    EndGraphics();
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("bench-palette-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    const int result = alternate::Main(argc, argv, [] {
        for (int depth : {16, 32})
            alternate::Register("palette_target/" + std::to_string(depth), 9,
                                [depth](benchmark::State& state, const std::string& name) {
                                    Compare(state, name, depth);
                                });
    });
    std::printf("\nBound: the palette frame within 50 x the direct frame + 200 ms\n");
    for (const alternate::Result& r : alternate::Results()) {
        if (r.othersNanoseconds.empty()) continue;
        const double ours = r.oursNanoseconds * 1e-6, direct = r.othersNanoseconds[0] * 1e-6;
        const double bound = 50 * direct + 200;
        std::printf("%-20s palette %9.3f ms, direct %7.3f ms, bound %8.3f ms: %s\n",
                    r.name.c_str(), ours, direct, bound, ours <= bound ? "within" : "BEYOND");
    }
    std::filesystem::current_path(folder.parent_path());
    std::filesystem::remove_all(folder);
    return result;
}
