#ifndef TESSARLINK_GUI_CONFIG_PARAMETERSYNC_H
#define TESSARLINK_GUI_CONFIG_PARAMETERSYNC_H

#include "core/config/ConfigExchange.h"
#include "core/config/ParameterTable.h"
#include "core/session/TAdapterSession.h"

#include <cstddef>
#include <cstdint>

// The numbered parameters of the newer adapters between the adapter and the windows: the read and
// write orders of the parameter table as jobs of the configuration exchange, and the answers
// handed to the windows that show them (TParameterView). GUI thread only.
//
// Every read or write of the configuration, parameters or blocks alike, backup and restore, is a
// job of the one exchange (ConfigExchange), which the event loop's timer drives: nothing waits
// inside a call. While a job runs, ConfigTransferRunning() is true and no other starts; whoever
// would start one looks at it first.

// The program's exchange; its timer and its checks after each answer run in the event loop.
TConfigExchange& ConfigExchange();
// Begins a job whose requests go to session (TConfigExchange::Begin); false while one runs.
bool BeginConfigJob(TAdapterSession& session);
// Starts the job queued since BeginConfigJob; done runs when it is over.
void StartConfigJob(TConfigExchange::Completion done = {});
// The program ends: a running job's remaining steps go out now, without waits (see
// TConfigExchange::FinishWithoutWaiting). Also when the event loop ends.
void FinishConfigJobNow();
// The windows go: a running job ends where it is, without its completion.
void DropConfigJob();
// An answer or block the exchange may be waiting for has been handled: it looks once the
// event is over.
void CheckConfigExchange();

// Requests whose answer has not arrived yet.
int PendingParameterAnswers();

// The whole configuration, or its serial group, from the adapter into the windows and back, each
// in the order the parameter table gives. Each starts a job and returns; done(completed) runs when
// it is over, at once with false when another job runs (nothing is sent then).
void ReadAllParameters(TAdapterSession& session, TConfigExchange::Completion done = {});
void ReadSerialParameters(TAdapterSession& session, TConfigExchange::Completion done = {});
void WriteAllParameters(TAdapterSession& session, TConfigExchange::Completion done = {});
void WriteSerialParameters(TAdapterSession& session, TConfigExchange::Completion done = {});

// An answer (get or set) arrived: counted off, whoever it goes to.
void ParameterAnswerArrived();

// Asks for one value again, outside the job's own steps; its answer is waited for all the same.
void RequestParameterAgain(TAdapterSession& session, std::uint16_t id);

// The adapter has gone: a running read or write of the configuration ends now, without waiting
// for answers that cannot come. Cleared by the next transfer.
void AbortConfigTransfer();

// A get answer (2103) and a set confirmation (2102) as received, after ParameterAnswerArrived.
// The master-mode target takes REMOTE_BD_ADDR and REMOTE_SCN; everything else goes to the windows.
void OnParameterAnswer(TMasterModeDetails& target, const std::uint8_t* payload, std::size_t length);
void OnParameterSetConfirm(TAdapterSession& session, const std::uint8_t* payload, std::size_t length);

// What a get answered with status false does to the controls of its parameter.
void MarkParameterUnsupported(std::uint16_t id);

bool ConfigTransferRunning();

#endif
