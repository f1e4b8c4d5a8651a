#ifndef TESSARLINK_TESTS_SUPPORT_FRAMERECORDER_H
#define TESSARLINK_TESTS_SUPPORT_FRAMERECORDER_H

#include "core/session/TAdapterSession.h"
#include "tests/support/FrameBlocks.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <vector>

// Records every frame the session sends instead of writing it to a port.
class TFrameRecorder : public TFrameSink {
public:
    explicit TFrameRecorder(TAdapterSession& session) : session_(session) { session_.Frames().SetSink(this); }
    ~TFrameRecorder() override {
        if (session_.Frames().Sink() == this)
            session_.Frames().SetSink(nullptr);
    }
    TFrameRecorder(const TFrameRecorder&) = delete;
    TFrameRecorder& operator=(const TFrameRecorder&) = delete;

    int WriteData(int count, const std::uint8_t* data) override {
        bytes_.insert(bytes_.end(), data, data + count);
        AnswerParameterRequests();
        return count;
    }

    // Everything written, frame after frame.
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

    // Message types of the recorded frames, in order.
    std::vector<std::uint16_t> Types() const {
        std::vector<std::uint16_t> types;
        std::size_t at = 0;
        while (at + 4 <= bytes_.size()) {
            types.push_back(static_cast<std::uint16_t>(bytes_[at] << 8 | bytes_[at + 1]));
            at += 4 + (bytes_[at + 2] << 8 | bytes_[at + 3]);
        }
        return types;
    }

private:
    // Plays a quick adapter for parameter requests, so that no test sits out the waits:
    // every set is confirmed, every get refused (which marks its control unsupported).
    void AnswerParameterRequests() {
        while (answered_ + 4 <= bytes_.size()) {
            const std::size_t length = bytes_[answered_ + 2] << 8 | bytes_[answered_ + 3];
            if (answered_ + 4 + length > bytes_.size())
                return; // the rest of the frame is still to come
            const std::uint16_t type =
                static_cast<std::uint16_t>(bytes_[answered_] << 8 | bytes_[answered_ + 1]);
            if ((type == TL_PARAMETER_SET || type == TL_PARAMETER_GET) && length >= 2) {
                const std::uint8_t payload[] = {bytes_[answered_ + 4], bytes_[answered_ + 5], 0x28,
                                                static_cast<std::uint8_t>(type == TL_PARAMETER_SET ? 1 : 0)};
                const auto frame = TlBuildFrame(type == TL_PARAMETER_SET ? TL_EV_PARAMETER_SET_CONFIRM
                                                                         : TL_EV_PARAMETER_ANSWER,
                                                payload, sizeof payload);
                // Dropped with the recorder, which goes before its session.
                QTimer::singleShot(0, &answers_,
                                   [session = &session_, frame] { session->Dispatch(FrameBlockOf(frame)); });
            }
            answered_ += 4 + length;
        }
    }

    TAdapterSession& session_;
    QObject answers_;
    std::vector<std::uint8_t> bytes_;
    std::size_t answered_ = 0;
};

#endif
