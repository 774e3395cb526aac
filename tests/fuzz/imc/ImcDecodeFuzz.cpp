// Arbitrary bytes into the decoding side of the IMC codec device, split into
// writes of varying sizes: nothing may crash, hang or read past a buffer, and
// every whole block must come out as 256 samples.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/imc/ImcStream.h"
#include "media/imc/WaveFormat.h"

extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);  // rejected blocks are expected here
        return true;
    }();
    (void)quiet;
    if (size == 0)
        return 0;

    zov::imc::ImcStreamDecoder decoder;
    std::size_t produced = 0;
    decoder.OnDataAvailable = [&](const std::uint8_t*, std::size_t n) { produced += n; };
    // The first byte chooses the write size, so splits are explored too.
    const std::size_t step = 1 + data[0] % 97;
    std::size_t at = 1;
    while (at < size) {
        const std::size_t n = step < size - at ? step : size - at;
        decoder.Write(data + at, n);
        at += n;
    }
    if (produced != (size - 1) / 64 * 512)
        std::abort();

    // The format parser takes the same bytes as text.
    zov::imc::ResolveWaveFormatText(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
