/*
 * Builds a room's user panel: a tab widget holding four user trees, one per UserTab, all bound to
 * the shared RoomUserTabs, plus a search strip beneath them. Search text goes to RoomUserTabs, and
 * caption changes come back through its OnCaptionChanged hook. A right click in a tree arrives as
 * OperateUser, which fills the menu from BuildUserMenu. A chosen item then goes through PopEvent's
 * checks before reaching a registered handler or OnMenuAction. The viewer's identity and rights
 * come only through the Context callbacks, each of which may be unset; an unset callback counts as
 * 0 or false.
 */
#include "room/UserTreePanel.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/AppPaths.h"
#include "room/RoomMicrophones.h"
#include "room/RoomSession.h"
#include "room/UserTreeView.h"
#include "session/SetSkin.h"

namespace zov {

namespace {

// Tabs are added in this order, so a tab's index in the page control equals its UserTab value.
// SetCaption and the hidden-tab calls rely on that.
constexpr std::array<UserTab, 4> kTabs{UserTab::Users, UserTab::Managers, UserTab::MicQueue,
                                       UserTab::Hidden};

std::size_t Index(UserTab tab) {
    return static_cast<std::size_t>(tab);
}

}  // namespace

// The lambdas keep a pointer to the session, so the session has to stay alive for as long as the
// panel may call them.
TUserTreePanel::Context TUserTreePanel::SessionContext(const RoomSession& session) {
    const RoomSession* s = &session;
    Context context;
    context.ownUserId = [s] { return s->OwnUserId(); };
    context.ownRights = [s] { return s->OwnRights(); };
    context.isTextBlocked = [s](std::int32_t userId) { return s->IsChatIgnored(userId); };
    return context;
}

// Every child widget is created before BuildTrees and the caption hook. Their order matters: the
// hook's first queued call and the initial SetCaption loop both write to pages_, which must
// already hold all four tabs.
TUserTreePanel::TUserTreePanel(RoomUserTabs& tabs, QWidget* parent) : QWidget(parent), tabs_(tabs) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("PageControlUser"));
    TSetSkin::SetSkinRole(pages_, QStringLiteral("tab"));
    layout->addWidget(pages_, 1);

    // The search strip under the trees: picture, label, edit box.
    auto* strip = new QWidget(this);
    strip->setFixedHeight(kSearchStripHeight);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(3);
    searchPicture_ = new QLabel(strip);
    searchPicture_->setObjectName(QStringLiteral("imgSearch"));
    row->addWidget(searchPicture_);
    searchLabel_ = new QLabel(QStringLiteral("查找用户"), strip);
    row->addWidget(searchLabel_);
    search_ = new QLineEdit(strip);
    search_->setObjectName(QStringLiteral("bsEditSearch"));
    search_->setClearButtonEnabled(true);
    row->addWidget(search_, 1);
    layout->addWidget(strip);

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("pmUserOperate"));
    TSetSkin::SetSkinRole(menu_, QStringLiteral("popupmenu"));

    BuildTrees();

    // bsEditSearchChange: every change rechecks every tree.
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { tabs_.SetSearchText(text); });
    // Captions change with every user added or rechecked; the tab bar takes
    // the latest ones once the changes are in.
    tabs_.OnCaptionChanged = [this](UserTab, const QString&) {
        // Coalesces captions: the first change queues one refresh, and later changes only find the
        // flag set. The refresh rereads all four captions, so no change is lost. Because the panel
        // is the call's context object, Qt drops the queued call if the panel is gone.
        if (!captionsPending_) {
            captionsPending_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    captionsPending_ = false;
                    for (UserTab tab : kTabs) {
                        SetCaption(tab, tabs_.Caption(tab));
                    }
                },
                Qt::QueuedConnection);
        }
    };
    // Sets the captions at once, since the hook only fires on later changes.
    for (UserTab tab : kTabs) {
        SetCaption(tab, tabs_.Caption(tab));
    }
    SetHiddenTabVisible(false);
    pages_->setCurrentIndex(static_cast<int>(UserTab::Users));
}

// The trees are deleted later, as children of pages_. Detaching them here clears the OnRepaint
// callbacks in RoomUserTabs' views while those views still exist, and unhooking the caption
// callback stops calls into a half-destroyed panel.
TUserTreePanel::~TUserTreePanel() {
    tabs_.OnCaptionChanged = nullptr;
    for (TUserTreeView* tree : trees_) {
        tree->SetList(nullptr);
    }
}

// Indexed by UserTab value, e.g. Index(UserTab::MicQueue) picks "TV_MicOrder".
void TUserTreePanel::BuildTrees() {
    static const std::array<const char*, 4> kNames{"TV_User", "TV_Manager", "TV_MicOrder",
                                                   "TV_Hide"};
    for (UserTab tab : kTabs) {
        auto* tree = new TUserTreeView(pages_);
        tree->setObjectName(QString::fromLatin1(kNames[Index(tab)]));
        TSetSkin::SetSkinRole(tree, QStringLiteral("tree"));
        tree->SetRowHeight(TUserTreeView::kDefaultRowHeight);
        // The managers and hidden tabs draw manager colours and manager pictures; only the users
        // and managers tabs highlight the row under the mouse.
        const bool managerLook = tab == UserTab::Managers || tab == UserTab::Hidden;
        tree->SetChangeColor(managerLook);
        tree->SetChangePic(managerLook);
        tree->SetHotTrack(tab == UserTab::Users || tab == UserTab::Managers);
        tree->SetMicImgList(&micImages_);
        tree->SetHeadImgList(&headImages_);
        tree->SetList(&tabs_.View(tab));
        trees_[Index(tab)] = tree;
        pages_->addTab(tree, QString());

        // The hidden tab gets no OnOperateUser, so a right click there selects the row but opens
        // no menu.
        if (tab != UserTab::Hidden) {
            tree->OnOperateUser = [this, tab](std::int32_t userId, QPoint screenPos) {
                OperateUser(userId, tab, &screenPos);
            };
        }
    }
    TUserTreeView* users = Tree(UserTab::Users);
    // TV_UserSelectUser / TV_UserDbUser: only other users present in the room.
    users->OnSelectUser = [this](std::int32_t userId) {
        const std::int32_t own = context_.ownUserId ? context_.ownUserId() : 0;
        if (userId != own && tabs_.Model().FindUser(userId) != nullptr && OnSelectChatTarget) {
            OnSelectChatTarget(userId);
        }
    };
    users->OnDbUser = [this](std::int32_t userId) {
        const std::int32_t own = context_.ownUserId ? context_.ownUserId() : 0;
        if (userId != own && tabs_.Model().FindUser(userId) != nullptr && OnSelectGiftUser) {
            OnSelectGiftUser(userId);
        }
    };
}

// The path gets a slash if needed, e.g. "C:/app" yields "C:/app/Picture/Resource/". Every tree
// receives the same resource folder for its level and silence pictures.
void TUserTreePanel::LoadPictures(const QString& appPath) {
    const QString folder = appPath.endsWith(QLatin1Char('/')) ? appPath : appPath + '/';
    const QString resource = folder + QStringLiteral("Picture/Resource/");
    micImages_.LoadFromFile(resource + QStringLiteral("ImgsMicType.bmp"));
    headImages_.LoadFromFile(resource + QStringLiteral("ImgsHead32.bmp"));
    for (TUserTreeView* tree : trees_) {
        tree->SetPathRes(resource);
    }
    const QString searchPng = resource + QStringLiteral("Search.png");
    // A missing search picture clears the label instead of keeping an old picture.
    searchPicture_->setPixmap(QFile::exists(searchPng) ? QPixmap(searchPng) : QPixmap());
}

void TUserTreePanel::SetHiddenTabVisible(bool visible) {
    pages_->setTabVisible(static_cast<int>(UserTab::Hidden), visible);
}

bool TUserTreePanel::HiddenTabVisible() const {
    return pages_->isTabVisible(static_cast<int>(UserTab::Hidden));
}

// Only PopEvent and BuildUserMenu read this set.
void TUserTreePanel::SetActionAvailable(SubMenuEnum item, bool available) {
    if (available) {
        available_.insert(item);
    } else {
        available_.erase(item);
    }
}

// A null handler removes both the handler and the availability, so the item shows disabled again
// and no longer goes to OnMenuAction.
void TUserTreePanel::SetActionHandler(SubMenuEnum item,
                                      std::function<void(std::int32_t userId)> handler) {
    SetActionAvailable(item, handler != nullptr);
    if (handler) {
        handlers_[item] = std::move(handler);
    } else {
        handlers_.erase(item);
    }
}

void TUserTreePanel::ConnectMicrophoneMenu(RoomMicrophones& mics) {
    RoomMicrophones* m = &mics;
    SetActionHandler(SubMenuEnum::AddCancelMic, [m](std::int32_t id) { m->OnAddCancelMic(id); });
    SetActionHandler(SubMenuEnum::smeReqVideo, [m](std::int32_t id) { m->OnReqVideo(id); });
    // Reordering has no handler: its submenu entries bypass PopEvent and go to OnMicOrderMenu, so
    // only the enabled state is set here.
    SetActionAvailable(SubMenuEnum::smeSetMicOrder, true);
    OnMicOrderMenu = [m](std::int32_t id, const QString& caption) { m->ReorderUser(id, caption); };
}

// Skips unchanged text so a coalesced refresh that rewrites all four captions only touches the
// tabs that differ.
void TUserTreePanel::SetCaption(UserTab tab, const QString& caption) {
    if (pages_->tabText(static_cast<int>(tab)) == caption) {
        return;
    }
    pages_->setTabText(static_cast<int>(tab), caption);
}

// Returns false for the viewer's own id or an id missing from the model. Any open menu is hidden
// before it is refilled, so the old actions never show over new data.
bool TUserTreePanel::OperateUser(std::int32_t userId, UserTab from, const QPoint* screenPos) {
    const std::int32_t own = context_.ownUserId ? context_.ownUserId() : 0;
    const TUserInfoUserMng* user = tabs_.Model().FindUser(userId);
    if (user == nullptr || userId == own) {
        return false;
    }
    menu_->hide();
    menuUserId_ = userId;
    TUserTreeView* queue = Tree(UserTab::MicQueue);
    // The queue position is remembered only when the queue tree has focus, so a menu opened from
    // other tabs keeps the last remembered queue user and row.
    if (from == UserTab::MicQueue && queue->hasFocus()) {
        micOrderUserId_ = userId;
        micOrderRow_ = queue->SelectedRow();
    }
    FillMenu(*user);
    if (screenPos != nullptr) {
        menu_->popup(*screenPos);
    }
    return true;
}

// Rebuilds every action from scratch. Each connection captures the user id, so a chosen entry acts
// on the user the menu was opened for, even if menuUserId_ changes later.
void TUserTreePanel::FillMenu(const TUserInfoUserMng& user) {
    menu_->clear();
    UserMenuInput input;
    input.user = &user;
    input.ownRights = context_.ownRights ? context_.ownRights() : 0;
    input.textBlocked = context_.isTextBlocked ? context_.isTextBlocked(user.userId) : false;
    input.available = available_;
    const std::int32_t userId = user.userId;
    for (const UserMenuItem& item : BuildUserMenu(input)) {
        QAction* action = nullptr;
        if (item.separator) {
            action = menu_->addSeparator();
        } else if (!item.submenu.isEmpty()) {
            QMenu* sub = menu_->addMenu(item.caption);
            action = sub->menuAction();
            for (const QString& caption : item.submenu) {
                QAction* entry = sub->addAction(caption);
                // Queue entries send their caption straight to OnMicOrderMenu without PopEvent's
                // presence, refusal and availability checks. They are reachable only when
                // BuildUserMenu enabled the submenu.
                connect(entry, &QAction::triggered, this, [this, userId, caption] {
                    if (OnMicOrderMenu) {
                        OnMicOrderMenu(userId, caption);
                    }
                });
            }
        } else {
            action = menu_->addAction(item.caption);
            const SubMenuEnum id = item.id;
            connect(action, &QAction::triggered, this,
                    [this, userId, id] { PopEvent(userId, id); });
        }
        // Names are "menu" plus the enum value, e.g. AddManager (20) becomes "menu20".
        action->setObjectName(QStringLiteral("menu%1").arg(static_cast<int>(item.id)));
        action->setData(static_cast<int>(item.id));
        action->setVisible(item.visible);
        action->setEnabled(item.enabled);
    }
}

// Checks run in order: the user is still present, then the refusal text, then availability. A
// refusal is therefore reported even for an item the room has not made available. Example:
// AddManager on a guest sends "游客不能被加管！" to OnSystemMessage and stops there.
void TUserTreePanel::PopEvent(std::int32_t userId, SubMenuEnum item) {
    if (tabs_.Model().FindUser(userId) == nullptr) {
        return;  // left the room while the menu was open
    }
    const std::int32_t rights = context_.ownRights ? context_.ownRights() : 0;
    const QString refusal = UserMenuRefusal(item, tabs_.Model().IsGuest(userId), rights);
    if (!refusal.isEmpty()) {
        if (OnSystemMessage) {
            OnSystemMessage(refusal);
        }
        return;
    }
    if (available_.count(item) == 0) {
        return;
    }
    // A registered handler takes precedence, and OnMenuAction sees only items without one.
    if (const auto handler = handlers_.find(item); handler != handlers_.end()) {
        handler->second(userId);
    } else if (OnMenuAction) {
        OnMenuAction(userId, item);
    }
}

}  // namespace zov
