#ifndef TESSARLINK_LINK_LINKHOOKS_H
#define TESSARLINK_LINK_LINKHOOKS_H

#include <functional>
#include <string>

// What the link needs from the GUI without knowing it. The GUI installs these once at
// start; tests install their own. Every hook may be empty, which means "do nothing".
struct TLinkHooks {
    // A plain OK box with an error text. May be called from any thread; the GUI's hook
    // must hand it to the GUI thread without blocking the caller.
    std::function<void(const std::string& text, const std::string& caption)> showError;
    // The link-error hook of the service-installation object; empty until that object exists.
    std::function<void()> onLinkError;
    // The port has gone away (hang-up, or a line whose reads fail): called once per port
    // attached, on the thread that noticed it (the reader's, or the GUI's on a write). Must
    // hand the news to the GUI thread without blocking.
    std::function<void()> onLinkLost;
};

TLinkHooks& LinkHooks();

#endif
