// TAudioCache::Add and play-out into the decoder and a sink, on the manual
// clock. The input is a script: each step is a 2-byte little-endian length L
// and a 1-byte clock advance in 10 ms units, followed by L bytes handed to
// AddPacket as one channel-2 payload.
#include <cstddef>
#include <cstdint>

#include "common/Clock.h"
#include "media/audio/AudioDevices.h"
#include "media/audio/AudioReceiver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zov::ManualScheduler clock;
    zov::audio::VirtualAudioDevices devices(clock, "", "null", false);
    zov::audio::TzovAudioRecv recv(clock, devices);
    recv.Start(1, "fuzz", false, 0, 0);
    recv.SetMaxCacheTick(data && size ? data[0] * 8 : 1000);
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::size_t length = data[at] | (std::size_t(data[at + 1]) << 8);
        const int advance = data[at + 2] * 10;
        at += 3;
        const std::size_t take = length < size - at ? length : size - at;
        recv.AddPacket(data + at, take);
        at += take;
        clock.Advance(advance);
    }
    clock.Advance(12000);
    recv.Stop();
    return 0;
}
