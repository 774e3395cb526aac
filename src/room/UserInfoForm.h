#pragma once
// TfrmUserInfo ("查看资料"): a user's profile as the room server sent it
// (19002). One dialog per user number: a later answer for the same user
// refills the open dialog. It has its own taskbar button (a top-level
// window), stays in front of the rest of the program while open, and frees
// itself when closed. Every text is shown as plain text.

#include <QDialog>
#include <cstdint>

#include "protocol/AdminRecords.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace zov {

class TfrmUserInfo : public QDialog {
    Q_OBJECT
public:
    TfrmUserInfo();
    void Fill(const UserInfoRecord& info);
    std::int32_t UserId() const { return userId_; }

    QLineEdit* edtUserID = nullptr;
    QLineEdit* edtNickName = nullptr;
    QLineEdit* edtUserLevel = nullptr;
    QLineEdit* edtUserScore = nullptr;
    QLineEdit* edtSex = nullptr;
    QLineEdit* edtAge = nullptr;
    QLineEdit* edtCountry = nullptr;
    QLineEdit* edtProvince = nullptr;
    QLineEdit* edtPhone = nullptr;
    QLineEdit* edtMobile = nullptr;
    QLineEdit* edtQQ = nullptr;
    QLineEdit* edtEmail = nullptr;
    QPlainTextEdit* memNote = nullptr;
    QLabel* lbIsVisable = nullptr;

private:
    std::int32_t userId_ = 0;
};

}  // namespace zov
