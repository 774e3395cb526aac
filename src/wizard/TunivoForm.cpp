/*
 * Builds the wizard dialog and drives it. The constructor lays out the picture column, the stacked
 * pages and the button bar, fills the three device lists and shows the first page. Each Next or
 * Previous click hands the lists' current positions to WizardFlow. Apply then carries out the
 * returned Step in order: stop the running preview and sound test, switch the page, then start the
 * sound test or camera preview the new page needs. The finishing step writes the three indexes
 * before accepting. The audio page shares the mixer, so the page stack is deleted before the
 * mixer.
 */
#include "wizard/TunivoForm.h"

#include <QAudioDevice>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/IniFile.h"
#include "media/audio/AudioDevices.h"
#include "media/audio/QtAudioDevices.h"
#include "media/devices/AVSetIni.h"
#include "media/devices/DeviceLog.h"
#include "media/devices/PulseMixer.h"
#include "media/video/ui/CameraSource.h"
#include "wizard/AudioTestPage.h"
#include "wizard/VideoTestPage.h"
#include "wizard/WizardLabels.h"

namespace zov::wizard {
namespace {

constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
// First entry of every device list, so list position 0 means no device and device k sits at
// position k + 1.
const QString kNone = QStringLiteral("无");

// Builds a parentless page that gets its owner when added to the stacked widget. Each string
// becomes one word-wrapped label, and the trailing stretch keeps the labels packed at the top.
QWidget* TextPage(const QString& name, const QStringList& lines) {
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(12, 12, 12, 4);
    column->setSpacing(8);
    for (const QString& line : lines) {
        column->addWidget(PageLabel(line));
    }
    column->addStretch(1);
    return page;
}

// With two cameras A and B, the list becomes kNone, A, B and selects position 1 (A).
void FillList(QComboBox* list, const std::vector<std::string>& names) {
    list->addItem(kNone);
    for (const std::string& name : names) {
        list->addItem(QString::fromStdString(name));
    }
    // The first device; a list with only "无" ends with no selection.
    list->setCurrentIndex(list->count() > 1 ? 1 : -1);
}

// The sound server's line of a system device at `index` of Qt's list (its id
// is the server's device name); none for the virtual devices after them.
std::optional<devices::VolumeLine> LineOf(const QList<QAudioDevice>& system, int index,
                                          devices::VolumeLine::Type type) {
    // Positions past Qt's list belong to the virtual devices listed after the system ones, so they
    // yield no line. A negative position from an empty list yields none as well.
    if (index < 0 || index >= system.size()) {
        return std::nullopt;
    }
    return devices::VolumeLine{type, system[index].id().toStdString()};
}

}  // namespace

// Order matters here. mixer_ must exist before BuildPages hands it to the audio page.
// virtualDevices_ must be read before FillLists uses it. BuildPages must create the combo boxes
// before FillLists fills them.
TTunivoForm::TTunivoForm(const QString& appPath, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      appPath_(appPath),
      mixer_(std::make_unique<devices::PulseMixer>("Tunivo")) {
    setObjectName(QStringLiteral("TunivoForm"));
    setWindowTitle(QStringLiteral("音频和视频调节向导"));
    setFixedSize(kWidth, kHeight);
    // The path is joined by plain concatenation, so appPath_ must end with '/'.
    const IniFile config(appPath_ + QStringLiteral("Config.ini"));
    virtualDevices_ = audio::ReadAudioDeviceSettings(config).virtualDevices;

    image1_ = new QLabel(this);
    image1_->setObjectName(QStringLiteral("pnl_img"));
    image1_->setGeometry(0, 0, kImageWidth, kHeight - kButtonBarHeight);
    image1_->setAlignment(Qt::AlignCenter);
    const QPixmap picture(appPath_ + QStringLiteral("Picture/Resource/Tunivo.png"));
    // A missing picture file leaves the column blank instead of failing.
    if (!picture.isNull()) {
        image1_->setPixmap(picture);
    }

    nbWizard_ = new QStackedWidget(this);
    nbWizard_->setObjectName(QStringLiteral("nbWizard"));
    nbWizard_->setGeometry(kImageWidth, 0, kWidth - kImageWidth, kHeight - kButtonBarHeight);
    BuildPages();

    auto* buttons = new QFrame(this);
    buttons->setObjectName(QStringLiteral("pnl_button"));
    buttons->setGeometry(0, kHeight - kButtonBarHeight, kWidth, kButtonBarHeight);
    auto* line = new QFrame(buttons);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(0, 0, kWidth, 2);
    // setAutoDefault(false) keeps a focused button from taking over Enter, so Enter stays with
    // btnNext_, which is made the default below.
    const auto button = [&](const QString& name, const QString& text, int x) {
        auto* b = new QPushButton(text, buttons);
        b->setObjectName(name);
        b->setGeometry(x, (kButtonBarHeight - kButtonHeight) / 2, kButtonWidth, kButtonHeight);
        b->setAutoDefault(false);
        return b;
    };
    btnHelp_ = button(QStringLiteral("btn_help"), QStringLiteral("帮助"), 18);
    btnHelp_->hide();
    btnPrevious_ = button(QStringLiteral("btnPrevious"), QStringLiteral("< 上一步(&B)"), 184);
    btnNext_ = button(QStringLiteral("btnNext"), QStringLiteral("下一步(&N) >"), 266);
    btnCancle_ = button(QStringLiteral("btnCancle"), QStringLiteral("取消"), 348);
    btnNext_->setDefault(true);
    connect(btnNext_, &QPushButton::clicked, this, &TTunivoForm::NextClicked);
    connect(btnPrevious_, &QPushButton::clicked, this, &TTunivoForm::PreviousClicked);
    // Cancel writes nothing; only the finish step in Apply writes settings.
    connect(btnCancle_, &QPushButton::clicked, this, &QDialog::reject);

    // Filling changes comboBox1_'s index, which fires the handler connected in BuildPages; it only
    // stops a preview that is not running yet.
    FillLists();
    // flow_ also starts on WelCome, so the shown page and WizardFlow's page agree from the start.
    nbWizard_->setCurrentIndex(static_cast<int>(Page::WelCome));
    ShowButtons();
}

TTunivoForm::~TTunivoForm() {
    StopDevices();
    // The pages use the mixer: they go while it still exists.
    delete nbWizard_;
    // Cleared so that later calls such as StopDevices, which check these pointers, skip the
    // deleted pages.
    audioPage_ = nullptr;
    videoPage_ = nullptr;
}

// Pages are added in Page enum order (WelCome 0 to Finish 4) because Apply uses a Page directly as
// the stack index. A page inserted out of order would show the wrong widget.
void TTunivoForm::BuildPages() {
    nbWizard_->addWidget(
        TextPage(QStringLiteral("WelCome"),
                 {QStringLiteral("此向导可以帮助您验证摄像机，扬声器和麦克风是否工作正常。"),
                  QStringLiteral("继续之前："),
                  QStringLiteral("1. 关闭显示视频、播放或记录声音的所有其他程序。"),
                  QStringLiteral("2. 确保您的摄象机、扬声器和麦克风已经插好并打开。"),
                  QStringLiteral("若要继续，请单击“下一步”。")}));

    auto* select = new QWidget;
    select->setObjectName(QStringLiteral("DriverSelect"));
    auto* grid = new QGridLayout(select);
    grid->setContentsMargins(12, 12, 12, 4);
    grid->addWidget(PageLabel(QStringLiteral("请选择您要使用的摄像机、麦克风和扬声器：")), 0, 0, 1,
                    2);
    // setBuddy makes a caption's & mnemonic focus its combo box.
    const auto list = [&](int row, const QString& caption, const QString& name) {
        auto* label = new QLabel(caption, select);
        auto* combo = new QComboBox(select);
        combo->setObjectName(name);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(10);
        label->setBuddy(combo);
        grid->addWidget(label, row, 0);
        grid->addWidget(combo, row, 1);
        return combo;
    };
    comboBox1_ = list(1, QStringLiteral("摄象机(&C):"), QStringLiteral("ComboBox1"));
    comboBox2_ = list(2, QStringLiteral("麦克风(M):"), QStringLiteral("ComboBox2"));
    comboBox3_ = list(3, QStringLiteral("扬声器(&S):"), QStringLiteral("ComboBox3"));
    grid->setRowStretch(4, 1);
    nbWizard_->addWidget(select);
    // Another camera chosen: whatever showed the old one stops.
    connect(comboBox1_, &QComboBox::currentIndexChanged, this, [this] {
        // The preview is not restarted here; the next arrival on VTest starts it with the new
        // choice.
        if (videoPage_) {
            videoPage_->StopPreview();
        }
    });

    // The page gets a raw pointer to mixer_, which the destructor keeps alive until the pages are
    // gone.
    audioPage_ = new TAudioTestPage(mixer_.get());
    nbWizard_->addWidget(audioPage_);
    videoPage_ = new TVideoTestPage;
    nbWizard_->addWidget(videoPage_);
    nbWizard_->addWidget(TextPage(
        QStringLiteral("Finish"),
        {QStringLiteral("“音频和视频调节向导”现在已经运行完毕。"),
         QStringLiteral("如果以后摄像机、扬声器或麦克风出现问题，或者需要更改其他程序中的音频或视频"
                        "设置，请再次运行此向导。"),
         QStringLiteral("若要关闭该向导，请单击“完成”。")}));
}

// Camera names come from VideoInputNames. Audio names come from a temporary QtAudioDevices that
// carries only the virtual-devices setting. Positions in these lists, minus one, are the indexes
// used later by StartSoundTest, LineOf and the preview.
void TTunivoForm::FillLists() {
    FillList(comboBox1_, video::VideoInputNames(virtualDevices_));
    audio::AudioDeviceSettings settings;
    settings.virtualDevices = virtualDevices_;
    const audio::QtAudioDevices devices(clock_, settings);
    FillList(comboBox2_, devices.InputNames());
    FillList(comboBox3_, devices.OutputNames());
}

Choices TTunivoForm::CurrentChoices() const {
    // These are list positions, not device indexes: 0 is kNone and -1 is an empty list.
    return {comboBox1_->currentIndex(), comboBox2_->currentIndex(), comboBox3_->currentIndex()};
}

void TTunivoForm::NextClicked() {
    Apply(flow_.Next(CurrentChoices()));
}

void TTunivoForm::PreviousClicked() {
    Apply(flow_.Previous(CurrentChoices()));
}

void TTunivoForm::Apply(const Step& step) {
    if (step.finish) {
        StopDevices();
        // The writes are chained with &&, so the first failing write skips the rest. For example,
        // camera position 2, microphone 0 and speaker -1 write 1, -1 and -2.
        const bool written = devices::WriteVideoDrvIndex(step.values.videoDrvIndex) &&
                             devices::WriteAudioInDrvIndex(step.values.audioInDrvIndex) &&
                             devices::WriteAudioOutDrvIndex(step.values.audioOutDrvIndex);
        if (!written) {
            QMessageBox::warning(this, windowTitle(),
                                 QStringLiteral("无法保存设置：%1").arg(devices::AVSetPath()));
            // On failure the dialog stays on Finish with its devices stopped, so the user can try
            // again or cancel.
            return;
        }
        accept();
        return;
    }
    if (step.stopDevices) {
        StopDevices();
    }
    // step.page can be two pages away when WizardFlow skipped a test page that has no chosen
    // device.
    nbWizard_->setCurrentIndex(static_cast<int>(step.page));
    const Choices choices = CurrentChoices();
    if (step.startSoundTest) {
        StartSoundTest(choices);
    }
    if (step.startPreview) {
        // WizardFlow starts the preview only when the camera position is above 0, so the index
        // passed is at least 0.
        videoPage_->StartPreview(choices.camera - 1, virtualDevices_);
    }
    ShowButtons();
}

void TTunivoForm::StopDevices() {
    if (videoPage_) {
        videoPage_->StopPreview();
    }
    if (audioPage_) {
        audioPage_->StopTest();
    }
}

void TTunivoForm::StartSoundTest(const Choices& choices) {
    const int mic = choices.microphone - 1;
    const int speaker = choices.speaker - 1;
    audio::AudioDeviceSettings settings;
    settings.virtualDevices = virtualDevices_;
    if (choices.Microphone()) {
        // The device is taken by its list text because the settings select devices by name.
        // Position 0 never gets here, since Microphone() needs a position above 0.
        settings.audioIn = comboBox2_->itemText(choices.microphone).toStdString();
    }
    if (choices.Speaker()) {
        settings.audioOut = comboBox3_->itemText(choices.speaker).toStdString();
    }
    audio::QtAudioDevices devices(clock_, settings);
    SoundTestDevices chosen;
    if (choices.Microphone()) {
        chosen.input = devices.CreateInput();
        // mic equals Qt's index only for system devices; a virtual device's index runs past Qt's
        // list, so it gets no line.
        chosen.micLine =
            LineOf(QMediaDevices::audioInputs(), mic, devices::VolumeLine::Type::Source);
    }
    if (choices.Speaker()) {
        chosen.output = devices.CreateOutput();
        chosen.speakerLine =
            LineOf(QMediaDevices::audioOutputs(), speaker, devices::VolumeLine::Type::Sink);
    }
    // Each slider follows its own device, so a test with only a speaker runs with the microphone
    // slider off.
    audioPage_->StartTest(WizardFlow::MicSliderEnabled(choices),
                          WizardFlow::SpeakerSliderEnabled(choices), std::move(chosen));
}

void TTunivoForm::ShowButtons() {
    // Button state is read from flow_, not from the stack, so this must run after every page
    // change.
    btnPrevious_->setEnabled(flow_.PreviousEnabled());
    btnNext_->setText(QString::fromStdString(flow_.NextCaption()));
}

void TTunivoForm::closeEvent(QCloseEvent* event) {
    // Closing by the title bar stops the devices first and, like Cancel, writes nothing.
    StopDevices();
    QDialog::closeEvent(event);
}

}  // namespace zov::wizard
