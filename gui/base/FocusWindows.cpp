#include "gui/base/FocusWindows.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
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
        return false;
    }
};

} // namespace

void KeepFocusConnectionsTidy() {
    static QPointer<TFocusConnectionsFilter> filter;
    QCoreApplication* app = QCoreApplication::instance();
    if (filter || !app)
        return;
    filter = new TFocusConnectionsFilter(app);
    app->installEventFilter(filter);
}
