#pragma once
// TfrmLogin: the login box shown when zovchat starts without parameters. The
// user types or picks a remembered number and the password and logs in, logs
// in as a guest, deletes a remembered user or registers a new number. It does
// not talk to the network: on OK it has filled the own-user record and the
// configuration, and the hall window performs the login.

#include <QDialog>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace zov {

class PasswordVault;
class TzovChatCFG;
struct TRoomSelfInfo;

class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 349;
    static constexpr int kHeight = 219;
    static constexpr int kBannerHeight = 72;

    TfrmLogin(TzovChatCFG& config, TRoomSelfInfo& myUser, PasswordVault& vault,
              QWidget* parent = nullptr);

    // The login box again after the hall refused the login: the number and
    // the password as typed, and the server's reason shown in the box.
    void FillIn(const QString& number, const QString& password, const QString& reason);

    // Deletes the per-user folder of a number: only for a text that is a
    // valid number above 0; only the regular files directly in it (a link is
    // removed, never followed), then the folder. False when nothing was
    // deleted.
    static bool DeleteUserFolder(const QString& appPath, const QString& numberText);

    // Controls, named as the design names them (tests drive them).
    QLabel* Image1 = nullptr;
    QComboBox* edtUserID = nullptr;
    QLineEdit* edtUserPwd = nullptr;
    QCheckBox* CBMemPwd = nullptr;
    QLabel* llbRegister = nullptr;
    QLabel* LabDelUser = nullptr;
    QPushButton* btnLogin = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btn_TouristUser = nullptr;
    QLabel* LabReason = nullptr;  // why the last login was refused; hidden when none

public slots:
    void btnLoginClick();
    void btn_TouristUserClick();
    void LabDelUserClick();
    void llbRegisterClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FillRemembered();
    void edtUserIDChange(const QString& text);
    void SystemMessage(const QString& text);

    TzovChatCFG& config_;
    TRoomSelfInfo& myUser_;
    PasswordVault& vault_;
    QWidget* controlPanel_ = nullptr;
};

}  // namespace zov
