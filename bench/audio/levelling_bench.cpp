// The cost of loudness levelling on its own: a minute of music-like sound (a tone with bursts that
// reach the limiter) through the measurement (the decode thread's share) and the gain and limiter
// (the output callback's share), printed as CPU time per second of sound. Asserts nothing.
#include "levelling.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

}  // namespace

int main()
{
    constexpr int kRate = 44100;
    constexpr double kSeconds = 60.0;
    constexpr size_t kBlock = 1024;  // about what the output asks for at a time
    std::vector<float> sound(size_t(kSeconds * kRate) * 2);
    for (size_t i = 0; i < sound.size() / 2; ++i) {
        const double t = double(i) / kRate;
        const double burst = std::fmod(t, 5.0) < 0.5 ? 0.9 : 0.0;
        sound[2 * i] = sound[2 * i + 1] = float(0.05 * std::sin(2 * M_PI * 440 * t) + burst * std::sin(2 * M_PI * 3000 * t));
    }
    sa::Levelling levelling;
    levelling.setTarget(-18.0f);
    levelling.setStartGain(12.0f);  // a quiet station heard before: the bursts meet the limiter

    double measure = 0, apply = 0;
    for (size_t at = 0; at < sound.size() / 2; at += kBlock) {
        const size_t n = std::min(kBlock, sound.size() / 2 - at);
        const double t0 = cpuSeconds();
        levelling.measure(sound.data() + at * 2, n);
        const double t1 = cpuSeconds();
        levelling.apply(sound.data() + at * 2, n);
        measure += t1 - t0;
        apply += cpuSeconds() - t1;
    }
    std::printf("levelling_measure_cpu_per_sound_s=%.5f\n", measure / kSeconds);
    std::printf("levelling_apply_cpu_per_sound_s=%.5f\n", apply / kSeconds);
    std::printf("levelling_cpu_per_sound_s=%.5f\n", (measure + apply) / kSeconds);
    return 0;
}
