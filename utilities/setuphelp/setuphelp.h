// libsetuphelp.so: what the installer calls while installing and uninstalling the
// system. Services through plat's service layer, groups through groupadd and
// groupdel, store keys, files, the last error text, and the uninstall log
// "qxuninst.log" that records what an uninstall must undo and replays it.
// Every export takes and returns plain values; the last error text stays until the
// next failure overwrites it.
#pragma once

#define SETUPHELP_EXPORT extern "C" __attribute__((visibility("default")))

SETUPHELP_EXPORT int AddUserGroup(const char* group, const char* comment);
SETUPHELP_EXPORT int AllowAdminUninstallOnly();
SETUPHELP_EXPORT int BeginCustomLogging(const char* directory);
SETUPHELP_EXPORT int CloseControlPanel();
SETUPHELP_EXPORT int EndCustomLogging();
SETUPHELP_EXPORT int LogGroupToUninstall(const char* group);
SETUPHELP_EXPORT int LogKeysToDelete(const char* key);
SETUPHELP_EXPORT int LogServiceToRemove(const char* service);
SETUPHELP_EXPORT int ParseUninstallFile(void* owner, const char* directory);
SETUPHELP_EXPORT int RemoveKeysBeneath(const char* key);
SETUPHELP_EXPORT int RemoveUserGroup(const char* group);
SETUPHELP_EXPORT int QXGetDomain(char* buffer, int size);
SETUPHELP_EXPORT char* QXGetError(char* buffer, int size);
SETUPHELP_EXPORT int QXInstallFDepService(const char* service, const char* program, const char* display,
                                          const char* dependencies, int interactive, int strict);
SETUPHELP_EXPORT int QXInstallService(const char* service, const char* program, const char* display,
                                      const char* dependencies, int interactive, int strict);
SETUPHELP_EXPORT int QXIsBDC();
SETUPHELP_EXPORT int QXIsServiceRunning(const char* service);
SETUPHELP_EXPORT int QXRemoveFile(const char* path);
SETUPHELP_EXPORT int QXRemoveService(const char* service);
SETUPHELP_EXPORT int QXStartService(const char* service);
SETUPHELP_EXPORT int QXStopService(const char* service);
SETUPHELP_EXPORT int UninstInitialize(void* owner);
SETUPHELP_EXPORT int UninstUnInitialize();
