/*
 * Builds the read-only profile dialog and fills it from one user record. The constructor lays out
 * one labelled line edit per field through Field, then a note box, a label for the private-profile
 * notice and a close button. Fill then writes the record's GBK texts into those widgets, trimmed
 * and converted to Unicode through Text, and keeps the user number for UserId. Fill must come
 * after construction, since the constructor creates every widget it writes to.
 */
#include "room/UserInfoForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/Gbk.h"
#include "common/TextUtils.h"

namespace zov {
namespace {

// Parents the edit to the form's widget, names it for lookup and adds it as a labelled row, so the
// order of the constructor's calls sets the order of the rows.
QLineEdit* Field(QFormLayout* form, const char* name, const QString& label) {
    auto* edit = new QLineEdit(form->parentWidget());
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    form->addRow(label, edit);
    return edit;
}

// Trims the GBK bytes before converting them; the note is converted without trimming.
QString Text(const std::string& gbk) {
    return GbkToUnicode(TrimText(gbk));
}

}  // namespace

TfrmUserInfo::TfrmUserInfo() : QDialog(nullptr, Qt::Window | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("TfrmUserInfo"));
    setWindowTitle(QStringLiteral("查看资料"));
    // The dialog frees itself when closed, so a caller must not use its pointer after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    layout->addLayout(form);
    edtUserID = Field(form, "edtUserID", QStringLiteral("用户号码："));
    edtNickName = Field(form, "edtNickName", QStringLiteral("昵称："));
    edtUserLevel = Field(form, "edtUserLevel", QStringLiteral("用户等级："));
    edtUserScore = Field(form, "edtUserScore", QStringLiteral("积分："));
    edtSex = Field(form, "edtSex", QStringLiteral("性别："));
    edtAge = Field(form, "edtAge", QStringLiteral("年龄："));
    edtCountry = Field(form, "edtCountry", QStringLiteral("国家："));
    edtProvince = Field(form, "edtProvince", QStringLiteral("省份："));
    edtPhone = Field(form, "edtPhone", QStringLiteral("电话："));
    edtMobile = Field(form, "edtMobile", QStringLiteral("手机："));
    edtQQ = Field(form, "edtQQ", QStringLiteral("QQ："));
    edtEmail = Field(form, "edtEmail", QStringLiteral("电子邮件："));
    memNote = new QPlainTextEdit(this);
    memNote->setObjectName(QStringLiteral("memNote"));
    memNote->setReadOnly(true);
    memNote->setFixedHeight(70);
    form->addRow(QStringLiteral("个人说明："), memNote);
    lbIsVisable = new QLabel(this);
    lbIsVisable->setObjectName(QStringLiteral("lbIsVisable"));
    lbIsVisable->setTextFormat(Qt::PlainText);
    layout->addWidget(lbIsVisable);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    resize(340, 460);
}

void TfrmUserInfo::Fill(const UserInfoRecord& info) {
    userId_ = info.userId;
    edtUserID->setText(QString::number(info.userId));
    edtNickName->setText(Text(info.nickName));
    edtUserLevel->setText(Text(info.levelName));
    // Shown as 0 whatever the record holds.
    edtUserScore->setText(QStringLiteral("0"));
    // Sex 0 shows male; any other value shows female.
    edtSex->setText(info.sex == 0 ? QStringLiteral("男") : QStringLiteral("女"));
    edtAge->setText(QString::number(info.age));
    memNote->setPlainText(GbkToUnicode(info.note));
    // Any nonzero hidden flag blanks the contact fields and shows the private notice; the number,
    // name, level, sex, age and note stay visible.
    const bool hidden = info.hidden != 0;
    edtCountry->setText(hidden ? QString() : Text(info.country));
    edtProvince->setText(hidden ? QString() : Text(info.province));
    edtPhone->setText(hidden ? QString() : Text(info.phone));
    edtMobile->setText(hidden ? QString() : Text(info.mobile));
    edtQQ->setText(hidden ? QString() : Text(info.qq));
    edtEmail->setText(hidden ? QString() : Text(info.email));
    // Cleared when not hidden, so refilling the same dialog drops an earlier notice.
    lbIsVisable->setText(hidden ? QStringLiteral("该用户信息不公开") : QString());
}

}  // namespace zov
