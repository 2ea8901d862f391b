// A device re-creation that keeps the program's pixels, against the same re-creation of graphs
// loaded from files, on the OpenGL device: run under xvfb-run -s "-noreset ..." with Mesa's
// software OpenGL (LIBGL_ALWAYS_SOFTWARE=1), pinned to one core (taskset -c N). At a 16- and a
// 32-bit screen, each round makes 200 drawable 512 x 512 graphs and draws into each, times one
// re-creation, deletes them, then loads 200 graphs of a 512 x 512 file and times one re-creation
// (the order changing over from round to round). For each it prints the time, the peak memory
// over the resting size during the re-creation and what is still held after it, the ratio per
// round (kept / loaded) and its median, with the machine load.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "alternate.h"
#include "graphics/graphics_services.h"
#include "platform/d3d9/d3d9.h"
#include "velk.h"

namespace {

constexpr int kGraphs = 200, kSide = 512;

// The peak so far set back to the resident size.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A 24-bit BMP of a 512 x 512 picture of many colours.
void WritePicture(const char* path) {
    const int rowBytes = kSide * 3;
    std::vector<uint8_t> f(54 + static_cast<size_t>(rowBytes) * kSide, 0);
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    f[0] = 'B', f[1] = 'M';
    put(2, static_cast<uint32_t>(f.size()), 4), put(10, 54, 4), put(14, 40, 4);
    put(18, kSide, 4), put(22, kSide, 4), put(26, 1, 2), put(28, 24, 2);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            uint8_t* p = &f[54 + static_cast<size_t>(y) * rowBytes + x * 3];
            p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = uint8_t(x ^ y);
        }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()),
                                                static_cast<std::streamsize>(f.size()));
}

struct Timed {
    double seconds = 0;
    long peakKb = 0, keptKb = 0;  // over the resting size: during the re-creation, and after it
};

Timed Recreate() {
    Timed t;
    long resting = 0, peak = 0, after = 0;
    alternate::Memory(&resting, &peak);
    ResetPeak();
    const double start = alternate::Now();
    RecreateDeviceSameMode();
    t.seconds = alternate::Now() - start;
    alternate::Memory(&after, &peak);
    t.peakKb = peak - resting;
    t.keptKb = after - resting;
    return t;
}

// 200 drawable graphs drawn into, re-created.
Timed Kept(int picture) {
    std::vector<int> graphs;
    SetCreateDrawValidGraphFlag(1);
    for (int i = 0; i < kGraphs; ++i) {
        const int graph = MakeGraph(kSide, kSide);
        SetDrawTarget(graph);
        DrawGraphAt(0, 0, picture, 0);
        FillBox(i, i, i + 64, i + 64, GetScreenColor(10, 200, 30));
        graphs.push_back(graph);
    }
    SetCreateDrawValidGraphFlag(0);
    SetDrawTarget(-2);
    Timed t = Recreate();
    for (int graph : graphs) DeleteGraph(graph);
    return t;
}

// 200 graphs loaded from the file, re-created.
Timed Loaded() {
    std::vector<int> graphs;
    for (int i = 0; i < kGraphs; ++i) graphs.push_back(LoadGraphHandle("picture.bmp", 0));
    Timed t = Recreate();
    for (int graph : graphs) DeleteGraph(graph);
    return t;
}

void KeptAgainstLoaded(benchmark::State& state, int bits) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no X display (run under xvfb-run)");
        return;
    }
    V_D3D9SetHardwareAllowed(true);
    ChangeWindowMode(1);
    if (InitLibraryLocked() != 0 || GetUseHardware() == 0) {
        EndLibraryLocked();
        state.SkipWithError("no OpenGL device");
        return;
    }
    if (GetColorBitDepth() != bits) ChangeScreenMode(-1, -1, bits, 0, -1);
    SetDrawTarget(-2);
    const int picture = LoadGraphHandle("picture.bmp", 0);
    std::vector<double> ratios, kept, loaded;
    for (auto _ : state) {
        Timed a, b;
        if (ratios.size() % 2 == 0) {
            a = Kept(picture), b = Loaded();
        } else {
            b = Loaded(), a = Kept(picture);
        }
        ratios.push_back(a.seconds / b.seconds);
        kept.push_back(a.seconds), loaded.push_back(b.seconds);
        state.SetIterationTime(a.seconds);
        std::printf("%d bits, round %zu: kept %.3f s (peak +%ld MB, after +%ld MB), loaded %.3f s "
                    "(peak +%ld MB, after +%ld MB), ratio %.2f; load %s\n",
                    bits, ratios.size(), a.seconds, a.peakKb / 1024, a.keptKb / 1024, b.seconds,
                    b.peakKb / 1024, b.keptKb / 1024, ratios.back(),
                    alternate::FirstLine("/proc/loadavg").c_str());
        std::fflush(stdout);
    }
    DeleteGraph(picture);
    EndLibraryLocked();
    state.counters["kept_s"] = alternate::Median(kept);
    state.counters["loaded_s"] = alternate::Median(loaded);
    state.counters["ratio_median"] = alternate::Median(ratios);
    std::printf("%d bits: median kept %.3f s, loaded %.3f s, ratio %.2f (done at 2 or below)\n",
                bits, alternate::Median(kept), alternate::Median(loaded),
                alternate::Median(ratios));
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = (std::filesystem::temp_directory_path() / "velk-bench-keep-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) return 1;
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    WritePicture("picture.bmp");
    alternate::PrintMachine();
    for (int bits : {16, 32})
        benchmark::RegisterBenchmark(("GraphKeep/Recreate/" + std::to_string(bits)).c_str(),
                                     [bits](benchmark::State& s) { KeptAgainstLoaded(s, bits); })
            ->Iterations(6)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::current_path(home);
    std::filesystem::remove_all(folder);
    return 0;
}
