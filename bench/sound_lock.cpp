// How long a refill pass waits for the sound lock while other threads load sounds: a probe
// thread takes the lock every 30 ms, as the refill thread does, while 0 or 3 threads load a
// 3-second stereo WAV and delete it again and again, and a stream sound plays. Prints the
// median and the worst wait, the loads made, and the machine load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <time.h>
#include <vector>

#include "platform/dsound/dsound.h"
#include "sound/sound.h"
#include "sound/sound_internal.h"
#include "sound/sound_services.h"

namespace {

double NowMicroseconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

void Put32(std::string& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
}

// A stereo 16-bit 44.1 kHz WAV of the given length, filled with a changing pattern.
std::string WriteWave(const char* name, int seconds) {
    const uint32_t frames = 44100u * static_cast<uint32_t>(seconds);
    std::string b = "RIFF";
    Put32(b, 36 + frames * 4);
    b += "WAVEfmt ";
    Put32(b, 16);
    Put32(b, 0x00020001);  // PCM, 2 channels
    Put32(b, 44100);
    Put32(b, 176400);
    Put32(b, 0x00100004);  // block 4, 16 bits
    b += "data";
    Put32(b, frames * 4);
    for (uint32_t i = 0; i < frames * 2; ++i) {
        uint16_t s = static_cast<uint16_t>(i * 7919u);
        b.push_back(static_cast<char>(s));
        b.push_back(static_cast<char>(s >> 8));
    }
    std::ofstream(name, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
    return name;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

std::string LoadAverage() {
    std::string line;
    std::ifstream in("/proc/loadavg");
    std::getline(in, line);
    return line;
}

// One iteration: three seconds of probing beside `range(0)` loader threads.
void BM_RefillWaitBesideLoaders(benchmark::State& state) {
    const int loaders = static_cast<int>(state.range(0));
    V_DSoundMixerSetManual(0);
    if (InitializeSoundSystem() != 0) {
        state.SkipWithError("no sound system");
        return;
    }
    std::string effect = WriteWave("bench_lock_effect.wav", 3);
    std::string music = WriteWave("bench_lock_stream.wav", 4);
    SetSoundCreateType(3);
    SoundHandle stream = LoadSoundFile(music.c_str(), 1, -1);
    SetSoundCreateType(0);
    PlaySoundHandle(stream, 3, 1);

    std::vector<double> waits;
    std::atomic<int> loads{0};
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < loaders; ++i)
            threads.emplace_back([&] {
                while (!stop.load()) {
                    SoundHandle h = LoadSoundFile(effect.c_str(), 1, -1);
                    if (h != -1) ++loads;
                    DeleteSoundHandle(h, 0);
                }
            });
        const double end = NowMicroseconds() + 3e6;
        while (NowMicroseconds() < end) {
            double before = NowMicroseconds();
            EnterSoundLock();
            double after = NowMicroseconds();
            LeaveSoundLock();
            waits.push_back(after - before);
            V_Sleep(30);
        }
        stop = true;
        for (auto& t : threads) t.join();
    }
    DeleteSoundHandle(stream, 0);
    TerminateSoundSystem();
    V_DSoundMixerSetManual(1);

    double median = Percentile(waits, 0.5);
    double worst = waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
    state.counters["median_us"] = median;
    state.counters["worst_us"] = worst;
    state.counters["loads"] = loads.load();
    std::printf(
        "loaders %d: %zu passes, wait median %.1f us, worst %.1f us, %d loads; "
        "load average %s\n",
        loaders, waits.size(), median, worst, loads.load(), LoadAverage().c_str());
}
BENCHMARK(BM_RefillWaitBesideLoaders)->Arg(0)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
