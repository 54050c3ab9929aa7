// A loaded bundle's own functions, found through the symbol table of its file:
// a bundle keeps every library symbol local (dlsym cannot see them), so a test
// that counts what lives inside the module (its allocator, its registries) reads
// the addresses the way a debugger does. Unstripped builds only.
#pragma once

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace vst_test
{

class BundleSymbols
{
public:
    // anchor: any address inside the loaded module (an exported function).
    explicit BundleSymbols(const void* anchor)
    {
        Dl_info info{};
        if (!::dladdr(anchor, &info) || !info.dli_fname || !info.dli_fbase)
            return;
        m_base = static_cast<char*>(info.dli_fbase);
        std::ifstream file(info.dli_fname, std::ios::binary);
        Elf64_Ehdr header{};
        if (!read(file, 0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
            header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr))
            return;
        std::vector<Elf64_Shdr> sections(header.e_shnum);
        if (!read(file, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
            return;
        for (const Elf64_Shdr& s : sections)
        {
            if (s.sh_type != SHT_SYMTAB || s.sh_link >= sections.size())
                continue;
            const Elf64_Shdr& names = sections[s.sh_link];
            m_symbols.resize(s.sh_size / sizeof(Elf64_Sym));
            m_names.resize(names.sh_size + 1, '\0');
            if (!read(file, s.sh_offset, m_symbols.data(), m_symbols.size() * sizeof(Elf64_Sym)) ||
                !read(file, names.sh_offset, m_names.data(), names.sh_size))
                m_symbols.clear();
            return;
        }
    }

    // The function of that (mangled) name, or null.
    template <typename F>
    F* function(const char* name) const
    {
        for (const Elf64_Sym& symbol : m_symbols)
            if (ELF64_ST_TYPE(symbol.st_info) == STT_FUNC && symbol.st_value != 0 &&
                symbol.st_name < m_names.size() && std::strcmp(m_names.data() + symbol.st_name, name) == 0)
                return reinterpret_cast<F*>(m_base + symbol.st_value);
        return nullptr;
    }

private:
    static bool read(std::ifstream& file, uint64_t at, void* to, size_t bytes)
    {
        file.seekg(std::streamoff(at));
        file.read(static_cast<char*>(to), std::streamsize(bytes));
        return bool(file);
    }

    char* m_base = nullptr;
    std::vector<Elf64_Sym> m_symbols;
    std::vector<char> m_names;
};

} // namespace vst_test
