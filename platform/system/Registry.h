#pragma once

// The registry store: typed values (DWORD and string) under keys named by paths such as
// "SOFTWARE\Brellix" below a root key. Names of keys and values match without regard to ASCII
// case, as the Windows registry does. The store lives in files below <root>/registry/:
//
//   <root>/registry/hklm/software/brellix/.values     one line per value, UTF-8:
//       dword <TAB> PosX <TAB> 4294967196
//       sz    <TAB> ID   <TAB> shop\t01              ("\\", "\t", "\n", "\r" escaped)
//
// Each write replaces the key's file atomically under an exclusive lock on the key, so that
// the agent and the updater can write at the same time without losing each other's values. A
// write waits at most 2 s for that lock and fails when another writer keeps it longer.
// A key object is cheap; open one per access. Safe from any thread and any process.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace os {

enum class RootKey { LocalMachine, CurrentUser };

class RegistryKey {
public:
    // An existing key; nullopt when it does not exist or the path is not a valid key path
    // (empty parts, "." or "..", "/" or NUL in a name).
    static std::optional<RegistryKey> Open(RootKey root, std::wstring_view path);
    // The key, created with every missing parent; nullopt when it cannot be created.
    static std::optional<RegistryKey> Create(RootKey root, std::wstring_view path);

    // A DWORD value; nullopt when the value is missing or is not a DWORD.
    std::optional<uint32_t> QueryDword(std::wstring_view name) const;
    // The same value read as signed (window positions left of or above the screen).
    std::optional<int32_t> QuerySignedDword(std::wstring_view name) const;
    // A string value; nullopt when missing or not a string.
    std::optional<std::wstring> QueryString(std::wstring_view name) const;

    // Sets the value, replacing one of the same name of any type. false when the key's file
    // cannot be written (the key then keeps its old values).
    bool SetDword(std::wstring_view name, uint32_t value);
    bool SetString(std::wstring_view name, std::wstring_view value);

    // The folder that holds this key's values.
    const std::string& Folder() const { return m_folder; }

private:
    explicit RegistryKey(std::string folder) : m_folder(std::move(folder)) {}

    enum class Type { Dword, String };
    std::optional<std::string> QueryRaw(std::wstring_view name, Type type) const;
    bool SetRaw(std::wstring_view name, Type type, const std::string& encoded);

    std::string m_folder;
};

}  // namespace os
