#include "media/audio/AudioThread.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace zov::audio {

struct AudioThread::Impl {
    QThread thread;
    std::unique_ptr<QObject> context;        // lives on the audio thread
    std::unique_ptr<QtScheduler> scheduler;  // created and destroyed there
};

AudioThread::AudioThread() : impl_(std::make_unique<Impl>()) {
    impl_->thread.setObjectName("zov-audio");
}

AudioThread::~AudioThread() {
    Stop();
}

void AudioThread::Start() {
    if (impl_->thread.isRunning())
        return;
    impl_->context = std::make_unique<QObject>();
    impl_->context->moveToThread(&impl_->thread);
    impl_->thread.start(QThread::TimeCriticalPriority);
    Invoke([this] { impl_->scheduler = std::make_unique<QtScheduler>(); });
}

void AudioThread::Stop() {
    if (!impl_->thread.isRunning())
        return;
    Invoke([this] {
        impl_->scheduler.reset();
        impl_->context->moveToThread(nullptr);
    });
    impl_->thread.quit();
    impl_->thread.wait();
    impl_->context.reset();
}

bool AudioThread::Running() const {
    return impl_->thread.isRunning();
}

void AudioThread::Invoke(const std::function<void()>& fn) {
    if (!impl_->context)
        return;  // not started
    if (QThread::currentThread() == &impl_->thread) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(impl_->context.get(), fn, Qt::BlockingQueuedConnection);
}

IScheduler& AudioThread::Scheduler() {
    return *impl_->scheduler;
}

}  // namespace zov::audio
