/*
 * Builds the two private-microphone dialogs with plain Qt layouts. TfrmReqVideo sends its buttons,
 * Esc (reject), the close box (closeEvent) and its own destruction through Answer, whose answered_
 * flag lets OnAnswer fire at most once; Detach clears the handler so a later close answers nobody.
 * TfrmPriMicMng keeps the viewer lines in a QListWidget, and btnDeleteClick removes one selected
 * line and passes its leading number text to OnDelete. Both dialogs delete themselves when closed.
 */
#include "room/MicDialogs.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace zov {

TfrmReqVideo::TfrmReqVideo(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint |
                          Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("TfrmReqVideo"));
    // The dialog frees itself after closing, so whoever holds it needs a guarded pointer, as
    // TRoomMicUi does with QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QStringLiteral("视频请求"));
    auto* column = new QVBoxLayout(this);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("lblMessage"));
    message_->setTextFormat(Qt::PlainText);  // the nickname comes from the network
    column->addWidget(message_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    btnOk_ = new QPushButton(QStringLiteral("确认"), this);
    btnCancel_ = new QPushButton(QStringLiteral("取消"), this);
    row->addWidget(btnOk_);
    row->addWidget(btnCancel_);
    column->addLayout(row);
    // Answer runs before close so the handler gets the button's answer; the Answer(false) that
    // close later triggers in closeEvent is ignored because answered_ is already set.
    connect(btnOk_, &QPushButton::clicked, this, [this] {
        Answer(true);
        close();
    });
    connect(btnCancel_, &QPushButton::clicked, this, [this] {
        Answer(false);
        close();
    });
}

TfrmReqVideo::~TfrmReqVideo() {
    // With delete-on-close, this runs after every normal close, by which time answered_ is usually
    // set and the call does nothing.
    Answer(false);  // freed unanswered: a refusal, unless detached
}

void TfrmReqVideo::reject() {
    Answer(false);
    QDialog::reject();
}

void TfrmReqVideo::Ask(std::int32_t userId, const QString& nickName) {
    userId_ = userId;
    nickName_ = nickName;
    // The first arg fills %1 with the nickname and the second fills %2 with the user ID.
    message_->setText(QStringLiteral("%1(%2)请求连接你的视频").arg(nickName).arg(userId));
    show();
    raise();
}

QString TfrmReqVideo::Question() const {
    return message_->text();
}

void TfrmReqVideo::Answer(bool accepted) {
    // Every close path calls Answer, so this flag is what keeps the handler to a single call.
    if (answered_) {
        return;
    }
    answered_ = true;
    // The handler is copied first so it stays alive even if the call replaces or clears OnAnswer.
    if (const auto handler = OnAnswer) {
        handler(userId_, nickName_, accepted);
    }
}

void TfrmReqVideo::closeEvent(QCloseEvent* event) {
    Answer(false);  // the close box refuses
    QDialog::closeEvent(event);
}

TfrmPriMicMng::TfrmPriMicMng(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("TfrmPriMicMng"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("私麦管理"));
    auto* column = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("lstViewers"));
    // Several lines can be selected, but btnDeleteClick removes only the first selected one per
    // click.
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    column->addWidget(list_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    btnDelete_ = new QPushButton(QStringLiteral("删除"), this);
    row->addWidget(btnDelete_);
    column->addLayout(row);
    connect(btnDelete_, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    resize(240, 260);
}

void TfrmPriMicMng::SetLines(const QStringList& lines) {
    list_->clear();
    list_->addItems(lines);
}

QStringList TfrmPriMicMng::Lines() const {
    QStringList lines;
    for (int i = 0; i < list_->count(); ++i) {
        lines << list_->item(i)->text();
    }
    return lines;
}

void TfrmPriMicMng::btnDeleteClick() {
    // Returns after the first selected line, so items later in the list are never removed in the
    // same click.
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        if (!item->isSelected()) {
            continue;
        }
        const QString line = item->text();
        // For "1234 nick" the number is "1234"; a line without a space is passed whole.
        const int space = line.indexOf(u' ');
        const QString number = space < 0 ? line : line.left(space);
        // takeItem removes the row from the list and the item is freed before OnDelete runs, so
        // the handler sees the list already without it.
        delete list_->takeItem(i);
        if (OnDelete) {
            OnDelete(number);
        }
        return;
    }
}

}  // namespace zov
