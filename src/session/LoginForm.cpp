/*
 * Builds the login dialog: a banner over a skinned control panel with the number box, the password
 * box, the remember check box, two links and three buttons. On creation the remembered numbers are
 * read from LoginInfo.dat under config_.AppPath. Each change of the number text asks the
 * PasswordVault, which puts the saved password into config_.SavedPwd, and the password box shows
 * it. Login and guest only fill myUser_ and config_ and accept. Deleting a user removes the
 * per-user folder, the vault secret and the remembered number, in that order. Registering runs
 * TfrmRegister modally and copies back its number and password.
 */
#include "session/LoginForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/AppPaths.h"
#include "common/Gbk.h"
#include "common/TextUtils.h"
#include "protocol/RoomSelfInfo.h"
#include "session/ChatConfig.h"
#include "session/LoginIds.h"
#include "session/PasswordVault.h"
#include "session/PlainMessageBox.h"
#include "session/RegisterForm.h"
#include "session/SetSkin.h"
#include "transport/Coding.h"

namespace zov {
namespace {

// The name is appended to AppPath as it stands, with no separator added. The path is always
// non-empty, so the LoginIds default path is never used from this dialog.
QString LoginIdsPath(const TzovChatCFG& config) {
    return config.AppPath + QStringLiteral("LoginInfo.dat");
}

// A number as the login box reads it: the trimmed text as a 32-bit integer.
std::optional<std::int32_t> ParseNumber(const QString& text) {
    bool ok = false;
    // Non-numeric text and values outside the int range leave ok false and give nullopt; for
    // example "12a" and "3000000000" both fail. "-5" parses to -5, and each caller rejects it
    // separately.
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<std::int32_t>(value) : std::nullopt;
}

// The "#" anchor exists only so that a click or a keyboard activation emits linkActivated. QLabel
// does not open external links by default, so the address is never followed.
QLabel* MakeLink(const QString& caption, QWidget* parent) {
    auto* label = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(caption), parent);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

}  // namespace

// Only references are kept, so the configuration, the own-user record and the vault must outlive
// the dialog.
TfrmLogin::TfrmLogin(TzovChatCFG& config, TRoomSelfInfo& myUser, PasswordVault& vault,
                     QWidget* parent)
    : QDialog(parent), config_(config), myUser_(myUser), vault_(vault) {
    FormCreate();
}

void TfrmLogin::FormCreate() {
    setObjectName(QStringLiteral("TfrmLogin"));
    setWindowTitle(QStringLiteral("登录"));
    setFixedSize(kWidth, kHeight);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    // The banner fills the top kBannerHeight pixels. The control panel below it is placed by hand
    // in showEvent, not by a layout.
    Image1->setGeometry(0, 0, kWidth, kBannerHeight);
    Image1->setScaledContents(true);
    const QString banner = AppPaths::File(QStringLiteral("Picture\\Resource\\HallLogin.bmp"));
    // A missing bitmap just leaves the banner empty, with no message.
    if (!banner.isEmpty() && QFileInfo::exists(banner)) {
        Image1->setPixmap(QPixmap(banner));
    }

    controlPanel_ = new QWidget(this);
    controlPanel_->setObjectName(QStringLiteral("PnlControls"));
    TSetSkin::SetSkinRole(controlPanel_, QStringLiteral("panel"));
    // A plain QWidget paints a style-sheet background only with this attribute, so without it the
    // skin's panel role would show no background.
    controlPanel_->setAttribute(Qt::WA_StyledBackground, true);

    edtUserID = new QComboBox(controlPanel_);
    edtUserID->setObjectName(QStringLiteral("edtUserID"));
    // NoInsert keeps typed numbers out of the drop-down list. The filter on the inner line edit
    // lets eventFilter drop keystrokes that are not digits.
    edtUserID->setEditable(true);
    edtUserID->setInsertPolicy(QComboBox::NoInsert);
    edtUserID->lineEdit()->installEventFilter(this);
    edtUserPwd = new QLineEdit(controlPanel_);
    edtUserPwd->setObjectName(QStringLiteral("edtUserPwd"));
    edtUserPwd->setEchoMode(QLineEdit::Password);
    CBMemPwd = new QCheckBox(QStringLiteral("记住密码"), controlPanel_);
    CBMemPwd->setObjectName(QStringLiteral("CBMemPwd"));
    llbRegister = MakeLink(QStringLiteral("申请号码"), controlPanel_);
    llbRegister->setObjectName(QStringLiteral("llbRegister"));
    LabDelUser = MakeLink(QStringLiteral("删除用户"), controlPanel_);
    LabDelUser->setObjectName(QStringLiteral("LabDelUser"));
    btnLogin = new QPushButton(QStringLiteral("登录"), controlPanel_);
    btnLogin->setObjectName(QStringLiteral("btnLogin"));
    // As the default button, Enter anywhere in the dialog triggers the login unless the focused
    // widget takes the key.
    btnLogin->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消"), controlPanel_);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btn_TouristUser = new QPushButton(QStringLiteral("游客登录"), controlPanel_);
    btn_TouristUser->setObjectName(QStringLiteral("btn_TouristUser"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("号码：  "), controlPanel_), 0, 0);
    grid->addWidget(edtUserID, 0, 1);
    grid->addWidget(llbRegister, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("密码：  "), controlPanel_), 1, 0);
    grid->addWidget(edtUserPwd, 1, 1);
    grid->addWidget(LabDelUser, 1, 2);
    grid->addWidget(CBMemPwd, 2, 1);
    LabReason = new QLabel(controlPanel_);
    LabReason->setObjectName(QStringLiteral("LabReason"));
    LabReason->setTextFormat(Qt::PlainText);  // the server's text
    LabReason->setStyleSheet(QStringLiteral("color: #d01010;"));
    LabReason->hide();
    grid->addWidget(LabReason, 2, 2);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btn_TouristUser);
    buttons->addStretch(1);
    buttons->addWidget(btnLogin);
    buttons->addWidget(btnCancel);
    // This layout belongs to the panel and arranges only the panel's contents; the panel's own
    // position comes from showEvent.
    auto* column = new QVBoxLayout(controlPanel_);
    column->setContentsMargins(12, 8, 12, 8);
    column->addLayout(grid);
    column->addLayout(buttons);

    connect(btnLogin, &QPushButton::clicked, this, &TfrmLogin::btnLoginClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn_TouristUser, &QPushButton::clicked, this, &TfrmLogin::btn_TouristUserClick);
    connect(LabDelUser, &QLabel::linkActivated, this, &TfrmLogin::LabDelUserClick);
    connect(llbRegister, &QLabel::linkActivated, this, &TfrmLogin::llbRegisterClick);
    // editTextChanged fires for typing and also for setEditText and setCurrentIndex. That is why
    // FillIn, FillRemembered, LabDelUserClick and llbRegisterClick all refill the password box
    // through edtUserIDChange.
    connect(edtUserID, &QComboBox::editTextChanged, this, &TfrmLogin::edtUserIDChange);

    FillRemembered();
    CBMemPwd->setChecked(config_.SavePwd);
}

// The box is cleared first because ReadLoginIDs appends to the list it is given.
void TfrmLogin::FillRemembered() {
    QStringList numbers;
    ReadLoginIDs(numbers, LoginIdsPath(config_));
    edtUserID->clear();
    edtUserID->addItems(numbers);
    if (!numbers.isEmpty()) {
        // After addItems, index 0 may already be current, so setCurrentIndex(0) need not emit a
        // change; the handler is therefore called directly to fill the password of the most recent
        // number.
        edtUserID->setCurrentIndex(0);
        edtUserIDChange(edtUserID->currentText());
    }
}

void TfrmLogin::FillIn(const QString& number, const QString& password, const QString& reason) {
    // The reason label is cleared and hidden when the reason is empty. Focus with selectAll makes
    // the next keystrokes replace the refused password.
    edtUserID->setEditText(number);  // fills in a remembered password first
    edtUserPwd->setText(password);
    LabReason->setText(reason);
    LabReason->setToolTip(reason);
    LabReason->setVisible(!reason.isEmpty());
    edtUserPwd->setFocus();
    edtUserPwd->selectAll();
}

void TfrmLogin::showEvent(QShowEvent* event) {
    // The control panel sits just below the banner, one pixel in from the
    // left, as wide as the client area minus 2.
    controlPanel_->setGeometry(1, kBannerHeight, width() - 2, height() - kBannerHeight - 1);
    QDialog::showEvent(event);
}

bool TfrmLogin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtUserID->lineEdit() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Typed characters other than digits are discarded; editing and
        // navigation keys (no text, backspace) pass.
        if (!text.isEmpty() && key->key() != Qt::Key_Backspace && !text.at(0).isDigit() &&
            text.at(0).isPrint()) {
            // Returning true consumes the key, so the line edit never receives it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmLogin::edtUserIDChange(const QString& text) {
    if (text.trimmed().isEmpty()) {
        return;
    }
    const std::optional<std::int32_t> number = ParseNumber(text);
    if (!number) {
        return;  // a text that is not a number fills in nothing
    }
    // The vault writes into config_.SavedPwd (GBK), which the next line converts. Numbers of 0 or
    // less skip the secret store and read only the config file.
    vault_.ReadUserPwd(*number);
    edtUserPwd->setText(GbkToUnicode(config_.SavedPwd));
}

void TfrmLogin::SystemMessage(const QString& text) {
    ShowPlainMessage(this, QStringLiteral("提示"), text);
}

void TfrmLogin::btnLoginClick() {
    const QString numberText = edtUserID->currentText().trimmed();
    // The password is trimmed after GBK conversion. The same trimmed text is what registration
    // digests, so both produce the same MD5.
    const std::string password = TrimText(UnicodeToGbk(edtUserPwd->text()));
    // The checks run in order: empty fields, then a non-number (which clears both boxes), then a
    // negative number. Zero passes.
    if (numberText.isEmpty() || password.empty()) {
        SystemMessage(QStringLiteral("用户号,密码不能为空！"));
        return;
    }
    const std::optional<std::int32_t> number = ParseNumber(numberText);
    if (!number) {
        SystemMessage(QStringLiteral("用户号密码为数字!"));
        edtUserID->setEditText(QString());
        edtUserPwd->clear();
        edtUserID->setFocus();
        return;
    }
    if (*number < 0) {
        SystemMessage(QStringLiteral("用户号小于0!"));
        return;
    }
    // No network traffic happens here. accept() hands control back to the caller, which reads
    // myUser_ and config_. RememberPwd and SavePwd both take the check box state, and WriteSavePwd
    // persists the flag.
    myUser_.UserID = *number;
    config_.RememberPwd = CBMemPwd->isChecked();
    config_.PlainPwd = password;
    myUser_.PasswordDigest = MD5Hex(password);
    config_.SavePwd = CBMemPwd->isChecked();
    config_.WriteSavePwd(CBMemPwd->isChecked());
    accept();
}

void TfrmLogin::btn_TouristUserClick() {
    // A guest is user 0 with no digest and no remembered password. The stored SavePwd flag is left
    // unchanged.
    myUser_.UserID = 0;
    myUser_.PasswordDigest.clear();
    config_.RememberPwd = false;
    config_.PlainPwd.clear();
    accept();
}

bool TfrmLogin::DeleteUserFolder(const QString& appPath, const QString& numberText) {
    const std::optional<std::int32_t> number = ParseNumber(numberText);
    if (!number || *number <= 0) {
        return false;
    }
    // For example, appPath "/opt/zov" and text " 0123" give "/opt/zov/123", because
    // QString::number normalises the parsed value.
    QString base = appPath;
    if (!base.endsWith(u'/')) {
        base += u'/';
    }
    const QString folder = base + QString::number(*number);
    const QFileInfo info(folder);
    if (info.isSymLink()) {
        return QFile::remove(folder);  // the link itself, never its target
    }
    if (!info.isDir()) {
        return false;
    }
    QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Only files and links directly in the folder are removed. Any subfolder stays, and then the
    // rmdir below fails.
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || entry.isFile()) {
            QFile::remove(entry.absoluteFilePath());
        }
    }
    // Returns true when the folder itself was removed, or when it held at least one file or link
    // to remove.
    return QDir(base).rmdir(QString::number(*number)) || entries.size() > 0;
}

void TfrmLogin::LabDelUserClick() {
    const QString numberText = edtUserID->currentText().trimmed();
    if (numberText.isEmpty()) {
        return;
    }
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, QStringLiteral("提示"), QStringLiteral("此操作将删除该帐号的所有信息"),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Ok) {
        return;
    }
    const std::optional<std::int32_t> number = ParseNumber(numberText);
    if (!number || *number <= 0) {
        return;  // only a user number names a per-user folder
    }
    DeleteUserFolder(config_.AppPath, numberText);
    vault_.Forget(*number);
    // The remembered number, the combo item and the folder are matched by the trimmed text. An
    // item is removed only when its text equals that text exactly.
    RemoveLoginID(numberText, LoginIdsPath(config_));
    const int index = edtUserID->findText(numberText);
    if (index >= 0) {
        edtUserID->removeItem(index);
    }
    // With no numbers left, both boxes are cleared. Otherwise the first remaining number is
    // selected and its password refilled, calling the handler directly as in FillRemembered.
    if (edtUserID->count() == 0) {
        edtUserID->setEditText(QString());
        edtUserPwd->clear();
    } else {
        edtUserID->setCurrentIndex(0);
        edtUserIDChange(edtUserID->currentText());
    }
}

void TfrmLogin::llbRegisterClick() {
    // The registration form runs modally with the same configuration; the login box waits until it
    // closes.
    TfrmRegister dialog(config_, this);
    if (dialog.exec() == QDialog::Accepted) {
        // setEditText runs edtUserIDChange, which may load a saved password for the new number.
        // The next line must come after it so that the freshly registered password wins.
        edtUserID->setEditText(QString::number(dialog.GrantedNumber()));
        edtUserPwd->setText(dialog.RegisteredPassword());
        // The focus would stay on the "申请号码" link, where Enter opens the
        // registration form again: the next Enter logs in instead.
        btnLogin->setFocus();
    }
}

}  // namespace zov
