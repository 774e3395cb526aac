/*
 * Implements the emotion picker popup. The constructor scales each catalogue emotion's small
 * picture into a 20x20 pixmap list in catalogue order and adds a tab for each offered group.
 * EmotionGrid paints the current page of the selected group from the form's state. A tab change
 * goes to ShowGroup, which resets the page, hover and preview. Mouse movement goes to HoverAt,
 * which maps a grid point to an index within the group and drives ShowPreview. ClickAt accepts a
 * pick only when the hovered index is the one being previewed; it then copies the emotion to
 * EmotionInfo, closes the popup and calls OnSelectEmotion.
 */
#include "chat/SelectEmotion.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QScreen>

namespace zov {

// Draws cells from the form's private state through friend access, and passes mouse positions in
// its own coordinates back to the form.
class EmotionGrid final : public QWidget {
public:
    explicit EmotionGrid(TfrmSelectEmotion* form) : QWidget(form), form_(form) {
        setMouseTracking(true);
        // The grid is one pixel wider and taller than its cells, so the last grid lines at 15*30 =
        // 450 and 6*30 = 180 fall inside the widget.
        setFixedSize(TfrmSelectEmotion::kColumns * TfrmSelectEmotion::kCell + 1,
                     TfrmSelectEmotion::kRows * TfrmSelectEmotion::kCell + 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        const auto* list = form_->CurrentEmotions();
        // This is the index within the group of the page's first cell; page_ 2 starts at 180.
        const int first = form_->page_ * TfrmSelectEmotion::kPerPage;
        if (list) {
            for (int i = 0; i < TfrmSelectEmotion::kPerPage; ++i) {
                const int k = first + i;
                if (k >= static_cast<int>(list->size())) {
                    break;
                }
                const int col = i % TfrmSelectEmotion::kColumns;
                const int row = i / TfrmSelectEmotion::kColumns;
                // A 20x20 picture offset by 5 sits centred in its 30x30 cell.
                p.drawPixmap(col * TfrmSelectEmotion::kCell + 5, row * TfrmSelectEmotion::kCell + 5,
                             form_->Small(form_->group_, k));
            }
        }
        p.setPen(QColor(210, 210, 210));
        for (int c = 0; c <= TfrmSelectEmotion::kColumns; ++c) {
            p.drawLine(c * TfrmSelectEmotion::kCell, 0, c * TfrmSelectEmotion::kCell, height());
        }
        for (int r = 0; r <= TfrmSelectEmotion::kRows; ++r) {
            p.drawLine(0, r * TfrmSelectEmotion::kCell, width(), r * TfrmSelectEmotion::kCell);
        }
        // hovered_ counts from the start of the group, so the page's first index is subtracted to
        // find the cell on this page.
        const int hovered = form_->hovered_ - first;
        if (form_->hovered_ >= 0 && hovered >= 0 && hovered < TfrmSelectEmotion::kPerPage) {
            p.setPen(QColor(0, 128, 255));
            const int col = hovered % TfrmSelectEmotion::kColumns;
            const int row = hovered / TfrmSelectEmotion::kColumns;
            p.drawRect(col * TfrmSelectEmotion::kCell, row * TfrmSelectEmotion::kCell,
                       TfrmSelectEmotion::kCell, TfrmSelectEmotion::kCell);
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override { form_->HoverAt(e->position().toPoint()); }
    // Leaving the grid reports a point outside it, which clears the hover and hides the preview.
    void leaveEvent(QEvent*) override { form_->HoverAt(QPoint(-1, -1)); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) {
            form_->ClickAt(e->position().toPoint());
        }
    }

private:
    TfrmSelectEmotion* form_;
};

TfrmSelectEmotion::TfrmSelectEmotion(QWidget* owner, const TEmotion* emotion)
    : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      emotion_(emotion) {
    // The popup is deleted once it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("选择表情"));
    setFixedSize(456, 240);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    tabs_ = new QTabBar(this);
    tabs_->setGeometry(0, 0, 456, 21);
    tabs_->setExpanding(false);
    tabs_->setDrawBase(false);
    grid_ = new EmotionGrid(this);
    grid_->move(2, 23);
    pageLabel_ = new QLabel(this);
    pageLabel_->setGeometry(9, 214, 28, 18);
    prior_ = new QPushButton(QStringLiteral("上页"), this);
    prior_->setGeometry(38, 211, 50, 22);
    next_ = new QPushButton(QStringLiteral("下页"), this);
    next_->setGeometry(94, 211, 50, 22);
    close_ = new QPushButton(QStringLiteral("关闭"), this);
    close_->setGeometry(388, 211, 50, 22);
    // The skins pad buttons for dialogs; these small ones keep room for their captions.
    setStyleSheet(QStringLiteral("QPushButton { padding: 1px 4px; }"));
    connect(prior_, &QPushButton::clicked, this, [this] { PriorPage(); });
    connect(next_, &QPushButton::clicked, this, [this] { NextPage(); });
    connect(close_, &QPushButton::clicked, this, [this] { close(); });

    preview_ = new QWidget(this);
    // The preview starts as a 91-pixel square in the grid's top right corner.
    preview_->setGeometry(grid_->x() + grid_->width() - 91, grid_->y(), 91, 91);
    preview_->setAutoFillBackground(true);
    preview_->setStyleSheet(QStringLiteral("background:white; border:1px solid #7aa7e0;"));
    previewPicture_ = new QLabel(preview_);
    previewPicture_->setGeometry(15, 8, 60, 60);
    previewPicture_->setAlignment(Qt::AlignCenter);
    previewPicture_->setStyleSheet(QStringLiteral("border:none;"));
    previewTip_ = new QLabel(preview_);
    previewTip_->setGeometry(1, 71, 89, 18);
    previewTip_->setAlignment(Qt::AlignCenter);
    previewTip_->setStyleSheet(QStringLiteral("border:none; color:#334;"));
    preview_->hide();

    if (emotion_) {
        // One small picture per emotion, in catalogue order; the colour of the
        // bottom-left pixel is transparent.
        for (const TEmotionInfo* info : emotion_->AllEmotions()) {
            QImage img(info->smallPicture);
            QPixmap pm;
            // A file that does not load still pushes an empty pixmap, so later indices stay
            // aligned.
            if (!img.isNull()) {
                img = img.scaled(20, 20, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                pm = QPixmap::fromImage(img);
                pm.setMask(QBitmap::fromImage(
                    img.createMaskFromColor(img.pixel(0, img.height() - 1), Qt::MaskInColor)));
            }
            images_.push_back(pm);
        }
        const auto& all = emotion_->Groups();
        for (size_t g = 0; g < all.size(); ++g) {
            // Groups whose names contain "_interest" get no tab; groups_ maps each tab back to its
            // catalogue group index.
            if (TEmotion::IsOfferedGroup(all[g].name)) {
                groups_.push_back(static_cast<int>(g));
                tabs_->addTab(all[g].name);
            }
        }
    }
    connect(tabs_, &QTabBar::currentChanged, this, [this](int tab) { ShowGroup(tab); });
    // With no offered group, ShowGroup(-1) leaves the picker empty, with no pages.
    ShowGroup(groups_.empty() ? -1 : 0);
}

QWidget* TfrmSelectEmotion::Grid() const {
    return grid_;
}

const std::vector<TEmotionInfo>* TfrmSelectEmotion::CurrentEmotions() const {
    if (!emotion_ || group_ < 0) {
        return nullptr;
    }
    return &emotion_->Groups()[static_cast<size_t>(group_)].emotions;
}

const QPixmap& TfrmSelectEmotion::Small(int groupIndex, int k) const {
    static const QPixmap none;
    // Out-of-range indices fall back to a shared empty pixmap instead of reading past images_.
    const int index = emotion_->Groups()[static_cast<size_t>(groupIndex)].firstImage + k;
    return (index >= 0 && index < static_cast<int>(images_.size()))
               ? images_[static_cast<size_t>(index)]
               : none;
}

void TfrmSelectEmotion::ShowGroup(int tab) {
    // Any tab outside groups_, including -1 when the bar has no tabs, selects no group.
    group_ = (tab >= 0 && tab < static_cast<int>(groups_.size()))
                 ? groups_[static_cast<size_t>(tab)]
                 : -1;
    const auto* list = CurrentEmotions();
    const int count = list ? static_cast<int>(list->size()) : 0;
    // Rounds up: 91 emotions give 2 pages, 90 give 1, and none give 0.
    pages_ = (count + kPerPage - 1) / kPerPage;
    page_ = 0;
    hovered_ = -1;
    previewed_ = -1;
    preview_->hide();
    UpdatePaging();
}

void TfrmSelectEmotion::UpdatePaging() {
    // With 0 pages the label reads "1/0".
    pageLabel_->setText(QStringLiteral("%1/%2").arg(page_ + 1).arg(pages_));
    prior_->setEnabled(page_ > 0);
    // This is false on the last page, and also when pages_ is 0, so both buttons end up disabled
    // for an empty group.
    next_->setEnabled(page_ < pages_ - 1);
    grid_->update();
}

void TfrmSelectEmotion::NextPage() {
    if (page_ < pages_ - 1) {
        ++page_;
        UpdatePaging();
    }
}

void TfrmSelectEmotion::PriorPage() {
    if (page_ > 0) {
        --page_;
        UpdatePaging();
    }
}

void TfrmSelectEmotion::HoverAt(const QPoint& pt) {
    int index = -1;
    int column = -1;
    // Only points inside the cells count; the extra border pixel at 450 or 180 is outside.
    if (pt.x() >= 0 && pt.y() >= 0 && pt.x() < kColumns * kCell && pt.y() < kRows * kCell) {
        column = pt.x() / kCell;
        // Cell to group index: on page_ 1 the point (65, 35) is column 2, row 1, so the index is 2
        // + 15 + 90 = 107. On a partly filled page the index can exceed the group's size, and
        // ShowPreview then hides.
        index = column + kColumns * (pt.y() / kCell) + kPerPage * page_;
    }
    // Repaints only when the hovered cell changes.
    if (index != hovered_) {
        hovered_ = index;
        grid_->update();
    }
    ShowPreview(index, column);
}

void TfrmSelectEmotion::ShowPreview(int index, int column) {
    const auto* list = CurrentEmotions();
    if (!list || index < 0 || index >= static_cast<int>(list->size())) {
        preview_->hide();
        previewed_ = -1;
        return;
    }
    // Staying on the same emotion keeps its animation running instead of restarting it.
    if (index == previewed_) {
        return;
    }
    previewed_ = index;
    const TEmotionInfo& info = (*list)[static_cast<size_t>(index)];
    // The previous movie is stopped and deleted later, since the label may still hold it.
    if (movie_) {
        movie_->stop();
        movie_->deleteLater();
    }
    movie_ = new QMovie(info.picture, QByteArray(), previewPicture_);
    // A file that QMovie cannot read falls back to a still pixmap at its own size.
    if (movie_->isValid()) {
        movie_->setScaledSize(QSize(56, 56));
        previewPicture_->setMovie(movie_);
        movie_->start();
    } else {
        previewPicture_->setPixmap(QPixmap(info.picture));
    }
    previewTip_->setText(info.tip);
    // Keep the preview away from the hovered cell.
    if (column < 4) {
        preview_->move(grid_->x() + grid_->width() - preview_->width(), grid_->y());
    } else if (column > 10) {
        preview_->move(grid_->x(), grid_->y());
    }
    preview_->show();
    preview_->raise();
}

void TfrmSelectEmotion::ClickAt(const QPoint& pt) {
    // Hovering first makes a click work without a previous mouse move.
    HoverAt(pt);
    const auto* list = CurrentEmotions();
    // previewed_ equals hovered_ only when ShowPreview accepted the index as inside the group.
    if (!list || hovered_ < 0 || previewed_ != hovered_ ||
        hovered_ >= static_cast<int>(list->size())) {
        return;
    }
    // The pick is copied before close, and the callback receives that copy.
    EmotionInfo = (*list)[static_cast<size_t>(hovered_)];
    close();
    if (OnSelectEmotion) {
        OnSelectEmotion(EmotionInfo);
    }
}

void TfrmSelectEmotion::ShowAt(const QPoint& point) {
    QPoint pos = point;
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen) {
        // Falls back to the primary screen when the point lies on no screen; with no screen at
        // all, the point is used unchanged.
        screen = QGuiApplication::primaryScreen();
    }
    if (screen) {
        const QRect area = screen->availableGeometry();
        // A popup that would cross the right or bottom edge of the available area opens to the
        // left of or above the point instead.
        if (pos.x() + width() > area.right()) {
            pos.rx() -= width();
        }
        if (pos.y() + height() > area.bottom()) {
            pos.ry() -= height();
        }
    }
    move(pos);
    show();
}

void TfrmSelectEmotion::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace zov
