/*
 * Holds one process-wide service query client pointer, set and read through these two functions,
 * null until set.
 */
#include "environment/TServiceQuery.h"

namespace {

TServiceQueryClient* serviceQueryClient = nullptr;

} // namespace

TServiceQueryClient* ServiceQueryClient() {
    return serviceQueryClient;
}

void SetServiceQueryClient(TServiceQueryClient* client) {
    serviceQueryClient = client;
}
