#pragma once
// The sound test's loopback: what the chosen capture device records goes
// straight to the chosen output, in chunks of 320 samples (20 ms at 16
// kHz), and each chunk's level reaches OnLevel on the GUI thread. Either
// device may be missing (no level without an input, nothing heard without an
// output).
//
// Threads: chunks arrive on the input's own thread; the output lives on a
// thread of this object (opened, written and closed there). Start, Stop and
// OnLevel: GUI thread.

#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "media/audio/AudioDevice.h"

namespace zov::wizard {

class LoopbackTest : public QObject {
    Q_OBJECT
public:
    static constexpr int kChunkSamples = 320;

    LoopbackTest();
    ~LoopbackTest() override;

    // Opens what is given; false when a given device does not open (the
    // other keeps running).
    bool Start(std::unique_ptr<audio::IAudioInput> input,
               std::unique_ptr<audio::IAudioOutput> output);
    void Stop();
    bool Running() const { return input_ != nullptr || output_ != nullptr; }

    std::function<void(int level)> OnLevel;

private:
    void Chunk(const std::int16_t* samples, std::size_t count);

    std::unique_ptr<audio::IAudioInput> input_;
    std::unique_ptr<audio::IAudioOutput> output_;  // used on outputThread_
    QThread outputThread_;
    std::unique_ptr<QObject> outputContext_;  // lives on outputThread_
    std::atomic<int> lastLevel_{-1};          // input thread
};

}  // namespace zov::wizard
