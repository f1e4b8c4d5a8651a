#ifndef TESSARLINK_GUI_BASE_FOCUSWINDOWS_H
#define TESSARLINK_GUI_BASE_FOCUSWINDOWS_H

#include <memory>

class QObject;

// The toolkit connects the focus window to the application at each activation and lets go of
// that connection when another window takes the focus. A dialog that closes while it has the
// focus skips the second step, so each later activation of it adds one more connection: memory
// that grew with every service query. While this object lives, a window that is shown while
// another has the focus first drops what such a close left behind. Made after the application,
// one for the program; GUI thread.
class TFocusConnectionsTidy {
public:
    TFocusConnectionsTidy();
    ~TFocusConnectionsTidy();
    TFocusConnectionsTidy(const TFocusConnectionsTidy&) = delete;
    TFocusConnectionsTidy& operator=(const TFocusConnectionsTidy&) = delete;

private:
    // The application's event filter; none without an application.
    std::unique_ptr<QObject> filter_;
};

#endif
