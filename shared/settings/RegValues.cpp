/*
 * Reads and writes values under one registry key and logs each outcome. Each routine logs its
 * call, opens the key (readers) or creates it (writers), then queries or sets the value and logs
 * either that value or a fixed error line. The key object lives only for the call. Readers report
 * failure as 0 or empty text, so a caller cannot tell a stored 0 from a missing value; the log
 * can.
 */
#include "shared/settings/RegValues.h"

#include "platform/system/Registry.h"
#include "platform/text/Text.h"
#include "shared/log/Log.h"

namespace {

constexpr const wchar_t* kKeyPath = L"SOFTWARE\\Brellix";
constexpr const wchar_t* kIdName = L"ID";
constexpr size_t kMaxStringChars = 4095;  // a 4,096-character buffer with its terminator

// The fixed lines of these routines, in code page 949.
const std::string kOpenError = text::Ansi("[Error] HKEY_LOCAL_MACHINE의 SOFTWARE\\Brellix를 불러올 수 없습니다.");
const std::string kCreateError = text::Ansi("[Error] HKEY_LOCAL_MACHINE의 SOFTWARE\\Brellix를 생성할 수 없습니다.");
const std::string kQueryDwordError = text::Ansi("[Error] QueryDWORDValue 실패입니다.");
const std::string kSetDwordError = text::Ansi("[Error] SetDWORDValue 실패입니다.");
const std::string kQueryStringError = text::Ansi("[Error] QueryStringValue 실패입니다.");
const std::string kSetStringError = text::Ansi("[Error] SetStringValue 실패입니다.");

}  // namespace

DWORD ReadRegDword(const std::wstring& name) {
    const std::string name8 = text::WideToCp949(name);
    LogWrite("ReadRegDword(%s)", name8.c_str());
    // Open rather than Create, so that reading a value does not make the key.
    auto key = os::RegistryKey::Open(os::RootKey::LocalMachine, kKeyPath);
    if (!key) {
        LogWrite("%s", kOpenError.c_str());
        return 0;
    }
    std::optional<uint32_t> value = key->QueryDword(name);
    if (!value) {
        LogWrite("%s", kQueryDwordError.c_str());
        return 0;
    }
    // Logged as signed to match %d: a stored 0xFFFFFF88 appears as -120.
    LogWrite("QueryDWORDValue: %d", static_cast<int>(*value));
    return *value;
}

BOOL WriteRegDword(const std::wstring& name, DWORD value) {
    const std::string name8 = text::WideToCp949(name);
    LogWrite("WriteRegDword(%s, %d)", name8.c_str(), static_cast<int>(value));
    auto key = os::RegistryKey::Create(os::RootKey::LocalMachine, kKeyPath);
    if (!key) {
        LogWrite("%s", kCreateError.c_str());
        return 0;
    }
    if (!key->SetDword(name, value)) {
        LogWrite("%s", kSetDwordError.c_str());
        return 0;
    }
    LogWrite("SetDWORDValue: %d", static_cast<int>(value));
    return 1;
}

std::wstring ReadRegString() {
    LogWrite("ReadRegString(%s)", "ID");
    std::wstring result;
    auto key = os::RegistryKey::Open(os::RootKey::LocalMachine, kKeyPath);
    if (!key) {
        LogWrite("%s", kOpenError.c_str());
        return result;
    }
    std::optional<std::wstring> value = key->QueryString(kIdName);
    if (!value) {
        LogWrite("%s", kQueryStringError.c_str());
        return result;
    }
    result = std::move(*value);
    // The limit applies on reading only: a stored text of 5,000 characters comes back as its first
    // 4,095.
    if (result.size() > kMaxStringChars) {
        result.resize(kMaxStringChars);
    }
    LogWrite("QueryStringValue: %s", text::WideToCp949(result).c_str());
    return result;
}

BOOL WriteRegString(const wchar_t* value) {
    // Building a std::wstring from a null pointer is undefined, so null is logged as empty text
    // instead.
    const std::string value8 = value != nullptr ? text::WideToCp949(value) : std::string();
    LogWrite("WriteRegString(%s, %s)", "ID", value8.c_str());
    auto key = os::RegistryKey::Create(os::RootKey::LocalMachine, kKeyPath);
    if (!key) {
        LogWrite("%s", kCreateError.c_str());
        return 0;
    }
    // Null is turned down only here, after the key has been created, and ends in the same error
    // line as a failed write.
    if (value == nullptr || !key->SetString(kIdName, value)) {
        LogWrite("%s", kSetStringError.c_str());
        return 0;
    }
    LogWrite("SetStringValue: %s", value8.c_str());
    return 1;
}
