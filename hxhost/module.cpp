// Loading the module and reading what it exports: the two entry points, the image information,
// descriptor and version record, the vector builder, and the names in its export table.
#include <cstring>
#include <fstream>
#include <iterator>

#include "hxhost/hxhost.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <elf.h>
#endif

namespace hx {

namespace {

// Byte offsets read with readAt: the descriptor pointer inside the image that startModule returns,
// and the vector builder's function pointer inside that descriptor.
constexpr size_t IMAGE_DESCRIPTOR_POINTER = 112;
constexpr size_t DESCRIPTOR_BUILDER = 24;

// Copies the bytes rather than casting, so the offset need not be aligned for T.
template <typename T>
T readAt(const uint8_t* base, size_t offset) {
    T v;
    std::memcpy(&v, base + offset, sizeof v);
    return v;
}

#if !defined(_WIN32)
// Defined global (or weak) functions of the file's dynamic symbol table.
std::vector<std::string> elfExports(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The whole file is read into memory; an unreadable file yields no bytes, fails the size check
    // and gives an empty list.
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    if (f.size() < sizeof(Elf64_Ehdr) || std::memcmp(f.data(), ELFMAG, SELFMAG) != 0 || f[EI_CLASS] != ELFCLASS64)
        return names;
    auto eh = readAt<Elf64_Ehdr>(f.data(), 0);
    // The section header table must lie inside the file, with entries of Elf64_Shdr's size, before
    // any header is read.
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff + uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr) > f.size())
        return names;
    auto section = [&](size_t i) { return readAt<Elf64_Shdr>(f.data(), eh.e_shoff + i * sizeof(Elf64_Shdr)); };
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sym = section(i);
        // A dynamic symbol table's sh_link names its string table; a link past the last section
        // skips that table.
        if (sym.sh_type != SHT_DYNSYM || sym.sh_link >= eh.e_shnum) continue;
        Elf64_Shdr str = section(sym.sh_link);
        // A table reaching past the file ends the scan, keeping the names found so far.
        if (sym.sh_offset + sym.sh_size > f.size() || str.sh_offset + str.sh_size > f.size()) return names;
        for (uint64_t off = 0; off + sizeof(Elf64_Sym) <= sym.sh_size; off += sizeof(Elf64_Sym)) {
            auto s = readAt<Elf64_Sym>(f.data(), sym.sh_offset + off);
            int bind = ELF64_ST_BIND(s.st_info), type = ELF64_ST_TYPE(s.st_info);
            // Skips undefined imports, non-function symbols and local bindings.
            if (s.st_shndx == SHN_UNDEF || type != STT_FUNC || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
            if (s.st_name >= str.sh_size) continue;
            const char* p = reinterpret_cast<const char*>(f.data() + str.sh_offset + s.st_name);
            // strnlen bounds the name by the string table's end even when its terminating NUL is
            // missing.
            names.emplace_back(p, strnlen(p, str.sh_size - s.st_name));
        }
    }
    return names;
}
#else
// Names of the loaded image's export directory.
std::vector<std::string> peExports(HMODULE module) {
    std::vector<std::string> names;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(module);
    auto dos = readAt<IMAGE_DOS_HEADER>(base, 0);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE) return names;
    // The 64-bit header layout is read, and addresses are added directly to the base because the
    // loaded image has its sections at their virtual addresses.
    auto nt = readAt<IMAGE_NT_HEADERS64>(base, static_cast<size_t>(dos.e_lfanew));
    if (nt.Signature != IMAGE_NT_SIGNATURE) return names;
    IMAGE_DATA_DIRECTORY dir = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir.VirtualAddress == 0 || dir.Size == 0) return names;
    auto exp = readAt<IMAGE_EXPORT_DIRECTORY>(base, dir.VirtualAddress);
    // Only named exports are listed; exports with an ordinal and no name do not appear.
    for (DWORD i = 0; i < exp.NumberOfNames; ++i) {
        DWORD rva = readAt<DWORD>(base, exp.AddressOfNames + i * sizeof(DWORD));
        names.emplace_back(reinterpret_cast<const char*>(base + rva));
    }
    return names;
}
#endif

}  // namespace

Module::~Module() {
    // The start is ended before the library is unloaded, while its code is still mapped.
    endStart();
    if (!library_) return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(library_));
#else
    dlclose(library_);
#endif
}

// A start the module's entry point is about to be replaced on ends first.
void Module::endStart() {
    // moduleEnded runs only when both a host and an entry point are set; clearing host_ makes a
    // second call do nothing.
    if (host_ != nullptr && mcnMain_ != nullptr) Host::moduleEnded(mcnMain_, host_);
    host_ = nullptr;
}

bool Module::load(const std::string& path) {
    // On any failure below, error_ holds the reason and the earlier module's fields stay as they
    // were.
    endStart();
    path_ = path;
    error_.clear();
#if defined(_WIN32)
    HMODULE lib = LoadLibraryA(path.c_str());
    if (!lib) {
        error_ = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    auto main = reinterpret_cast<McnMainFn>(reinterpret_cast<void*>(GetProcAddress(lib, "mcn_main")));
    auto version = reinterpret_cast<VersionFn>(reinterpret_cast<void*>(GetProcAddress(lib, "hxvercn1")));
    if (!main || !version) {
        error_ = path + " does not export mcn_main and hxvercn1";
        FreeLibrary(lib);
        return false;
    }
#else
    // RTLD_NOW resolves every symbol at load time, so missing dependencies fail here rather than
    // during a call; RTLD_LOCAL keeps the module's symbols out of the global namespace.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        error_ = why ? why : ("cannot load " + path);
        return false;
    }
    auto main = reinterpret_cast<McnMainFn>(dlsym(lib, "mcn_main"));
    auto version = reinterpret_cast<VersionFn>(dlsym(lib, "hxvercn1"));
    if (!main || !version) {
        error_ = path + " does not export mcn_main and hxvercn1";
        dlclose(lib);
        return false;
    }
#endif
    library_ = lib;
    mcnMain_ = main;
    version_ = version;
    // Until start runs again, descriptor and buildVector return null.
    image_ = nullptr;
    return true;
}

void Module::useLinked(McnMainFn mcnMain, VersionFn version) {
    endStart();
    mcnMain_ = mcnMain;
    version_ = version;
    image_ = nullptr;
    // With no path, elfExports has no file to read.
    path_.clear();
}

const uint8_t* Module::start(Host& host) {
    if (!mcnMain_) return nullptr;
    endStart();  // started again: one start per module
    // The host is kept for endStart and for buildVector's call scope.
    host_ = &host;
    image_ = static_cast<const uint8_t*>(host.startModule(mcnMain_));
    return image_;
}

const uint8_t* Module::descriptor() const {
    if (!image_) return nullptr;
    return readAt<const uint8_t*>(image_, IMAGE_DESCRIPTOR_POINTER);
}

void Module::versionRecord(uint8_t out[VERSION_RECORD_BYTES]) const {
    // Without a version function, out is left untouched.
    if (version_) version_(out);
}

void** Module::buildVector() const {
    const uint8_t* d = descriptor();
    if (!d) return nullptr;
    auto builder = readAt<VectorBuilderFn>(d, DESCRIPTOR_BUILDER);
    if (!builder) return nullptr;
    // The builder reads the session's record from the host's tables, so it runs as a call does.
    if (host_ == nullptr) return static_cast<void**>(builder(nullptr, nullptr, nullptr, nullptr));
    // The scope lasts for the builder call, so its reads of the session record find the current
    // session.
    const Host::CallScope scope(*host_, host_->currentSession());
    return static_cast<void**>(builder(nullptr, nullptr, nullptr, nullptr));
}

std::vector<std::string> Module::exportedNames() const {
    // Empty when nothing was loaded with load, e.g. after useLinked; on ELF the file at path_ is
    // read again, on Windows the mapped image.
    if (!library_) return {};
#if defined(_WIN32)
    return peExports(static_cast<HMODULE>(library_));
#else
    return elfExports(path_);
#endif
}

}  // namespace hx
