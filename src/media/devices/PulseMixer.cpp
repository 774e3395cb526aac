/*
 * Runs a libpulse threaded main loop on its own thread and talks to the sound server through one
 * context on it. Each public call first passes Available, which reconnects a dead context at most
 * once a second and waits briefly for an attempt under way. Requests are then issued under the
 * loop lock and answered by callbacks on the loop thread. Answers a caller waits for go into a
 * shared Reply through a heap Holder that the operation's state callback frees.
 */
#include "media/devices/PulseMixer.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <type_traits>
#include <vector>

#include "media/devices/DeviceLog.h"

namespace zov::devices {
namespace {

using Clock = std::chrono::steady_clock;

const char* ServerName(const VolumeLine& line) {
    if (!line.name.empty()) {
        return line.name.c_str();
    }
    return line.type == VolumeLine::Type::Sink ? "@DEFAULT_SINK@" : "@DEFAULT_SOURCE@";
}

// One asked question: the loop thread fills `value` and finishes it, the
// asking thread waits a bounded time. Shared, so an answer that comes after
// the asker gave up lands in memory that still exists.
template <class T>
struct Reply {
    std::mutex lock;  // guards done and value
    std::condition_variable finished;
    bool done = false;
    // For GetVolume T is optional<int>, so a query that never delivers an info, such as one for an
    // unknown name, still finishes with an empty value.
    T value{};

    void Finish() {
        const std::lock_guard guard(lock);
        done = true;
        finished.notify_all();
    }
    std::optional<T> Wait(int ms) {
        std::unique_lock guard(lock);
        if (!finished.wait_for(guard, std::chrono::milliseconds(ms), [this] { return done; })) {
            return std::nullopt;
        }
        return value;
    }
};

// The asker keeps one shared reference and the loop thread owns a heap copy passed as userdata, so
// the Reply lives until whichever side ends last.
template <class T>
using Holder = std::shared_ptr<Reply<T>>;

// Frees the holder once the operation is done or cancelled (a lost
// connection cancels every running operation), waking the asker.
template <class T>
void OperationState(pa_operation* operation, void* userdata) {
    // Only a finished or cancelled operation ends the wait; the holder is freed on that final
    // state.
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        return;
    }
    auto* holder = static_cast<Holder<T>*>(userdata);
    (*holder)->Finish();
    delete holder;
}

template <class T>
bool Track(pa_operation* operation, Holder<T>* holder) {
    // A null operation was never queued, so no callback will free the holder; it is freed here and
    // the caller reports failure.
    if (!operation) {
        delete holder;
        return false;
    }
    pa_operation_set_state_callback(operation, &OperationState<T>, holder);
    // Only the caller's reference is dropped; the context keeps the pending operation, and with it
    // the state callback, until it ends.
    pa_operation_unref(operation);
    return true;
}

template <class Info>
int InfoVolume(const Info* info) {
    // The loudest channel stands for the device: a stereo sink at 100% left and 50% right reads
    // 65535.
    return ServerToMixerVolume(pa_cvolume_max(&info->volume), PA_VOLUME_NORM);
}

struct SourceEntry {
    std::uint32_t index = 0;
    CaptureInputs inputs;
};

}  // namespace

struct PulseMixer::Impl {
    std::string clientName;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;  // loop lock
    Watcher watcher;                // loop lock

    std::mutex stateLock;  // guards state and lastAttempt
    std::condition_variable stateChanged;
    // A copy of the context's state that can be read without the loop lock; Connect and
    // ContextState write it, and Ready waits on stateChanged.
    pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
    Clock::time_point lastAttempt{};

    struct LoopLock {
        explicit LoopLock(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
        ~LoopLock() { pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop* loop;
    };

    void SetState(pa_context_state_t now) {
        const std::lock_guard guard(stateLock);
        state = now;
        stateChanged.notify_all();
    }

    static void ContextState(pa_context* c, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        const pa_context_state_t now = pa_context_get_state(c);
        // A new context starts without subscriptions, so each READY subscribes again while a
        // watcher is set.
        if (now == PA_CONTEXT_READY && self->watcher) {
            self->Subscribe();
        }
        if (now == PA_CONTEXT_FAILED) {
            qCDebug(lcDevices) << "sound server:" << pa_strerror(pa_context_errno(c));
        }
        self->SetState(now);
    }

    // Starts a connection attempt; loop lock held.
    void Connect() {
        if (context) {
            // The old context's callbacks are removed first so that its final FAILED or TERMINATED
            // state cannot overwrite the state of the new attempt.
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        {
            // Stored before the context exists, so Ready waits for this attempt and the one-second
            // spacing counts from here.
            const std::lock_guard guard(stateLock);
            state = PA_CONTEXT_CONNECTING;
            lastAttempt = Clock::now();
        }
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), clientName.c_str());
        if (!context) {
            SetState(PA_CONTEXT_FAILED);
            return;
        }
        pa_context_set_state_callback(context, &ContextState, this);
        // NOAUTOSPAWN: with no server running, the attempt fails rather than starting one.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            SetState(PA_CONTEXT_FAILED);
        }
    }

    // Ready, after waiting at most kConnectMs for an attempt under way; a
    // failed server is tried again once a second.
    bool Ready() {
        {
            std::unique_lock guard(stateLock);
            if (state == PA_CONTEXT_READY) {
                return true;
            }
            // Example: an attempt failed at 0 s. A call at 0.4 s returns false at once, while a
            // call at 1.2 s starts a new attempt and waits for it.
            const bool retry = (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED ||
                                state == PA_CONTEXT_UNCONNECTED) &&
                               Clock::now() - lastAttempt >= std::chrono::seconds(1);
            if (!retry && !PA_CONTEXT_IS_GOOD(state)) {
                return false;
            }
            if (retry) {
                // stateLock is released before the loop lock is taken, because loop-thread
                // callbacks take stateLock while holding the loop lock.
                guard.unlock();
                const LoopLock lock(loop);
                Connect();
            }
        }
        std::unique_lock guard(stateLock);
        // Waits until the state leaves the connecting steps or kConnectMs passes; a state still
        // connecting after that reads as not ready.
        stateChanged.wait_for(guard, std::chrono::milliseconds(kConnectMs), [this] {
            return state != PA_CONTEXT_CONNECTING && state != PA_CONTEXT_AUTHORIZING &&
                   state != PA_CONTEXT_SETTING_NAME;
        });
        return state == PA_CONTEXT_READY;
    }

    void Subscribe() {
        // Called with the loop lock held, from ContextState or Watch. It asks only for sink and
        // source events and awaits no answer.
        pa_context_set_subscribe_callback(context, &Changed, this);
        pa_operation* op =
            pa_context_subscribe(context,
                                 static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK |
                                                                     PA_SUBSCRIPTION_MASK_SOURCE),
                                 nullptr, nullptr);
        if (op) {
            pa_operation_unref(op);
        }
    }

    static void Changed(pa_context* c, pa_subscription_event_type_t event, std::uint32_t index,
                        void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        // Only changes are passed on. New and removed devices are ignored, as are events that
        // arrive after the watcher was cleared.
        if (!self->watcher ||
            (event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE) {
            return;
        }
        pa_operation* op = nullptr;
        switch (event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
            case PA_SUBSCRIPTION_EVENT_SINK:
                // The event carries only an index, so the device is queried again for its name and
                // volume.
                op = pa_context_get_sink_info_by_index(c, index, &WatchedSink, self);
                break;
            case PA_SUBSCRIPTION_EVENT_SOURCE:
                op = pa_context_get_source_info_by_index(c, index, &WatchedSource, self);
                break;
            default:
                break;
        }
        if (op) {
            pa_operation_unref(op);
        }
    }

    static void WatchedSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        // The info callback is called once more with eol set and no info to end the answer; only
        // real entries reach the watcher.
        if (eol == 0 && info && self->watcher) {
            self->watcher(VolumeLine{VolumeLine::Type::Sink, info->name}, InfoVolume(info));
        }
    }

    static void WatchedSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        if (eol == 0 && info && self->watcher) {
            self->watcher(VolumeLine{VolumeLine::Type::Source, info->name}, InfoVolume(info));
        }
    }
};

namespace {

// Setting a volume: the device's own channel count first (a cvolume must
// match it), then the change; both on the loop thread, nobody waits.
struct VolumeChange {
    pa_volume_t volume = 0;
};

template <class Info>
void ApplyVolume(pa_context* c, const Info* info, int eol, void* userdata) {
    auto* change = static_cast<VolumeChange*>(userdata);
    // The final call, with eol set at the end of the answer or on error, frees change; a call
    // without info and without eol is ignored.
    if (eol != 0 || !info) {
        if (eol != 0) {
            delete change;
        }
        return;
    }
    pa_cvolume volume;
    // Every channel of the device gets the same volume, for example both channels of a stereo
    // source.
    pa_cvolume_set(&volume, info->channel_map.channels, change->volume);
    pa_operation* op = nullptr;
    if constexpr (std::is_same_v<Info, pa_sink_info>) {
        // The index from the answer is used, so a request made by default name changes the device
        // that answered.
        op = pa_context_set_sink_volume_by_index(c, info->index, &volume, nullptr, nullptr);
    } else {
        op = pa_context_set_source_volume_by_index(c, info->index, &volume, nullptr, nullptr);
    }
    if (op) {
        pa_operation_unref(op);
    }
}

void ReadSinkVolume(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto& reply = **static_cast<Holder<std::optional<int>>*>(userdata);
    // Only the value is stored here; the wait ends when OperationState sees the operation done.
    if (eol == 0 && info) {
        const std::lock_guard guard(reply.lock);
        reply.value = InfoVolume(info);
    }
}

void ReadSourceVolume(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto& reply = **static_cast<Holder<std::optional<int>>*>(userdata);
    if (eol == 0 && info) {
        const std::lock_guard guard(reply.lock);
        reply.value = InfoVolume(info);
    }
}

void ListSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto& reply = **static_cast<Holder<std::vector<SourceEntry>>*>(userdata);
    // Each source arrives in its own call, followed by an eol call that adds nothing.
    if (eol != 0 || !info || info->monitor_of_sink != PA_INVALID_INDEX) {
        return;  // monitors are no capture devices
    }
    SourceEntry entry;
    entry.index = info->index;
    entry.inputs.deviceName = info->name ? info->name : "";
    entry.inputs.deviceDescription = info->description ? info->description : "";
    for (std::uint32_t i = 0; i < info->n_ports; ++i) {
        const pa_source_port_info* port = info->ports[i];
        entry.inputs.ports.push_back(
            {port->name ? port->name : "", port->description ? port->description : ""});
    }
    if (info->active_port && info->active_port->name) {
        entry.inputs.activePort = info->active_port->name;
    }
    const std::lock_guard guard(reply.lock);
    reply.value.push_back(std::move(entry));
}

void Succeeded(pa_context*, int success, void* userdata) {
    auto& reply = **static_cast<Holder<bool>*>(userdata);
    const std::lock_guard guard(reply.lock);
    // Any non-zero success counts as accepted; without this call the value stays false.
    reply.value = success != 0;
}

}  // namespace

PulseMixer::PulseMixer(const std::string& clientName) : impl_(std::make_unique<Impl>()) {
    impl_->clientName = clientName;
    impl_->loop = pa_threaded_mainloop_new();
    // Without a loop, loop stays null, every public method returns false or nothing, and no
    // context is made.
    if (!impl_->loop || pa_threaded_mainloop_start(impl_->loop) < 0) {
        qCWarning(lcDevices) << "sound server loop did not start";
        if (impl_->loop) {
            pa_threaded_mainloop_free(impl_->loop);
        }
        impl_->loop = nullptr;
        return;
    }
    const Impl::LoopLock lock(impl_->loop);
    impl_->Connect();
}

PulseMixer::~PulseMixer() {
    if (!impl_->loop) {
        return;
    }
    {
        // Watcher and context callbacks are removed under the loop lock so the loop thread stops
        // calling into Impl; the loop is stopped only after the lock is released.
        const Impl::LoopLock lock(impl_->loop);
        impl_->watcher = nullptr;
        if (impl_->context) {
            pa_context_set_state_callback(impl_->context, nullptr, nullptr);
            pa_context_set_subscribe_callback(impl_->context, nullptr, nullptr);
            pa_context_disconnect(impl_->context);
            pa_context_unref(impl_->context);
            impl_->context = nullptr;
        }
    }
    pa_threaded_mainloop_stop(impl_->loop);
    pa_threaded_mainloop_free(impl_->loop);
}

bool PulseMixer::Available() {
    return impl_->loop && impl_->Ready();
}

bool PulseMixer::SetVolume(const VolumeLine& line, int value) {
    if (!Available()) {
        return false;
    }
    // For example, a value of 65535 becomes PA_VOLUME_NORM; change travels to ApplyVolume as
    // userdata.
    auto* change = new VolumeChange{MixerToServerVolume(value, PA_VOLUME_NORM)};
    const Impl::LoopLock lock(impl_->loop);
    pa_operation* op = nullptr;
    if (line.type == VolumeLine::Type::Sink) {
        op = pa_context_get_sink_info_by_name(impl_->context, ServerName(line),
                                              &ApplyVolume<pa_sink_info>, change);
    } else {
        op = pa_context_get_source_info_by_name(impl_->context, ServerName(line),
                                                &ApplyVolume<pa_source_info>, change);
    }
    if (!op) {
        delete change;
        return false;
    }
    // The change is freed by the last (eol) answer; a cancelled operation
    // (lost server) gets none, so free it then.
    pa_operation_set_state_callback(
        op,
        [](pa_operation* o, void* userdata) {
            // A finished operation already freed change in its eol call, so only cancellation
            // frees it here.
            if (pa_operation_get_state(o) == PA_OPERATION_CANCELLED) {
                delete static_cast<VolumeChange*>(userdata);
            }
        },
        change);
    pa_operation_unref(op);
    return true;
}

std::optional<int> PulseMixer::GetVolume(const VolumeLine& line) {
    if (!Available()) {
        return std::nullopt;
    }
    // The shared Reply stays alive for an answer that arrives after this call has timed out and
    // returned.
    auto reply = std::make_shared<Reply<std::optional<int>>>();
    {
        const Impl::LoopLock lock(impl_->loop);
        auto* holder = new Holder<std::optional<int>>(reply);
        pa_operation* op = line.type == VolumeLine::Type::Sink
                               ? pa_context_get_sink_info_by_name(impl_->context, ServerName(line),
                                                                  &ReadSinkVolume, holder)
                               : pa_context_get_source_info_by_name(
                                     impl_->context, ServerName(line), &ReadSourceVolume, holder);
        if (!Track(op, holder)) {
            return std::nullopt;
        }
    }
    const auto answer = reply->Wait(kAnswerMs);
    if (!answer) {
        qCDebug(lcDevices) << "volume of" << ServerName(line) << "not answered in time";
        return std::nullopt;
    }
    return *answer;
}

std::optional<CaptureInputs> PulseMixer::Inputs(int index) {
    if (!Available()) {
        return std::nullopt;
    }
    auto reply = std::make_shared<Reply<std::vector<SourceEntry>>>();
    {
        const Impl::LoopLock lock(impl_->loop);
        auto* holder = new Holder<std::vector<SourceEntry>>(reply);
        if (!Track(pa_context_get_source_info_list(impl_->context, &ListSource, holder), holder)) {
            return std::nullopt;
        }
    }
    auto sources = reply->Wait(kAnswerMs);
    if (!sources || sources->empty()) {
        return std::nullopt;
    }
    std::sort(sources->begin(), sources->end(),
              [](const SourceEntry& a, const SourceEntry& b) { return a.index < b.index; });
    // Example with three capture devices: index 2 picks the third, and index 5 or -1 picks the
    // first. Monitors were already left out, so they take no index.
    const bool inRange = index >= 0 && static_cast<std::size_t>(index) < sources->size();
    return (*sources)[inRange ? static_cast<std::size_t>(index) : 0].inputs;
}

bool PulseMixer::SetActivePort(const std::string& deviceName, const std::string& port) {
    if (!Available()) {
        return false;
    }
    auto reply = std::make_shared<Reply<bool>>();
    {
        const Impl::LoopLock lock(impl_->loop);
        auto* holder = new Holder<bool>(reply);
        if (!Track(pa_context_set_source_port_by_name(impl_->context, deviceName.c_str(),
                                                      port.c_str(), &Succeeded, holder),
                   holder)) {
            return false;
        }
    }
    // A timed-out wait and a refused change both give false.
    return reply->Wait(kAnswerMs).value_or(false);
}

void PulseMixer::Watch(Watcher watcher) {
    if (!impl_->loop) {
        return;
    }
    const Impl::LoopLock lock(impl_->loop);
    // Subscribes only when a watcher replaces none. A context not yet ready subscribes later in
    // ContextState. Clearing the watcher keeps the subscription, and Changed then returns early.
    const bool subscribe = watcher && !impl_->watcher;
    impl_->watcher = std::move(watcher);
    if (subscribe && impl_->context && pa_context_get_state(impl_->context) == PA_CONTEXT_READY) {
        impl_->Subscribe();
    }
}

}  // namespace zov::devices
