/*
 * Builds and drives the own-profile dialog. Open creates at most one instance, held in a QPointer
 * that turns null once the dialog deletes itself on close. OK passes the fields to
 * BuildSelfInfoChange and sends the request through the hall callback. The hall's answer returns
 * through the static HandleAnswer, which reaches the open instance, if any, and updates the shared
 * TRoomSelfInfo only on success.
 */
#include "session/SelfInfoForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/Gbk.h"
#include "common/TextUtils.h"
#include "protocol/RoomSelfInfo.h"
#include "session/PlainMessageBox.h"
#include "session/SelfInfoChange.h"

namespace zov {
namespace {

// A function-local static, so the pointer exists from first use; being a QPointer lets Open treat
// a closed, deleted dialog as absent and make a new one.
QPointer<TfrmSelfInfo>& TheInstance() {
    static QPointer<TfrmSelfInfo> instance;
    return instance;
}

QLineEdit* Password(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(20);
    return edit;
}

}  // namespace

TfrmSelfInfo* TfrmSelfInfo::Open(TRoomSelfInfo& myUser, SendFn sendToHall) {
    QPointer<TfrmSelfInfo>& instance = TheInstance();
    if (!instance) {
        instance = new TfrmSelfInfo(myUser, std::move(sendToHall));
    }
    instance->show();
    instance->raise();
    instance->activateWindow();
    return instance;
}

TfrmSelfInfo* TfrmSelfInfo::Instance() {
    return TheInstance();
}

// An answer that arrives while no dialog is open is dropped.
void TfrmSelfInfo::HandleAnswer(std::int32_t result) {
    if (TfrmSelfInfo* open = TheInstance()) {
        open->Answered(result);
    }
}

TfrmSelfInfo::TfrmSelfInfo(TRoomSelfInfo& myUser, SendFn sendToHall)
    : QDialog(nullptr, Qt::Window | Qt::WindowCloseButtonHint),
      myUser_(myUser),
      send_(std::move(sendToHall)) {
    setObjectName(QStringLiteral("TfrmSelfInfo"));
    setWindowTitle(QString::fromUtf8(selfinfotext::kCaption));
    // Deleting on close is what clears the QPointer, so the next Open fills fresh fields from
    // myUser_.
    setAttribute(Qt::WA_DeleteOnClose);
    ShowMessage = [this](const QString& caption, const QString& text) {
        ShowPlainMessage(this, caption, text);
    };
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    layout->addLayout(form);
    edtUserID = new QLineEdit(QString::number(myUser_.UserID), this);
    edtUserID->setObjectName(QStringLiteral("edtUserID"));
    edtUserID->setReadOnly(true);
    form->addRow(QStringLiteral("用户号码："), edtUserID);
    auto* nickRow = new QHBoxLayout();
    edtNickName = new QLineEdit(GbkToUnicode(TrimText(myUser_.NickName)), this);
    edtNickName->setObjectName(QStringLiteral("edtNickName"));
    edtNickName->setMaxLength(15);
    nickRow->addWidget(edtNickName);
    lbRefresh = new QLabel(QString::fromUtf8(selfinfotext::kReenterToRefresh), this);
    lbRefresh->setObjectName(QStringLiteral("lbRefresh"));
    lbRefresh->setStyleSheet(QStringLiteral("color: red;"));
    nickRow->addWidget(lbRefresh);
    form->addRow(QStringLiteral("昵称："), nickRow);
    edtpwd_old = Password(this, "edtpwd_old");
    form->addRow(QStringLiteral("旧登录密码："), edtpwd_old);
    edtpwd_new = Password(this, "edtpwd_new");
    form->addRow(QStringLiteral("新登录密码："), edtpwd_new);
    edtpwd_new1 = Password(this, "edtpwd_new1");
    form->addRow(QStringLiteral("确认新密码："), edtpwd_new1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    buttons->addWidget(btnOK);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

void TfrmSelfInfo::btnOKClick() {
    SelfInfoChangeInput input;
    input.nickName = edtNickName->text();
    input.oldPassword = edtpwd_old->text();
    input.newPassword = edtpwd_new->text();
    input.newPasswordAgain = edtpwd_new1->text();
    const SelfInfoChangeBuilt built = BuildSelfInfoChange(myUser_, input);
    // A refusal shows its text and sends nothing; the fields stay as typed.
    if (!built.request) {
        ShowMessage(QStringLiteral("提示"), built.refusal);
        return;
    }
    // Kept before sending, so Answered stores the nickname that went out even if the field is
    // edited while waiting.
    sentNick_ = edtNickName->text().trimmed();
    // A missing callback or a failed send shows the failure text, and the dialog stays open for
    // another try.
    if (!send_ || !send_(built.request->Write())) {
        ShowMessage(QStringLiteral("错误"), QString::fromUtf8(selfinfotext::kFailed));
    }
}

void TfrmSelfInfo::Answered(std::int32_t result) {
    // On refusal the dialog stays open and myUser_ is left unchanged.
    if (result != 0) {
        ShowMessage(QStringLiteral("错误"), QString::fromUtf8(selfinfotext::kFailed));
        return;
    }
    // Only the nickname is written back to myUser_; PasswordDigest keeps its old value.
    myUser_.NickName = CutGbk(UnicodeToGbk(sentNick_), TRoomSelfInfo::kNickNameWidth);
    ShowMessage(QStringLiteral("提示"), QString::fromUtf8(selfinfotext::kChanged));
    close();
}

}  // namespace zov
