#pragma once
// TzovWebEdit: the chat input box. A rich-text editor whose font applies to
// the whole input; Enter (or Ctrl+Enter) sends, emotions are pictures in the
// box and codes in the chat text, paste and drop insert plain text only.
//
// The chat text is built by walking the document: text is escaped, line
// breaks become "<BR>", emotion pictures "{code}"; any other picture is left
// out, so outgoing text never carries foreign pictures or local paths.

#include <QPointer>
#include <QTextEdit>
#include <functional>

#include "chat/ChatComposer.h"
#include "chat/SelectEmotion.h"

namespace zov {

class TEmotion;

class TzovWebEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit TzovWebEdit(const TEmotion* emotion, QWidget* parent = nullptr);

    // ---- published properties (the font applies to the whole input) ----
    QString FontName() const { return font_.name; }
    void setFontName(const QString& name);
    int FontSize() const { return font_.size; }
    void setFontSize(int size);
    unsigned FontColor() const { return font_.color; }
    void setFontColor(unsigned color);
    int FontStyles() const { return font_.styles; }
    void setFontStyles(int styles);
    const TChatFont& ChatFont() const { return font_; }
    void setChatFont(const TChatFont& font);

    bool ShowPopMenu = true;
    bool EnterSend = true;
    const TEmotion* Emotion = nullptr;

    // ---- events ----
    std::function<void()> OnBefordShowPopupMenu;
    // A key went down / up; setting cancel swallows it.
    std::function<void(int key, bool shift, bool ctrl, bool& cancel)> OnKeyDown;
    std::function<void(int key, bool shift, bool ctrl, bool& cancel)> OnKeyUP;
    std::function<void()> OnHTMLChange;
    // Asked to send; true means sent (the box then empties itself).
    std::function<bool(const QString& msg, const QString& fontName, int fontSize,
                       unsigned fontColor, int fontStyles)>
        OnSendMsg;
    std::function<void(const QString& fontName, int fontSize, unsigned fontColor, int fontStyles)>
        OnSaveFont;

    // ---- operations ----
    QString ChatMsg() const { return GetChatMsg(); }
    QString GetChatMsg() const;
    void Send();
    void InsertLineBreak();
    // Inserts a picture file at the caret (emotion pictures become codes).
    bool InsertImage(const QString& fileName);
    void ShowEmotions(const QPoint& screenPoint);
    // The font dialog; true when the user confirmed.
    bool ChooseFont();
    void DeleteSelection();
    void Clear() { clear(); }
    QMenu* ContextMenu() const { return menu_; }
    TfrmSelectEmotion* EmotionWindow() const { return picker_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void ApplyFont();
    TChatFont font_;
    QMenu* menu_;
    QPointer<TfrmSelectEmotion> picker_;
};

}  // namespace zov
