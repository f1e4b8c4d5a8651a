/*
 * Holds the one process-wide service query client, nullptr until a page sets it.
 */
#include "core/devices/TServiceQuery.h"

namespace {

TServiceQueryClient* serviceQueryClient = nullptr;

} // namespace

TServiceQueryClient* ServiceQueryClient() {
    return serviceQueryClient;
}

void SetServiceQueryClient(TServiceQueryClient* client) {
    serviceQueryClient = client;
}
