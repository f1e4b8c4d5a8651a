#ifndef TESSARLINK_CORE_SESSION_TADAPTERSESSION_H
#define TESSARLINK_CORE_SESSION_TADAPTERSESSION_H

#include "core/config/ConfigBlock.h"
#include "core/config/TMasterModeDetails.h"
#include "core/wire/Identity.h"
#include "core/wire/TlDecode.h"
#include "core/wire/TlDispatch.h"
#include "core/wire/TlFrames.h"

// Everything the program knows of one adapter while it talks to it: who the adapter is, the
// state of the routing of its frames and the receivers they go to, the master-mode target, the
// configuration record of a type 1 adapter, and the writer of the frames sent to it. Whoever
// opens the link makes one and hands it on by reference; a fresh start is a new session.
// Standard C++ only; used on one thread (the GUI's, or the companion's).
class TAdapterSession {
public:
    explicit TAdapterSession(TFrameSink* sink = nullptr) : frames_(sink) {}
    TAdapterSession(const TAdapterSession&) = delete;
    TAdapterSession& operator=(const TAdapterSession&) = delete;

    // The frames to the adapter.
    TFrameWriter& Frames() { return frames_; }
    // The frames from the adapter: routed and handed to the receivers.
    void Dispatch(FrameBlock block) { dispatcher_.Dispatch(std::move(block)); }
    void AddReceiver(TDispatchHandlers& receiver) { dispatcher_.AddReceiver(receiver); }
    void RemoveReceiver(TDispatchHandlers& receiver) { dispatcher_.RemoveReceiver(receiver); }
    const TFrameRouter& Router() const { return router_; }

    TAdapterIdentity& Identity() { return identity_; }
    const TAdapterIdentity& Identity() const { return identity_; }
    std::uint8_t AdapterType() const { return identity_.Type(); }
    std::uint32_t AdapterVersion() const { return identity_.Version(); }

    // The device and service the adapter connects to in master mode, as last read or set.
    TMasterModeDetails& MasterModeTarget() { return masterModeTarget_; }
    const TMasterModeDetails& MasterModeTarget() const { return masterModeTarget_; }
    // The configuration blocks of a type 1 adapter as last read, with the edits made since.
    TConfigRecord& ConfigRecord() { return configRecord_; }

private:
    TFrameWriter frames_;
    TFrameRouter router_{frames_};
    TDispatcher dispatcher_{router_};
    TAdapterIdentity identity_;
    TMasterModeDetails masterModeTarget_;
    TConfigRecord configRecord_;
};

#endif
