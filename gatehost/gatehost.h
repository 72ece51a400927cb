// The exports of libgatehost.so, the session server, as its service host calls
// them (resolved by name): the server's start and stop, pause and resume, the
// runtime tables alone, the stop test, the environment reload, and the monitor's
// command interface with the two output functions. Booleans are one byte, 1 or 0;
// no exception leaves an export.
#pragma once
#include <cstdint>

extern "C" {

// The host's message callback: text, severity (1 error, 2 warning, 4
// information) and a code (always 0).
typedef void (*HostOutputFunction)(const char* text, int32_t severity, int32_t code);
// The obituary's message writer, called like printf.
typedef int (*ObituaryOutputFunction)(const char* format, ...);

uint8_t InitializeServer(HostOutputFunction out);
uint8_t DeinitializeServer(HostOutputFunction out);
uint8_t PauseServer(HostOutputFunction out);
uint8_t ResumeServer(HostOutputFunction out);
uint8_t StartRuntime();
uint8_t StopRuntime();
uint8_t OKToQuit();
uint8_t GlobalEnvironmentChanged();

void SetMonitorOutputFunction(HostOutputFunction out);
void SetObituaryOutputFunction(ObituaryOutputFunction out);
char gatehostSendLine(const char* line);
char gatehostGetLine(char* buffer, uint32_t length);
int gatehostCountLines();

}  // extern "C"
