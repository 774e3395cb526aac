#pragma once
// The hall's two small boxes of a room entry:
//  - TPasswordMng "密码管理": asks for a room password; "确定" (or Enter in
//    the edit) hands the password on, "取消" gives up. Each refusal opens a
//    new box.
//  - TfrmShowMessage2 "提示": the level box; "立即升级" opens the pay page for
//    the room. Frees itself when closed.

#include <QDialog>
#include <cstdint>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zov {

class TPasswordMng : public QDialog {
    Q_OBJECT
public:
    TPasswordMng(std::int32_t roomId, QWidget* parent = nullptr);
    std::int32_t RoomId() const { return roomId_; }
    QLineEdit* EdtPsd = nullptr;
    QPushButton* BtnPsdMng = nullptr;
    QPushButton* Cancel = nullptr;
    QLabel* LabWrong = nullptr;  // "房间密码错误" when the last password was refused
    // The box again after the room server refused the typed password.
    void ShowWrongPassword();
    // (room number, password as typed) on "确定"; room number on "取消".
    std::function<void(std::int32_t roomId, const QString& password)> OnOk;
    std::function<void(std::int32_t roomId)> OnCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BtnPsdMngClick();
    std::int32_t roomId_;
    bool answered_ = false;
};

class TfrmShowMessage2 : public QDialog {
    Q_OBJECT
public:
    // payPage: Config.ini PayPageUrl; open: how an address is opened.
    TfrmShowMessage2(std::int32_t roomId, const QString& payPage,
                     std::function<void(const QString& address)> open, QWidget* parent = nullptr);
    QPushButton* btnOK = nullptr;
    QString UpgradeAddress() const;

private:
    std::int32_t roomId_;
    QString payPage_;
    std::function<void(const QString&)> open_;
};

}  // namespace zov
