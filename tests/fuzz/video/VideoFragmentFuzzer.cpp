// Video fragments as they come from the relay: through the cache's Add and
// play-out (reassembly, key-frame wait, decoding, the area's drawing), and
// straight through a reassembler into a local panel's DirectDecode.
// Input: fragments one after another, each its 37-byte header and the number
// of payload bytes its header names (at most 1000, cut at the end of input).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/Clock.h"
#include "media/video/VideoDisplay.h"
#include "media/video/VideoFrame.h"
#include "media/video/VideoReceive.h"

using namespace zov;
using namespace zov::video;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ManualScheduler clock;
    long drawn = 0;
    TVideoDisplay display([&drawn](const Dib& b, int, int, bool) {
        if (b.bytes.size() != static_cast<std::size_t>(b.width) * b.height * 3) {
            std::abort();
        }
        ++drawn;
    });
    display.SetAreaSize(200, 150);
    display.Start();
    TVideoCache cache(clock);
    cache.SetOnOutput([&display](const std::uint8_t* f, int n) { display.ShowFrame(f, n); });
    cache.Start();
    TVideoCache local(clock);
    local.SetOnOutput([&display](const std::uint8_t* f, int n) { display.ShowFrame(f, n); });
    local.Start();
    TVideoCombinPackage combine;

    std::size_t pos = 0;
    while (size - pos >= static_cast<std::size_t>(kHeaderSize)) {
        const std::uint8_t* fragment = data + pos;
        const int named = std::clamp(GetI32(fragment + offset::kFragment), 0, kFragmentPayload);
        const int length = static_cast<int>(std::min<std::size_t>(kHeaderSize + named, size - pos));
        pos += static_cast<std::size_t>(length);
        cache.Add(fragment, length);
        const int frameSize = combine.Combine(fragment, length);
        if (frameSize > 0) {
            if (frameSize > kCombineBufferSize) {
                std::abort();
            }
            local.DirectDecode(combine.Frame(), frameSize);
        }
        clock.Advance(4);
    }
    clock.Advance(1100);  // play out what is queued
    (void)drawn;
    return 0;
}
