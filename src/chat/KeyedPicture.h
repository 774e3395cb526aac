#pragma once
// The installation's bitmaps have no alpha channel: their pictures stand on a
// key colour (fuchsia for badges, rights and microphone pictures; a strip's
// top-left pixel for picture strips) that is drawn transparent wherever they
// are shown, in widgets and in the chat panes alike.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

namespace zov {

inline constexpr QRgb kPictureKeyColour = qRgb(255, 0, 255);  // fuchsia

// `image` with every pixel of `key` made fully transparent (ARGB32).
QImage KeyedOut(const QImage& image, QColor key = QColor(kPictureKeyColour));

// A picture file as a chat pane gets it. A BMP comes as PNG with fuchsia made
// transparent (the browser would draw the key colour); any other file comes
// as it is, with its type taken from its extension. `mime` empty and nothing
// returned when the file cannot be read, is larger than `maxBytes`, or is a
// BMP that does not decode.
QByteArray PanePictureBytes(const QString& path, qint64 maxBytes, QByteArray* mime);

}  // namespace zov
