#pragma once
// TfrmSelectEmotion: the emotion picker. A borderless popup with one tab per
// offered group, a 15 x 6 grid of 30 x 30 cells (90 emotions a page), paging
// buttons and a preview that shows the hovered emotion's picture and name.

#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QWidget>
#include <functional>
#include <vector>

#include "chat/Emotion.h"

class QMovie;

namespace zov {

class EmotionGrid;

class TfrmSelectEmotion : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 15;
    static constexpr int kRows = 6;
    static constexpr int kCell = 30;
    static constexpr int kPerPage = kColumns * kRows;

    TfrmSelectEmotion(QWidget* owner, const TEmotion* emotion);

    TEmotionInfo EmotionInfo;
    std::function<void(TEmotionInfo& info)> OnSelectEmotion;

    void ShowAt(const QPoint& screenPoint);

    // State the tests and the owner can read.
    int GroupCount() const { return static_cast<int>(groups_.size()); }
    int Page() const { return page_; }
    int Pages() const { return pages_; }
    QString PageText() const { return pageLabel_->text(); }
    void ShowGroup(int tab);
    void NextPage();
    void PriorPage();
    // Hover and click at a grid point (grid coordinates).
    void HoverAt(const QPoint& gridPoint);
    void ClickAt(const QPoint& gridPoint);
    int Hovered() const { return hovered_; }
    bool PreviewVisible() const { return preview_->isVisible(); }
    QPoint PreviewPos() const { return preview_->pos(); }
    QWidget* Grid() const;
    QTabBar* Tabs() const { return tabs_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class EmotionGrid;
    const std::vector<TEmotionInfo>* CurrentEmotions() const;
    const QPixmap& Small(int groupIndex, int k) const;
    void UpdatePaging();
    void ShowPreview(int index, int column);

    const TEmotion* emotion_;
    std::vector<int> groups_;  // catalogue group index of each tab
    std::vector<QPixmap> images_;
    int group_ = -1;
    int page_ = 0;
    int pages_ = 0;
    int hovered_ = -1;
    int previewed_ = -1;
    QTabBar* tabs_;
    EmotionGrid* grid_;
    QLabel* pageLabel_;
    QPushButton* prior_;
    QPushButton* next_;
    QPushButton* close_;
    QWidget* preview_;
    QLabel* previewPicture_;
    QLabel* previewTip_;
    QMovie* movie_ = nullptr;
};

}  // namespace zov
