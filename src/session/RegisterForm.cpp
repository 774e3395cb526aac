/*
 * The registration dialog collects the profile fields and builds a RegisterProfile with GBK texts
 * cut to byte widths and an MD5 of the trimmed password. It hands the profile to a Registration
 * object set up with the hall servers and hall port from the configuration. Registration runs on a
 * QtScheduler the dialog owns, and its OnGranted and OnFailed callbacks are posted back to the
 * dialog through zero-delay timers. Each showEvent clears the fields and reloads the head images.
 * On a grant, the number and the typed password stay available to the caller.
 */
#include "session/RegisterForm.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "common/AppPaths.h"
#include "common/Clock.h"
#include "common/Gbk.h"
#include "common/TextUtils.h"
#include "protocol/HallRecords.h"
#include "session/ChatConfig.h"
#include "session/Globals.h"
#include "session/PlainMessageBox.h"
#include "session/Registration.h"
#include "session/SetSkin.h"
#include "transport/Coding.h"
#include "transport/UdpException.h"

namespace zov {
namespace {

QLineEdit* MakeEdit(const char* name, int maxLength, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    // maxLength counts characters, not GBK bytes, so FieldText cuts the text again to the record's
    // byte width.
    edit->setMaxLength(maxLength);
    return edit;
}

// A text of the dialog as the record carries it: GBK, cut to the field's
// width without splitting a double-byte character.
std::string FieldText(const QString& text, std::size_t width) {
    return TruncateText(UnicodeToGbk(text), width);
}

}  // namespace

TfrmRegister::TfrmRegister(TzovChatCFG& config, QWidget* parent)
    : QDialog(parent), config_(config), scheduler_(std::make_unique<QtScheduler>()) {
    // The controls must exist before Registration is opened, because a failing Open disables
    // btn_Register.
    FormCreate();
    registration_ = std::make_unique<Registration>(*scheduler_, gEncrypt(), config_.HallServers,
                                                   config_.PortHall);
    registration_->OnGranted = [this](std::int32_t number) {
        // Registration may call back from inside its own network handling. Posting with `this` as
        // the context runs the handler later on the dialog's thread, and Qt drops it if the dialog
        // is already gone.
        QTimer::singleShot(0, this, [this, number] { OnGranted(number); });
    };
    registration_->OnFailed = [this] { QTimer::singleShot(0, this, [this] { OnFailed(); }); };
    try {
        // A TUDPException disables registering. The message is deferred until the event loop runs,
        // so it appears once exec() has started.
        registration_->Open();
    } catch (const TUDPException& error) {
        btn_Register->setEnabled(false);
        QTimer::singleShot(0, this,
                           [this, text = QString::fromUtf8(error.what())] { SystemMessage(text); });
    }
}

TfrmRegister::~TfrmRegister() {
    // Stops registration before its members are destroyed, so no callback can be posted into a
    // dialog being torn down.
    registration_->Close();
}

void TfrmRegister::FormCreate() {
    setObjectName(QStringLiteral("TfrmRegister"));
    setWindowTitle(QStringLiteral("用户注册"));
    setFixedSize(kWidth, kHeight);
    TSetSkin::SetSkinRole(this, QStringLiteral("panel"));

    edt_NickName = MakeEdit("edt_NickName", 30, this);
    edt_Age = MakeEdit("edt_Age", 2, this);
    // The validator allows zero to two digits, so ages run from 0 to 99. An empty age passes the
    // validator and is caught by the required-field check.
    edt_Age->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,2}")), edt_Age));
    cbb_Sex = new QComboBox(this);
    cbb_Sex->setObjectName(QStringLiteral("cbb_Sex"));
    cbb_Sex->addItems({QStringLiteral("男"), QStringLiteral("女")});
    cbb_Sex->setCurrentIndex(0);
    // 32767 is QLineEdit's own default, so the password length is effectively unlimited here.
    edt_Pwd = MakeEdit("edt_Pwd", 32767, this);
    edt_Pwd->setEchoMode(QLineEdit::Password);
    edt_Pwds = MakeEdit("edt_Pwds", 32767, this);
    edt_Pwds->setEchoMode(QLineEdit::Password);
    img1 = new QLabel(this);
    img1->setObjectName(QStringLiteral("img1"));
    img1->setFixedSize(kHeadSize + 4, kHeadSize + 4);
    img1->setAlignment(Qt::AlignCenter);
    btn_Head = new QToolButton(this);
    btn_Head->setObjectName(QStringLiteral("btn_Head"));
    btn_Head->setText(QStringLiteral("..."));
    // The menu belongs to the head button and is refilled by LoadHeads on every show.
    bsknmgsmn1 = new QMenu(btn_Head);
    bsknmgsmn1->setObjectName(QStringLiteral("bsknmgsmn1"));
    edt_Country = MakeEdit("edt_Country", 50, this);
    edt_Province = MakeEdit("edt_Province", 50, this);
    edt_Phone = MakeEdit("edt_Phone", 30, this);
    edt_Mobile = MakeEdit("edt_Mobile", 30, this);
    edt_Email = MakeEdit("edt_Email", 50, this);
    edt_QQ = MakeEdit("edt_QQ", 30, this);
    mmo_Note = new QPlainTextEdit(this);
    mmo_Note->setObjectName(QStringLiteral("mmo_Note"));
    mmo_Note->setFixedHeight(44);
    btn_Register = new QPushButton(QStringLiteral("注册"), this);
    btn_Register->setObjectName(QStringLiteral("btn_Register"));
    btn_Cancel = new QPushButton(QStringLiteral("取消"), this);
    btn_Cancel->setObjectName(QStringLiteral("btn_Cancel"));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    int row = 0;
    // Each call fills one row of four columns (label, widget, label, widget) and advances row.
    // After six rows the note takes row 6 across columns 1 to 3.
    auto pair = [&](const char* left, QWidget* a, const char* right, QWidget* b) {
        grid->addWidget(new QLabel(QString::fromUtf8(left), this), row, 0);
        grid->addWidget(a, row, 1);
        grid->addWidget(new QLabel(QString::fromUtf8(right), this), row, 2);
        grid->addWidget(b, row, 3);
        ++row;
    };
    auto* head = new QWidget(this);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->addWidget(img1);
    headRow->addWidget(btn_Head);
    headRow->addStretch(1);
    pair("昵称：", edt_NickName, "头像：", head);
    pair("年龄：", edt_Age, "性别：", cbb_Sex);
    pair("密码：", edt_Pwd, "确认：", edt_Pwds);
    pair("国家：", edt_Country, "省份：", edt_Province);
    pair("电话：", edt_Phone, "手机：", edt_Mobile);
    pair("邮箱：", edt_Email, "QQ：", edt_QQ);
    grid->addWidget(new QLabel(QStringLiteral("说明："), this), row, 0, Qt::AlignTop);
    grid->addWidget(mmo_Note, row, 1, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btn_Register);
    buttons->addWidget(btn_Cancel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->addLayout(grid);
    column->addLayout(buttons);

    connect(btn_Register, &QPushButton::clicked, this, &TfrmRegister::btn_RegisterClick);
    connect(btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn_Head, &QToolButton::clicked, this, [this] { bsknmgsmn1->popup(QCursor::pos()); });
    connect(mmo_Note, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = mmo_Note->toPlainText();
        if (text.size() > kNoteLimit) {
            // Typed or pasted text beyond kNoteLimit characters is cut. setPlainText fires
            // textChanged again, but the second pass is within the limit, so the handler stops
            // there.
            mmo_Note->setPlainText(text.left(kNoteLimit));
            mmo_Note->moveCursor(QTextCursor::End);
        }
    });
}

void TfrmRegister::LoadHeads() {
    heads_.clear();
    bsknmgsmn1->clear();
    const QString path = AppPaths::File(QStringLiteral("Picture\\ImgsHead16.bmp"));
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        const QPixmap strip(path);
        // The strip is cut into kHeadSize squares in row-major order, and partial tiles at the
        // right or bottom edge are ignored. For example, a strip 10 tiles wide and 2 high gives
        // heads 0 to 19.
        for (int y = 0; y + kHeadSize <= strip.height(); y += kHeadSize) {
            for (int x = 0; x + kHeadSize <= strip.width(); x += kHeadSize) {
                heads_.push_back(strip.copy(x, y, kHeadSize, kHeadSize));
            }
        }
    }
    // The image menu: the heads in a grid of ten columns.
    auto* grid = new QWidget(bsknmgsmn1);
    auto* layout = new QGridLayout(grid);
    layout->setSpacing(2);
    layout->setContentsMargins(4, 4, 4, 4);
    for (int i = 0; i < heads_.size(); ++i) {
        auto* button = new QToolButton(grid);
        button->setObjectName(QStringLiteral("head%1").arg(i));
        button->setIcon(QIcon(heads_[i]));
        button->setIconSize(QSize(kHeadSize, kHeadSize));
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, [this, i] {
            SelectHead(i);
            bsknmgsmn1->close();
        });
        // Head i goes to row i / kHeadColumns and column i % kHeadColumns; with ten columns, head
        // 13 lands at row 1, column 3.
        layout->addWidget(button, i / kHeadColumns, i % kHeadColumns);
    }
    // The grid is embedded as a single widget action. Clicks on its buttons do not close the menu
    // on their own, which is why each click handler closes it.
    auto* action = new QWidgetAction(bsknmgsmn1);
    action->setDefaultWidget(grid);
    bsknmgsmn1->addAction(action);
}

void TfrmRegister::SelectHead(int index) {
    // Out-of-range indexes are ignored. With no heads loaded, SelectHead(0) changes nothing, and
    // showEvent has already set selectedHead_ to 0, so face index 0 is sent.
    if (index < 0 || index >= heads_.size()) {
        return;
    }
    selectedHead_ = index;
    img1->setPixmap(heads_[index]);
}

void TfrmRegister::showEvent(QShowEvent* event) {
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        // findChildren searches recursively; only the dialog's direct child edits are cleared, and
        // edits nested inside other widgets are left alone.
        if (edit->parent() == this) {
            edit->clear();
        }
    }
    mmo_Note->clear();
    LoadHeads();
    selectedHead_ = 0;
    SelectHead(0);
    QDialog::showEvent(event);
}

void TfrmRegister::SystemMessage(const QString& text) {
    ShowPlainMessage(this, QStringLiteral("提示"), text);
}

QString TfrmRegister::RegisteredPassword() const {
    return registeredPassword_;
}

void TfrmRegister::btn_RegisterClick() {
    // A password of blanks only counts as empty: the login box trims it too.
    // The message names the first field still missing, which gets the focus.
    const std::pair<QLineEdit*, const char*> required[] = {
        {edt_NickName, "昵称"}, {edt_Age, "年龄"}, {edt_Pwd, "密码"}, {edt_Pwds, "确认"}};
    for (const auto& [edit, name] : required) {
        if (edit->text().trimmed().isEmpty()) {
            SystemMessage(QStringLiteral("资料没有填写完整！请填写：") + QString::fromUtf8(name));
            edit->setFocus();
            return;
        }
    }
    // The raw texts are compared, so "abc" and "abc " differ here even though their trimmed
    // digests would match.
    if (edt_Pwd->text() != edt_Pwds->text()) {
        SystemMessage(QStringLiteral("两次输入密码不相同！"));
        return;
    }
    RegisterProfile profile;
    profile.userId = 0;
    profile.nickName = FieldText(edt_NickName->text(), 30);
    // The login box digests the trimmed password; so does registration, so
    // that a password with blanks at its ends can log in.
    profile.passwordDigest = MD5Hex(TrimText(UnicodeToGbk(edt_Pwd->text())));
    profile.faceIndex = static_cast<std::int16_t>(selectedHead_);
    profile.sex = static_cast<std::int16_t>(cbb_Sex->currentIndex());
    // Age has at most two digits, so the int16 cast always holds it, and the required-field check
    // rules out empty text.
    profile.age = static_cast<std::int16_t>(edt_Age->text().toInt());
    profile.country = FieldText(edt_Country->text(), 50);
    profile.province = FieldText(edt_Province->text(), 50);
    profile.phone = FieldText(edt_Phone->text(), 30);
    profile.mobile = FieldText(edt_Mobile->text(), 30);
    profile.email = FieldText(edt_Email->text(), 30);
    profile.qq = FieldText(edt_QQ->text(), 30);
    profile.note = FieldText(mmo_Note->toPlainText(), 250);
    // The untrimmed text is kept; the login box trims it again before digesting.
    registeredPassword_ = edt_Pwd->text();
    // When Register returns false, the button stays enabled for another try. When it returns true,
    // the button stays disabled until OnGranted or OnFailed re-enables it.
    if (registration_->Register(profile)) {
        btn_Register->setEnabled(false);
    }
}

void TfrmRegister::OnGranted(std::int32_t number) {
    granted_ = number;
    btn_Register->setEnabled(true);
    SystemMessage(QStringLiteral("您的ID是：") + QString::number(number));
    // accept() ends the exec() in TfrmLogin::llbRegisterClick, which then reads GrantedNumber and
    // RegisteredPassword.
    accept();
}

void TfrmRegister::OnFailed() {
    // The dialog stays open with its fields intact, so the user can try again.
    btn_Register->setEnabled(true);
    SystemMessage(QStringLiteral("注册失败！"));
}

}  // namespace zov
