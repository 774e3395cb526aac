// The room window's audio/video panels for real: zovchat (the room's owner)
// and zovbots in room 1001 on zovserver, the window's devices virtual (the
// test pattern camera, a tone for its microphone) and its speaker the null
// sink of a private PulseAudio server, recorded through its monitor.
//
// A bot on a public microphone is seen (its pattern on the panel) and heard
// (its clicks in the recording); the panel's switches pause and resume it;
// zoom, moving, sizing and "返回原位"; the window takes a microphone from the
// bar and shows its own picture, and a watching bot hears it only once the
// send-audio switch is on; a bot's private microphone opens in a floating
// panel; leaving the room stops every link and the own sending.
// Screenshots land in <build>/tests/avpanels-artifacts/.

#include <gtest/gtest.h>

#include <QAction>
#include <QJsonObject>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "BotProcess.h"
#include "PrivateSoundServer.h"
#include "RoomWindowTest.h"
#include "UiTestSupport.h"
#include "common/IniFile.h"
#include "hall/RoomHallForm.h"
#include "media/audio/AudioCache.h"
#include "media/audio/AudioReceiver.h"
#include "media/av/AVRecv.h"
#include "media/av/AVSend.h"
#include "media/video/ui/VideoArea.h"
#include "media/video/ui/VideoPaintBox.h"
#include "protocol/MicrophoneRecords.h"
#include "room/ChatMultiForm.h"
#include "room/ChatPnl.h"
#include "room/MicPanels.h"
#include "room/RoomMedia.h"
#include "room/RoomSession.h"
#include "room/UserTreePanel.h"
#include "room/ZovControl.h"
#include "room/ZovVideoRecv.h"

namespace zov {
namespace {

using uitest::BotProcess;
using uitest::WaitFor;

constexpr std::int32_t kRoom = 1001;
constexpr std::int32_t kOwner = 10002;   // 房主小明: the window's user
constexpr std::int32_t kDeputy = 10003;  // 管理员小红
constexpr std::int32_t kQiang = 10004;   // 会员阿强
constexpr std::int32_t kLi = 10005;      // 注册小李
constexpr int kClickPeriodMs = 300;
const QString kArtifacts = QStringLiteral("avpanels");

testing::PrivateSoundServer* gSound = nullptr;

// "IP:PORT" of the relay a bot was told to send to (its microphone grant).
QString GrantedRelay(BotProcess& bot) {
    static const QRegularExpression kSend(QStringLiteral("^send (\\S+:\\d+)"));
    const auto event = bot.Wait(QStringLiteral("media"), [](const QJsonObject& o) {
        return kSend.match(o.value(QStringLiteral("call")).toString()).hasMatch();
    });
    return event ? kSend.match(event->value(QStringLiteral("call")).toString()).captured(1)
                 : QString();
}

// The best PSNR a panel's picture reaches against the test pattern within
// timeoutMs (it stops early at 32 dB).
double PanelPsnr(TzovVideoRecv* panel, int timeoutMs = 20000) {
    double best = 0;
    WaitFor(
        [&] {
            best = std::max(best, uitest::PatternPsnr(panel->Area()->PaintBox()->grab().toImage()));
            return best >= 32.0;
        },
        timeoutMs);
    return best;
}

// Packets a watching bot received from a user so far (its last report).
qint64 WatchedPackets(BotProcess& bot, std::int32_t user, int timeoutMs = 3000) {
    qint64 packets = -1;
    while (auto report = bot.Wait(
               QStringLiteral("audio-watch"),
               [user](const QJsonObject& o) {
                   return o.value(QStringLiteral("user")).toInt() == user;
               },
               packets < 0 ? timeoutMs : 0)) {
        packets = report->value(QStringLiteral("packets")).toInteger();
    }
    return packets;
}

// Packets the first public panel's sound played so far.
std::int64_t Played(RoomMedia& media) {
    av::TzovAVRecv* recv = media.PublicReceiver(0);
    audio::TAudioCache* cache = recv != nullptr ? recv->AudioRecv().Cache() : nullptr;
    return cache != nullptr ? cache->GetStats().played : 0;
}

std::string CacheLine(RoomMedia& media) {
    av::TzovAVRecv* recv = media.PublicReceiver(0);
    if (recv == nullptr || recv->AudioRecv().Cache() == nullptr) {
        return "none";
    }
    const auto s = recv->AudioRecv().Cache()->GetStats();
    return "added " + std::to_string(s.added) + " played " + std::to_string(s.played) +
           " refused " + std::to_string(s.refused) + " failures " +
           std::to_string(recv->RoutingFailures());
}

class AvPanelsUi : public uitest::RoomWindowTest {
protected:
    void SetUp() override {
        RoomWindowTest::SetUp();
        if (gSound == nullptr) {
            GTEST_SKIP() << "no private PulseAudio server";
        }
        // The window's devices: a tone for its microphone, the system's
        // output (the null sink), the virtual camera after the (absent) real
        // ones.
        IniFile config(install_.Path() + QStringLiteral("Config.ini"));
        config.WriteString(QStringLiteral("Media"), QStringLiteral("AudioIn"),
                           QStringLiteral("virtual:tone:440"));
        config.WriteString(QStringLiteral("Media"), QStringLiteral("VirtualDevices"),
                           QStringLiteral("1"));
        ASSERT_TRUE(config.Save());
        IniFile avSet(install_.Path() + QStringLiteral("AVSet.ini"));
        avSet.WriteInteger(QStringLiteral("AVSet"), QStringLiteral("VideoDrvIndex"), 0);
        ASSERT_TRUE(avSet.Save());
        UseMediaService();
    }

    TfrmChatMulti* OpenRoom() {
        return RoomWindowTest::OpenRoomFromTheHall(kOwner, "owner123", kRoom, {1100, 800});
    }
};

TEST_F(AvPanelsUi, ABotIsSeenAndHeardAndTheWindowSendsItself) {
    ASSERT_NO_FATAL_FAILURE(
        StartServer({{QStringLiteral("mic_request_interval_ms"), QStringLiteral("0")}}));
    BotProcess& qiang = Bot(kQiang, QStringLiteral("member123"));
    BotProcess& li = Bot(kLi, QStringLiteral("user123"));
    ASSERT_TRUE(qiang.Enter(kRoom)) << qiang.Log().toStdString();
    ASSERT_TRUE(li.Enter(kRoom)) << li.Log().toStdString();
    BotProcess& deputy = Bot(kDeputy, QStringLiteral("manager123"));
    ASSERT_TRUE(deputy.Enter(kRoom)) << deputy.Log().toStdString();
    TfrmChatMulti* window = OpenRoom();
    ASSERT_NE(window, nullptr);
    TRoomMicUi* mics = window->Microphones();
    ASSERT_NE(mics->Media(), nullptr);
    TzovVideoRecv* first = mics->Panel(0);

    // 会员阿强 takes the first public microphone and sends the pattern and
    // clicks to the relay of his grant.
    qiang.Command(QStringLiteral("mic %1 1").arg(kRoom));
    const QString relay = GrantedRelay(qiang);
    ASSERT_FALSE(relay.isEmpty()) << qiang.Log().toStdString();
    qiang.Command(QStringLiteral("link-send %1 --video pattern --audio clicks:%2")
                      .arg(relay)
                      .arg(kClickPeriodMs));
    ASSERT_TRUE(WaitFor([&] { return first->UserID() == kQiang; }));
    EXPECT_GE(PanelPsnr(first), 32.0);
    uitest::SaveArtifact(*hall_, kArtifacts, QStringLiteral("1-bot-on-panel.png"));

    // His sound reaches the panel's play-out: packets come in and are
    // played a cache delay later.
    ASSERT_TRUE(qiang.Wait(QStringLiteral("audio-click"))) << qiang.Log().toStdString();
    EXPECT_TRUE(WaitFor([&] { return Played(*mics->Media()) >= 20; }, 10000))
        << CacheLine(*mics->Media());
    EXPECT_EQ(mics->Media()->PublicReceiver(0)->RoutingFailures(), 0);

    // The picture switch stops his link (the relay drops the subscription)
    // and shows the background; switched on, the link and picture return.
    av::TzovAVRecv* receiver = mics->Media()->PublicReceiver(0);
    ASSERT_NE(receiver, nullptr);
    ASSERT_TRUE(first->PictureSwitch()->isEnabled());
    QTest::mouseClick(first->PictureSwitch(), Qt::LeftButton);
    EXPECT_FALSE(first->PictureOn());
    EXPECT_EQ(first->PictureSwitch()->toolTip(), QStringLiteral("禁止音视频"));
    EXPECT_FALSE(receiver->Picture().PictureOn());
    EXPECT_EQ(window->Session().Microphones().PanelSwitches(0), std::make_pair(false, true));
    EXPECT_LT(uitest::PatternPsnr(first->Area()->PaintBox()->grab().toImage()), 20.0);
    QTest::mouseClick(first->PictureSwitch(), Qt::LeftButton);
    EXPECT_TRUE(receiver->Picture().PictureOn());
    EXPECT_GE(PanelPsnr(first), 32.0);
    QTest::mouseClick(first->SoundSwitch(), Qt::LeftButton);
    EXPECT_EQ(window->Session().Microphones().PanelSwitches(0), std::make_pair(true, false));
    QTest::mouseClick(first->SoundSwitch(), Qt::LeftButton);
    EXPECT_TRUE(first->SoundOn());

    // Zoom, move and size over the window, then "返回原位".
    const QRect home = mics->HomeOf(0);
    EXPECT_EQ(first->geometry(), home);
    QTest::mouseClick(first->ZoomInButton(), Qt::LeftButton);
    EXPECT_EQ(first->AreaSize(), QSize(220, 180));
    uitest::MouseDrag(first, {100, 100}, {400, 150});
    EXPECT_EQ(first->pos(), home.topLeft() + QPoint(300, 50));
    uitest::MouseDrag(first, {first->width() - 2, 100}, {first->width() - 2 + 88, 100});
    EXPECT_EQ(first->AreaSize(), QSize(308, 252));
    uitest::SaveArtifact(*hall_, kArtifacts, QStringLiteral("2-panel-moved-and-zoomed.png"));
    QTest::mouseClick(first->CloseButton(), Qt::LeftButton);
    EXPECT_EQ(first->geometry(), home);
    EXPECT_EQ(first->AreaSize(), QSize(176, 144));

    // The window takes the next public microphone from the bar: its own
    // picture on the second panel. 注册小李 watches it: no sound until the
    // send-audio switch is on.
    TzovControl* bar = mics->ControlBar();
    bar->MicMenu()->actions().first()->trigger();  // "公麦"
    TzovVideoRecv* own = mics->Panel(1);
    ASSERT_TRUE(WaitFor([&] { return own->UserID() == kOwner && mics->Sending(); }));
    EXPECT_TRUE(own->Local());
    EXPECT_FALSE(own->PictureSwitch()->isEnabled());
    EXPECT_GE(PanelPsnr(own), 32.0);
    const QString ownRelay = relay;  // one relay serves the room
    li.Command(QStringLiteral("link-watch %1 %2 --audio-out %3")
                   .arg(ownRelay)
                   .arg(kOwner)
                   .arg(uitest::ArtifactDir(kArtifacts) + QStringLiteral("/owner-heard.wav")));
    QTest::qWait(2500);
    EXPECT_EQ(WatchedPackets(li, kOwner), 0) << li.Log().toStdString();
    EXPECT_FALSE(bar->EnableAudio());
    emit bar->SendAudioSwitch()->clicked();  // the bar's switch, as a click does
    EXPECT_TRUE(bar->EnableAudio());
    EXPECT_TRUE(WaitFor([&] { return WatchedPackets(li, kOwner, 1500) > 0; }, 10000))
        << li.Log().toStdString();
    uitest::SaveArtifact(*hall_, kArtifacts, QStringLiteral("3-own-panel.png"));

    // 管理员小红 opens a private microphone; the window asks to watch it
    // from the user tree: a floating panel shows her pattern.
    deputy.Command(QStringLiteral("mic %1 2").arg(kRoom));
    const QString deputyRelay = GrantedRelay(deputy);
    ASSERT_FALSE(deputyRelay.isEmpty()) << deputy.Log().toStdString();
    deputy.Command(
        QStringLiteral("link-send %1 --video pattern --audio tone:880").arg(deputyRelay));
    QMenu* menu = RowMenu(window->UserPanel(), UserTab::Users, kDeputy);
    ASSERT_NE(menu, nullptr);
    QAction* watch = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("请求单连视频")) {
            watch = action;
        }
    }
    ASSERT_NE(watch, nullptr);
    watch->trigger();
    menu->hide();
    ASSERT_TRUE(WaitFor([&] { return mics->FloatingPanel(kDeputy) != nullptr; }))
        << deputy.Log().toStdString();
    TzovVideoRecv* floating = mics->FloatingPanel(kDeputy);
    EXPECT_EQ(floating->CloseButton()->toolTip(), QStringLiteral("关闭视频"));
    EXPECT_GE(PanelPsnr(floating), 32.0);
    uitest::SaveArtifact(*hall_, kArtifacts, QStringLiteral("4-floating-panel.png"));

    // Leaving the room stops the links and the own sending: the watcher
    // hears nothing more.
    hall_->Rooms().RoomClosed(kRoom);
    ASSERT_TRUE(WaitFor([&] { return hall_->Rooms().OpenRooms().empty(); }));
    EXPECT_TRUE(qiang.Wait(QStringLiteral("mic-off"), [](const QJsonObject& o) {
        return o.value(QStringLiteral("user")).toInt() == kOwner;
    })) << qiang.Log().toStdString();
    // The window and its media are gone.
    ASSERT_TRUE(WaitFor([&] {
        TChatPnl* host = hall_->Panel(kRoom);
        return host == nullptr || host->RoomWindow() == nullptr;
    }));
    QTest::qWait(1500);  // what was in flight has arrived
    const qint64 before = WatchedPackets(li, kOwner);
    QTest::qWait(2500);
    EXPECT_EQ(WatchedPackets(li, kOwner), before);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u';').toStdString();
}

}  // namespace
}  // namespace zov

int main(int argc, char** argv) {
    // The sound server first: Qt Multimedia finds it through PULSE_SERVER.
    static zov::testing::PrivateSoundServer sound;
    if (sound.Start()) {
        zov::gSound = &sound;
    }
    return zov::uitest::RunUiTests(argc, argv, {.chatPanes = true, .globals = true});
}
