// Data items, the component's instance record and client contexts in the
// control area: the item lists of a service, the hand-over operations of the
// request cycle, and the per-client context values.
#pragma once

#include <cstdint>
#include <string>

#include "kzg.h"
#include "svcarea.h"

// Instance record fields.
constexpr int kInstNext = 0, kInstServer = 4, kInstService = 8, kInstServerPid = 12, kInstPid = 16,
              kInstState = 20, kInstBlock = 24, kInstContinue = 28, kInstStatus = 36, kInstBatonTaken = 44,
              kInstBatonAck = 48, kInstBatonOffered = 52, kInstLocked = 60, kInstOwnContext = 64,
              kInstFinishTime = 68, kInstFinishedEvent = 112, kInstClientId = 116, kInstSize = 120;
constexpr int kServerSize = 72, kServiceSize = 20, kNodeSize = 28, kDescriptorSize = 12, kContextRecordSize = 24;
constexpr int kMaxItems = 1024;
// Context buffers given to SVCNEXT and SVCGETCONTEXT must hold this many bytes.
constexpr int kSvcContextMax = 8192;
constexpr int kStateFinished = 4, kStateCancelled = 6, kStateStop = 99;

// Fills items (at most capacity) with the descriptors of a list type (0 inputs,
// 1 outputs, 2 columns, 3 context items); answers their number.
int svc_list_items(SvcControl* ctl, int32_t service, const DataItemDescriptor** items, int capacity, int type);
int svc_list_context_items(SvcControl* ctl, int32_t server, const DataItemDescriptor** items, int capacity);
// The offset of a descriptor given by address; 0 when it is not in the area.
int32_t svc_descriptor_offset(SvcControl* ctl, const DataItemDescriptor* d);

int SVI_State(SvcControl* ctl, int32_t instance);
int SVI_Wait(SvcControl* ctl, int32_t instance);
void SVI_SlaveFinished(SvcControl* ctl, int32_t instance);
// Frees the current block and puts a new one of length bytes (0: none).
int32_t svc_set_instance_block(SvcControl* ctl, int32_t instance, int length);
void svc_drop_instance_block(SvcControl* ctl, int32_t instance);

void svc_put_contexts(SvcControl* ctl, int32_t instance, int client, const char* values);
// The client's context values of the server; capacity -1 = unbounded.
int svc_get_contexts(SvcControl* ctl, int32_t server, int client, char* buffer, int capacity);
