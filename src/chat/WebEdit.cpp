/*
 * Implements the chat input box: a QTextEdit with rich-text input off, whose single chat font
 * (name, size, 24-bit colour, four style bits) is applied to the whole document by ApplyFont,
 * which every font setter, a skin change and a successful Send call. GetChatMsg builds the
 * outgoing text from the document's blocks and fragments. It turns emotion pictures inserted by
 * InsertImage back into codes, using the file URL stored as the image name. Enter is handled
 * before the OnKeyDown hook, and paste, drop and copy pass plain text only. FontDialog edits a
 * copy of the font and hands it back through Result to ChooseFont.
 */
#include "chat/WebEdit.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QUrl>

#include "chat/ChatHtml.h"
#include "chat/Emotion.h"
#include "chat/SelectEmotion.h"
#include "session/SetSkin.h"

namespace zov {

namespace {

// Colours are packed with red in the low byte, then green, then blue: 0x0000FF gives pure red and
// 0xFF0000 pure blue; bits above 23 are ignored.
QColor ToQColor(unsigned c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
// Inverse of ToQColor; the alpha channel is dropped, so FromQColor(ToQColor(c)) equals c &
// 0xFFFFFF.
unsigned FromQColor(const QColor& c) {
    return static_cast<unsigned>(c.red()) | (static_cast<unsigned>(c.green()) << 8) |
           (static_cast<unsigned>(c.blue()) << 16);
}

// The font dialog: family, size 8..24, styles and colour in one box.
class FontDialog final : public QDialog {
public:
    // The colour is kept as the packed value in color_. A size outside 8..24 is shown clamped, so
    // accepting the dialog stores the clamped size.
    FontDialog(const TChatFont& font, QWidget* parent) : QDialog(parent), color_(font.color) {
        setWindowTitle(QStringLiteral("字体"));
        auto* form = new QFormLayout(this);
        family_ = new QFontComboBox(this);
        family_->setCurrentFont(QFont(font.name));
        size_ = new QSpinBox(this);
        size_->setRange(8, 24);
        size_->setValue(std::clamp(font.size, 8, 24));
        bold_ = new QCheckBox(QStringLiteral("粗体"), this);
        bold_->setChecked(font.styles & kFontBold);
        italic_ = new QCheckBox(QStringLiteral("斜体"), this);
        italic_->setChecked(font.styles & kFontItalic);
        underline_ = new QCheckBox(QStringLiteral("下划线"), this);
        underline_->setChecked(font.styles & kFontUnderline);
        strike_ = new QCheckBox(QStringLiteral("删除线"), this);
        strike_->setChecked(font.styles & kFontStrikeOut);
        colorButton_ = new QPushButton(this);
        ShowColor();
        connect(colorButton_, &QPushButton::clicked, this, [this] {
            const QColor c = QColorDialog::getColor(ToQColor(color_), this, QStringLiteral("颜色"));
            // A cancelled colour picker returns an invalid colour, which keeps the previous one.
            if (c.isValid()) {
                color_ = FromQColor(c);
                ShowColor();
            }
        });
        form->addRow(QStringLiteral("字体:"), family_);
        form->addRow(QStringLiteral("大小:"), size_);
        form->addRow(QStringLiteral("颜色:"), colorButton_);
        form->addRow(bold_);
        form->addRow(italic_);
        form->addRow(underline_);
        form->addRow(strike_);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        form->addRow(buttons);
    }
    // Builds the font from the current widget states, not from the font passed in; each checked
    // box contributes its style bit.
    TChatFont Result() const {
        TChatFont f;
        f.name = family_->currentFont().family();
        f.size = size_->value();
        f.color = color_;
        f.styles = (bold_->isChecked() ? kFontBold : 0) | (italic_->isChecked() ? kFontItalic : 0) |
                   (underline_->isChecked() ? kFontUnderline : 0) |
                   (strike_->isChecked() ? kFontStrikeOut : 0);
        return f;
    }

private:
    void ShowColor() {
        // The code is written on the colour itself, in black or white,
        // whichever reads on it.
        const QColor fill = ToQColor(color_);
        // When both contrasts are equal, black is chosen.
        const QColor ink = ContrastRatio(fill, Qt::black) >= ContrastRatio(fill, Qt::white)
                               ? QColor(Qt::black)
                               : QColor(Qt::white);
        colorButton_->setText(ColorToHtml(color_));
        colorButton_->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;}")
                                        .arg(ColorToHtml(color_), ink.name()));
    }
    QFontComboBox* family_;
    QSpinBox* size_;
    QCheckBox *bold_, *italic_, *underline_, *strike_;
    QPushButton* colorButton_;
    unsigned color_;
};

}  // namespace

// Tab moves focus, and the default size of 13 is applied before any setter runs.
TzovWebEdit::TzovWebEdit(const TEmotion* emotion, QWidget* parent)
    : QTextEdit(parent), Emotion(emotion) {
    setAcceptRichText(false);
    setTabChangesFocus(true);
    font_.size = 13;
    ApplyFont();
    // Forwards each textChanged signal to OnHTMLChange, only when a handler is set.
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (OnHTMLChange) {
            OnHTMLChange();
        }
    });
    // Without a skin object no skin signal is connected; with one, a skin change reapplies the
    // font so the displayed colour is recomputed against the new background.
    if (TSetSkin* skin = gSkin()) {
        connect(skin, &TSetSkin::SkinChanged, this, [this] { ApplyFont(); });
    }
    // The menu is owned by the widget and shown only from contextMenuEvent; its delete action
    // removes the selection without touching the clipboard.
    menu_ = new QMenu(this);
    menu_->addAction(QStringLiteral("剪切(&T)"), this, [this] { cut(); });
    menu_->addAction(QStringLiteral("复制(&C)"), this, [this] { copy(); });
    menu_->addAction(QStringLiteral("粘贴(&P)"), this, [this] { paste(); });
    menu_->addAction(QStringLiteral("删除(&D)"), this, [this] { DeleteSelection(); });
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("全选(&A)"), this, [this] { selectAll(); });
}

void TzovWebEdit::setFontName(const QString& name) {
    font_.name = name;
    ApplyFont();
}
void TzovWebEdit::setFontSize(int size) {
    font_.size = size;
    ApplyFont();
}
void TzovWebEdit::setFontColor(unsigned color) {
    // Only the low 24 bits are kept, matching the packed colour layout of ToQColor.
    font_.color = color & 0xFFFFFFu;
    ApplyFont();
}
void TzovWebEdit::setFontStyles(int styles) {
    // Only the four style bits are kept.
    font_.styles = styles & 0xF;
    ApplyFont();
}
// Same masking as the single setters, applied once to a whole font.
void TzovWebEdit::setChatFont(const TChatFont& font) {
    font_ = font;
    font_.color &= 0xFFFFFFu;
    font_.styles &= 0xF;
    ApplyFont();
}

// Rebuilds the font from font_ and applies it to the widget, to the document default, to all
// existing text and to the format used for new typing.
void TzovWebEdit::ApplyFont() {
    QFont f(font_.name);
    // Sizes outside 1..72 are clamped for display only; font_ keeps the value given.
    f.setPointSize(std::clamp(font_.size, 1, 72));
    f.setBold(font_.styles & kFontBold);
    f.setItalic(font_.styles & kFontItalic);
    f.setUnderline(font_.styles & kFontUnderline);
    f.setStrikeOut(font_.styles & kFontStrikeOut);
    setFont(f);
    document()->setDefaultFont(f);
    // The chosen colour is what others see; here it is shown so that it
    // reads on the editor's background (the night skin's dark editor, white
    // words on a light one).
    const TSetSkin* skin = gSkin();
    // The skin's page background when valid, else the palette's base colour.
    const QColor background = skin != nullptr && skin->PageBackground().isValid()
                                  ? skin->PageBackground()
                                  : palette().color(QPalette::Base);
    // Fallback text colour: white on a background below half lightness, black otherwise.
    QColor text = skin != nullptr ? skin->PageText() : QColor();
    if (!text.isValid()) {
        text = background.lightnessF() < 0.5 ? QColor(Qt::white) : QColor(Qt::black);
    }
    // shown may differ from font_.color; only the display changes, while Send and OnSaveFont pass
    // font_.color unchanged.
    const QColor shown = ReadableColor(ToQColor(font_.color), background, text);
    QPalette pal = palette();
    pal.setColor(QPalette::Text, shown);
    setPalette(pal);
    // Text typed so far follows the new font too: the font is the input's.
    QTextCursor all(document());
    // Merging rather than setting keeps image properties in place while giving every character the
    // new font and colour.
    all.select(QTextCursor::Document);
    QTextCharFormat fmt;
    fmt.setFont(f);
    fmt.setForeground(shown);
    all.mergeCharFormat(fmt);
    // Without this, text typed at the caret would keep the previous format.
    setCurrentCharFormat(fmt);
}

// Produces one line per block, in document order, and joins the lines with <BR>.
QString TzovWebEdit::GetChatMsg() const {
    QStringList lines;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        QString line;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) {
                continue;
            }
            const QTextCharFormat fmt = fragment.charFormat();
            if (fmt.isImageFormat()) {
                // One picture per object character of the fragment.
                const QString name = fmt.toImageFormat().name();
                // InsertImage stores the picture as a file URL string; this turns it back into a
                // local path, and the file's complete base name ("smile.gif" gives "smile") is the
                // candidate code.
                const QString file = QUrl(name).isLocalFile() ? QUrl(name).toLocalFile() : name;
                const QString code = QFileInfo(file).completeBaseName();
                // Only pictures known to Emotion and passing IsEmotionCode become {code}; all
                // other pictures, and all pictures when Emotion is null, are dropped. A fragment
                // of several identical pictures has that many object characters, so the code is
                // repeated fragment.length() times.
                if (Emotion && Emotion->HasEmotion(code) && IsEmotionCode(code)) {
                    for (int i = 0; i < fragment.length(); ++i) {
                        line += QLatin1Char('{') + code + QLatin1Char('}');
                    }
                }
                continue;
            }
            QString text = fragment.text();
            // Soft line breaks become newlines, stray object characters are removed and
            // non-breaking spaces become plain spaces before PlainToChatText converts the text.
            text.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
            text.remove(QChar(QChar::ObjectReplacementCharacter));
            text.replace(QChar(QChar::Nbsp), QLatin1Char(' '));
            line += PlainToChatText(text);
        }
        lines << line;
    }
    // Example: blocks "", "hi", "" join to "<BR>hi<BR>", and the edge expression below reduces it
    // to "hi".
    QString msg = lines.join(QStringLiteral("<BR>"));
    // Blank lines at either end carry nothing.
    static const QRegularExpression edges(QStringLiteral("^(\\s|<BR>)+|(\\s|<BR>)+$"));
    msg.remove(edges);
    return msg;
}

// Nothing happens for an empty message or without OnSendMsg. The box is cleared only when the
// handler returns true, and ApplyFont is rerun so the emptied document again uses the chat font.
void TzovWebEdit::Send() {
    const QString msg = GetChatMsg();
    if (msg.isEmpty() || !OnSendMsg) {
        return;
    }
    if (OnSendMsg(msg, font_.name, font_.size, font_.color, font_.styles)) {
        clear();
        ApplyFont();
    }
}

void TzovWebEdit::InsertLineBreak() {
    textCursor().insertBlock();
}

// Fails without inserting anything when the path is not a regular file or does not load as an
// image. The image is registered as a document resource under its file URL, and the same URL
// string is the format name that GetChatMsg later turns back into a code.
bool TzovWebEdit::InsertImage(const QString& fileName) {
    const QFileInfo info(fileName);
    if (!info.isFile()) {
        return false;
    }
    const QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
    QImage image(info.absoluteFilePath());
    if (image.isNull()) {
        return false;
    }
    document()->addResource(QTextDocument::ImageResource, url, image);
    QTextImageFormat fmt;
    fmt.setName(url.toString());
    fmt.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    textCursor().insertImage(fmt);
    return true;
}

// Only one picker is kept: an open one is closed first. picker_ is a QPointer, so it reads null
// once the picker object is destroyed. A chosen emotion is inserted as its picture file and focus
// returns to the box.
void TzovWebEdit::ShowEmotions(const QPoint& screenPoint) {
    if (picker_) {
        picker_->close();
    }
    picker_ = new TfrmSelectEmotion(this, Emotion);
    picker_->OnSelectEmotion = [this](TEmotionInfo& info) {
        InsertImage(info.picture);
        setFocus();
    };
    picker_->ShowAt(screenPoint);
}

// The dialog is modal; on OK the result goes through setChatFont, so OnSaveFont receives the
// masked values.
bool TzovWebEdit::ChooseFont() {
    FontDialog dialog(font_, this);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    setChatFont(dialog.Result());
    if (OnSaveFont) {
        OnSaveFont(font_.name, font_.size, font_.color, font_.styles);
    }
    return true;
}

void TzovWebEdit::DeleteSelection() {
    textCursor().removeSelectedText();
}

// Return and Enter are handled here and never reach OnKeyDown or QTextEdit. They send when a send
// handler exists and either EnterSend is on or Ctrl is held; otherwise they start a new block.
// With EnterSend on, Shift+Enter also sends.
void TzovWebEdit::keyPressEvent(QKeyEvent* event) {
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if ((EnterSend || ctrl) && OnSendMsg) {
            Send();
        } else {
            InsertLineBreak();
        }
        event->accept();
        return;
    }
    // Every other key goes to OnKeyDown first; a handler that sets cancel keeps it from QTextEdit.
    if (OnKeyDown) {
        bool cancel = false;
        OnKeyDown(event->key(), shift, ctrl, cancel);
        if (cancel) {
            event->accept();
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}

// Same cancel rule as keyPressEvent, here applied to Return and Enter too.
void TzovWebEdit::keyReleaseEvent(QKeyEvent* event) {
    if (OnKeyUP) {
        bool cancel = false;
        OnKeyUP(event->key(), event->modifiers() & Qt::ShiftModifier,
                event->modifiers() & Qt::ControlModifier, cancel);
        if (cancel) {
            event->accept();
            return;
        }
    }
    QTextEdit::keyReleaseEvent(event);
}

bool TzovWebEdit::canInsertFromMimeData(const QMimeData* source) const {
    // Accepts text or URLs so that links and files can be dropped; the data is reduced to text in
    // insertFromMimeData.
    return source->hasText() || source->hasUrls();
}

void TzovWebEdit::insertFromMimeData(const QMimeData* source) {
    // Pasted and dropped data arrive as plain text: markup, formatting and
    // pictures from elsewhere are never carried over.
    QString text;
    // Text wins over URLs; of several URLs only the first is inserted, as its string form.
    if (source->hasText()) {
        text = source->text();
    } else if (source->hasUrls() && !source->urls().isEmpty()) {
        text = source->urls().first().toString();
    }
    if (text.isEmpty()) {
        return;
    }
    // CRLF pairs become single newlines, and the text takes the current format so it follows the
    // chat font.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    textCursor().insertText(text, currentCharFormat());
}

QMimeData* TzovWebEdit::createMimeDataFromSelection() const {
    // Copy out as plain text: our document's picture paths stay inside.
    auto* data = new QMimeData;
    // Pictures appear as object characters in plain text and are removed, so a copied emotion
    // leaves nothing.
    QString text = textCursor().selection().toPlainText();
    text.remove(QChar(QChar::ObjectReplacementCharacter));
    data->setText(text);
    return data;
}

void TzovWebEdit::contextMenuEvent(QContextMenuEvent* event) {
    // With ShowPopMenu off the event is swallowed and no menu appears at all, not even QTextEdit's
    // own.
    if (!ShowPopMenu) {
        event->accept();
        return;
    }
    // Runs before the menu opens, so the hook can adjust the actions reachable through
    // ContextMenu().
    if (OnBefordShowPopupMenu) {
        OnBefordShowPopupMenu();
    }
    menu_->popup(event->globalPos());
    event->accept();
}

}  // namespace zov
