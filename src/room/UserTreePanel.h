#pragma once
// TUserTreePanel: the user part of a room window's right-hand column: the
// page control with the room's four user trees (users, managers, microphone
// queue, hidden users) bound to the room's RoomUserTabs, and under it the
// search strip (search picture, "查找用户", edit box). It keeps the tab
// captions up to date and owns the per-user operation menu.
//
// The room window places the panel, gives it a context (own number, own
// rights, the chat-ignore test) and handles its On... events; the panel
// itself changes no room state. Actions the room cannot carry out yet are
// shown disabled until the room marks them available.
//
// The panel must be destroyed before the RoomUserTabs it shows. Main thread
// only.

#include <QPoint>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>

#include "room/UserManage.h"
#include "room/UserTreeImages.h"
#include "room/UserTreeMenu.h"

class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;

namespace zov {

class RoomMicrophones;
class RoomSession;
class TUserTreeView;

class TUserTreePanel : public QWidget {
    Q_OBJECT
public:
    struct Context {
        std::function<std::int32_t()> ownUserId;
        std::function<std::int32_t()> ownRights;
        std::function<bool(std::int32_t userId)> isTextBlocked;
    };
    // A context that reads a room session's own user, rights and
    // chat-ignore list.
    static Context SessionContext(const RoomSession& session);

    static constexpr int kHiddenTabRight = 9;
    static constexpr int kSearchStripHeight = 25;  // own rights bit that shows the hidden tab

    explicit TUserTreePanel(RoomUserTabs& tabs, QWidget* parent = nullptr);
    ~TUserTreePanel() override;

    void SetContext(Context context) { context_ = std::move(context); }
    // Loads "Picture/Resource/ImgsMicType.bmp", "Picture/Resource/
    // ImgsHead32.bmp" and the search picture "Picture/Resource/Search.png" of
    // the installation and points every tree's PathRes at "Picture/Resource/".
    // A missing file leaves its picture out.
    void LoadPictures(const QString& appPath);
    // The hidden tab shows only when own rights bit 9 was set as the room
    // was initialised.
    void SetHiddenTabVisible(bool visible);
    bool HiddenTabVisible() const;
    // Marks a menu item as one the room can carry out (enabled in the menu).
    // At start: selectUse and DisableChat (the chat target and the
    // chat-ignore list exist in every room).
    void SetActionAvailable(SubMenuEnum item, bool available);
    // Gives an item its own handler (and makes it available): a chosen item
    // with a handler goes there instead of OnMenuAction.
    void SetActionHandler(SubMenuEnum item, std::function<void(std::int32_t userId)> handler);
    // The microphone items act on the room's microphones: "邀请用户上麦" /
    // "强制用户下麦" (pull on or off), "请求单连视频" (one-to-one request) and
    // "麦序调整" (reorder the queue). The microphones must outlive the panel.
    void ConnectMicrophoneMenu(RoomMicrophones& mics);

    TUserTreeView* Tree(UserTab tab) const { return trees_[static_cast<std::size_t>(tab)]; }
    QTabWidget* PageControl() const { return pages_; }
    QLineEdit* SearchBox() const { return search_; }
    QLabel* SearchLabel() const { return searchLabel_; }
    QMenu* Menu() const { return menu_; }

    // TV_UserOperateUser: prepares the menu for a user and, when
    // `screenPos` is given, opens it there. False (no menu) for the own user
    // or a user not in the room.
    bool OperateUser(std::int32_t userId, UserTab from, const QPoint* screenPos);
    std::int32_t MenuUserId() const { return menuUserId_; }
    // Remembered when the menu was opened from the focused queue tree.
    std::int32_t MicOrderUserId() const { return micOrderUserId_; }
    int MicOrderRow() const { return micOrderRow_; }

    // A chosen menu item (OnPopEnvent): acts only while the user is in the
    // room and the refusal checks pass.
    void PopEvent(std::int32_t userId, SubMenuEnum item);

    // Left click on another user in the users tree: make them the chat target.
    std::function<void(std::int32_t userId)> OnSelectChatTarget;
    // Double click on another user in the users tree: the gift recipient.
    std::function<void(std::int32_t userId)> OnSelectGiftUser;
    // A menu item to carry out (every item but the queue reordering).
    std::function<void(std::int32_t userId, SubMenuEnum item)> OnMenuAction;
    // A queue reordering entry: its caption ("顶级向上", "向上", ...).
    std::function<void(std::int32_t userId, const QString& caption)> OnMicOrderMenu;
    // A refusal for the private pane.
    std::function<void(const QString& text)> OnSystemMessage;

private:
    void BuildTrees();
    void SetCaption(UserTab tab, const QString& caption);
    void FillMenu(const TUserInfoUserMng& user);

    RoomUserTabs& tabs_;
    Context context_;
    QLineEdit* search_ = nullptr;
    QLabel* searchPicture_ = nullptr;
    QLabel* searchLabel_ = nullptr;
    QTabWidget* pages_ = nullptr;
    std::array<TUserTreeView*, 4> trees_{};
    QMenu* menu_ = nullptr;
    TUserTreeImageList micImages_;
    TUserTreeImageList headImages_;
    std::set<SubMenuEnum> available_{SubMenuEnum::selectUse, SubMenuEnum::DisableChat};
    std::map<SubMenuEnum, std::function<void(std::int32_t)>> handlers_;
    bool captionsPending_ = false;
    std::int32_t menuUserId_ = 0;
    std::int32_t micOrderUserId_ = 0;
    int micOrderRow_ = -1;
};

}  // namespace zov
