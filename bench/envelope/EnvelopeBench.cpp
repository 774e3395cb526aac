// Envelope throughput: enciphering and deciphering one record through the
// shared cipher object, as a sender and a receiver do. Goal: at least 150 MB/s
// on one core for 1 KiB records (bytes of record per second, both directions
// counted once).
#include <benchmark/benchmark.h>

#include "transport/Encrypt.h"

namespace {

void BM_EnvelopeRoundTrip(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    zov::TEncrypt cipher;
    zov::Bytes record(size);
    for (std::size_t i = 0; i < size; ++i)
        record[i] = static_cast<std::uint8_t>(i * 131);
    zov::Bytes buffer;
    for (auto _ : state) {
        buffer = record;
        cipher.EncryptData(buffer);
        cipher.DecryptData(buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    if (buffer != record) {
        state.SkipWithError("round trip changed the record");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(size));
}
BENCHMARK(BM_EnvelopeRoundTrip)->Arg(64)->Arg(1024)->Arg(60 * 1024);

void BM_EnvelopeEncryptOnly(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    zov::TEncrypt cipher;
    const zov::Bytes record(size, 0x5A);
    zov::Bytes buffer;
    for (auto _ : state) {
        buffer = record;
        cipher.EncryptData(buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(size));
}
BENCHMARK(BM_EnvelopeEncryptOnly)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
