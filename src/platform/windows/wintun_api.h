// The Wintun driver DLL's API (version 0.14): its handle types and the fourteen
// functions, as the loader looks them up by name.
#pragma once

#include <windows.h>
// netioapi.h (NET_LUID) needs the types of windows.h first.
#include <ifdef.h>

namespace nuvra::platform::windows {

using WintunAdapterHandle = struct WintunAdapter*;
using WintunSessionHandle = struct WintunSession*;

// The enumerators take the values 0, 1 and 2 in declaration order. A level handed to a
// WintunLoggerCallback is read through those values, so reordering the enumerators, or inserting
// one among them, would change which level each arriving number is taken to mean. Keep INFO, WARN
// and ERR in this order.
enum WintunLoggerLevel { WINTUN_LOG_INFO, WINTUN_LOG_WARN, WINTUN_LOG_ERR };
using WintunLoggerCallback = void(CALLBACK*)(WintunLoggerLevel level, DWORD64 timestamp,
                                             LPCWSTR message);

using WintunCreateAdapterFn = WintunAdapterHandle(WINAPI*)(LPCWSTR name, LPCWSTR tunnel_type,
                                                           const GUID* requested_guid);
using WintunOpenAdapterFn = WintunAdapterHandle(WINAPI*)(LPCWSTR name);
using WintunCloseAdapterFn = void(WINAPI*)(WintunAdapterHandle adapter);
using WintunDeleteDriverFn = BOOL(WINAPI*)();
using WintunGetAdapterLuidFn = void(WINAPI*)(WintunAdapterHandle adapter, NET_LUID* luid);
using WintunGetRunningDriverVersionFn = DWORD(WINAPI*)();
using WintunSetLoggerFn = void(WINAPI*)(WintunLoggerCallback logger);
using WintunStartSessionFn = WintunSessionHandle(WINAPI*)(WintunAdapterHandle adapter,
                                                          DWORD capacity);
using WintunEndSessionFn = void(WINAPI*)(WintunSessionHandle session);
using WintunGetReadWaitEventFn = HANDLE(WINAPI*)(WintunSessionHandle session);
using WintunReceivePacketFn = BYTE*(WINAPI*)(WintunSessionHandle session, DWORD* packet_size);
using WintunReleaseReceivePacketFn = void(WINAPI*)(WintunSessionHandle session, const BYTE* packet);
using WintunAllocateSendPacketFn = BYTE*(WINAPI*)(WintunSessionHandle session, DWORD packet_size);
using WintunSendPacketFn = void(WINAPI*)(WintunSessionHandle session, const BYTE* packet);

}  // namespace nuvra::platform::windows
