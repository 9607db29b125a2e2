#pragma once

// The agent's registry values under HKEY_LOCAL_MACHINE\SOFTWARE\Brellix (PopupViewMode,
// PhoneInputTime, PaymentAfterTime, PosX, PosY, IDSave as DWORDs; ID as a string), kept in the
// registry store of os::RegistryKey. Every call writes its log lines to g_pLog; no call shows
// anything or keeps state. UI thread of the agent (the store itself is safe anywhere).

#include <cstdint>
#include <string>

using BOOL = int;
using DWORD = std::uint32_t;

// The DWORD value `name`; 0 when the key or the value is missing or the value is not a
// DWORD. Read a signed value (PosX, PosY) as static_cast<int>(ReadRegDword(...)).
DWORD ReadRegDword(const std::wstring& name);

// Sets the DWORD value `name`, creating the key when missing. 1 when written, else 0.
BOOL WriteRegDword(const std::wstring& name, DWORD value);

// The string value "ID" (at most 4,095 characters); empty when missing.
std::wstring ReadRegString();

// Sets the string value "ID". 0 when no value is given (null) or it cannot be written.
BOOL WriteRegString(const wchar_t* value);
