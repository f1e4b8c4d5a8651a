#ifndef TESSARLINK_CONFIG_PARAMETERSYNC_H
#define TESSARLINK_CONFIG_PARAMETERSYNC_H

#include "config/ParameterTable.h"

#include <cstddef>
#include <cstdint>

// The numbered parameters of the newer adapters between the adapter and the windows: the
// requests with their short wait for the answer, the fixed read and write orders, and what
// each answer does to the controls. GUI thread only.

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

// The SECURITY_MODE byte from the main window's five security boxes.
std::uint8_t SecurityModeFromControls();

// What a get answered with status false does to the controls of its parameter.
void MarkParameterUnsupported(std::uint16_t id);

// The one master-mode target: set by the configuration, the service installation and the
// REMOTE_BD_ADDR answer; the main window creates it anew.
TMasterModeDetails& MasterModeDetails();
void ResetMasterModeDetails();

// ReadAllParameters, ReadSerialParameters, WriteAllParameters, WriteSerialParameters,
// OnParameterAnswer and OnParameterSetConfirm are declared with the dispatcher's targets
// (protocol/DispatchTargets.h).

#endif
