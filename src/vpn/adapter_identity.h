// The tunnel adapter's name and its stable GUID.
#pragma once

#include <string>
#include <string_view>

#include "platform/adapter.h"

namespace nuvra::vpn {

inline constexpr std::string_view DEFAULT_ADAPTER_NAME = "NUVRA";

// Keeps Unicode letters and numbers, blanks and "-", at most 32 characters; "NUVRA" when
// nothing but blanks is left. Leading and trailing blanks stay.
std::string clean_adapter_name(std::string_view name);

// FNV-1a based version-8 GUID of "one.nuvratv.desktop/wintun/<name>": the same name gives
// the same GUID on every run and machine, so Windows keeps one adapter profile per name.
platform::AdapterGuid adapter_guid(std::string_view name);

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower-case.
std::string guid_text(const platform::AdapterGuid& guid);

}  // namespace nuvra::vpn
