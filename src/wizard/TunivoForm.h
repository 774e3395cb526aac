#pragma once
// TTunivoForm: the set-up wizard's one window (423 x 261, caption
// "音频和视频调节向导"): the picture column pnl_img, the page book nbWizard
// (WelCome, DriverSelect, ATest, VTest, Finish) and the button row. The
// device lists start with "无": cameras (VideoInputNames), capture and output
// devices (Qt Multimedia, then the virtual ones with Config.ini [Media]
// VirtualDevices=1). The page flow is WizardFlow's; "结束" writes the three
// AVSet.ini keys, "取消" and the close box write nothing. Main thread.

#include <QDialog>
#include <memory>

#include "common/Clock.h"
#include "wizard/WizardFlow.h"

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace zov::devices {
class PulseMixer;
}

namespace zov::wizard {

class TAudioTestPage;
class TVideoTestPage;

class TTunivoForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 423;
    static constexpr int kHeight = 261;
    static constexpr int kImageWidth = 141;
    static constexpr int kButtonBarHeight = 35;

    // appPath: the installation folder (ends with '/').
    explicit TTunivoForm(const QString& appPath, QWidget* parent = nullptr);
    ~TTunivoForm() override;

    Page CurrentPage() const { return flow_.Current(); }
    Choices CurrentChoices() const;

    QStackedWidget* Pages() const { return nbWizard_; }
    QPushButton* PreviousButton() const { return btnPrevious_; }
    QPushButton* NextButton() const { return btnNext_; }
    QPushButton* CancelButton() const { return btnCancle_; }
    QPushButton* HelpButton() const { return btnHelp_; }
    QComboBox* CameraList() const { return comboBox1_; }
    QComboBox* MicrophoneList() const { return comboBox2_; }
    QComboBox* SpeakerList() const { return comboBox3_; }
    TAudioTestPage* AudioPage() const { return audioPage_; }
    TVideoTestPage* VideoPage() const { return videoPage_; }
    QLabel* Image() const { return image1_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildPages();
    void FillLists();
    void NextClicked();
    void PreviousClicked();
    void Apply(const Step& step);
    void StopDevices();
    void StartSoundTest(const Choices& choices);
    void ShowButtons();

    QString appPath_;
    bool virtualDevices_ = false;
    QtScheduler clock_;
    std::unique_ptr<devices::PulseMixer> mixer_;
    WizardFlow flow_;

    QLabel* image1_ = nullptr;
    QStackedWidget* nbWizard_ = nullptr;
    QComboBox* comboBox1_ = nullptr;
    QComboBox* comboBox2_ = nullptr;
    QComboBox* comboBox3_ = nullptr;
    TAudioTestPage* audioPage_ = nullptr;
    TVideoTestPage* videoPage_ = nullptr;
    QPushButton* btnHelp_ = nullptr;
    QPushButton* btnPrevious_ = nullptr;
    QPushButton* btnNext_ = nullptr;
    QPushButton* btnCancle_ = nullptr;
};

}  // namespace zov::wizard
