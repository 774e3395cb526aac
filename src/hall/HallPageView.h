#pragma once
// The view that shows the operator's hall page. Its right-click menu is ours
// and Chinese: 刷新 loads the page again (fresh room counts), 复制 copies the
// selected text; nothing in it navigates away from the hall.

#include <QWebEngineView>

class QAction;
class QMenu;

namespace zov {

class THallPageView : public QWebEngineView {
    Q_OBJECT
public:
    explicit THallPageView(QWidget* parent = nullptr);

    QMenu* ContextMenu() const { return menu_; }
    QAction* ReloadAction() const { return reload_; }
    QAction* CopyAction() const { return copy_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QMenu* menu_ = nullptr;
    QAction* reload_ = nullptr;
    QAction* copy_ = nullptr;
};

}  // namespace zov
