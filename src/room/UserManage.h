#pragma once
// The users of one room: the model TUserManage (one owned 122-byte record per
// user, in order of addition, with a lookup by number that does not walk the
// list), the list behind each of the room's four user trees (TUserListView:
// rows in display order pointing at the model's records, with the insertion
// order and the membership callback of the tree), and the room's tab rules
// (RoomUserTabs: which user each tab lists, the search box, the captions).
//
// No widgets here: the tree controls show a TUserListView and repaint when
// its OnRepaint fires. Main thread only.

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "protocol/RoomRecords.h"

namespace zov {

class TUserListView {
public:
    struct Options {
        bool addUserSort = true;   // insert in sort order (else append)
        bool changeOrder = false;  // sort by the manager key (82) instead of the user key (98)
    };

    TUserListView() = default;
    explicit TUserListView(Options options) : options_(options) {}

    // Membership rule: (record, current row count, accepted = true on entry).
    std::function<void(const TUserInfoUserMng& user, int count, bool& accepted)> OnAddEvent;
    // After a removal attempt: (user number, rows left). Fires also when no
    // row was removed.
    std::function<void(std::int32_t userId, int count)> OnDelEvent;
    std::function<void()> OnRepaint;

    void AddUserNode(TUserInfoUserMng* user);
    void DelUserNode(std::int32_t userId);
    void RecheckUserNode(TUserInfoUserMng* user);
    // Puts the rows in this order with one repaint: the listed users first
    // (those not shown yet go through the membership rule), then the rows
    // not listed, in their order. OnDelEvent reports the new count.
    void ReorderRows(const std::vector<TUserInfoUserMng*>& order);
    std::vector<std::int32_t> RowIds() const;
    bool HasUser(std::int32_t userId) const { return ids_.count(userId) != 0; }
    // Row before which a new record goes: the first row whose key is greater,
    // or equal with a greater number; -1 when none (append).
    int FindInsertPos(const TUserInfoUserMng& user) const;
    void Repaint() const;

    int NodeCount() const { return static_cast<int>(rows_.size()); }
    const TUserInfoUserMng* Node(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    const Options& options() const { return options_; }

private:
    std::uint8_t SortKey(const TUserInfoUserMng& user) const {
        return options_.changeOrder ? user.managerSortKey : user.userSortKey;
    }
    Options options_;
    std::vector<TUserInfoUserMng*> rows_;
    std::unordered_set<std::int32_t> ids_;
};

class TUserManage {
public:
    TUserManage() = default;
    ~TUserManage();  // removes every user as DelUser does
    TUserManage(const TUserManage&) = delete;
    TUserManage& operator=(const TUserManage&) = delete;

    // False when already registered; else registers and offers every user.
    bool AddTreeView(TUserListView* view);
    // Nothing (nullptr) when the number is present: the first record stays.
    TUserInfoUserMng* AddUser(const TUserInfoUserMng& user);
    bool DelUser(std::int32_t userId);
    int GetCount() const { return static_cast<int>(users_.size()); }
    TUserInfoUserMng* GetUser(int index) const {
        return users_.at(static_cast<std::size_t>(index)).get();
    }
    TUserInfoUserMng* FindUser(std::int32_t userId) const;
    std::uint8_t GetMicState(std::int32_t userId) const;
    bool IsGuest(std::int32_t userId) const;
    bool IsRegistered(std::int32_t userId) const;
    void RefreshViews() const;
    void RecheckViews();

private:
    std::vector<std::unique_ptr<TUserInfoUserMng>> users_;
    std::unordered_map<std::int32_t, TUserInfoUserMng*> byId_;
    std::vector<TUserListView*> views_;
};

// The four tabs of a room's user column.
enum class UserTab { Users = 0, Managers = 1, MicQueue = 2, Hidden = 3 };

class RoomUserTabs {
public:
    static constexpr std::uint8_t kMicStateQueue = 6;

    // Creates the four lists and registers them with a fresh model in the
    // order users, managers, queue, hidden.
    RoomUserTabs();
    ~RoomUserTabs();

    TUserManage& Model() { return *model_; }
    const TUserManage& Model() const { return *model_; }
    TUserListView& View(UserTab tab) { return views_[static_cast<std::size_t>(tab)]; }
    const TUserListView& View(UserTab tab) const { return views_[static_cast<std::size_t>(tab)]; }

    void SetOwnUserId(std::int32_t userId) { ownUserId_ = userId; }
    // The search box changed: keep the trimmed text and recheck every list.
    void SetSearchText(const QString& text);
    const QString& SearchText() const { return searchText_; }
    // Empty search, or the text (ASCII letters compared without case) occurs
    // in the trimmed nickname or in the decimal number.
    bool MatchesSearch(const TUserInfoUserMng& user) const;

    QString Caption(UserTab tab) const { return captions_[static_cast<std::size_t>(tab)]; }
    std::function<void(UserTab tab, const QString& caption)> OnCaptionChanged;

private:
    void Wire(UserTab tab);
    bool Accepts(UserTab tab, const TUserInfoUserMng& user) const;
    void SetCaption(UserTab tab, int count);

    std::array<TUserListView, 4> views_;
    std::unique_ptr<TUserManage> model_;  // after the views: destroyed first
    std::array<QString, 4> captions_;
    std::int32_t ownUserId_ = 0;
    QString searchText_;
    std::string searchGbkLower_;
};

// The picture of the microphone strip a row shows for a user: state + 1 for
// a microphone state 1 to 6 (public, the private kinds, the queue), the
// user's idle picture (offset 109) when he holds none, -1 (no picture) for a
// state the strip has no picture for.
int MicPictureIndex(const TUserInfoUserMng& user);

// True when `needle` (ASCII letters lowered) occurs in `haystack` at a
// character boundary of the GBK text; an empty needle always matches.
bool GbkContainsNoCase(std::string_view haystack, std::string_view needleLowered);
std::string GbkAsciiLower(std::string_view text);

}  // namespace zov
