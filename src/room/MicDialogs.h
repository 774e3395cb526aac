#pragma once
// The private microphones' dialogs:
//
// - TfrmReqVideo asks the owner of a private microphone that needs
//   confirmation whether a requester may connect ("%s(%d)请求连接你的视频").
//   It stays on top and does not block; "确认" answers yes, "取消" and the
//   close box no; the answer goes to OnAnswer once and the dialog frees
//   itself.
// - TfrmPriMicMng ("私麦管理") lists the viewers of the own private microphone,
//   one line "number nickname" each; "删除" takes the first selected line
//   off and hands its number text to OnDelete. A top-most tool window that
//   frees itself when closed.
//
// Main thread only.

#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

namespace zov {

class TfrmReqVideo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmReqVideo(QWidget* parent = nullptr);
    ~TfrmReqVideo() override;

    // Fills the question and shows the dialog without blocking.
    void Ask(std::int32_t userId, const QString& nickName);
    // Forgets the answer handler (the room went): closing answers nobody.
    void Detach() { OnAnswer = nullptr; }
    void reject() override;  // Esc and "取消" answer no

    std::int32_t UserID() const { return userId_; }
    QString Question() const;
    QPushButton* OkButton() const { return btnOk_; }
    QPushButton* CancelButton() const { return btnCancel_; }

    // (requester, nickname, accepted), once, when the dialog closes.
    std::function<void(std::int32_t userId, const QString& nickName, bool accepted)> OnAnswer;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Answer(bool accepted);

    std::int32_t userId_ = 0;
    QString nickName_;
    bool answered_ = false;
    QLabel* message_ = nullptr;
    QPushButton* btnOk_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
};

class TfrmPriMicMng : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPriMicMng(QWidget* parent = nullptr);

    void SetLines(const QStringList& lines);
    QStringList Lines() const;
    QListWidget* List() const { return list_; }
    QPushButton* DeleteButton() const { return btnDelete_; }
    // "删除": the first selected line goes; its text up to the first space
    // is handed on.
    void btnDeleteClick();

    std::function<void(const QString& numberText)> OnDelete;

private:
    QListWidget* list_ = nullptr;
    QPushButton* btnDelete_ = nullptr;
};

}  // namespace zov
