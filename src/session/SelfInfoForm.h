#pragma once
// TfrmSelfInfo ("个人资料"): the own nickname and password, changed through
// the hall server (19021; the answer 19022 comes back through the hall
// window). One instance at a time: opening it again brings it to the front.
// Passwords are trimmed like the login box trims them.

#include <QDialog>
#include <cstdint>
#include <functional>

#include "common/Bytes.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zov {

struct TRoomSelfInfo;

class TfrmSelfInfo : public QDialog {
    Q_OBJECT
public:
    using SendFn = std::function<bool(const Bytes& record)>;

    // Opens the one instance (or brings it forward); sendToHall sends 19021.
    static TfrmSelfInfo* Open(TRoomSelfInfo& myUser, SendFn sendToHall);
    static TfrmSelfInfo* Instance();
    // 19022 from the hall: result 0 keeps the nickname and closes.
    static void HandleAnswer(std::int32_t result);

    // Message boxes (caption, text); plain-text boxes by default.
    std::function<void(const QString&, const QString&)> ShowMessage;

    QLineEdit* edtUserID = nullptr;
    QLineEdit* edtNickName = nullptr;
    QLineEdit* edtpwd_old = nullptr;
    QLineEdit* edtpwd_new = nullptr;
    QLineEdit* edtpwd_new1 = nullptr;
    QLabel* lbRefresh = nullptr;
    QPushButton* btnOK = nullptr;

private:
    TfrmSelfInfo(TRoomSelfInfo& myUser, SendFn sendToHall);
    void btnOKClick();
    void Answered(std::int32_t result);

    TRoomSelfInfo& myUser_;
    SendFn send_;
    QString sentNick_;
};

}  // namespace zov
