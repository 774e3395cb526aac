/*
 * Runs one video panel of the room: a caption with the user's name and remaining microphone time,
 * a close button, a video area, and a bar with zoom, picture, sound, level gauge and user menu
 * controls. StartView fills the panel for a user and StopView returns it to the idle look. After
 * each change, RefreshSwitches derives every switch's icon, hint and enabled state from the
 * panel's fields. The panel's size always comes from av::LayoutPanel for its width, and LayoutFor,
 * resizeEvent and the drag code all go through it. Left presses on the caption, area, bar and
 * gauge move and resize the panel through the free functions here, clamped to the parent widget.
 */
#include "room/ZovVideoRecv.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>

#include "media/video/ui/VideoArea.h"
#include "media/video/ui/VideoPaintBox.h"
#include "protocol/MicrophoneRecords.h"
#include "room/MicControlRules.h"

namespace zov {
namespace {

// Height of the caption band above the area and the extra space at the bottom, passed to
// LayoutPanel as the skin extras.
constexpr int kCaptionBand = 20;
constexpr int kBottomExtra = 2;

// The panel layout for a width with this panel's skin extras; every size check in this file goes
// through it.
av::PanelLayout LayoutOf(int width) {
    return av::LayoutPanel(width, PanelSkinExtras());
}

}  // namespace

av::SkinExtras PanelSkinExtras() {
    return {.left = 0, .top = kCaptionBand, .right = 0, .bottom = kBottomExtra};
}

unsigned PanelEdgesAt(QSize size, QPoint pos, int margin) {
    // Points outside the panel touch no edge.
    if (pos.x() < 0 || pos.y() < 0 || pos.x() >= size.width() || pos.y() >= size.height()) {
        return kEdgeNone;
    }
    unsigned edges = kEdgeNone;
    // Left is tested before right and top before bottom, so a panel narrower than twice the margin
    // reports only left or top. For size 100 x 80 and margin 4, the point (2, 78) gives left and
    // bottom.
    if (pos.x() < margin) {
        edges |= kEdgeLeft;
    } else if (pos.x() >= size.width() - margin) {
        edges |= kEdgeRight;
    }
    if (pos.y() < margin) {
        edges |= kEdgeTop;
    } else if (pos.y() >= size.height() - margin) {
        edges |= kEdgeBottom;
    }
    return edges;
}

// Maps each single edge or corner to its resize cursor; left with bottom gives the rising
// diagonal. Any other set, including none, gives the arrow.
Qt::CursorShape PanelEdgeCursor(unsigned edges) {
    switch (edges) {
        case kEdgeLeft:
        case kEdgeRight:
            return Qt::SizeHorCursor;
        case kEdgeTop:
        case kEdgeBottom:
            return Qt::SizeVerCursor;
        case kEdgeLeft | kEdgeTop:
        case kEdgeRight | kEdgeBottom:
            return Qt::SizeFDiagCursor;
        case kEdgeRight | kEdgeTop:
        case kEdgeLeft | kEdgeBottom:
            return Qt::SizeBDiagCursor;
        default:
            return Qt::ArrowCursor;
    }
}

QRect DraggedPanelRect(const QRect& from, unsigned edges, QPoint delta, const QRect& bounds,
                       const av::SkinExtras& skin) {
    // A plain move keeps the size and clamps the rect inside bounds: with bounds 800 wide and a
    // 100-wide panel asked at x 750, left becomes min(750, 800 - 100) = 700.
    if (edges == kEdgeNone) {
        QRect to = from.translated(delta);
        // max is applied last, so a panel wider or taller than the bounds sticks to their left or
        // top edge.
        to.moveLeft(std::max(bounds.left(), std::min(to.left(), bounds.right() + 1 - to.width())));
        to.moveTop(std::max(bounds.top(), std::min(to.top(), bounds.bottom() + 1 - to.height())));
        return to;
    }
    QRect asked = from;
    // Only the dragged edges move; the opposite edges stay put for now.
    if (edges & kEdgeLeft) {
        asked.setLeft(from.left() + delta.x());
    } else if (edges & kEdgeRight) {
        asked.setRight(from.right() + delta.x());
    }
    if (edges & kEdgeTop) {
        asked.setTop(from.top() + delta.y());
    } else if (edges & kEdgeBottom) {
        asked.setBottom(from.bottom() + delta.y());
    }
    // The layout at width 0 gives the smallest panel, the base the step counts build on.
    const av::PanelLayout smallest = av::LayoutPanel(0, skin);
    int steps = 0;
    if (edges & (kEdgeLeft | kEdgeRight)) {
        // A side or corner drag takes the step count the layout finds for the asked width; height
        // decides only for pure top or bottom drags.
        steps = av::LayoutPanel(asked.width(), skin).steps;
    } else {
        // Half a step of height or more counts as a step.
        const int extra = asked.height() - smallest.panel.height();
        // For example, an extra of one and a half steps rounds to 2; the result is kept within
        // 0..kMaxAreaSteps.
        steps = std::clamp((extra + av::kAreaStepHeight / 2) / av::kAreaStepHeight, 0,
                           av::kMaxAreaSteps);
    }
    // Never larger than the room allows.
    QSize size = av::LayoutPanel(smallest.panel.width() + av::kAreaStepWidth * steps, skin).panel;
    // Steps are given back one at a time until the laid-out panel fits the bounds both ways; at
    // zero steps the smallest panel is kept even if it does not fit.
    while (steps > 0 && (size.width() > bounds.width() || size.height() > bounds.height())) {
        --steps;
        size = av::LayoutPanel(smallest.panel.width() + av::kAreaStepWidth * steps, skin).panel;
    }
    QRect to(from.topLeft(), size);
    // Dragging the left or top edge keeps the right or bottom edge where it was, so the panel
    // grows away from the fixed side.
    if (edges & kEdgeLeft) {
        to.moveRight(from.right());
    }
    if (edges & kEdgeTop) {
        to.moveBottom(from.bottom());
    }
    // The final size is then clamped into bounds as a move.
    return DraggedPanelRect(to, kEdgeNone, QPoint(), bounds, skin);
}

TzovVideoRecv::TzovVideoRecv(IScheduler& scheduler, int position, std::uint8_t micType,
                             const QString& pictureFolder, QWidget* parent)
    : QFrame(parent), position_(position), micType_(micType) {
    // Panels with a position are named "PubPanel" plus the number; a negative position names the
    // private panel.
    setObjectName(position >= 0 ? QStringLiteral("PubPanel%1").arg(position)
                                : QStringLiteral("PriPanel"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setMouseTracking(true);
    // Icons are looked up by number in Resource/VideoRecv; a missing file leaves that slot a null
    // icon, so its button shows no picture.
    for (int n = 0; n < kIconCount; ++n) {
        const QString file = pictureFolder + QStringLiteral("Resource/VideoRecv/%1.ico").arg(n);
        if (QFile::exists(file)) {
            icons_[static_cast<std::size_t>(n)] = QIcon(file);
        }
    }

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("PanelUserMenu"));

    caption_ = new QLabel(IdlePanelCaption(), this);
    caption_->setObjectName(QStringLiteral("Caption"));
    caption_->setTextFormat(Qt::PlainText);
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setAttribute(Qt::WA_TranslucentBackground);
    sendingMark_ = new QLabel(QStringLiteral("●"), this);
    sendingMark_->setObjectName(QStringLiteral("SendingMark"));
    sendingMark_->setToolTip(QStringLiteral("正在发送"));
    sendingMark_->setStyleSheet(QStringLiteral("color: #e02020;"));
    sendingMark_->hide();
    // The close button is moved onto the panel itself, outside the bar, beside the caption.
    btnClose_ = BarButton(QStringLiteral("btnClose"), 2, av::CloseHint(micType_));
    btnClose_->setParent(this);
    connect(btnClose_, &QToolButton::clicked, this, [this] { CloseClicked(); });

    area_ = new video::VideoArea(scheduler, this);
    area_->setObjectName(QStringLiteral("VideoArea"));
    area_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Right clicks in the area open the same user menu as the menu button, at the click point.
    connect(area_, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { PopUpMenuAt(area_->mapToGlobal(at)); });

    bar_ = new QWidget(this);
    bar_->setObjectName(QStringLiteral("PanelBar"));
    btnZoomOut_ = BarButton(QStringLiteral("btnZoomOut"), 0, QStringLiteral("缩小视频"));
    btnZoomIn_ = BarButton(QStringLiteral("btnZoomIn"), 1, QStringLiteral("放大视频"));
    btnPicture_ = BarButton(QStringLiteral("btnVideoSwitch"), 5, QString());
    btnSound_ = BarButton(QStringLiteral("btnAudioSwitch"), 7, QString());
    btnMenu_ = BarButton(QStringLiteral("btnUserMenu"), 12, QStringLiteral("用户菜单"));
    gauge_ = new QProgressBar(bar_);
    gauge_->setObjectName(QStringLiteral("LevelGauge"));
    gauge_->setRange(0, 100);
    gauge_->setValue(0);
    gauge_->setTextVisible(false);
    gauge_->setToolTip(QStringLiteral("音量显示"));
    gauge_->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid #808080; background: #303030; }"
                       "QProgressBar::chunk { background: white; }"));

    connect(btnZoomOut_, &QToolButton::clicked, this, [this] { ZoomOut(); });
    connect(btnZoomIn_, &QToolButton::clicked, this, [this] { ZoomIn(); });
    connect(btnPicture_, &QToolButton::clicked, this, [this] {
        // The switch ignores clicks when PictureSwitchActs says the picture cannot be switched for
        // this panel, which depends on local_.
        if (!av::PictureSwitchActs(local_)) {
            return;
        }
        pictureOn_ = !pictureOn_;
        RefreshSwitches();
        if (OnVideoSwitch) {
            OnVideoSwitch(this, pictureOn_);
        }
    });
    connect(btnSound_, &QToolButton::clicked, this, [this] {
        soundOn_ = !soundOn_;
        RefreshSwitches();
        if (OnAudioSwitch) {
            OnAudioSwitch(this, soundOn_);
        }
    });
    connect(btnMenu_, &QToolButton::clicked, this,
            [this] { PopUpMenuAt(btnMenu_->mapToGlobal(btnMenu_->rect().center())); });

    // Presses and drags on the plain parts move and size the panel.
    for (QWidget* plain :
         {static_cast<QWidget*>(caption_), static_cast<QWidget*>(area_),
          static_cast<QWidget*>(area_->PaintBox()), bar_, static_cast<QWidget*>(gauge_)}) {
        plain->setMouseTracking(true);
        plain->installEventFilter(this);
    }
    // Laid out at the smallest width and shown idle until StartView.
    LayoutFor(0);
    StopView();
}

TzovVideoRecv::~TzovVideoRecv() = default;

QToolButton* TzovVideoRecv::BarButton(const QString& name, int icon, const QString& hint) {
    // Buttons go on the bar once it exists, otherwise on the panel.
    auto* button = new QToolButton(bar_ != nullptr ? bar_ : this);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(av::kIconSize, av::kIconSize));
    button->setIcon(icons_[static_cast<std::size_t>(icon)]);
    return button;
}

void TzovVideoRecv::StartView(const MicPanelUser& user, bool local, const MicPanelRights& rights) {
    userId_ = user.userId;
    nickName_ = user.nickName;
    local_ = local;
    rights_ = rights;
    // A newly shown user starts with the picture on and no remaining time in the caption.
    pictureOn_ = true;
    micCanUser_ = -1;
    caption_->setText(MicPanelCaption(nickName_, micCanUser_));
    LayoutFor(width());
    RefreshSwitches();
}

void TzovVideoRecv::StopView() {
    pictureOn_ = false;
    area_->ShowBackground();
    userId_ = 0;
    nickName_.clear();
    local_ = false;
    rights_ = {};
    micCanUser_ = -1;
    // A public microphone panel keeps its type; any other type reverts to not being on a
    // microphone.
    if (micType_ != mt_PubMic) {
        micType_ = mt_NotInMic;
    }
    // The menu is hidden and emptied, so no action left from the previous user can be triggered.
    menu_->hide();
    menu_->clear();
    caption_->setText(IdlePanelCaption());
    gauge_->setValue(0);
    SetSending(false);
    RefreshSwitches();
}

void TzovVideoRecv::SetMicCanUser(std::int64_t remainingMs) {
    micCanUser_ = remainingMs;
    // Only a shown user's caption is rewritten; an idle panel keeps its idle caption.
    if (userId_ != 0) {
        caption_->setText(MicPanelCaption(nickName_, micCanUser_));
    }
}

void TzovVideoRecv::ShowSwitches(bool picture, bool sound) {
    // The picture state is taken only where the picture switch acts; otherwise it stays as
    // StartView or StopView left it.
    if (av::PictureSwitchActs(local_)) {
        pictureOn_ = picture;
    }
    soundOn_ = sound;
    RefreshSwitches();
}

void TzovVideoRecv::ShowLevel(int level) {
    // The displayed value is clamped to the gauge's 0..100 range.
    gauge_->setValue(std::clamp(av::DisplayedLevel(level), 0, 100));
}

video::TVideoPanelPicture& TzovVideoRecv::Picture() {
    return area_->Picture();
}

int TzovVideoRecv::Level() const {
    return gauge_->value();
}

void TzovVideoRecv::SetSending(bool sending) {
    sending_ = sending;
    sendingMark_->setVisible(sending);
}

QString TzovVideoRecv::Caption() const {
    return caption_->text();
}

QSize TzovVideoRecv::AreaSize() const {
    return area_->size();
}

void TzovVideoRecv::RefreshSwitches() {
    // With no user, every switch is disabled but still shows the picture for its current state.
    const bool shown = userId_ != 0;
    const av::SwitchLook picture = av::PictureSwitchLook(pictureOn_);
    const av::SwitchLook sound = av::SoundSwitchLook(soundOn_);
    btnPicture_->setIcon(icons_[static_cast<std::size_t>(picture.icon)]);
    btnPicture_->setToolTip(picture.hint);
    btnSound_->setIcon(icons_[static_cast<std::size_t>(sound.icon)]);
    btnSound_->setToolTip(sound.hint);
    btnPicture_->setEnabled(shown && av::PictureSwitchActs(local_));
    btnSound_->setEnabled(shown);
    btnMenu_->setEnabled(shown && av::UserMenuOffered(local_, pictureOn_));
}

void TzovVideoRecv::LayoutFor(int width) {
    laying_ = true;
    // laying_ tells resizeEvent that this resize already has the layout size, so it does not lay
    // out again; the children are placed once afterwards.
    resize(LayoutOf(width).panel);
    laying_ = false;
    PlaceChildren();
}

void TzovVideoRecv::PlaceChildren() {
    const int captionHeight = caption_->fontMetrics().height();
    // The caption height comes from the caption's own font metrics.
    const av::PanelLayout l =
        av::LayoutPanel(width(), PanelSkinExtras(), av::kIconSize, captionHeight);
    area_->setGeometry(l.area);
    caption_->setGeometry(
        QRect(l.caption, QSize(l.close.left() - 2 - l.caption.x(), captionHeight)));
    // The sending mark overlaps the caption's left end and is raised so it is drawn on top.
    sendingMark_->setGeometry(QRect(QPoint(3, l.caption.y()), QSize(12, captionHeight)));
    sendingMark_->raise();
    btnClose_->setGeometry(l.close);
    // The bar's buttons in the bar's own coordinates.
    const QPoint barOrigin = l.bar.topLeft();
    bar_->setGeometry(l.bar);
    btnZoomOut_->setGeometry(l.zoomOut.translated(-barOrigin));
    btnZoomIn_->setGeometry(l.zoomIn.translated(-barOrigin));
    btnPicture_->setGeometry(l.pictureSwitch.translated(-barOrigin));
    btnSound_->setGeometry(l.soundSwitch.translated(-barOrigin));
    gauge_->setGeometry(l.level.translated(-barOrigin));
    btnMenu_->setGeometry(l.menu.translated(-barOrigin));
}

void TzovVideoRecv::ZoomOut() {
    raise();
    // Raised above the sibling panels, then laid out at the width ZoomOutWidth gives for the
    // current area width.
    LayoutFor(av::ZoomOutWidth(area_->width()));
}

void TzovVideoRecv::ZoomIn() {
    raise();
    LayoutFor(av::ZoomInWidth(area_->width()));
}

void TzovVideoRecv::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    if (laying_) {
        return;
    }
    // Whatever size the panel is given (the user, a skin change, the room's
    // placement), it keeps the size of its layout for that width.
    if (LayoutOf(width()).panel != size()) {
        LayoutFor(width());
    } else {
        PlaceChildren();
    }
}

bool TzovVideoRecv::PrepareUserMenu() {
    // Rebuilt on every popup from fresh state, so the items follow the rights and the room's
    // answer at that moment; false means nothing is shown.
    menu_->clear();
    if (userId_ == 0 || !av::UserMenuOffered(local_, pictureOn_)) {
        return false;
    }
    PanelMenuInput input;
    input.rights = rights_;
    if (OnPopupMenu) {
        input.state = OnPopupMenu(userId_);
    }
    if (AvailableItems) {
        input.available = AvailableItems();
    }
    // The user is captured when the menu is built, so an item reports that user even if the panel
    // changes before it is chosen.
    const std::int32_t userId = userId_;
    for (const UserMenuItem& item : BuildPanelMenu(input)) {
        if (item.separator) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(item.caption);
        action->setVisible(item.visible);
        action->setEnabled(item.enabled);
        const SubMenuEnum id = item.id;
        connect(action, &QAction::triggered, this, [this, userId, id] {
            if (OnMenuItem) {
                OnMenuItem(userId, id);
            }
        });
    }
    return true;
}

void TzovVideoRecv::PopUpMenuAt(QPoint global) {
    if (PrepareUserMenu()) {
        menu_->popup(global);
    }
}

void TzovVideoRecv::CloseClicked() {
    const bool hadUser = userId_ != 0;
    // When CloseGoesHome holds for the panel's microphone type, only OnHomeVideo is raised.
    // Otherwise OnCloseVideo is raised, and with no close handler the panel stops itself.
    if (av::CloseGoesHome(micType_)) {
        if (OnHomeVideo) {
            OnHomeVideo(this);
        }
    } else if (OnCloseVideo) {
        // The owner frees the panel later (message 1480), never inside this
        // call.
        OnCloseVideo(this, userId_);
    } else {
        StopView();
    }
    // If the panel still shows a user after the handlers ran, the remaining time is cleared from
    // the caption.
    if (hadUser && userId_ != 0) {
        SetMicCanUser(-1);
    }
}

// --- moving and sizing ---------------------------------------------------------

bool TzovVideoRecv::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            return Press(static_cast<QMouseEvent*>(event));
        case QEvent::MouseMove:
            return Drag(static_cast<QMouseEvent*>(event));
        case QEvent::MouseButtonRelease:
            return Release(static_cast<QMouseEvent*>(event));
        default:
            return QFrame::eventFilter(watched, event);
    }
}

void TzovVideoRecv::mousePressEvent(QMouseEvent* event) {
    if (!Press(event)) {
        QFrame::mousePressEvent(event);
    }
}

void TzovVideoRecv::mouseMoveEvent(QMouseEvent* event) {
    if (!Drag(event)) {
        QFrame::mouseMoveEvent(event);
    }
}

void TzovVideoRecv::mouseReleaseEvent(QMouseEvent* event) {
    if (!Release(event)) {
        QFrame::mouseReleaseEvent(event);
    }
}

bool TzovVideoRecv::Press(QMouseEvent* event) {
    raise();
    // Any button raises the panel, but only the left one starts a drag; other buttons are passed
    // on so the area still gets its context menu.
    if (event->button() != Qt::LeftButton) {
        return false;  // the area's context menu
    }
    const QPoint global = event->globalPosition().toPoint();
    // The grip is found in panel coordinates; a press away from every edge gives kEdgeNone, and
    // the drag then moves the panel.
    dragEdges_ = PanelEdgesAt(size(), mapFromGlobal(global), av::kEdgeGrip);
    dragStart_ = global;
    dragFrom_ = geometry();
    dragging_ = true;
    return true;
}

bool TzovVideoRecv::Drag(QMouseEvent* event) {
    const QPoint global = event->globalPosition().toPoint();
    // Without a left-button drag in progress, a move only updates the cursor and is passed on.
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) {
        Hover(global);
        return false;
    }
    QWidget* host = parentWidget();
    // With no parent, the bounds are a very large square, so only the layout limits the size.
    const QRect bounds = host != nullptr ? host->rect() : QRect(QPoint(), QSize(1 << 20, 1 << 20));
    const QRect to =
        DraggedPanelRect(dragFrom_, dragEdges_, global - dragStart_, bounds, PanelSkinExtras());
    // The panel is laid out again only when the size changes; a plain move just repositions it.
    if (to.size() != size()) {
        LayoutFor(to.width());
    }
    move(to.topLeft());
    return true;
}

bool TzovVideoRecv::Release(QMouseEvent* event) {
    // Only the left release that ends a drag is consumed.
    if (!dragging_ || event->button() != Qt::LeftButton) {
        return false;
    }
    dragging_ = false;
    dragEdges_ = kEdgeNone;
    return true;
}

void TzovVideoRecv::Hover(QPoint global) {
    const unsigned edges = PanelEdgesAt(size(), mapFromGlobal(global), av::kEdgeGrip);
    if (edges == kEdgeNone) {
        unsetCursor();
    } else {
        setCursor(PanelEdgeCursor(edges));
    }
}

}  // namespace zov
