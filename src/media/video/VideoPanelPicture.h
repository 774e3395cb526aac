#pragma once
// The picture pipeline of an audio/video panel: a cache (delay 1000 ms) whose
// hand-outs go to the area's display while the picture is on. Received
// fragments come in through AddPacket (receive thread), the own picture
// through ShowLocalFrame (capture thread). PauseVideo turns the picture off
// and shows the background picture Picture/Resource/VideoBack.bmp.

#include <atomic>
#include <functional>

#include "media/video/VideoDisplay.h"
#include "media/video/VideoReceive.h"

namespace zov::video {

inline constexpr const char* kVideoBackground = "Picture\\Resource\\VideoBack.bmp";

class TVideoPanelPicture {
public:
    // showBackground: loads kVideoBackground into the area again (main thread).
    TVideoPanelPicture(IScheduler& scheduler, TVideoDisplay::DrawSink sink,
                       std::function<void()> showBackground);

    void Start();
    void Stop();
    void PauseVideo();
    void ResumeVideo();
    bool PictureOn() const { return pictureOn_; }
    bool AddPacket(const std::uint8_t* fragment, int size);
    void ShowLocalFrame(const std::uint8_t* frame, int size);
    void SetAreaSize(int width, int height) { display_.SetAreaSize(width, height); }

    TVideoDisplay& Display() { return display_; }
    TVideoCache& Cache() { return cache_; }

private:
    void Show(const std::uint8_t* frame, int size);

    std::atomic<bool> pictureOn_{false};
    std::function<void()> showBackground_;
    TVideoDisplay display_;
    TVideoCache cache_;
};

}  // namespace zov::video
