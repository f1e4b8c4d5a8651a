#ifndef TESSARLINK_TESTS_SUPPORT_SESSIONFORM_H
#define TESSARLINK_TESTS_SUPPORT_SESSIONFORM_H

#include "core/session/TAdapterSession.h"
#include "gui/config/TConfigSync.h"
#include "gui/main/TForm1.h"

#include <memory>

// A main window with an adapter session and a configuration sync object of its own, used like a
// pointer to the window. The session is made first and goes last, the sync object next to it.
class TSessionForm {
public:
    TSessionForm()
        : session_(std::make_unique<TAdapterSession>()), sync_(std::make_unique<TConfigSync>(*session_)),
          form_(std::make_unique<TForm1>(*sync_)) {}

    TForm1* get() const { return form_.get(); }
    TForm1* operator->() const { return form_.get(); }
    TForm1& operator*() const { return *form_; }
    explicit operator bool() const { return form_ != nullptr; }
    // The window goes; the session and the sync object stay until this object goes.
    void reset() { form_.reset(); }

    TAdapterSession& Session() const { return *session_; }
    TConfigSync& Sync() const { return *sync_; }

private:
    std::unique_ptr<TAdapterSession> session_;
    std::unique_ptr<TConfigSync> sync_;
    std::unique_ptr<TForm1> form_;
};

#endif
