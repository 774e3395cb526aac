// libIn/libOut handles used on several threads at once, as the client does;
// built as its own program so that ThreadSanitizer runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "H264TestSupport.h"

namespace zov::h264::test {
namespace {

// The client's local panel and the remote panels decode on different threads,
// each with its own handle; the capture thread encodes meanwhile.
TEST(H264Threads, IndependentHandlesRunInParallel) {
    constexpr int kPipelines = 4;
    std::vector<double> worst(kPipelines, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kPipelines; ++t) {
        threads.emplace_back([t, &worst] {
            auto encoder = ClientEncoder(176, 144);
            auto decoder = DecoderPtr(CreateH264Decoder(176, 144));
            if (!encoder || !decoder) {
                return;
            }
            double lowest = 99;
            for (int i = 0; i < 12; ++i) {
                const auto picture = DrawScene(Scene::kNatural, i + t * 5, 176, 144);
                const Compressed c = EncodePicture(encoder.get(), picture);
                const Decoded d = DecodeFrame(decoder.get(), c.bytes);
                lowest = d.size == 176 * 144 * 3
                             ? std::min(lowest, Psnr(d.picture.data(), picture.data(), d.size))
                             : 0;
            }
            worst[static_cast<std::size_t>(t)] = lowest;
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    for (const double w : worst) {
        EXPECT_GE(w, 32.0);
    }
}

}  // namespace
}  // namespace zov::h264::test
