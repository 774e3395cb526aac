// The set-up wizard's window under Xvfb, on a private sound server (pipe
// source "mic", null sink "nul") and the virtual camera: texts and sizes,
// choices x button paths -> pages, sliders and AVSet.ini, the sound test's
// meter and volumes, the preview, and what the Tunivo program links.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <optional>
#include <set>

#include "PrivateSoundServer.h"
#include "UiTestSupport.h"
#include "common/IniFile.h"
#include "media/devices/AVSetIni.h"
#include "media/devices/MixerVolumes.h"
#include "media/video/ui/CameraSource.h"
#include "wizard/AudioTestPage.h"
#include "wizard/LevelMeter.h"
#include "wizard/TunivoForm.h"
#include "wizard/VideoTestPage.h"

using namespace zov;
using namespace zov::wizard;

namespace {

// Set only when the private server started and tests are not merely being listed; tests that need
// real sound skip when it is null.
zov::testing::PrivateSoundServer* gSound = nullptr;  // null without pulseaudio
const QString kArtifacts = QStringLiteral("wizard");

class TunivoUi : public ::testing::Test {
protected:
    void SetUp() override {
        // The Config.ini edit enables virtual devices before the form is built, so the device
        // lists include the virtual camera, tone and null entries.
        ASSERT_TRUE(install_.ok());
        IniFile config(install_.Path() + QStringLiteral("Config.ini"));
        config.WriteString(QStringLiteral("Media"), QStringLiteral("VirtualDevices"),
                           QStringLiteral("1"));
        ASSERT_TRUE(config.Save());
        form_ = std::make_unique<TTunivoForm>(install_.Path());
        form_->show();
        // Waiting for exposure gives the tests real geometry and visibility to check.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }
    void TearDown() override { form_.reset(); }

    void Click(QPushButton* button) {
        // Asserting visible and enabled first makes the test fail clearly instead of clicking a
        // button that ignores the click.
        ASSERT_TRUE(button->isVisible() && button->isEnabled())
            << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Picks the entry of a device list by its text ("无" included).
    static void Choose(QComboBox* list, const QString& text) {
        // Matching by prefix lets "virtual:pattern" and similar short texts select the full entry;
        // a missing entry fails the assertion rather than leaving the old choice selected.
        const int row = list->findText(text, Qt::MatchStartsWith);
        ASSERT_GE(row, 0) << text.toStdString();
        list->setCurrentIndex(row);
    }
    QByteArray AVSetBytes() const {
        QFile file(devices::AVSetPath());
        // A missing file reads as "(none)", which never equals the expected contents, so a deleted
        // file fails the comparison.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    }

    // The test installation provides the Picture and Config.ini entries that the form reads from
    // install_.Path().
    uitest::TestInstallation install_{{QStringLiteral("Picture"), QStringLiteral("Config.ini")}};
    std::unique_ptr<TTunivoForm> form_;
};

TEST_F(TunivoUi, WindowTextsSizesAndButtons) {
    TTunivoForm& f = *form_;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("音频和视频调节向导"));
    EXPECT_EQ(f.size(), QSize(423, 261));
    EXPECT_EQ(f.Image()->geometry(), QRect(0, 0, 141, 226));
    ASSERT_FALSE(f.Image()->pixmap().isNull()) << "the picture column's own picture";
    EXPECT_EQ(f.Image()->pixmap().size(), QSize(141, 226));
    struct Button {
        QPushButton* button;
        const char* text;
        int x;
        bool visible;
        bool enabled;
    };
    // The buttons are 75 pixels wide: Previous ends at 259, Next starts at 266 and ends at 341,
    // and Cancel starts at 348, leaving 7-pixel gaps; Help exists but is hidden, and Previous is
    // disabled on the first page.
    for (const Button& b : {Button{f.HelpButton(), "帮助", 18, false, true},
                            {f.PreviousButton(), "< 上一步(&B)", 184, true, false},
                            {f.NextButton(), "下一步(&N) >", 266, true, true},
                            {f.CancelButton(), "取消", 348, true, true}}) {
        EXPECT_EQ(b.button->text(), QString::fromUtf8(b.text));
        EXPECT_EQ(b.button->size(), QSize(75, 23)) << b.text;
        EXPECT_EQ(b.button->x(), b.x) << b.text;
        EXPECT_EQ(b.button->isVisible(), b.visible) << b.text;
        EXPECT_EQ(b.button->isEnabled(), b.enabled) << b.text;
    }
    QStringList pages;
    for (int i = 0; i < f.Pages()->count(); ++i) {
        pages << f.Pages()->widget(i)->objectName();
    }
    // The page order here is also the order of the Page values, as the button-path test checks
    // through Pages()->currentIndex().
    EXPECT_EQ(pages, (QStringList{"WelCome", "DriverSelect", "ATest", "VTest", "Finish"}));
    // Every text of the pages, as the user reads it.
    QStringList texts;
    // Texts are collected from every label in the form, hidden pages included, so each page's
    // wording is checked without navigating to it.
    for (const QLabel* label : f.findChildren<QLabel*>()) {
        texts << label->text();
    }
    const QString all = texts.join(QLatin1Char('\n'));
    for (const char* text :
         {"此向导可以帮助您验证摄像机，扬声器和麦克风是否工作正常。", "继续之前：",
          "1. 关闭显示视频、播放或记录声音的所有其他程序。",
          "2. 确保您的摄象机、扬声器和麦克风已经插好并打开。", "若要继续，请单击“下一步”。",
          "请选择您要使用的摄像机、麦克风和扬声器：",
          "摄象机(&C):", "麦克风(M):", "扬声器(&S):", "调节麦克风和扬声器音量大小至您需要的大小。",
          "说明：\n假如回声很大或没有声音请看帮助，\n帮助中有详细的设置说明。",
          "麦克风音量:", "扬声器音量:", "调整您的摄像机使下面显示的图像正是您所需要的。",
          "说明：\n在光线比较暗的情况下，请把“曝光” 值加大。\n也可以把亮度值加大。",
          "“音频和视频调节向导”现在已经运行完毕。",
          "如果以后摄像机、扬声器或麦克风出现问题，或者需要更改其他程序中的音频或视频设置，请再次运"
          "行此向导。",
          "若要关闭该向导，请单击“完成”。"}) {
        EXPECT_TRUE(all.contains(QString::fromUtf8(text))) << text;
    }
    for (QComboBox* list : {f.CameraList(), f.MicrophoneList(), f.SpeakerList()}) {
        EXPECT_EQ(list->itemText(0), QStringLiteral("无")) << list->objectName().toStdString();
        // Row 0 is "无", and each list starts at row 1, the first real device.
        EXPECT_EQ(list->currentIndex(), 1) << list->objectName().toStdString();
    }
    EXPECT_EQ(f.CameraList()->itemText(f.CameraList()->count() - 1),
              QString::fromUtf8(video::kVirtualCameraName));
    EXPECT_EQ(f.AudioPage()->MicMeter()->size(), QSize(257, 6));
    EXPECT_EQ(f.VideoPage()->VideoWindow()->size(), QSize(160, 120));
    // The slider range matches the mixer's 0-65535 scale, which MixerToServerVolume and
    // ServerToMixerVolume convert against the server's 0x10000.
    EXPECT_EQ(f.AudioPage()->SliderMic()->maximum(), 65535);
    EXPECT_EQ(f.AudioPage()->SliderMic()->singleStep(), 2000);
}

TEST_F(TunivoUi, ChoicesAndButtonPathsGiveThePagesSlidersAndStoredIndexes) {
    struct Case {
        const char* name;
        const char* camera;  // list texts; "无" for none
        const char* microphone;
        const char* speaker;
        // One character per click, for example "NNPC" is Next, Next, Previous, Cancel; pages
        // records the page after each click.
        const char* clicks;  // N next, P previous, C cancel
        std::vector<Page> pages;
        bool micSlider;
        bool speakerSlider;
        // When stores is false, the bytes written before the case must remain exactly as they
        // were.
        bool stores;  // else AVSet.ini stays untouched
    };
    // With both sound devices set to 无 the ATest page is skipped, and with the camera set to 无
    // VTest is skipped; Previous from Finish follows the same skips back to DriverSelect, as the
    // fourth case shows.
    const Case cases[] = {
        {"virtual devices through every page",
         "virtual:pattern",
         "virtual:tone",
         "virtual:null",
         "NNNNN",
         {Page::DriverSelect, Page::ATest, Page::VTest, Page::Finish, Page::Finish},
         true,
         true,
         true},
        {"camera 无 stores -1 and skips VTest",
         "无",
         "virtual:tone",
         "无",
         "NNNN",
         {Page::DriverSelect, Page::ATest, Page::Finish, Page::Finish},
         true,
         false,
         true},
        {"no sound devices skip ATest",
         "virtual:pattern",
         "无",
         "无",
         "NNNN",
         {Page::DriverSelect, Page::VTest, Page::Finish, Page::Finish},
         false,
         false,
         true},
        {"Previous on Finish with nothing chosen",
         "无",
         "无",
         "无",
         "NNPC",
         {Page::DriverSelect, Page::Finish, Page::DriverSelect, Page::DriverSelect},
         false,
         false,
         false},
        {"cancel on the preview writes nothing",
         "virtual:pattern",
         "无",
         "virtual:null",
         "NNNC",
         {Page::DriverSelect, Page::ATest, Page::VTest, Page::VTest},
         false,
         true,
         false},
    };
    // A comment line and a stale index of 7 let the test tell a rewrite that keeps other lines
    // from one that leaves the file untouched.
    const QByteArray before = "; kept\r\n[AVSet]\r\nVideoDrvIndex=7\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The file is reset at the start of each case, so earlier cases cannot leak their
            // stored indexes into later ones.
            QFile file(devices::AVSetPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(before);
        }
        // Each case builds a fresh form, replacing the fixture's form, so every path starts from
        // the WelCome page.
        form_ = std::make_unique<TTunivoForm>(install_.Path());
        form_->show();
        QSignalSpy finished(form_.get(), &QDialog::finished);
        std::vector<Page> pages;
        bool micSlider = false, speakerSlider = false;
        // Subtracting 1 removes the "无" row, so choosing 无 gives -1, the value expected in
        // AVSet.ini.
        QString chosen;  // "V=.. I=.. O=..": each chosen list position - 1
        for (const char click : std::string(c.clicks)) {
            // Choices are made on every visit to DriverSelect, including a return after Previous,
            // so chosen always reflects the last choice made.
            if (form_->CurrentPage() == Page::DriverSelect) {
                Choose(form_->CameraList(), QString::fromUtf8(c.camera));
                Choose(form_->MicrophoneList(), QString::fromUtf8(c.microphone));
                Choose(form_->SpeakerList(), QString::fromUtf8(c.speaker));
                chosen = QStringLiteral("V=%1 I=%2 O=%3")
                             .arg(form_->CameraList()->currentIndex() - 1)
                             .arg(form_->MicrophoneList()->currentIndex() - 1)
                             .arg(form_->SpeakerList()->currentIndex() - 1);
            }
            Click(click == 'N'   ? form_->NextButton()
                  : click == 'P' ? form_->PreviousButton()
                                 : form_->CancelButton());
            pages.push_back(form_->CurrentPage());
            // This checks that the stacked widget and CurrentPage agree after every click.
            EXPECT_EQ(form_->Pages()->currentIndex(), static_cast<int>(form_->CurrentPage()));
            // The sliders' state is recorded on the ATest page, where an enabled slider means its
            // device was chosen.
            if (form_->CurrentPage() == Page::ATest) {
                micSlider = form_->AudioPage()->SliderMic()->isEnabled();
                speakerSlider = form_->AudioPage()->SliderSpk()->isEnabled();
                EXPECT_TRUE(form_->AudioPage()->Testing());
            }
            EXPECT_EQ(form_->PreviousButton()->isEnabled(), form_->CurrentPage() != Page::WelCome);
            // On Finish the Next button reads 结束, and one more Next click closes the wizard while
            // the page stays Finish.
            EXPECT_EQ(form_->NextButton()->text(), form_->CurrentPage() == Page::Finish
                                                       ? QStringLiteral("结束")
                                                       : QStringLiteral("下一步(&N) >"));
        }
        EXPECT_EQ(pages, c.pages);
        EXPECT_EQ(micSlider, c.micSlider);
        EXPECT_EQ(speakerSlider, c.speakerSlider);
        // Both Next on Finish and Cancel must emit finished exactly once.
        EXPECT_EQ(finished.count(), 1) << "the wizard closed";
        EXPECT_FALSE(form_->AudioPage()->Testing()) << "closing stops the sound test";
        if (c.stores) {
            const IniFile ini(devices::AVSetPath());
            const auto key = [&](const char* k) {
                // The default of 99 makes a missing key show up as a mismatch, since no chosen
                // index can be 99.
                return ini.ReadInteger(QStringLiteral("AVSet"), QString::fromUtf8(k), 99);
            };
            EXPECT_EQ(QStringLiteral("V=%1 I=%2 O=%3")
                          .arg(key("VideoDrvIndex"))
                          .arg(key("AudioInDrvIndex"))
                          .arg(key("AudioOutDrvIndex"))
                          .toStdString(),
                      chosen.toStdString());
            // ReadVideoDrvIndex, the reader used elsewhere, must agree with the raw key.
            EXPECT_EQ(devices::ReadVideoDrvIndex(), key("VideoDrvIndex")) << "what zovchat reads";
            EXPECT_TRUE(AVSetBytes().startsWith("; kept")) << "the file's other lines stay";
        } else {
            EXPECT_EQ(AVSetBytes(), before);
        }
    }
}

TEST_F(TunivoUi, SoundTestMeterFollowsTheMicrophoneAndSlidersFollowTheServer) {
    if (!gSound) {
        GTEST_SKIP() << "pulseaudio not available";
    }
    gSound->FeedTone();
    // 65536 is the server's 100% (the fixture's 0x10000), so the meter sees the tone at the level
    // it was fed.
    zov::testing::Pactl("set-source-volume mic 65536");  // 100%: the tone as fed
    Click(form_->NextButton());
    Choose(form_->CameraList(), QStringLiteral("无"));
    const int micRow =
        form_->MicrophoneList()->findText(QStringLiteral("virtual:"), Qt::MatchStartsWith);
    // Row 1 must be a system device ahead of the virtual ones; the two setCurrentIndex(1) calls
    // below rely on that.
    ASSERT_GT(micRow, 1) << "a system capture device before the virtual ones";
    form_->MicrophoneList()->setCurrentIndex(1);  // the server's pipe source
    form_->SpeakerList()->setCurrentIndex(1);     // the null sink
    Click(form_->NextButton());
    ASSERT_EQ(form_->CurrentPage(), Page::ATest);
    TAudioTestPage* page = form_->AudioPage();
    // The server volume of 100% maps to the slider's maximum, 65535.
    EXPECT_EQ(page->SliderMic()->value(), 65535) << "the slider starts at the device's volume";
    // The tone (-6 dBFS) moves the microphone meter into its upper half.
    EXPECT_TRUE(uitest::WaitFor([&] { return page->MicMeter()->Level() > 12000; }, 5000))
        << page->MicMeter()->Level();
    // Both meters show the same level because the speaker plays exactly what the microphone
    // captures.
    EXPECT_EQ(page->SpeakerMeter()->Level(), page->MicMeter()->Level());
    // What the microphone hears plays on the speaker at once.
    zov::testing::MonitorRecorder ear;
    // Recording the null sink's monitor captures what the loopback actually played on the speaker.
    ASSERT_TRUE(ear.Start("nul.monitor"));
    const auto heardLevel = [&] {
        std::int64_t start = 0;
        const auto heard = ear.Recording(&start);
        int peak = 0;
        for (const std::int16_t sample : heard) {
            // The sample is widened to int before abs, so -32768 does not overflow.
            peak = std::max(peak, std::abs(int(sample)));
        }
        return peak;
    };
    EXPECT_TRUE(uitest::WaitFor([&] { return heardLevel() > 12000; }, 5000)) << heardLevel();
    ear.Stop();
    uitest::SaveArtifact(*form_, kArtifacts, QStringLiteral("2-ATest.png"));

    // Moved elsewhere: the slider follows, nothing is written back.
    zov::testing::Pactl("set-source-volume mic 20000");
    // The expected slider value comes from the same conversion the page uses, so the test does not
    // depend on rounding details.
    const int moved = devices::ServerToMixerVolume(20000, 0x10000);
    EXPECT_TRUE(uitest::WaitFor([&] { return page->SliderMic()->value() == moved; }, 3000))
        << page->SliderMic()->value();
    // The 200 ms pause gives a write-back time to happen before checking that the server volume
    // stayed at 20000.
    QTest::qWait(200);
    EXPECT_EQ(zov::testing::PactlVolume("source", "mic"), 20000);
    // Moved here: the server follows.
    page->SliderSpk()->setValue(40000);
    EXPECT_TRUE(uitest::WaitFor(
        [] {
            // The sink's volume must reach the server-scale equivalent of slider value 40000.
            return zov::testing::PactlVolume("sink", "nul") ==
                   devices::MixerToServerVolume(40000, 0x10000);
        },
        3000));
    Click(form_->PreviousButton());
    EXPECT_FALSE(page->Testing()) << "leaving the page stops the loopback";
    // The feed stops only after the page has left ATest, so the loopback is checked while the tone
    // is still playing.
    gSound->StopFeed();
}

TEST_F(TunivoUi, PreviewShowsTheVirtualCameraAndEveryPageIsShot) {
    // Screenshots are numbered in page order, one per page.
    uitest::SaveArtifact(*form_, kArtifacts, QStringLiteral("0-WelCome.png"));
    Click(form_->NextButton());
    Choose(form_->CameraList(), QString::fromUtf8(video::kVirtualCameraName));
    Choose(form_->MicrophoneList(), QStringLiteral("virtual:tone"));
    Choose(form_->SpeakerList(), QStringLiteral("virtual:null"));
    uitest::SaveArtifact(*form_, kArtifacts, QStringLiteral("1-DriverSelect.png"));
    Click(form_->NextButton());
    ASSERT_EQ(form_->CurrentPage(), Page::ATest);
    EXPECT_TRUE(uitest::WaitFor([&] { return form_->AudioPage()->MicMeter()->Level() > 0; }, 5000))
        << "the virtual tone reaches the meter";
    Click(form_->NextButton());
    ASSERT_EQ(form_->CurrentPage(), Page::VTest);
    TVideoTestPage* page = form_->VideoPage();
    // Three shown pictures mean the preview is running steadily, not just showing a first frame.
    ASSERT_TRUE(uitest::WaitFor([&] { return page->PicturesShown() >= 3; }, 5000));
    const QImage shown = page->VideoWindow()->grab().toImage();
    EXPECT_EQ(shown.size(), QSize(160, 120));
    std::set<QRgb> colours;
    // Sampling every eighth column of the middle row gives 20 points; at least four distinct
    // colours rule out a black or single-colour window.
    for (int x = 0; x < shown.width(); x += 8) {
        colours.insert(shown.pixel(x, shown.height() / 2));
    }
    EXPECT_GE(colours.size(), 4U) << "the pattern's colour bars, not a black window";
    // QImage::mirrored() flips vertically by default, turning the top-down image into the
    // bottom-up BGR layout that ReadPatternIndex expects.
    const QImage picture = page->LastPicture().convertToFormat(QImage::Format_BGR888).mirrored();
    EXPECT_GE(video::ReadPatternIndex(picture.constBits(), picture.width(), picture.height()), 0)
        << "the virtual camera's own pattern";
    // The virtual camera has no picture controls: nothing opens.
    Click(page->VideoSetButton());
    // No modal widget may be active after the click.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    uitest::SaveArtifact(*form_, kArtifacts, QStringLiteral("3-VTest.png"));
    Click(form_->NextButton());
    // Leaving VTest must clear the preview's pixmap, not just stop updating it.
    EXPECT_EQ(page->VideoWindow()->pixmap().isNull(), true) << "the preview stops on leaving";
    uitest::SaveArtifact(*form_, kArtifacts, QStringLiteral("4-Finish.png"));
}

TEST(TunivoMeter, BarsColoursAndRepaintsOnlyOnAStepChange) {
    TLevelMeter mic(true), speaker(false);
    for (TLevelMeter* meter : {&mic, &speaker}) {
        // A level of 27 * 1024 + 1 lights 28 bars (0-27), so the level is counted in 1024-wide
        // steps rounded up.
        meter->SetLevel(27 * 1024 + 1);  // 28 bars
    }
    EXPECT_EQ(mic.Repaints(), 1);
    // 27 * 1024 + 500 falls in the same step as the first level, so the bar count and the repaint
    // count stay the same.
    mic.SetLevel(27 * 1024 + 500);  // the same step: no repaint
    EXPECT_EQ(mic.Repaints(), 1);
    const QImage m = mic.grab().toImage();
    const QImage s = speaker.grab().toImage();
    struct Pixel {
        int bar;
        QColor mic;
        QColor speaker;
    };
    // The microphone meter is green for bars 0-18, yellow for bars 19-25 and red for bars 26-27;
    // the speaker meter is dark blue throughout, and bar 28 is unlit (white) on both.
    for (const Pixel p : {Pixel{0, QColor(0, 128, 0), QColor(Qt::darkBlue)},
                          {18, QColor(0, 128, 0), QColor(Qt::darkBlue)},
                          {19, QColor(Qt::yellow), QColor(Qt::darkBlue)},
                          {25, QColor(Qt::yellow), QColor(Qt::darkBlue)},
                          {26, QColor(Qt::red), QColor(Qt::darkBlue)},
                          {27, QColor(Qt::red), QColor(Qt::darkBlue)},
                          {28, QColor(Qt::white), QColor(Qt::white)}}) {
        // Bars repeat every 8 pixels, so x = 8 * bar + 4 samples inside each bar.
        const int x = 8 * p.bar + 4;
        EXPECT_EQ(m.pixelColor(x, 3), p.mic) << "bar " << p.bar;
        EXPECT_EQ(s.pixelColor(x, 3), p.speaker) << "bar " << p.bar;
    }
    // x = 24 is the first column of bar 3's slot and must be white, the gap between bars.
    EXPECT_EQ(m.pixelColor(8 * 3, 3), QColor(Qt::white)) << "a 1-pixel gap between bars";
}

TEST(TunivoProgram, LinksNeitherTheCodecLibrariesNorTheWebEngine) {
    QProcess readelf;
    // readelf -d lists the program's dynamic section, where each linked library appears on a
    // NEEDED line.
    readelf.start(QStringLiteral("readelf"),
                  {QStringLiteral("-d"), uitest::InstalledAppDir() + QStringLiteral("/Tunivo")});
    ASSERT_TRUE(readelf.waitForFinished(10000));
    const QString dynamic = QString::fromUtf8(readelf.readAllStandardOutput());
    // Requiring NEEDED first ensures the absence checks below do not pass on empty or failed
    // output.
    ASSERT_TRUE(dynamic.contains(QStringLiteral("NEEDED"))) << dynamic.toStdString();
    for (const char* library : {"libIn", "libOut", "WebEngine", "libvemro"}) {
        EXPECT_FALSE(dynamic.contains(QString::fromUtf8(library))) << library;
    }
    EXPECT_TRUE(dynamic.contains(QStringLiteral("libpulse"))) << "the mixer is linked";
}

}  // namespace

int main(int argc, char** argv) {
    // The sound server first: Qt Multimedia finds it when the application starts.
    std::optional<zov::testing::PrivateSoundServer> sound;
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        // When tests are only being listed, no sound server is started.
        listing = listing || std::string(argv[i]).starts_with("--gtest_list_tests");
    }
    if (!listing) {
        sound.emplace();
        // gSound stays null if Start fails, and the sound tests then skip.
        if (sound->Start()) {
            gSound = &*sound;
        }
    }
    return zov::uitest::RunUiTests(argc, argv, {});
}
