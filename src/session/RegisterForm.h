#pragma once
// TfrmRegister: the registration dialog. It collects the profile, checks the
// required fields and runs the registration exchange (session/Registration)
// over its own packet layer; it ends with OK when the server granted a number,
// offering that number and the password typed here to the login box.

#include <QDialog>
#include <QList>
#include <QPixmap>
#include <cstdint>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace zov {

class QtScheduler;
class Registration;
class TzovChatCFG;

class TfrmRegister : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 341;
    static constexpr int kHeight = 310;
    static constexpr int kHeadSize = 16;
    static constexpr int kHeadColumns = 10;
    static constexpr int kNoteLimit = 250;

    explicit TfrmRegister(TzovChatCFG& config, QWidget* parent = nullptr);
    ~TfrmRegister() override;

    std::int32_t GrantedNumber() const { return granted_; }
    QString RegisteredPassword() const;
    // The head pictures cut from Picture\ImgsHead16.bmp (16 x 16 each).
    const QList<QPixmap>& HeadPictures() const { return heads_; }
    int SelectedHead() const { return selectedHead_; }
    void SelectHead(int index);
    // The exchange (tests watch it).
    Registration* registration() const { return registration_.get(); }

    QLineEdit* edt_NickName = nullptr;
    QLineEdit* edt_Age = nullptr;
    QComboBox* cbb_Sex = nullptr;
    QLineEdit* edt_Pwd = nullptr;
    QLineEdit* edt_Pwds = nullptr;
    QLabel* img1 = nullptr;
    QToolButton* btn_Head = nullptr;
    QMenu* bsknmgsmn1 = nullptr;
    QLineEdit* edt_Country = nullptr;
    QLineEdit* edt_Province = nullptr;
    QLineEdit* edt_Phone = nullptr;
    QLineEdit* edt_Mobile = nullptr;
    QLineEdit* edt_Email = nullptr;
    QLineEdit* edt_QQ = nullptr;
    QPlainTextEdit* mmo_Note = nullptr;
    QPushButton* btn_Register = nullptr;
    QPushButton* btn_Cancel = nullptr;

public slots:
    void btn_RegisterClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void LoadHeads();
    void OnGranted(std::int32_t number);
    void OnFailed();
    void SystemMessage(const QString& text);

    TzovChatCFG& config_;
    std::unique_ptr<QtScheduler> scheduler_;
    std::unique_ptr<Registration> registration_;
    QList<QPixmap> heads_;
    int selectedHead_ = 0;
    std::int32_t granted_ = 0;
    QString registeredPassword_;
};

}  // namespace zov
