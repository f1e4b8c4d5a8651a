#ifndef TESSARLINK_GUI_CONFIG_PARAMETERSYNC_H
#define TESSARLINK_GUI_CONFIG_PARAMETERSYNC_H

#include "core/config/ParameterTable.h"

#include <cstddef>
#include <cstdint>

// The numbered parameters of the newer adapters between the adapter and the windows: the
// requests with their short wait for the answer, the read and write orders of the parameter
// table, and the answers handed to the windows that show them (TParameterView). GUI thread only.

// Requests whose answer has not arrived yet.
int PendingParameterAnswers();

// Each sends its request and waits for the answer (see WaitForParameterAnswers).
void SetParameterByte(std::uint16_t id, std::uint8_t value);
void SetParameterWord(std::uint16_t id, std::uint16_t value);
void SetParameterText(std::uint16_t id, const std::uint8_t* bytes, std::uint8_t count);
void GetParameter(std::uint16_t id);

// Handles the GUI's messages until no answer is outstanding, at most 101 polls of 10 ms;
// then the oldest request is written off. An answer ends the wait at once.
void WaitForParameterAnswers();

// The whole configuration, or its serial group, from the adapter into the windows and back,
// each in the order the parameter table gives. Each does nothing while another read or write
// of the configuration runs (ConfigTransferRunning).
void ReadAllParameters();
void ReadSerialParameters();
void WriteAllParameters();
void WriteSerialParameters();

// An answer taken without showing it: its wait ends all the same.
void CountParameterAnswer();

// The adapter has gone: a running read or write of the configuration ends after the request
// in flight, without waiting for answers that cannot come. Cleared by the next transfer.
void AbortConfigTransfer();
bool ConfigTransferAborted();

// A get answer (2103) and a set confirmation (2102) as received.
void OnParameterAnswer(const std::uint8_t* payload, std::size_t length);
void OnParameterSetConfirm(const std::uint8_t* payload, std::size_t length);

// What a get answered with status false does to the controls of its parameter.
void MarkParameterUnsupported(std::uint16_t id);

// The one master-mode target: set by the configuration, the service installation and the
// REMOTE_BD_ADDR answer; the main window creates it anew.
TMasterModeDetails& MasterModeDetails();
void ResetMasterModeDetails();

// A whole read or write of the configuration, parameters or blocks alike. Its waits and pauses
// keep the windows alive, so a click could start another one inside it: while one runs,
// ConfigTransferRunning() is true and no other starts.
class TConfigTransfer {
public:
    TConfigTransfer();
    ~TConfigTransfer();
    TConfigTransfer(const TConfigTransfer&) = delete;
    TConfigTransfer& operator=(const TConfigTransfer&) = delete;
    // False when another transfer was running already: this one must not start.
    bool Started() const { return started_; }

private:
    bool started_;
};
bool ConfigTransferRunning();

#endif
