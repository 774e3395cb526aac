/*
 * Cuts an image strip into square pictures, makes the colour of the top-left pixel transparent in
 * each, and draws them by index. LoadFromFile and SetStrip both clear the old pictures first, so a
 * failed load leaves an empty list with size 0.
 */
#include "room/UserTreeImages.h"

#include <QFile>
#include <QImage>
#include <QPainter>

#include "chat/KeyedPicture.h"

namespace zov {

bool TUserTreeImageList::LoadFromFile(const QString& path) {
    pictures_.clear();
    size_ = 0;
    QImage strip;
    if (path.isEmpty() || !QFile::exists(path) || !strip.load(path)) {
        return false;
    }
    SetStrip(strip);
    return !pictures_.isEmpty();
}

void TUserTreeImageList::SetStrip(const QImage& strip) {
    pictures_.clear();
    size_ = 0;
    if (strip.isNull() || strip.height() <= 0) {
        return;
    }
    const int size = strip.height();
    const QColor key = strip.pixelColor(0, 0);
    const QImage rgb = strip.convertToFormat(QImage::Format_ARGB32);
    // Squares are as wide as the strip is high, and a leftover narrower than a square is dropped:
    // height 16 and width 40 give 2 pictures.
    for (int x = 0; x + size <= rgb.width(); x += size) {
        pictures_.push_back(KeyedOut(rgb.copy(x, 0, size, size), key));
    }
    size_ = pictures_.isEmpty() ? 0 : size;
}

QPixmap TUserTreeImageList::KeyedOut(const QImage& image, QColor key) {
    return QPixmap::fromImage(zov::KeyedOut(image, key));
}

void TUserTreeImageList::Draw(QPainter& painter, int x, int y, int index) const {
    // An index out of range, such as the -1 from MicPictureIndex, draws nothing.
    if (index < 0 || index >= Count()) {
        return;
    }
    painter.drawPixmap(x, y, pictures_.at(index));
}

}  // namespace zov
