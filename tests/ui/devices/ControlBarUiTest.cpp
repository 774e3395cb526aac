// The control bar's device parts: the send-audio switch (click and
// property), the two volume sliders on the mixer, "视频设置" starting the
// set-up wizard and "音频设置" with the capture inputs, on scripted devices
// and on a private sound server.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <map>
#include <mutex>
#include <set>

#include "PrivateSoundServer.h"
#include "UiTestSupport.h"
#include "chat/KeyedPicture.h"
#include "common/Clock.h"
#include "media/devices/AudioInputSet.h"
#include "media/devices/FrmAudio.h"
#include "media/devices/PulseMixer.h"
#include "room/ZovControl.h"

using namespace zov;
using namespace zov::devices;

namespace {

const QString kArtifacts = QStringLiteral("devices");

// Both MakeBar (through Setup) and Expected read from this folder, so the bar and the reference
// pictures come from the same installed files.
QString PictureFolder() {
    return uitest::InstalledAppDir() + QStringLiteral("/Picture/zovControl/");
}

// Renders the button's current icon at 20x20 and converts it to ARGB32, so that QImage equality
// with Expected compares pixels in a single format.
QImage Shown(const QToolButton* button) {
    return button->icon().pixmap(20, 20).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Loads a reference bitmap, runs it through KeyedOut and converts it to the same format as Shown.
// A missing file gives a null image, so the comparison fails rather than passing.
QImage Expected(const QString& file) {
    return KeyedOut(QImage(PictureFolder() + file)).convertToFormat(QImage::Format_ARGB32);
}

// Reads are answered from the volumes map. Writes are only appended to sets and never change
// volumes, so a test can tell exactly what the bar wrote and check that reading wrote nothing. The
// values 1234 and 5678 differ so each slider shows which kind it read; an unknown kind reads 0.
class ScriptedMixer final : public IMixerVolumes {
public:
    std::map<int, int> volumes{{kMixerSpeakers, 1234}, {kMixerMicrophone, 5678}};
    std::vector<std::pair<int, int>> sets;
    void SetMixerVolume(int kind, int value) override { sets.emplace_back(kind, value); }
    int GetMixerVolume(int kind) override { return volumes[kind]; }
};

// Inputs gives nullopt when there are no devices, the device at the index when the index is in
// range, and otherwise the first device. For example, index 5 with two devices gives devices[0].
class ScriptedPorts final : public IInputPorts {
public:
    std::vector<CaptureInputs> devices;
    std::set<std::string> refused;
    std::optional<CaptureInputs> Inputs(int index) override {
        if (devices.empty()) {
            return std::nullopt;
        }
        const bool inRange = index >= 0 && static_cast<std::size_t>(index) < devices.size();
        return devices[inRange ? static_cast<std::size_t>(index) : 0];
    }
    // Only the first device with a matching name is changed. A port in refused is turned down on
    // every device, so false is returned and activePort is kept. The port name is not checked
    // against the device's list, so any other name is accepted.
    bool SetActivePort(const std::string& device, const std::string& port) override {
        for (CaptureInputs& d : devices) {
            if (d.deviceName == device && !refused.count(port)) {
                d.activePort = port;
                return true;
            }
        }
        return false;
    }
};

// A snapshot of one menu action. The defaulted == lets EXPECT_EQ compare whole menus, and
// operator<< prints failures such as "Line In [x]" or "USB [x] (off)".
struct MenuLine {
    std::string text;
    bool checked;
    bool enabled;
    bool operator==(const MenuLine&) const = default;
};
std::ostream& operator<<(std::ostream& out, const MenuLine& line) {
    return out << line.text << (line.checked ? " [x]" : " [ ]") << (line.enabled ? "" : " (off)");
}

// aboutToShow is emitted before reading so the menu can refresh its items. The tests rely on this
// after they change ports.devices behind the menu's back.
std::vector<MenuLine> Lines(QMenu* menu) {
    emit menu->aboutToShow();
    std::vector<MenuLine> lines;
    for (QAction* action : menu->actions()) {
        lines.push_back({action->text().toStdString(), action->isChecked(), action->isEnabled()});
    }
    return lines;
}

// Returns the first action whose text matches exactly, or nullptr. The callers dereference the
// result directly, so a missing item crashes the test instead of failing it.
QAction* Item(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// Each test gets its own shown bar with identical settings, destroyed when the test returns.
std::unique_ptr<TzovControl> MakeBar() {
    auto bar = std::make_unique<TzovControl>();
    bar->Setup(10001, QStringLiteral("老王"), 0x3f, 1, PictureFolder());
    bar->show();
    return bar;
}

TEST(ControlBarDevices, SendAudioSwitchFlipsOnClickAndFollowsThePropertyQuietly) {
    auto bar = MakeBar();
    QToolButton* sw = bar->SendAudioSwitch();
    std::vector<bool> raised;
    // Every call to OnEnableAudio is recorded, so each step can check the whole history and not
    // just the last value.
    bar->OnEnableAudio = [&](bool on) { raised.push_back(on); };
    EXPECT_TRUE(sw->isEnabled());
    EXPECT_FALSE(bar->EnableAudio()) << "sending audio starts off";
    EXPECT_EQ(Shown(sw), Expected(QStringLiteral("Audio0.bmp")));
    EXPECT_EQ(sw->toolTip(), QStringLiteral("允许发送音频"));

    // Each row is one action and the state expected after it. raised is the full list of callbacks
    // so far, not just this row's.
    struct Step {
        bool click;  // else the property is set to `value`
        bool value;
        const char* picture;
        const char* hint;
        std::vector<bool> raised;
    };
    // A click flips the state and raises OnEnableAudio, while setting the property only changes
    // the state and picture. That is why raised stays {true, false} through rows 3 and 4, and the
    // click in row 5, from off, adds true. Tooltips are checked only on click rows, where hint is
    // set.
    const Step steps[] = {
        {true, true, "Audio1.bmp", "停止发送音频", {true}},
        {true, false, "Audio0.bmp", "允许发送音频", {true, false}},
        {false, true, "tiaojieyinliang.bmp", nullptr, {true, false}},
        {false, false, "quxiaoyinliang.bmp", nullptr, {true, false}},
        {true, true, "Audio1.bmp", "停止发送音频", {true, false, true}},
    };
    for (const Step& step : steps) {
        if (step.click) {
            QTest::mouseClick(sw, Qt::LeftButton);
        } else {
            bar->SetEnableAudio(step.value);
        }
        EXPECT_EQ(bar->EnableAudio(), step.value) << step.picture;
        EXPECT_EQ(Shown(sw), Expected(QString::fromUtf8(step.picture))) << step.picture;
        if (step.hint) {
            EXPECT_EQ(sw->toolTip(), QString::fromUtf8(step.hint));
        }
        EXPECT_EQ(raised, step.raised) << step.picture;
    }
}

TEST(ControlBarDevices, SlidersStartAtTheMixerVolumesAndSetKindsZeroAndOne) {
    auto bar = MakeBar();
    EXPECT_FALSE(bar->ReceiveSlider()->isEnabled()) << "no mixer yet";
    EXPECT_FALSE(bar->SetAVButton()->isEnabled());
    EXPECT_FALSE(bar->AudioSetButton()->isEnabled());
    ScriptedMixer mixer;
    std::vector<int> rece, send;
    bar->OnVolumeRece = [&](int v) { rece.push_back(v); };
    bar->OnVolumeSend = [&](int v) { send.push_back(v); };
    // A mixer only, with no input ports and an empty wizard entry, so the sliders become enabled
    // and the two buttons stay disabled.
    bar->SetDevices({&mixer, nullptr, {}});
    EXPECT_EQ(bar->ReceiveSlider()->value(), 1234);
    EXPECT_EQ(bar->MicSlider()->value(), 5678);
    EXPECT_TRUE(mixer.sets.empty()) << "reading the volumes writes nothing back";
    EXPECT_TRUE(rece.empty() && send.empty());
    for (QSlider* slider : {bar->ReceiveSlider(), bar->MicSlider()}) {
        EXPECT_TRUE(slider->isEnabled());
        EXPECT_EQ(slider->minimum(), 0);
        EXPECT_EQ(slider->maximum(), 65535);
    }
    EXPECT_FALSE(bar->SetAVButton()->isEnabled()) << "no wizard given";
    EXPECT_FALSE(bar->AudioSetButton()->isEnabled()) << "no inputs given";

    // The receive slider writes kind 0 and the mic slider kind 1. The End key moves the focused
    // receive slider to its maximum, which gives the third write {0, 65535} and the second receive
    // callback.
    bar->ReceiveSlider()->setValue(40000);
    bar->MicSlider()->setValue(100);
    bar->ReceiveSlider()->setFocus();
    QTest::keyClick(bar->ReceiveSlider(), Qt::Key_End);
    EXPECT_EQ(mixer.sets, (std::vector<std::pair<int, int>>{{0, 40000}, {1, 100}, {0, 65535}}));
    EXPECT_EQ(rece, (std::vector<int>{40000, 65535}));
    EXPECT_EQ(send, (std::vector<int>{100}));
    // The count staying at 3 shows that the property does not reach the mixer.
    bar->SetVolumeSend(7);
    EXPECT_EQ(bar->VolumeSend(), 7);
    EXPECT_EQ(mixer.sets.size(), 3U) << "the property moves the slider only";
}

TEST(ControlBarDevices, VideoSettingsStartsTheWizardByAbsolutePathWithoutArguments) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A stand-in wizard that notes how it was started.
    const QString wizard = dir.filePath(QStringLiteral("Tunivo"));
    const QString record = dir.filePath(QStringLiteral("started.txt"));
    {
        QFile file(wizard);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The script writes its argument count and working directory to the record file. "0
        // <folder>" therefore shows the wizard was started with no arguments, inside its own
        // folder.
        file.write(QStringLiteral("#!/bin/sh\necho \"$# $(pwd)\" > '%1'\n").arg(record).toUtf8());
    }
    // Without ExeOwner the script cannot be started and the record file never appears.
    QFile::setPermissions(wizard, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    auto bar = MakeBar();
    // The folder is passed with a trailing slash, the same way the installation folder is passed
    // in the real-wizard test.
    bar->SetDevices(ClientControlBarDevices(dir.path() + QStringLiteral("/")));
    ASSERT_TRUE(bar->SetAVButton()->isEnabled());
    int setAv = 0;
    bar->OnSetAV = [&] { ++setAv; };
    QTest::mouseClick(bar->SetAVButton(), Qt::LeftButton);
    // The wait is done in two steps. The shell's redirection creates the file before echo writes
    // to it, so a read just after the file appears can find it empty.
    ASSERT_TRUE(uitest::WaitFor([&] { return QFile::exists(record); }, 5000));
    ASSERT_TRUE(uitest::WaitFor(
        [&] {
            QFile file(record);
            return file.open(QIODevice::ReadOnly) && file.size() > 0;
        },
        5000));
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The folder is compared as canonicalPath so that a temporary folder reached through a symlink
    // still matches what pwd reports.
    EXPECT_EQ(QString::fromUtf8(file.readAll()).trimmed(),
              QStringLiteral("0 ") + QDir(dir.path()).canonicalPath());
    EXPECT_EQ(setAv, 1);

    // A missing wizard: nothing starts, nothing breaks, the log says why.
    static std::vector<QString> logged;
    logged.clear();
    const auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext& context, const QString& message) {
            if (QString::fromUtf8(context.category) == QStringLiteral("zov.devices")) {
                logged.push_back(message);
            }
        });
    QFile::remove(wizard);
    QTest::mouseClick(bar->SetAVButton(), Qt::LeftButton);
    // The previous handler is restored straight after the click, so only messages logged during
    // the click are counted. The ASSERT below cannot leave this handler installed.
    qInstallMessageHandler(previous);
    ASSERT_EQ(logged.size(), 1U);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("could not be started")))
        << logged[0].toStdString();
}

// The real wizard from the built installation: its window comes up on the
// display, centred, with its caption.
TEST(ControlBarDevices, VideoSettingsBringsUpTheRealWizardsWindow) {
    auto bar = MakeBar();
    bar->SetDevices(ClientControlBarDevices(uitest::InstalledAppDir() + QStringLiteral("/")));
    QTest::mouseClick(bar->SetAVButton(), Qt::LeftButton);
    QString info;
    // Polls xwininfo for a window with the wizard's caption for up to 15 s. "IsViewable" in its
    // output means the window is mapped on the display.
    const bool shown = uitest::WaitFor(
        [&] {
            QProcess probe;
            probe.start(QStringLiteral("xwininfo"),
                        {QStringLiteral("-name"), QStringLiteral("音频和视频调节向导")});
            probe.waitForFinished(3000);
            info = QString::fromUtf8(probe.readAllStandardOutput());
            return info.contains(QStringLiteral("IsViewable"));
        },
        15000);
    // The wizard runs detached: end it by the process id its window names.
    const QRegularExpression idLine(QStringLiteral("Window id: (0x[0-9a-f]+)"));
    // The wizard is killed before the assertions, so a failed check does not leave it running. If
    // no window was found, there is nothing to kill.
    const QString window = idLine.match(info).captured(1);
    if (!window.isEmpty()) {
        QProcess prop;
        prop.start(QStringLiteral("xprop"),
                   {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_PID")});
        prop.waitForFinished(3000);
        const QString pid = QRegularExpression(QStringLiteral("= (\\d+)"))
                                .match(QString::fromUtf8(prop.readAllStandardOutput()))
                                .captured(1);
        if (!pid.isEmpty()) {
            QProcess::execute(QStringLiteral("kill"), {pid});
        }
    }
    ASSERT_TRUE(shown) << info.toStdString();
    // The window must be exactly 423 by 261.
    EXPECT_TRUE(info.contains(QStringLiteral("Width: 423")) &&
                info.contains(QStringLiteral("Height: 261")))
        << info.toStdString();
}

TEST(ControlBarDevices, AudioSettingsListsTheInputsAndSwitchesThem) {
    ScriptedPorts ports;
    ports.devices = {
        {"card0",
         "内置音频",
         {{"mic", "Microphone"}, {"line", "Line In"}, {"front", "Front Mic"}},
         "mic"},
        {"card1", "USB", {{"usb-mic", "USB Mic"}}, "usb-mic"},
    };
    // Refusing "front" lets the test choose an input that the port call then turns down.
    ports.refused = {"front"};
    auto bar = MakeBar();
    // Input ports only, so the audio-settings button has a menu and starts on device 0.
    bar->SetDevices({nullptr, &ports, {}});
    ASSERT_TRUE(bar->AudioSetButton()->isEnabled());
    TAudioInputSet* menu = bar->AudioInputMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(bar->AudioSetButton()->menu(), menu);
    EXPECT_EQ(menu->AudioDriveIndex(), 0);

    using L = std::vector<MenuLine>;
    EXPECT_EQ(
        Lines(menu),
        (L{{"Microphone", true, true}, {"Line In", false, true}, {"Front Mic", false, true}}));
    // Choosing sets the input and shows what the server then reports.
    Item(menu, QStringLiteral("Line In"))->trigger();
    // Events are processed so that any queued handling of the choice has run before the ports are
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(ports.devices[0].activePort, "line");
    EXPECT_EQ(
        Lines(menu),
        (L{{"Microphone", false, true}, {"Line In", true, true}, {"Front Mic", false, true}}));
    // A refused change keeps the marks.
    Item(menu, QStringLiteral("Front Mic"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(
        Lines(menu),
        (L{{"Microphone", false, true}, {"Line In", true, true}, {"Front Mic", false, true}}));

    // Switching to device 1 lists that device's single input, marked.
    menu->SetAudioDriveIndex(1);
    EXPECT_EQ(Lines(menu), (L{{"USB Mic", true, true}}));
    ports.devices[1].ports.clear();
    // A device without inputs is shown as one checked but disabled line, carrying the device
    // description.
    EXPECT_EQ(Lines(menu), (L{{"USB", true, false}})) << "a device without inputs to choose";
    ports.devices.clear();
    // With no devices, Inputs returns nullopt and the menu shows a single enabled, unchecked line.
    EXPECT_EQ(Lines(menu), (L{{"没有声卡", false, true}}));
}

// The bar over the chat client's real mixer on a private sound server.
TEST(ControlBarDevices, SlidersChangeTheSoundServersVolumes) {
    zov::testing::PrivateSoundServer server;
    // The test is skipped, not failed, on machines where the private sound server cannot start.
    if (!server.Start()) {
        GTEST_SKIP() << "pulseaudio not available";
    }
    // The volumes are set on the server before the bar is built, so the sliders must read them at
    // SetDevices.
    zov::testing::Pactl("set-sink-volume nul 32768");
    zov::testing::Pactl("set-source-volume mic 16384");

    PulseMixer pulse("devices-ui-test");
    ManualScheduler clock;
    TfrmAudio audio(pulse, clock);
    auto bar = MakeBar();
    bar->SetDevices({&audio, &pulse, {}});
    // The expected value is computed with ServerToMixerVolume on a 0x10000 scale rather than
    // written as a literal.
    EXPECT_EQ(bar->ReceiveSlider()->value(), ServerToMixerVolume(32768, 0x10000));
    EXPECT_EQ(bar->MicSlider()->value(), ServerToMixerVolume(16384, 0x10000));

    // TfrmAudio runs on the manual scheduler, so its time moves only through Advance. The clock is
    // moved on by 100 before each slider change.
    clock.Advance(100);
    bar->ReceiveSlider()->setValue(65535);
    // The slider's maximum of 65535 must reach the server as 65536.
    EXPECT_TRUE(
        uitest::WaitFor([&] { return zov::testing::PactlVolume("sink", "nul") == 65536; }, 3000));
    clock.Advance(100);
    bar->MicSlider()->setValue(0);
    EXPECT_TRUE(
        uitest::WaitFor([&] { return zov::testing::PactlVolume("source", "mic") == 0; }, 3000));

    EXPECT_EQ(Lines(bar->AudioInputMenu()).size(), 1U);
    EXPECT_FALSE(Lines(bar->AudioInputMenu())[0].enabled) << "the pipe source has no inputs";
    uitest::SaveArtifact(*bar, kArtifacts, QStringLiteral("control-bar-devices.png"));
    // Once the pipe source is unloaded, the next aboutToShow finds no card at all.
    zov::testing::Pactl("unload-module module-pipe-source");
    EXPECT_EQ(Lines(bar->AudioInputMenu()), (std::vector<MenuLine>{{"没有声卡", false, true}}));
}

}  // namespace

int main(int argc, char** argv) {
    // Runs with default options; the first-run tests pass globals = true.
    return zov::uitest::RunUiTests(argc, argv, {});
}
