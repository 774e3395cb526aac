/*
 * Reads and changes a V4L2 camera's controls through ioctls on its /dev/videoN node, opened once
 * for the object's lifetime. Controls lists the integer, boolean and menu controls with ranges,
 * values and labels. Set clamps and snaps a value, writes it and reads back what the driver kept.
 */
#include "media/devices/V4l2Controls.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "media/devices/DeviceLog.h"

namespace zov::devices {
namespace {

// Repeats a call that a signal interrupted (EINTR), so only real failures return negative.
int Ioctl(int fd, unsigned long request, void* arg) {
    int result = 0;
    do {
        result = ioctl(fd, request, arg);
    } while (result < 0 && errno == EINTR);
    return result;
}

// V4L2 name fields need not end in a NUL, so strnlen stops at the field's size.
std::string FieldText(const std::uint8_t* text, std::size_t size) {
    const auto* begin = reinterpret_cast<const char*>(text);
    return std::string(begin, strnlen(begin, size));
}

}  // namespace

int ClampControl(int value, const CameraControl& control) {
    const int low = std::min(control.minimum, control.maximum);
    const int high = std::max(control.minimum, control.maximum);
    const std::int64_t clamped = std::clamp(value, low, high);
    const std::int64_t step = std::max(control.step, 1);
    // Snaps down onto the step grid counted from the low end. For example, minimum 0, maximum 255,
    // step 10 and value 257 give 255 after clamping, then 250. Swapped bounds are reordered, and a
    // step below 1 counts as 1.
    const std::int64_t snapped = low + (clamped - low) / step * step;
    return static_cast<int>(snapped);
}

bool IsCameraNode(const std::string& path) {
    constexpr std::string_view kPrefix = "/dev/video";
    // Needs at least one character after the prefix, all of them digits: /dev/video12 passes,
    // while /dev/video and /dev/video0a do not.
    if (path.size() <= kPrefix.size() || path.rfind(kPrefix, 0) != 0) {
        return false;
    }
    return std::all_of(path.begin() + static_cast<std::ptrdiff_t>(kPrefix.size()), path.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

V4l2Camera::V4l2Camera(const std::string& devicePath) {
    if (!IsCameraNode(devicePath)) {
        qCInfo(lcDevices) << "no camera controls for" << devicePath.c_str();
        return;
    }
    fd_ = ::open(devicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        qCInfo(lcDevices) << "camera" << devicePath.c_str() << "not opened:" << strerror(errno);
    }
}

V4l2Camera::~V4l2Camera() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::vector<CameraControl> V4l2Camera::Controls() const {
    std::vector<CameraControl> controls;
    if (fd_ < 0) {
        return controls;
    }
    v4l2_queryctrl query{};
    // NEXT_CTRL with id 0 asks for the first control; each later query asks for the one after the
    // last id, until the driver reports no more.
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (Ioctl(fd_, VIDIOC_QUERYCTRL, &query) == 0) {
        const std::uint32_t id = query.id;
        // Skips disabled, read-only and inactive controls, and any type other than integer,
        // boolean or menu.
        const bool usable =
            !(query.flags &
              (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_INACTIVE)) &&
            (query.type == V4L2_CTRL_TYPE_INTEGER || query.type == V4L2_CTRL_TYPE_BOOLEAN ||
             query.type == V4L2_CTRL_TYPE_MENU);
        if (usable) {
            CameraControl control;
            control.id = id;
            control.name = FieldText(query.name, sizeof query.name);
            control.kind = query.type == V4L2_CTRL_TYPE_BOOLEAN ? CameraControl::Kind::Boolean
                           : query.type == V4L2_CTRL_TYPE_MENU  ? CameraControl::Kind::Menu
                                                                : CameraControl::Kind::Integer;
            control.minimum = query.minimum;
            control.maximum = query.maximum;
            control.step = std::max(query.step, 1);
            control.defaultValue = query.default_value;
            v4l2_control current{};
            current.id = id;
            control.value =
                Ioctl(fd_, VIDIOC_G_CTRL, &current) == 0 ? current.value : query.default_value;
            if (control.kind == CameraControl::Kind::Menu) {
                // Menu indexes the driver rejects are skipped, so gaps in a menu leave no empty
                // labels.
                for (int i = query.minimum; i <= query.maximum; ++i) {
                    v4l2_querymenu item{};
                    item.id = id;
                    item.index = static_cast<std::uint32_t>(i);
                    if (Ioctl(fd_, VIDIOC_QUERYMENU, &item) == 0) {
                        control.menu.emplace_back(i, FieldText(item.name, sizeof item.name));
                    }
                }
            }
            controls.push_back(std::move(control));
        }
        // The query is cleared because the ioctl fills it in; only the next id is carried over.
        query = {};
        query.id = id | V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return controls;
}

std::optional<int> V4l2Camera::Set(const CameraControl& control, int value) {
    if (fd_ < 0) {
        return std::nullopt;
    }
    v4l2_control change{};
    change.id = control.id;
    change.value = ClampControl(value, control);
    // A refused write is only logged; the read-back below then reports the value still in force.
    if (Ioctl(fd_, VIDIOC_S_CTRL, &change) < 0) {
        qCInfo(lcDevices) << "camera control" << control.name.c_str()
                          << "not set:" << strerror(errno);
    }
    v4l2_control current{};
    current.id = control.id;
    if (Ioctl(fd_, VIDIOC_G_CTRL, &current) < 0) {
        return std::nullopt;
    }
    return current.value;
}

}  // namespace zov::devices
