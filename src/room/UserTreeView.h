#pragma once
// TUserTreeView: one of a room's user trees (users, managers, microphone
// queue, hidden users). It shows the rows of a TUserListView (the model's
// records in the list's order; the tree never owns a record) and paints each
// row itself: head picture, nickname, number, microphone picture, level
// picture and the silenced mark. It selects whole rows, may track the row
// under the mouse, and reports clicks through On... events.
//
// Main thread only.

#include <QAbstractScrollArea>
#include <QHash>
#include <QPixmap>
#include <QString>
#include <cstdint>
#include <functional>

#include "room/UserTreeImages.h"

namespace zov {

class TUserListView;
struct TUserInfoUserMng;

class TUserTreeView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kDefaultRowHeight = 34;

    explicit TUserTreeView(QWidget* parent = nullptr);
    ~TUserTreeView() override;

    // Shows a list and repaints whenever it changes. The list must outlive
    // the tree or be unset (nullptr) first.
    void SetList(TUserListView* list);
    TUserListView* List() const { return list_; }

    // Published properties.
    int RowHeight() const { return rowHeight_; }
    void SetRowHeight(int height);
    bool ChangeColor() const {
        return changeColor_;
    }  // manager colour (78) instead of user colour (94)
    void SetChangeColor(bool on) {
        changeColor_ = on;
        viewport()->update();
    }
    bool ChangePic() const { return changePic_; }  // manager picture (67) instead of level (83)
    void SetChangePic(bool on) {
        changePic_ = on;
        viewport()->update();
    }
    bool HotTrack() const { return hotTrack_; }
    void SetHotTrack(bool on);
    // Strips shared by the room's trees; they must outlive the tree.
    void SetMicImgList(const TUserTreeImageList* strip) {
        micImages_ = strip;
        viewport()->update();
    }
    void SetHeadImgList(const TUserTreeImageList* strip) {
        headImages_ = strip;
        viewport()->update();
    }
    // Folder of the level, manager and silenced pictures (ends with '/').
    QString PathRes() const { return pathRes_; }
    void SetPathRes(const QString& folder);

    // Left click on a user (exactly the left button, no modifier).
    std::function<void(std::int32_t userId)> OnSelectUser;
    // Right click on a user: the number and the click point on the screen.
    std::function<void(std::int32_t userId, QPoint screenPos)> OnOperateUser;
    // Double click: the selected user.
    std::function<void(std::int32_t userId)> OnDbUser;

    // Selection and geometry (also for the room window's queue reordering).
    std::int32_t SelectedUserId() const { return selectedId_; }
    int SelectedRow() const;  // -1 when nothing selected is listed
    void SelectUser(std::int32_t userId);
    int HotRow() const { return hotRow_; }
    int RowAt(const QPoint& viewportPos) const;  // -1 outside the rows
    QRect RowRect(int row) const;                // in viewport coordinates
    int RowCount() const;

    // Colours of the row backgrounds (Windows colour values, red low).
    static constexpr std::uint32_t kHotColour = 0xFCEAD8;
    static constexpr std::uint32_t kSelectedColour = 0xD8E9EC;
    static constexpr std::uint32_t kEvenRowColour = 0xF3F3F3;
    static constexpr std::uint32_t kOddRowColour = 0xFFFFFF;
    static QColor WinColour(std::uint32_t value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void ListChanged();
    void UpdateScrollRange();
    void SetHotRow(int row);
    QColor RowBackground(int row) const;
    void PaintRow(QPainter& painter, int row, const TUserInfoUserMng& user);
    // The picture of a file under PathRes, read once and kept; null when the
    // name is not a plain file name or the file is missing.
    const QPixmap& ResPicture(const QString& fileName, bool fuchsiaTransparent);

    TUserListView* list_ = nullptr;
    int rowHeight_ = kDefaultRowHeight;
    bool changeColor_ = false;
    bool changePic_ = false;
    bool hotTrack_ = false;
    const TUserTreeImageList* micImages_ = nullptr;
    const TUserTreeImageList* headImages_ = nullptr;
    QString pathRes_;
    QHash<QString, QPixmap> resPictures_;
    bool rangePending_ = false;
    std::int32_t selectedId_ = 0;
    int hotRow_ = -1;
};

}  // namespace zov
