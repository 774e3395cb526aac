/*
 * Draws one RoomUserTabs view as a list of fixed-height user rows inside a scroll area, without
 * Qt's item views. Each row shows the head picture, nickname and number, microphone picture, level
 * picture and silence mark. SetList links the view to a TUserListView through its OnRepaint
 * callback, which triggers a repaint and a coalesced scroll-range update. Selection is kept as a
 * user id rather than a row, so it follows the user when rows move. Mouse presses and double
 * clicks turn into the OnSelectUser, OnOperateUser and OnDbUser callbacks.
 */
#include "room/UserTreeView.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "chat/KeyedPicture.h"
#include "common/AppPaths.h"
#include "common/Gbk.h"
#include "room/UserManage.h"

namespace zov {

namespace {

// Used as the head column's width only while no head strip is loaded.
constexpr int kHeadWidth = 32;  // the head strip's pictures are 32 x 32
constexpr int kMicPictureRight = 17;
constexpr int kLevelPictureRight = 34;

QString Decode(const std::string& gbk) {
    return GbkToUnicode(gbk);
}

}  // namespace

// One scroll step moves exactly one row; SetRowHeight keeps the step in line.
TUserTreeView::TUserTreeView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFont(QFont(QStringLiteral("宋体"), 9));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(rowHeight_);
}

TUserTreeView::~TUserTreeView() {
    SetList(nullptr);
}

// The old list's callback is cleared first, so a list this view no longer shows cannot repaint it.
// The destructor relies on this when it calls SetList(nullptr).
void TUserTreeView::SetList(TUserListView* list) {
    if (list_ != nullptr) {
        list_->OnRepaint = nullptr;
    }
    list_ = list;
    if (list_ != nullptr) {
        list_->OnRepaint = [this] { ListChanged(); };
    }
    ListChanged();
}

void TUserTreeView::SetRowHeight(int height) {
    // Clamped to at least 1, because RowAt and paintEvent divide by the row height.
    rowHeight_ = std::max(1, height);
    verticalScrollBar()->setSingleStep(rowHeight_);
    ListChanged();
}

void TUserTreeView::SetHotTrack(bool on) {
    hotTrack_ = on;
    // Mouse tracking is needed so move events arrive with no button held; turning it off also
    // clears any highlighted row.
    viewport()->setMouseTracking(on);
    if (!on) {
        SetHotRow(-1);
    }
}

void TUserTreeView::SetPathRes(const QString& folder) {
    pathRes_ = folder;
    if (!pathRes_.isEmpty() && !pathRes_.endsWith(QLatin1Char('/'))) {
        pathRes_ += QLatin1Char('/');
    }
    // The picture cache is keyed by file name only, so it must be emptied whenever the folder
    // changes.
    resPictures_.clear();
    viewport()->update();
}

int TUserTreeView::RowCount() const {
    return list_ ? list_->NodeCount() : 0;
}

// A linear search by id; returns -1 when nothing is selected or the selected user has left the
// list.
int TUserTreeView::SelectedRow() const {
    if (selectedId_ == 0 || list_ == nullptr) {
        return -1;
    }
    for (int row = 0; row < list_->NodeCount(); ++row) {
        if (list_->Node(row)->userId == selectedId_) {
            return row;
        }
    }
    return -1;
}

void TUserTreeView::SelectUser(std::int32_t userId) {
    selectedId_ = userId;
    viewport()->update();
}

QRect TUserTreeView::RowRect(int row) const {
    return QRect(0, row * rowHeight_ - verticalScrollBar()->value(), viewport()->width(),
                 rowHeight_);
}

int TUserTreeView::RowAt(const QPoint& viewportPos) const {
    if (viewportPos.y() < 0 || viewportPos.x() < 0 || viewportPos.x() >= viewport()->width()) {
        return -1;
    }
    // Example: row height 40, scroll value 100, y 30 gives (30 + 100) / 40 = row 3, or -1 if fewer
    // than 4 rows exist.
    const int row = (viewportPos.y() + verticalScrollBar()->value()) / rowHeight_;
    return row < RowCount() ? row : -1;
}

// Reads the value as 0x00BBGGRR, low byte red: 0x0000FF gives (255, 0, 0) and 0xFF0000 gives (0,
// 0, 255).
QColor TUserTreeView::WinColour(std::uint32_t value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

void TUserTreeView::ListChanged() {
    // A room's user list arrives in thousands of single changes: the scroll
    // range follows once they are all in.
    if (!rangePending_) {
        rangePending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                rangePending_ = false;
                UpdateScrollRange();
            },
            Qt::QueuedConnection);
    }
    // A shrunken list may drop the highlighted row, so the highlight is cleared rather than
    // pointing past the end.
    if (hotRow_ >= RowCount()) {
        hotRow_ = -1;
    }
    viewport()->update();
}

// Example: 100 rows of 40 in a 400-high viewport give the range 0..3600. A list shorter than the
// viewport gives 0..0.
void TUserTreeView::UpdateScrollRange() {
    const int content = RowCount() * rowHeight_;
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(std::max(1, viewport()->height()));
    bar->setRange(0, std::max(0, content - viewport()->height()));
}

void TUserTreeView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

// Rows are placed from the scroll value at paint time, so the whole viewport is repainted. The
// highlight is dropped because a different row now sits under the mouse.
void TUserTreeView::scrollContentsBy(int, int) {
    hotRow_ = -1;
    viewport()->update();
}

// Only the old and new rows are repainted, not the whole viewport.
void TUserTreeView::SetHotRow(int row) {
    if (row == hotRow_) {
        return;
    }
    const int old = hotRow_;
    hotRow_ = row;
    if (old >= 0) {
        viewport()->update(RowRect(old));
    }
    if (row >= 0) {
        viewport()->update(RowRect(row));
    }
}

// The highlight beats the selection, and the selection beats the odd and even stripes.
QColor TUserTreeView::RowBackground(int row) const {
    if (hotTrack_ && row == hotRow_) {
        return WinColour(kHotColour);
    }
    if (list_ != nullptr && row < list_->NodeCount() && selectedId_ != 0 &&
        list_->Node(row)->userId == selectedId_) {
        return WinColour(kSelectedColour);
    }
    return WinColour(row % 2 == 1 ? kOddRowColour : kEvenRowColour);
}

// Returns the shared empty pixmap kNone when no folder is set or the name fails IsSafeComponent.
// Misses are cached as null pixmaps, so a missing file is not looked up again until SetPathRes
// clears the cache. The returned reference points into the cache.
const QPixmap& TUserTreeView::ResPicture(const QString& fileName, bool fuchsiaTransparent) {
    static const QPixmap kNone;
    if (pathRes_.isEmpty() || !AppPaths::IsSafeComponent(fileName)) {
        return kNone;
    }
    auto found = resPictures_.find(fileName);
    if (found == resPictures_.end()) {
        QImage image;
        const QString path = pathRes_ + fileName;
        QPixmap picture;
        if (QFile::exists(path) && image.load(path)) {
            picture = fuchsiaTransparent
                          ? TUserTreeImageList::KeyedOut(image, QColor(kPictureKeyColour))
                          : QPixmap::fromImage(image);
        }
        found = resPictures_.insert(fileName, picture);
    }
    return found.value();
}

void TUserTreeView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setFont(font());
    const QRect area = event->rect();
    const int offset = verticalScrollBar()->value();
    // Example: row height 40, scroll 100, dirty rect 0..399 paints rows 2 to 12. Rows at or past
    // the count are filled as stripes.
    const int first = std::max(0, (area.top() + offset) / rowHeight_);
    const int last = (area.bottom() + offset) / rowHeight_;
    const int count = RowCount();
    for (int row = first; row <= last; ++row) {
        const QRect rect = RowRect(row);
        if (row < count) {
            PaintRow(painter, row, *list_->Node(row));
        } else {
            // The empty area keeps the rows' alternating stripes.
            painter.fillRect(rect, WinColour(row % 2 == 1 ? kOddRowColour : kEvenRowColour));
        }
    }
}

void TUserTreeView::PaintRow(QPainter& painter, int row, const TUserInfoUserMng& user) {
    const QRect full = RowRect(row);
    const QColor background = RowBackground(row);
    painter.fillRect(full, background);
    if (hotTrack_ && row == hotRow_) {
        painter.setPen(background.darker(115));
        painter.drawRect(full.adjusted(0, 0, -1, -1));
    }
    // R: the row shrunk by one pixel on every side; right and bottom exclusive.
    const QRect r = full.adjusted(1, 1, -1, -1);
    const int left = r.left();
    const int top = r.top();
    const int right = r.left() + r.width();
    const int bottom = r.top() + r.height();
    const int h = full.height();

    int headWidth = kHeadWidth;
    if (headImages_ != nullptr && headImages_->Count() > 0) {
        headWidth = headImages_->Size();
        int face = user.faceIndex;
        // An out-of-range face index falls back to the strip's first picture.
        if (face < 0 || face >= headImages_->Count()) {
            face = 0;
        }
        headImages_->Draw(painter, left, top, face);
    }

    const std::uint32_t colour =
        static_cast<std::uint32_t>(changeColor_ ? user.managerColor : user.userColor);
    painter.setPen(WinColour(colour));
    const int textLeft = left + headWidth + 5;
    const int textRight = right - kLevelPictureRight - 2;
    const int half = r.height() / 2;
    const QRect nickRect(textLeft, top, std::max(0, textRight - textLeft), half);
    const QString nick = Decode(user.nickName).trimmed();
    painter.drawText(nickRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(nick, Qt::ElideRight, nickRect.width()));
    const QString number = QString::number(user.userId);
    const QRect numberRect(textLeft, top + half, std::max(0, textRight - textLeft),
                           r.height() - half);
    painter.drawText(numberRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(number, Qt::ElideRight, numberRect.width()));

    if (micImages_ != nullptr) {
        micImages_->Draw(painter, right - kMicPictureRight, top + h / 2 - 1, MicPictureIndex(user));
    }

    const std::string& levelGbk = changePic_ ? user.managerPicture : user.levelName;
    if (!levelGbk.empty()) {
        // The picture name is the decoded level or manager-picture name plus ".bmp", looked up in
        // the PathRes folder and keyed out with kPictureKeyColour.
        const QPixmap& level = ResPicture(Decode(levelGbk) + QStringLiteral(".bmp"), true);
        if (!level.isNull()) {
            painter.drawPixmap(right - kLevelPictureRight, top + h / 2 - 1, level);
        }
    }

    if (user.silenced != 0) {
        const QPixmap& forbid = ResPicture(QStringLiteral("ForbidChat.bmp"), true);
        if (!forbid.isNull()) {
            painter.drawPixmap(left + 30, bottom - 10, forbid);
        }
    }
}

void TUserTreeView::mousePressEvent(QMouseEvent* event) {
    const int row = RowAt(event->position().toPoint());
    // Presses with modifiers or outside the rows go to the base class. Only a lone left or a lone
    // right button acts; other presses are accepted and ignored.
    if (row < 0 || event->modifiers() != Qt::NoModifier) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const std::int32_t userId = list_->Node(row)->userId;
    if (event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton) {
        SelectUser(userId);
        if (OnSelectUser) {
            OnSelectUser(userId);
        }
    } else if (event->button() == Qt::RightButton && event->buttons() == Qt::RightButton) {
        SelectUser(userId);
        if (OnOperateUser) {
            // Both buttons select first, so SelectedRow already points at the clicked user when
            // the callback runs.
            OnOperateUser(userId, viewport()->mapToGlobal(event->position().toPoint()));
        }
    }
    event->accept();
}

// Relies on the selection made by the press before the double click. SelectedRow also confirms the
// user is still in the list.
void TUserTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (SelectedRow() >= 0 && OnDbUser) {
        OnDbUser(selectedId_);
    }
}

void TUserTreeView::mouseMoveEvent(QMouseEvent* event) {
    if (hotTrack_) {
        SetHotRow(RowAt(event->position().toPoint()));
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

bool TUserTreeView::viewportEvent(QEvent* event) {
    // Leaving the viewport clears the highlight, since no move event reports that the mouse has
    // gone.
    if (event->type() == QEvent::Leave) {
        SetHotRow(-1);  // the mouse left the rows
    }
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace zov
