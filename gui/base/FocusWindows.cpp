/*
 * Installs an application-wide event filter that, when a window other than the focus window is
 * shown, cuts every focusObjectChanged connection from that window to the application. The filter
 * is installed on construction and removed on destruction if the application still exists.
 */
#include "gui/base/FocusWindows.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

namespace {

class TFocusConnectionsFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The show comes before the activation it leads to, which connects the window afresh.
        if (event->type() == QEvent::Show && watched->isWindowType()) {
            auto* window = static_cast<QWindow*>(watched);
            if (window != QGuiApplication::focusWindow())
                QObject::disconnect(window, &QWindow::focusObjectChanged, QCoreApplication::instance(),
                                    nullptr);
        }
        // Never consumes the event: the show goes on as usual.
        return false;
    }
};

} // namespace

TFocusConnectionsTidy::TFocusConnectionsTidy() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        filter_ = std::make_unique<TFocusConnectionsFilter>();
        app->installEventFilter(filter_.get());
    }
}

TFocusConnectionsTidy::~TFocusConnectionsTidy() {
    if (QCoreApplication* app = QCoreApplication::instance(); app && filter_)
        app->removeEventFilter(filter_.get());
}
