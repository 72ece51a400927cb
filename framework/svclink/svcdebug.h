// Component debug mode: a description file stands in for the application
// server's requests (the control area still describes services and
// contexts); inputs, outputs, rows and errors are shown and each step waits
// for a key. The service loop's exports call in here while it is on.
#pragma once

#include <string>

#include "kzg.h"
#include "svcarea.h"

bool svc_debug_on();
// The loop's control handle (shared by both).
SvcControl*& svc_loop_control();
int svc_debug_next(char* name, char* context);
int svc_debug_get(char* buffer);
// Shows the outputs (first) or one result row, then waits; 0.
int svc_debug_return(const void* data, int length, bool first);
int svc_debug_wait();
void svc_debug_error(int fatal, const char* text);
int svc_debug_get_context(char* buffer);
void svc_debug_put_context(const char* buffer);
int svc_debug_items(const DataItemDescriptor** items, int type);
