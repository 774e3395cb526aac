// Camera picture controls over V4L2: values are clamped to each control's
// range and step before they reach a camera, and nothing but a camera device
// node is ever opened.
#include <gtest/gtest.h>

#include <climits>

#include "media/devices/V4l2Controls.h"

using namespace zov::devices;

namespace {

TEST(CameraControls, ValuesAreClampedToTheRangeAndStep) {
    struct Case {
        // One row per check: the control's range and step, the requested value, and what
        // ClampControl must return for it.
        int minimum, maximum, step, value, expected;
    };
    // Values outside the range go to the nearer end. Values inside it snap down onto minimum plus
    // a whole number of steps, so 47 with step 10 from 0 gives 40, and 9 with step 3 from 1 gives
    // 7 (1, 4, 7, 10). A zero step or an inverted range returns 77 and 5 unchanged. The last row
    // needs INT_MAX minus INT_MIN, which does not fit in int, yet even steps from INT_MIN must
    // still reach INT_MAX - 1.
    const Case cases[] = {
        {0, 255, 1, 128, 128},
        {0, 255, 1, -5, 0},
        {0, 255, 1, 300, 255},
        {-64, 64, 1, -100, -64},
        {0, 100, 10, 47, 40},
        {0, 100, 10, 100, 100},
        {1, 10, 3, 9, 7},
        {3, 3, 1, 0, 3},
        {0, 255, 0, 77, 77},
        {10, 0, 1, 5, 5},
        {INT_MIN, INT_MAX, 1, 0, 0},
        {INT_MIN, INT_MAX, 2, INT_MAX, INT_MAX - 1},
    };
    for (const Case& c : cases) {
        CameraControl control;
        control.minimum = c.minimum;
        control.maximum = c.maximum;
        control.step = c.step;
        EXPECT_EQ(ClampControl(c.value, control), c.expected)
            << c.minimum << ".." << c.maximum << " step " << c.step << " value " << c.value;
    }
}

TEST(CameraControls, OnlyCameraDeviceNodesAreOpened) {
    // The paths are empty, relative, outside /dev, the bare prefix, one that climbs out through
    // '..', and a high-numbered node. Each must leave the camera closed, with no controls, and
    // with Set refused.
    for (const char* path : {"", "/etc/passwd", "/dev/null", "../dev/video0", "/dev/video",
                             "/dev/video0/../../etc/passwd", "/dev/video999"}) {
        V4l2Camera camera(path);
        EXPECT_FALSE(camera.IsOpen()) << path;
        EXPECT_TRUE(camera.Controls().empty()) << path;
        EXPECT_FALSE(camera.Set(CameraControl{}, 1)) << path;
    }
    EXPECT_TRUE(IsCameraNode("/dev/video0"));
    EXPECT_TRUE(IsCameraNode("/dev/video12"));
    // The check looks at the whole path, so a valid-looking /dev/video0 prefix alone is not
    // enough.
    EXPECT_FALSE(IsCameraNode("/dev/video0/../../etc/passwd"));
}

}  // namespace
