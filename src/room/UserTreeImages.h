#pragma once
// Picture strips of the user trees (head pictures, microphone pictures): a
// bitmap cut into square pictures as tall as the bitmap, with the colour of
// its top-left pixel made transparent. A missing or unreadable file gives an
// empty strip.

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QVector>

class QPainter;

namespace zov {

class TUserTreeImageList {
public:
    TUserTreeImageList() = default;
    // Loads and cuts the file; false (and an empty strip) when it is missing.
    bool LoadFromFile(const QString& path);
    // Cuts a loaded picture the same way.
    void SetStrip(const QImage& strip);

    int Count() const { return static_cast<int>(pictures_.size()); }
    int Size() const { return size_; }  // width and height of one picture; 0 when empty
    const QPixmap& Picture(int index) const { return pictures_.at(index); }
    // Draws picture `index` with its top-left corner at (x, y); nothing for
    // an index outside the strip.
    void Draw(QPainter& painter, int x, int y, int index) const;

    // A picture with every pixel of `key` made transparent.
    static QPixmap KeyedOut(const QImage& image, QColor key);

private:
    QVector<QPixmap> pictures_;
    int size_ = 0;
};

}  // namespace zov
