// The library's dynamic symbol table holds parsePacket and hello and nothing else.

#include "parser/Trevolin.h"

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Mangled names under the Itanium C++ ABI, where 11 is the length of "parsePacket" and __cxx11
// marks libstdc++'s newer std::string. A change to a parameter type, or a build with the older
// string ABI, gives another symbol and fails these tests.
const char kParsePacket[] = "_Z11parsePacketNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEiPcRS4_";
const char kHello[] = "_Z5hellov";

std::string LibraryPath() {
    // dladdr finds the loaded object that holds parsePacket's address, so the tests look at the
    // library this process really uses and need no configured path.
    Dl_info info{};
    EXPECT_NE(dladdr(reinterpret_cast<void*>(&parsePacket), &info), 0);
    return info.dli_fname ? info.dli_fname : "";
}

// The names of the symbols that the file's .dynsym defines, read from the ELF file.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr)) {
        ADD_FAILURE() << "cannot read " << path;
        return names;
    }
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    // The section table must end within the file, since the code below copies it straight out of
    // the image.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shoff + size_t{header.e_shnum} * sizeof(Elf64_Shdr) > image.size()) {
        ADD_FAILURE() << path << " is no 64-bit ELF file";
        return names;
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), image.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_DYNSYM) continue;
        // A symbol table's sh_link is the index of its string table; at() throws when the index is
        // out of range.
        const Elf64_Shdr& strings = sections.at(section.sh_link);
        for (size_t offset = 0; offset + sizeof(Elf64_Sym) <= section.sh_size; offset += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, image.data() + section.sh_offset + offset, sizeof symbol);
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            // Undefined entries are imports, and local ones cannot be linked against, so neither
            // counts as an export.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
            // st_name is an offset into the string table, and the name runs from there to its NUL.
            names.insert(image.data() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

TEST(TrevolinExports, OnlyParsePacketAndHelloAreExported) {
    const std::string path = LibraryPath();
    ASSERT_NE(path.find("libTrevolin.so"), std::string::npos) << path;
    EXPECT_EQ(DefinedDynamicSymbols(path), (std::set<std::string>{kParsePacket, kHello}));
}

TEST(TrevolinExports, ExportsResolveByTheirCppNames) {
    // RTLD_NOLOAD gives a handle only when the library is already loaded, so both lookups are made
    // in the copy that the test is linked to. The handle holds a reference, which dlclose gives
    // back.
    void* library = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_EQ(dlsym(library, kParsePacket), reinterpret_cast<void*>(&parsePacket));
    using Hello = const char* (*)();
    const auto helloByName = reinterpret_cast<Hello>(dlsym(library, kHello));
    ASSERT_NE(helloByName, nullptr);
    EXPECT_STREQ(helloByName(), "Hello World");
    dlclose(library);
}

}  // namespace
