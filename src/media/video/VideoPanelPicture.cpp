/*
 * Connects a TVideoCache to a TVideoDisplay: the cache's output callback calls Show, which passes
 * frames to the display. The atomic pictureOn_ gates fragments, local frames and hand-outs alike,
 * so the three threads need no shared lock.
 */
#include "media/video/VideoPanelPicture.h"

namespace zov::video {

TVideoPanelPicture::TVideoPanelPicture(IScheduler& scheduler, TVideoDisplay::DrawSink sink,
                                       std::function<void()> showBackground)
    : showBackground_(std::move(showBackground)), display_(std::move(sink)), cache_(scheduler) {
    cache_.SetDelay(1000);
    // The lambda captures this, so the cache must not hand out frames after this object is gone.
    cache_.SetOnOutput([this](const std::uint8_t* frame, int size) { Show(frame, size); });
}

void TVideoPanelPicture::Start() {
    display_.Start();
    cache_.Start();
    // The picture is turned on only after both parts have started.
    pictureOn_ = true;
}

void TVideoPanelPicture::Stop() {
    // The cache stops before the display.
    cache_.Stop();
    display_.Stop();
}

void TVideoPanelPicture::PauseVideo() {
    pictureOn_ = false;
    if (showBackground_) {
        showBackground_();
    }
}

void TVideoPanelPicture::ResumeVideo() {
    pictureOn_ = true;
}

bool TVideoPanelPicture::AddPacket(const std::uint8_t* fragment, int size) {
    // Short-circuits: while the picture is off, fragments are not offered to the cache and false
    // is returned.
    return pictureOn_ && cache_.Add(fragment, size);
}

void TVideoPanelPicture::ShowLocalFrame(const std::uint8_t* frame, int size) {
    if (pictureOn_) {
        cache_.DirectDecode(frame, size);
    }
}

void TVideoPanelPicture::Show(const std::uint8_t* frame, int size) {
    if (pictureOn_) {
        display_.ShowFrame(frame, size);
    }
}

}  // namespace zov::video
