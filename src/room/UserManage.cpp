/*
 * Keeps a room's users and the lists shown from them in step. TUserManage owns one copy of each
 * record, indexed by number, and pushes every addition or removal to each registered
 * TUserListView. Each list holds pointers into those records, asks its OnAddEvent whether a user
 * belongs, and reports changes through OnDelEvent and OnRepaint. RoomUserTabs creates four lists,
 * wires their callbacks to its tab rules and captions, and rechecks every list when the search
 * text changes. A list's pointer is valid only while the model holds the record, so DelUser
 * removes the rows from every list before freeing it.
 */
#include "room/UserManage.h"

#include <algorithm>

#include "common/Gbk.h"
#include "common/TextUtils.h"
#include "protocol/RoomRules.h"

namespace zov {

// --- TUserListView -----------------------------------------------------------

int TUserListView::FindInsertPos(const TUserInfoUserMng& user) const {
    // Example: rows (key 1, number 5), (3, 7), (3, 9) and a new user (3, 8) give position 2,
    // because 9 is the first greater number under an equal key.
    const std::uint8_t key = SortKey(user);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const std::uint8_t rowKey = SortKey(*rows_[i]);
        if (rowKey > key || (rowKey == key && rows_[i]->userId > user.userId)) {
            return static_cast<int>(i);
        }
    }
    // -1 makes the caller append, so a user with the largest key lands last.
    return -1;
}

void TUserListView::AddUserNode(TUserInfoUserMng* user) {
    if (user == nullptr) {
        return;
    }
    // The rule sees the count before insertion and may refuse; a refused user gets no row and no
    // repaint.
    if (OnAddEvent) {
        bool accepted = true;
        OnAddEvent(*user, NodeCount(), accepted);
        if (!accepted) {
            return;
        }
    }
    // Without sorting, or when no row outranks the user, the row is appended.
    const int pos = options_.addUserSort ? FindInsertPos(*user) : -1;
    if (pos < 0) {
        rows_.push_back(user);
    } else {
        rows_.insert(rows_.begin() + pos, user);
    }
    // ids_ mirrors rows_, so HasUser needs no walk over the rows.
    ids_.insert(user->userId);
    Repaint();
}

void TUserListView::DelUserNode(std::int32_t userId) {
    // Only a number present in ids_ is searched in the rows; the repaint and OnDelEvent happen
    // either way, so a caption listener gets the count even when nothing was removed.
    if (ids_.erase(userId) != 0) {
        const auto it =
            std::find_if(rows_.begin(), rows_.end(),
                         [userId](const TUserInfoUserMng* u) { return u->userId == userId; });
        if (it != rows_.end()) {
            rows_.erase(it);
        }
    }
    Repaint();
    if (OnDelEvent) {
        OnDelEvent(userId, NodeCount());
    }
}

void TUserListView::ReorderRows(const std::vector<TUserInfoUserMng*>& order) {
    std::vector<TUserInfoUserMng*> rows;
    std::unordered_set<std::int32_t> ids;
    rows.reserve(order.size() + rows_.size());
    for (TUserInfoUserMng* user : order) {
        // Null entries and numbers already placed are skipped, so a repeated user keeps his first
        // position.
        if (user == nullptr || ids.count(user->userId) != 0) {
            continue;
        }
        // Only users not yet shown face the membership rule, counted against the rows built so
        // far; users already shown keep their place without a recheck.
        if (!HasUser(user->userId) && OnAddEvent) {
            bool accepted = true;
            OnAddEvent(*user, static_cast<int>(rows.size()), accepted);
            if (!accepted) {
                continue;
            }
        }
        rows.push_back(user);
        ids.insert(user->userId);
    }
    // Current rows missing from the order follow in their old order; insert reports false for
    // numbers already placed.
    for (TUserInfoUserMng* user : rows_) {
        if (ids.insert(user->userId).second) {
            rows.push_back(user);
        }
    }
    rows_ = std::move(rows);
    ids_ = std::move(ids);
    Repaint();
    // Number 0 names no particular user; the call only reports the new row count.
    if (OnDelEvent) {
        OnDelEvent(0, NodeCount());
    }
}

std::vector<std::int32_t> TUserListView::RowIds() const {
    std::vector<std::int32_t> out;
    out.reserve(rows_.size());
    for (const TUserInfoUserMng* user : rows_) {
        out.push_back(user->userId);
    }
    return out;
}

void TUserListView::RecheckUserNode(TUserInfoUserMng* user) {
    if (user == nullptr || user->userId == 0) {
        return;
    }
    // A shown user goes through the rule again and loses his row if refused; the count passed
    // leaves him out (5 rows pass 4), the same count AddUserNode passes before an insertion.
    if (HasUser(user->userId)) {
        if (OnAddEvent) {
            bool accepted = true;
            OnAddEvent(*user, NodeCount() - 1, accepted);
            if (!accepted) {
                DelUserNode(user->userId);
            }
        }
        return;
    }
    // A user not yet shown is offered as a new arrival, so a recheck can both hide and reveal
    // rows.
    AddUserNode(user);
}

void TUserListView::Repaint() const {
    if (OnRepaint) {
        OnRepaint();
    }
}

// --- TUserManage -------------------------------------------------------------

TUserManage::~TUserManage() {
    // Each DelUser takes the last record out of every list before freeing it, so no list is left
    // pointing at it.
    while (!users_.empty()) {
        DelUser(users_.back()->userId);
    }
}

bool TUserManage::AddTreeView(TUserListView* view) {
    // Null or an already registered list is refused, so this call never offers a list each user
    // twice.
    if (view == nullptr || std::find(views_.begin(), views_.end(), view) != views_.end()) {
        return false;
    }
    views_.push_back(view);
    // A list registered late is offered every existing user, in order of addition.
    for (const auto& user : users_) {
        view->AddUserNode(user.get());
    }
    return true;
}

TUserInfoUserMng* TUserManage::AddUser(const TUserInfoUserMng& user) {
    if (byId_.count(user.userId) != 0) {
        return nullptr;
    }
    // The model keeps its own heap copy; the pointer handed to lists stays put while users_ grows,
    // because only the unique_ptrs move.
    users_.push_back(std::make_unique<TUserInfoUserMng>(user));
    TUserInfoUserMng* copy = users_.back().get();
    byId_.emplace(copy->userId, copy);
    for (TUserListView* view : views_) {
        view->AddUserNode(copy);
    }
    return copy;
}

bool TUserManage::DelUser(std::int32_t userId) {
    const auto found = byId_.find(userId);
    if (found == byId_.end()) {
        return false;
    }
    // Lists drop their rows while the record still exists, because finding the row reads the
    // record's number.
    for (TUserListView* view : views_) {
        view->DelUserNode(userId);
    }
    const TUserInfoUserMng* record = found->second;
    byId_.erase(found);
    // Most removals are of recent arrivals: search from the end.
    for (std::size_t i = users_.size(); i-- > 0;) {
        if (users_[i].get() == record) {
            users_.erase(users_.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    return true;
}

TUserInfoUserMng* TUserManage::FindUser(std::int32_t userId) const {
    const auto found = byId_.find(userId);
    return found == byId_.end() ? nullptr : found->second;
}

std::uint8_t TUserManage::GetMicState(std::int32_t userId) const {
    const TUserInfoUserMng* user = FindUser(userId);
    // An unknown number reads as state 0.
    return user ? user->micState : 0;
}

bool TUserManage::IsGuest(std::int32_t userId) const {
    const TUserInfoUserMng* user = FindUser(userId);
    // Managers count as neither guests nor registered users, whatever their user type.
    return user && IsUserType(user->userType, RoomUserType::Guest) && !IsManager(user->managerKind);
}

bool TUserManage::IsRegistered(std::int32_t userId) const {
    const TUserInfoUserMng* user = FindUser(userId);
    return user && IsUserType(user->userType, RoomUserType::Registered) &&
           !IsManager(user->managerKind);
}

void TUserManage::RefreshViews() const {
    for (const TUserListView* view : views_) {
        view->Repaint();
    }
}

// Every user is rechecked in every list, users in order of addition; a user first accepted here is
// inserted at his sort position in a sorting list.
void TUserManage::RecheckViews() {
    for (TUserListView* view : views_) {
        for (const auto& user : users_) {
            view->RecheckUserNode(user.get());
        }
    }
}

int MicPictureIndex(const TUserInfoUserMng& user) {
    // The queue state 6 is the highest with a picture: state 1 gives 2, state 6 gives 7, state 7
    // gives -1, and state 0 the user's idle picture.
    constexpr std::uint8_t kLastState = RoomUserTabs::kMicStateQueue;
    if (user.micState == 0) {
        return user.idleMicPicture;
    }
    return user.micState <= kLastState ? user.micState + 1 : -1;
}

// --- search ------------------------------------------------------------------

std::string GbkAsciiLower(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        // A byte of 0x80 or more starts a two-byte character, so its trail byte is left unchanged
        // even when it falls in the A–Z range.
        if (c >= 0x80) {
            ++i;  // lead byte: the trail byte is part of the same character
        } else if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool GbkContainsNoCase(std::string_view haystack, std::string_view needleLowered) {
    if (needleLowered.empty()) {
        return true;
    }
    // A needle longer than the text cannot occur, and the text then need not be lowered.
    if (needleLowered.size() > haystack.size()) {
        return false;
    }
    const std::string lowered = GbkAsciiLower(haystack);
    for (std::size_t i = 0; i + needleLowered.size() <= lowered.size();) {
        if (std::string_view(lowered).substr(i, needleLowered.size()) == needleLowered) {
            return true;
        }
        // Steps one whole character, so a match starts only at a character boundary; over two
        // two-byte characters the starts tried are 0 and 2.
        i += static_cast<unsigned char>(lowered[i]) >= 0x80 ? 2 : 1;
    }
    return false;
}

// --- RoomUserTabs --------------------------------------------------------------

RoomUserTabs::RoomUserTabs()
    : views_{TUserListView({true, false}), TUserListView({true, true}),
             TUserListView({false, false}), TUserListView({true, true})},
      model_(std::make_unique<TUserManage>()) {
    // Users sort by the user key, managers and hidden by the manager key, and the queue appends in
    // arrival order; each list is wired before registration, so any user it is offered goes
    // through its rule.
    for (UserTab tab : {UserTab::Users, UserTab::Managers, UserTab::MicQueue, UserTab::Hidden}) {
        Wire(tab);
        SetCaption(tab, 0);
        model_->AddTreeView(&View(tab));
    }
}

RoomUserTabs::~RoomUserTabs() {
    // Cleared first, so the removals made while the model is destroyed fire no caption callback.
    OnCaptionChanged = nullptr;
    model_.reset();  // the lists' callbacks still point here
}

void RoomUserTabs::Wire(UserTab tab) {
    TUserListView& view = View(tab);
    // The list passes its count before this user is added, so an accepted user is counted as count
    // + 1.
    view.OnAddEvent = [this, tab](const TUserInfoUserMng& user, int count, bool& accepted) {
        accepted = Accepts(tab, user);
        if (accepted) {
            SetCaption(tab, count + 1);
        } else if (tab == UserTab::Users && !user.hidden) {
            SetCaption(tab, count);  // refused for the search only
        }
    };
    // Removals report the rows left; ReorderRows reports number 0.
    view.OnDelEvent = [this, tab](std::int32_t, int count) { SetCaption(tab, count); };
}

bool RoomUserTabs::Accepts(UserTab tab, const TUserInfoUserMng& user) const {
    // A hidden user appears in the managers tab only when he is the own user, and in the hidden
    // tab only as the own user; the queue tab ignores both hiding and the search.
    const bool hidden = user.hidden != 0;
    const bool own = user.userId == ownUserId_;
    switch (tab) {
        case UserTab::Users:
            return !hidden && MatchesSearch(user);
        case UserTab::Managers:
            return IsManager(user.managerKind) && MatchesSearch(user) && (!hidden || own);
        case UserTab::MicQueue:
            return user.micState == kMicStateQueue;
        case UserTab::Hidden:
            return hidden && MatchesSearch(user) && own;
    }
    return false;
}

void RoomUserTabs::SetCaption(UserTab tab, int count) {
    static const std::array<QString, 4> kNames{QStringLiteral("用户"), QStringLiteral("管理"),
                                               QStringLiteral("麦序"), QStringLiteral("隐身")};
    const auto index = static_cast<std::size_t>(tab);
    // Example: the managers tab with 3 rows gets its name followed by " /3".
    captions_[index] = kNames[index] + QStringLiteral(" /") + QString::number(count);
    if (OnCaptionChanged) {
        OnCaptionChanged(tab, captions_[index]);
    }
}

void RoomUserTabs::SetSearchText(const QString& text) {
    // Trimmed, converted to GBK and lowered once here, so each match compares bytes without
    // converting again.
    searchText_ = text.trimmed();
    searchGbkLower_ = GbkAsciiLower(UnicodeToGbk(searchText_));
    // Rechecks every user in each of the four lists, so each change of the search text runs the
    // rule once per user per list.
    model_->RecheckViews();
}

bool RoomUserTabs::MatchesSearch(const TUserInfoUserMng& user) const {
    if (searchGbkLower_.empty()) {
        return true;
    }
    // The nickname is trimmed before the comparison; searching "ab" matches the nickname "xAby ".
    if (GbkContainsNoCase(TrimText(user.nickName), searchGbkLower_)) {
        return true;
    }
    // The same lowered bytes are searched in the decimal number, so "23" finds user 12345.
    return std::to_string(user.userId).find(searchGbkLower_) != std::string::npos;
}

}  // namespace zov
