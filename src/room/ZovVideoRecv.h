#pragma once
// TzovVideoRecv: one audio/video panel of the room window. Its furniture
// around a video area (VideoArea with the panel's picture pipeline, cache
// 1000 ms):
//
// - a caption band with the caption ("视频", or the holder's nickname cut to
//   12 bytes and his remaining microphone time) and the close button
//   ("返回原位" on public panels, "关闭视频" on the others);
// - the 21-pixel bar: zoom out, zoom in, the picture switch, the sound
//   switch, the 6-pixel level gauge and the user menu button;
// - move and resize inside its parent by its own 5-pixel edge hit-test with
//   the sizing cursors; a press anywhere brings it to the front.
//
// The panel keeps its 11 : 9 video area in steps (media/av/PanelRules):
// whatever size it is given, it lays itself out for its new width. Icons are
// "Resource/VideoRecv/n.ico" (n = 0..12, 18 x 18) under the picture folder;
// a missing icon leaves its button blank.
//
// Main thread only. The picture pipeline (Area()->Picture()) takes packets
// on the receiving link's thread and the own picture on the capture thread.

#include <QFrame>
#include <QIcon>
#include <QPoint>
#include <QRect>
#include <array>
#include <cstdint>
#include <functional>
#include <set>

#include "media/av/PanelRules.h"
#include "room/MicPanelView.h"
#include "room/MicrophoneMedia.h"
#include "room/RoomMicrophones.h"
#include "room/UserTreeMenu.h"

class QLabel;
class QMenu;
class QMouseEvent;
class QProgressBar;
class QToolButton;

namespace zov {

class IScheduler;

namespace video {
class VideoArea;
}

// Where a point of a panel lies for moving and sizing: a set of edges
// (none: the panel moves).
enum PanelEdge : unsigned {
    kEdgeNone = 0,
    kEdgeLeft = 1,
    kEdgeTop = 2,
    kEdgeRight = 4,
    kEdgeBottom = 8
};

// The edges within `margin` pixels of `pos` in a panel of `size`.
unsigned PanelEdgesAt(QSize size, QPoint pos, int margin);
// The cursor shape over those edges.
Qt::CursorShape PanelEdgeCursor(unsigned edges);
// Where a panel that was at `from` goes when the pointer moved by `delta`
// since a press on `edges` (none: it moves): inside `bounds`, at the size
// of its layout; sizing keeps the edges opposite the dragged ones in place.
// A top or bottom edge alone sizes by the height (the width follows).
QRect DraggedPanelRect(const QRect& from, unsigned edges, QPoint delta, const QRect& bounds,
                       const av::SkinExtras& skin);
// The skin's extras around a panel's client area: the caption band on top.
av::SkinExtras PanelSkinExtras();

class TzovVideoRecv : public QFrame, public IMicPanelView {
    Q_OBJECT
public:
    static constexpr int kIconCount = 13;

    // position: public position 0..2, or -1 for a floating panel.
    // pictureFolder: "Picture/" of the installation.
    TzovVideoRecv(IScheduler& scheduler, int position, std::uint8_t micType,
                  const QString& pictureFolder, QWidget* parent = nullptr);
    ~TzovVideoRecv() override;

    // IMicPanelView. The receiving component starts and stops the picture
    // pipeline; the view shows the user, the caption, the switches, the
    // level and, once stopped, the background picture.
    void StartView(const MicPanelUser& user, bool local, const MicPanelRights& rights) override;
    void StopView() override;
    void SetMicCanUser(std::int64_t remainingMs) override;
    void ShowSwitches(bool picture, bool sound) override;
    void ShowLevel(int level) override;
    video::TVideoPanelPicture& Picture() override;

    // The own sending runs from this panel.
    void SetSending(bool sending);

    // Lays the panel out for a requested width (its height follows).
    void LayoutFor(int width);
    void ZoomOut();
    void ZoomIn();

    int MicPosition() const { return position_; }
    std::uint8_t InMicType() const { return micType_; }
    std::int32_t UserID() const { return userId_; }
    QString NickName() const { return nickName_; }
    bool Local() const { return local_; }
    bool Sending() const { return sending_; }
    std::int64_t MicCanUser() const { return micCanUser_; }
    bool PictureOn() const { return pictureOn_; }
    bool SoundOn() const { return soundOn_; }
    int Level() const;
    QString Caption() const;
    QSize AreaSize() const;

    video::VideoArea* Area() const { return area_; }
    QLabel* CaptionLabel() const { return caption_; }
    QToolButton* CloseButton() const { return btnClose_; }
    QToolButton* ZoomOutButton() const { return btnZoomOut_; }
    QToolButton* ZoomInButton() const { return btnZoomIn_; }
    QToolButton* PictureSwitch() const { return btnPicture_; }
    QToolButton* SoundSwitch() const { return btnSound_; }
    QProgressBar* LevelGauge() const { return gauge_; }
    QToolButton* MenuButton() const { return btnMenu_; }
    QMenu* UserMenu() const { return menu_; }
    // Fills the user menu for the panel's user (what the menu button does
    // before it pops the menu up); false while the menu is not offered.
    bool PrepareUserMenu();

    // Events.
    std::function<MicPanelMenuState(std::int32_t userId)> OnPopupMenu;
    std::function<std::set<SubMenuEnum>()> AvailableItems;
    std::function<void(std::int32_t userId, SubMenuEnum item)> OnMenuItem;
    std::function<void(TzovVideoRecv* panel, std::int32_t userId)> OnCloseVideo;
    std::function<void(TzovVideoRecv* panel)> OnHomeVideo;
    std::function<void(TzovVideoRecv* panel, bool enable)> OnVideoSwitch;
    std::function<void(TzovVideoRecv* panel, bool enable)> OnAudioSwitch;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* BarButton(const QString& name, int icon, const QString& hint);
    void RefreshSwitches();
    void PlaceChildren();
    void CloseClicked();
    void PopUpMenuAt(QPoint global);
    // The mouse on the panel or one of its plain children (panel coordinates
    // come from the global position).
    bool Press(QMouseEvent* event);
    bool Drag(QMouseEvent* event);
    bool Release(QMouseEvent* event);
    void Hover(QPoint global);

    int position_;
    std::uint8_t micType_;
    std::array<QIcon, kIconCount> icons_;
    std::int32_t userId_ = 0;
    QString nickName_;
    bool local_ = false;
    bool sending_ = false;
    MicPanelRights rights_;
    std::int64_t micCanUser_ = -1;
    bool pictureOn_ = false;
    bool soundOn_ = true;
    bool laying_ = false;

    // A move or resize in progress.
    unsigned dragEdges_ = kEdgeNone;
    bool dragging_ = false;
    QPoint dragStart_;  // global
    QRect dragFrom_;    // geometry at the press

    QLabel* caption_ = nullptr;
    QLabel* sendingMark_ = nullptr;
    QToolButton* btnClose_ = nullptr;
    video::VideoArea* area_ = nullptr;
    QWidget* bar_ = nullptr;
    QToolButton* btnZoomOut_ = nullptr;
    QToolButton* btnZoomIn_ = nullptr;
    QToolButton* btnPicture_ = nullptr;
    QToolButton* btnSound_ = nullptr;
    QProgressBar* gauge_ = nullptr;
    QToolButton* btnMenu_ = nullptr;
    QMenu* menu_ = nullptr;
};

}  // namespace zov
