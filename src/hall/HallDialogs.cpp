/*
 * Builds the room-entry password box and the level box in code. For each TPasswordMng, answered_
 * lets only one of OnOk and OnCancel run, at most once: the OK button, Enter and the finished
 * signal all check and set it. TfrmShowMessage2 opens the upgrade address through the callback it
 * was given. Both boxes delete themselves on close and are placed by PlaceWindow.
 */
#include "hall/HallDialogs.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "session/WindowPlacement.h"

namespace zov {
namespace {

constexpr int kWidth = 278;
constexpr int kHeight = 94;
constexpr int kWrongHeight = 118;  // room for the refusal line

// Called again after any size change, so the placement follows the new size.
void CentreOnScreen(QWidget* box) {
    PlaceWindow(*box);
}

}  // namespace

TPasswordMng::TPasswordMng(std::int32_t roomId, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), roomId_(roomId) {
    setObjectName(QStringLiteral("TPasswordMng"));
    setWindowTitle(QStringLiteral("密码管理"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("请输入房间密码："), this));
    EdtPsd = new QLineEdit(this);
    EdtPsd->setObjectName(QStringLiteral("EdtPsd"));
    EdtPsd->setEchoMode(QLineEdit::Password);
    // A typed password is limited to 20 characters.
    EdtPsd->setMaxLength(20);
    row->addWidget(EdtPsd, 1);
    column->addLayout(row);
    LabWrong = new QLabel(QStringLiteral("房间密码错误"), this);
    LabWrong->setObjectName(QStringLiteral("LabWrong"));
    LabWrong->setStyleSheet(QStringLiteral("color: #d01010;"));
    LabWrong->hide();
    column->addWidget(LabWrong);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BtnPsdMng = new QPushButton(QStringLiteral("确定"), this);
    BtnPsdMng->setObjectName(QStringLiteral("BtnPsdMng"));
    Cancel = new QPushButton(QStringLiteral("取消"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    buttons->addWidget(BtnPsdMng);
    buttons->addWidget(Cancel);
    column->addLayout(buttons);
    connect(BtnPsdMng, &QPushButton::clicked, this, [this] { BtnPsdMngClick(); });
    connect(EdtPsd, &QLineEdit::returnPressed, this, [this] { BtnPsdMngClick(); });
    connect(Cancel, &QPushButton::clicked, this, [this] { close(); });
    // finished also follows the close() in BtnPsdMngClick; answered_ is already set then, so
    // OnCancel runs only for "取消" or the window's own close.
    connect(this, &QDialog::finished, this, [this] {
        if (!answered_ && OnCancel) {
            answered_ = true;
            OnCancel(roomId_);
        }
    });
    CentreOnScreen(this);
}

void TPasswordMng::ShowWrongPassword() {
    // The box grows from 94 to 118 pixels high to make room for the refusal line.
    setFixedSize(kWidth, kWrongHeight);
    LabWrong->show();
    CentreOnScreen(this);
}

void TPasswordMng::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The box is activated and the edit focused, so typing goes straight to the password.
    activateWindow();
    EdtPsd->setFocus();
}

void TPasswordMng::BtnPsdMngClick() {
    if (answered_) {
        return;
    }
    // Set before OnOk, so a second click or Enter is ignored and the finished handler skips
    // OnCancel.
    answered_ = true;
    if (OnOk) {
        OnOk(roomId_, EdtPsd->text());
    }
    close();
}

TfrmShowMessage2::TfrmShowMessage2(std::int32_t roomId, const QString& payPage,
                                   std::function<void(const QString&)> open, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint),
      roomId_(roomId),
      payPage_(payPage),
      open_(std::move(open)) {
    setObjectName(QStringLiteral("TfrmShowMessage2"));
    setWindowTitle(QStringLiteral("提示"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(333, 85);
    auto* column = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("您的等级不够进入该房间，请升级VIP"), this);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    column->addWidget(text);
    btnOK = new QPushButton(QStringLiteral("立即升级"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    column->addWidget(btnOK, 0, Qt::AlignCenter);
    connect(btnOK, &QPushButton::clicked, this, [this] {
        // The box is hidden before the address opens and closed only after open_ returns.
        hide();
        if (open_) {
            open_(UpgradeAddress());
        }
        close();
    });
    CentreOnScreen(this);
}

QString TfrmShowMessage2::UpgradeAddress() const {
    // Example: payPage "P" and room 12 give "P?RooomID=12"; the parameter name is sent spelled
    // exactly so.
    return payPage_ + QStringLiteral("?RooomID=") + QString::number(roomId_);
}

}  // namespace zov
