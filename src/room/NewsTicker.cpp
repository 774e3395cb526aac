/*
 * Scrolls the news text by drawing two cached pixmaps on a raster window laid over the strip: a
 * hidden label's grab of the text and the tool bar's background under the strip. A timer firing
 * every kStepMs calls Step, which moves left_ through NextLeft and repaints only the old and new
 * text rectangles on that window. New text, resizes and style, palette or font changes all go
 * through RefreshLater, which folds them into one deferred RefreshPictures.
 */
#include "room/NewsTicker.h"

#include <QEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>
#include <functional>

namespace zov {

// The raster window the strip's pixels come from: it paints through its own
// backing store, outside the widget repaint of the window it lies in.
class TickerSurface : public QRasterWindow {
public:
    std::function<void(QPainter&)> paint;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setClipRegion(event->region());
        // The callback is empty once the ticker's destructor has run.
        if (paint) {
            paint(painter);
        }
    }
};

TNewsTicker::TNewsTicker(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("NewsPanel"));
    setMaximumWidth(kMaxWidth);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("NewsLabel"));
    label_->setTextFormat(Qt::PlainText);
    label_->hide();

    surface_ = new TickerSurface;
    surface_->setFlag(Qt::WindowTransparentForInput);
    surface_->paint = [this](QPainter& painter) { PaintStrip(painter); };
    container_ = QWidget::createWindowContainer(surface_, this);  // owns the surface
    container_->setObjectName(QStringLiteral("NewsSurface"));
    container_->setFocusPolicy(Qt::NoFocus);
    container_->setAttribute(Qt::WA_TransparentForMouseEvents);

    timer_ = new QTimer(this);
    timer_->setInterval(kStepMs);
    connect(timer_, &QTimer::timeout, this, [this] { Step(); });
}

TNewsTicker::~TNewsTicker() {
    // The surface is deleted with the container only in QWidget's destructor, after this body and
    // the pixmap members are already gone; clearing the callback keeps a late paint from calling
    // PaintStrip on a half-destroyed ticker.
    surface_->paint = nullptr;
}

void TNewsTicker::SetText(const QString& text) {
    label_->setText(text);
    // adjustSize makes the label exactly as wide as its text, which is the textWidth Step passes
    // to NextLeft.
    label_->adjustSize();
    left_ = 0;
    RefreshLater();
    if (text.isEmpty()) {
        timer_->stop();
    } else {
        timer_->start();
    }
}

QString TNewsTicker::Text() const {
    return label_->text();
}

bool TNewsTicker::Running() const {
    return timer_->isActive();
}

// For a 300 px strip and 100 px text, left 0 becomes -3, and once left reaches -99 (one column of
// text still inside) it jumps to 300. If the strip narrows to 200 while left is 250, left is first
// cut to 200 and then stepped to 197.
int TNewsTicker::NextLeft(int left, int textWidth, int stripWidth) {
    if (stripWidth < left) {
        left = stripWidth;
    }
    return left > 1 - textWidth ? left - kStepPx : stripWidth;
}

QRect TNewsTicker::TextRect(int left) const {
    return QRect(QPoint(left, kTextTop), label_->size());
}

void TNewsTicker::Step() {
    // While the strip is hidden or minimised the timer keeps firing but left_ stays put, so the
    // text resumes where it stopped.
    if (!isVisible() || window()->isMinimized()) {
        return;
    }
    const int before = left_;
    left_ = NextLeft(left_, label_->width(), width());
    if (left_ != before) {
        surface_->update(QRegion(TextRect(before)) + TextRect(left_));
    }
}

void TNewsTicker::PaintStrip(QPainter& painter) const {
    // Before the first deferred refresh there is no background picture, so the strip shows only
    // its palette colour and no text.
    if (background_.isNull()) {
        painter.fillRect(QRect(QPoint(0, 0), size()), palette().window());
        return;
    }
    painter.drawPixmap(0, 0, background_);
    if (!text_.isNull()) {
        painter.drawPixmap(TextRect(left_).topLeft(), text_);
    }
}

void TNewsTicker::paintEvent(QPaintEvent*) {
    // Under the surface on screen; what renders the window (screenshots) sees.
    QPainter painter(this);
    if (!text_.isNull()) {
        painter.drawPixmap(TextRect(left_).topLeft(), text_);
    }
}

void TNewsTicker::resizeEvent(QResizeEvent*) {
    container_->setGeometry(rect());
    RefreshLater();
}

void TNewsTicker::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
        case QEvent::FontChange:
            RefreshLater();
            break;
        default:
            break;
    }
    QWidget::changeEvent(event);
}

void TNewsTicker::RefreshLater() {
    // Later, not at once: rendering the tool bar lays it out, which resizes
    // this strip; and a new skin reaches the tool bar and the hidden label in
    // turn, so the pictures are redrawn once all of them have it.
    if (refreshPosted_) {
        return;
    }
    refreshPosted_ = true;
    // The call is tied to this, so it is dropped if the ticker is destroyed first. Calling
    // adjustSize again picks up any font a new skin gave the label.
    QTimer::singleShot(0, this, [this] {
        refreshPosted_ = false;
        label_->adjustSize();
        RefreshPictures();
    });
}

void TNewsTicker::RefreshPictures() {
    text_ = label_->text().isEmpty() ? QPixmap() : label_->grab();
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels and tagged with the ratio so it stays sharp on scaled
    // screens.
    QPixmap background(size() * ratio);
    background.setDevicePixelRatio(ratio);
    QWidget* bar = parentWidget();
    background.fill(bar != nullptr ? bar->palette().color(bar->backgroundRole())
                                   : palette().color(backgroundRole()));
    if (bar != nullptr && !size().isEmpty()) {
        // geometry() is the strip's rectangle in the bar's coordinates, drawn at the pixmap's
        // origin. DrawWindowBackground without DrawChildren paints only the bar's own background,
        // not this strip or other child widgets; the fill above covers anything render leaves
        // untouched.
        bar->render(&background, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
    }
    background_ = background;
    surface_->update();
}

}  // namespace zov
