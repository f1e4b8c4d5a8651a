#ifndef TESSARLINK_LINK_LINKHOOKS_H
#define TESSARLINK_LINK_LINKHOOKS_H

#include <functional>
#include <string>

// What the link needs from the GUI without knowing it. Whoever makes a port object hands it
// its hooks; they stay as they are for the object's life, so any thread may call them. Every
// hook may be empty, which means "do nothing".
struct TLinkHooks {
    // A plain OK box with an error text. May be called from any thread; the GUI's hook
    // must hand it to the GUI thread without blocking the caller.
    std::function<void(const std::string& text, const std::string& caption)> showError;
    // A read or write failed (the service installation gives up what waits for the adapter).
    std::function<void()> onLinkError;
    // The port has gone away (hang-up, or a line whose reads fail): called once per port
    // attached, on the thread that noticed it (the reader's, or the GUI's on a write). Must
    // hand the news to the GUI thread without blocking.
    std::function<void()> onLinkLost;
};

#endif
