/*
 * Plays captured microphone chunks on the output device and reports each chunk's peak level to
 * this object's thread. The output is opened, written and closed only on a dedicated time-critical
 * thread, through a context object moved there. The input callback copies each chunk into a call
 * queued to that thread. Stop closes the input first so no new chunks arrive, then closes the
 * output on its own thread and joins it.
 */
#include "wizard/LoopbackTest.h"

#include <QMetaObject>
#include <vector>

#include "media/devices/DeviceLog.h"
#include "wizard/LevelMeterRule.h"

namespace zov::wizard {

using devices::lcDevices;

LoopbackTest::LoopbackTest() {
    outputThread_.setObjectName(QStringLiteral("tunivo-loopback-out"));
}

LoopbackTest::~LoopbackTest() {
    Stop();
}

bool LoopbackTest::Start(std::unique_ptr<audio::IAudioInput> input,
                         std::unique_ptr<audio::IAudioOutput> output) {
    Stop();
    bool ok = true;
    if (output) {
        outputContext_ = std::make_unique<QObject>();
        outputContext_->moveToThread(&outputThread_);
        outputThread_.start(QThread::TimeCriticalPriority);
        bool opened = false;
        audio::IAudioOutput* out = output.get();
        QMetaObject::invokeMethod(
            outputContext_.get(), [&] { opened = out->Open(); }, Qt::BlockingQueuedConnection);
        if (opened) {
            output_ = std::move(output);
        } else {
            qCWarning(lcDevices) << "the chosen output device did not open";
            ok = false;
        }
    }
    if (input) {
        // -1 is never a chunk level, so the first chunk always reports.
        lastLevel_ = -1;
        if (input->Open(kChunkSamples, [this](const std::int16_t* samples, std::size_t count) {
                Chunk(samples, count);
            })) {
            input_ = std::move(input);
        } else {
            qCWarning(lcDevices) << "the chosen capture device did not open";
            ok = false;
        }
    }
    return ok;
}

void LoopbackTest::Chunk(const std::int16_t* samples, std::size_t count) {
    if (output_) {
        QMetaObject::invokeMethod(
            outputContext_.get(),
            [out = output_.get(), pcm = std::vector<std::int16_t>(samples, samples + count)] {
                out->Write(pcm.data(), pcm.size());
            },
            Qt::QueuedConnection);
    }
    const int level = ChunkLevel(samples, count);
    // exchange stores the new level and returns the old one, so only a change queues OnLevel.
    if (level != lastLevel_.exchange(level)) {
        QMetaObject::invokeMethod(
            this,
            [this, level] {
                if (OnLevel) {
                    OnLevel(level);
                }
            },
            Qt::QueuedConnection);
    }
}

void LoopbackTest::Stop() {
    if (input_) {
        input_->Close();  // no chunk runs once this returns
        input_.reset();
    }
    if (outputThread_.isRunning()) {
        QMetaObject::invokeMethod(
            outputContext_.get(),
            [this] {
                if (output_) {
                    output_->Close();
                    output_.reset();
                }
                // Detaching the context lets it be deleted from this thread after the join.
                outputContext_->moveToThread(nullptr);
            },
            Qt::BlockingQueuedConnection);
        outputThread_.quit();
        outputThread_.wait();
    }
    output_.reset();
    outputContext_.reset();
}

}  // namespace zov::wizard
