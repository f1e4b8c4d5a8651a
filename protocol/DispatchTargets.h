#ifndef TESSARLINK_PROTOCOL_DISPATCHTARGETS_H
#define TESSARLINK_PROTOCOL_DISPATCHTARGETS_H

#include "protocol/TlDecode.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The windows' entry points that received frames are routed to. Each belongs to the
// window or list that owns the message; the ones whose window does not exist yet take
// the message and do nothing with it (DispatchTargets.cpp).

// Discovery and test dialogs: connection events while one of them is shown.
bool ServiceDiscoveryDialogVisible();
void ServiceDiscoveryDialogOnAdapterEvent(const std::uint8_t* frame, std::size_t size);
bool TestConnectionDialogVisible();
void TestConnectionDialogOnAdapterEvent(const std::uint8_t* frame, std::size_t size);

// Adapter-run service search.
bool AdapterSearchQueryRunning();
void AdapterSearchDispatchResponse(const std::uint8_t* frame, std::size_t size);
void AdapterSearchAddService(std::unique_ptr<ServiceRecord> record);

// PIN requests.
void OnPinRequest(const std::uint8_t* payload, std::size_t length);

// Configuration: blocks of the older adapters and the numbered parameters of the newer.
void OnConfigBlock(const std::uint8_t* payload, std::size_t length);
void OnConfigBlockExt(const std::uint8_t* payload, std::size_t length);
void EnableConnectedToGroup();
void OnParameterSetConfirm(const std::uint8_t* payload, std::size_t length);
void OnParameterAnswer(const std::uint8_t* payload, std::size_t length);
void ReadAllParameters();
// The windows' side of writing and re-reading: the main window's apply button, its RS232
// button and the RS232 dialog's OK and Cancel.
void WriteAllParameters();
void ReadSerialParameters();
void WriteSerialParameters();
bool WriteConfigBlocks();
void ShowRS232Settings();
void TakeRS232Dialog();

// Device list.
void OnInquiryResult(const TInquiryResult& result);
void OnInquiryComplete();
void OnRemoteName(std::uint8_t status, const BD_ADDR* address, const std::string& utf8Name);
void NextNameRequest();
void SetSearchActivity(bool searching);

// Paired devices.
void OnPairedDevice(const BD_ADDR& address);
void OnPairedListEnd();

#endif
