#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "LiveDirectory.h"
#include "WebServer.h"

namespace zov::server {
namespace {

// A start-up step after the web server can fail (a taken UDP port): the
// server then stops the web server at once, which must return instead of
// waiting on an accept loop that has not begun yet.
TEST(WebServerTest, StopRightAfterStartReturns) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LiveDirectory directory;
    for (int i = 0; i < 50; ++i) {
        WebServer web(dir.filePath("hall.db").toStdString(), directory);
        std::string error;
        ASSERT_TRUE(web.Start("127.0.0.1", 0, &error)) << error;
        EXPECT_NE(web.BoundPort(), 0);
        web.Stop();
    }
}

}  // namespace
}  // namespace zov::server
