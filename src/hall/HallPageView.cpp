/*
 * A web view with its own two-item context menu. The menu is built once and reused. Each
 * right-click updates whether Copy is enabled before showing the menu at the cursor.
 */
#include "hall/HallPageView.h"

#include <QContextMenuEvent>
#include <QMenu>

namespace zov {

THallPageView::THallPageView(QWidget* parent) : QWebEngineView(parent), menu_(new QMenu(this)) {
    reload_ = menu_->addAction(QStringLiteral("刷新(&R)"));
    copy_ = menu_->addAction(QStringLiteral("复制(&C)"));
    connect(reload_, &QAction::triggered, this, [this] { reload(); });
    connect(copy_, &QAction::triggered, this, [this] { triggerPageAction(QWebEnginePage::Copy); });
}

void THallPageView::contextMenuEvent(QContextMenuEvent* event) {
    copy_->setEnabled(hasSelection());
    menu_->popup(event->globalPos());
    // The base class's menu is not shown, and accepting the event keeps it from reaching the
    // parent widget.
    event->accept();
}

}  // namespace zov
