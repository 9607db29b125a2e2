#include "shared/settings/RegValues.h"

#include "platform/system/Registry.h"
#include "platform/text/Text.h"
#include "shared/log/Log.h"

#define REG_LOG(...)                   \
    do {                               \
        if (g_pLog != nullptr) {       \
            g_pLog->Write(__VA_ARGS__); \
        }                              \
    } while (0)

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
    REG_LOG("ReadRegDword(%s)", name8.c_str());
    auto key = os::RegistryKey::Open(os::RootKey::LocalMachine, kKeyPath);
    if (!key) {
        REG_LOG("%s", kOpenError.c_str());
        return 0;
    }
    std::optional<uint32_t> value = key->QueryDword(name);
    if (!value) {
        REG_LOG("%s", kQueryDwordError.c_str());
        return 0;
    }
    REG_LOG("QueryDWORDValue: %d", static_cast<int>(*value));
    return *value;
}

BOOL WriteRegDword(const std::wstring& name, DWORD value) {
    const std::string name8 = text::WideToCp949(name);
    REG_LOG("WriteRegDword(%s, %d)", name8.c_str(), static_cast<int>(value));
    auto key = os::RegistryKey::Create(os::RootKey::LocalMachine, kKeyPath);
    if (!key) {
        REG_LOG("%s", kCreateError.c_str());
        return 0;
    }
    if (!key->SetDword(name, value)) {
        REG_LOG("%s", kSetDwordError.c_str());
        return 0;
    }
    REG_LOG("SetDWORDValue: %d", static_cast<int>(value));
    return 1;
}

std::wstring ReadRegString() {
    REG_LOG("ReadRegString(%s)", "ID");
    std::wstring result;
    auto key = os::RegistryKey::Open(os::RootKey::LocalMachine, kKeyPath);
    if (!key) {
        REG_LOG("%s", kOpenError.c_str());
        return result;
    }
    std::optional<std::wstring> value = key->QueryString(kIdName);
    if (!value) {
        REG_LOG("%s", kQueryStringError.c_str());
        return result;
    }
    result = std::move(*value);
    if (result.size() > kMaxStringChars) {
        result.resize(kMaxStringChars);
    }
    REG_LOG("QueryStringValue: %s", text::WideToCp949(result).c_str());
    return result;
}

BOOL WriteRegString(const wchar_t* value) {
    const std::string value8 = value != nullptr ? text::WideToCp949(value) : std::string();
    REG_LOG("WriteRegString(%s, %s)", "ID", value8.c_str());
    auto key = os::RegistryKey::Create(os::RootKey::LocalMachine, kKeyPath);
    if (!key) {
        REG_LOG("%s", kCreateError.c_str());
        return 0;
    }
    if (value == nullptr || !key->SetString(kIdName, value)) {
        REG_LOG("%s", kSetStringError.c_str());
        return 0;
    }
    REG_LOG("SetStringValue: %s", value8.c_str());
    return 1;
}
