#pragma once
// A camera's own picture controls (brightness, exposure ...) over V4L2:
// VIDIOC_QUERYCTRL to list them, VIDIOC_G_CTRL / VIDIOC_S_CTRL to read and
// change them. Only a camera of the system's list is opened (by the device
// node Qt names it with), and every value is clamped to the control's range
// and step before it is set. Errors leave things as they are (logged in
// zov.devices). Main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zov::devices {

struct CameraControl {
    enum class Kind { Integer, Boolean, Menu };
    std::uint32_t id = 0;
    std::string name;
    Kind kind = Kind::Integer;
    int minimum = 0;
    int maximum = 0;
    int step = 1;
    int defaultValue = 0;
    int value = 0;
    std::vector<std::pair<int, std::string>> menu;  // Menu: index, name
};

// `value` inside [minimum, maximum] on the step grid counted from minimum.
int ClampControl(int value, const CameraControl& control);
// "/dev/video" followed by digits only.
bool IsCameraNode(const std::string& path);

class V4l2Camera {
public:
    // The device node of a listed camera (e.g. "/dev/video0"); anything
    // else stays closed.
    explicit V4l2Camera(const std::string& devicePath);
    ~V4l2Camera();
    V4l2Camera(const V4l2Camera&) = delete;
    V4l2Camera& operator=(const V4l2Camera&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // The enabled, writable integer, boolean and menu controls with their values.
    std::vector<CameraControl> Controls() const;
    // Sets the clamped value; the value the camera then reports, or nothing.
    std::optional<int> Set(const CameraControl& control, int value);

private:
    int fd_ = -1;
};

}  // namespace zov::devices
