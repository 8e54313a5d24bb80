#include "elf_file.h"

#include <gelf.h>
#include <libelf.h>

#include <cstring>
#include <memory>
#include <vector>

#include "error.h"
#include "mod_info.h"
#include "zimage_header.h"

namespace {

// Far more than a loader ELF with all its debug information takes; the
// limit only keeps a wrong file from being read whole.
constexpr std::uint64_t Max_loader_file_size = 256u << 20;
// Far above any loader (about 100 KiB), far below what the tool may take.
constexpr std::uint32_t Max_loader_span = 16u << 20;

// elf_end() frees the descriptor only; the buffer handed to elf_memory() stays with its owner.
struct Elf_closer { void operator()(Elf *e) const { elf_end(e); } };
using Elf_ptr = std::unique_ptr<Elf, Elf_closer>;

// With -1 libelf describes the last error and returns a text even if there was none; 0 could give
// a null pointer, which std::string must not get.
std::string elf_text() { return elf_errmsg(-1); }

// libelf wants a mutable buffer even for reading; it does not write to it.
Elf_ptr open_elf(Bytes const &data, std::string const &file)
{
  // libelf wants this call before any other, or the later ones fail.
  if (elf_version(EV_CURRENT) == EV_NONE)
    throw Mkimage_error("libelf initialisation failed: " + elf_text());
  Elf *e = elf_memory(reinterpret_cast<char *>(const_cast<std::uint8_t *>(data.data())),
                      data.size());
  if (!e)
    throw file_error(file, "cannot read as ELF: " + elf_text());
  return Elf_ptr(e);
}

// The architectures an ELF file of the wrong kind is most likely built for.
std::string machine_name(unsigned machine)
{
  switch (machine)
    {
    case EM_386: return "x86 (EM_386)";
    case EM_X86_64: return "x86-64 (EM_X86_64)";
    case EM_AARCH64: return "AArch64 (EM_AARCH64)";
    case EM_RISCV: return "RISC-V (EM_RISCV)";
    case EM_MIPS: return "MIPS (EM_MIPS)";
    case EM_PPC: return "PowerPC (EM_PPC)";
    case EM_PPC64: return "PowerPC 64 (EM_PPC64)";
    default: return "machine " + std::to_string(machine);
    }
}

// The architecture before the class: an ELF file for another one is named
// by it, 64-bit or not.
GElf_Ehdr check_arm32le(Elf *e, std::string const &file)
{
  // elf_memory() also accepts bytes that are no ELF file, and archives; only the kind tells them
  // apart.
  if (elf_kind(e) != ELF_K_ELF)
    throw file_error(file, "not an ELF file");
  char const *ident = elf_getident(e, nullptr);
  GElf_Ehdr eh;
  if (!ident || !gelf_getehdr(e, &eh))
    throw file_error(file, "bad ELF header: " + elf_text());
  if (ident[EI_DATA] != ELFDATA2LSB)
    throw file_error(file, "not a little-endian ELF file");
  if (eh.e_machine != EM_ARM)
    throw file_error(file, "an ELF file for " + machine_name(eh.e_machine)
                           + "; a 32-bit ARM ELF file is needed");
  if (gelf_getclass(e) != ELFCLASS32)
    throw file_error(file, "not a 32-bit ELF file");
  return eh;
}

// Used for the types check_arm_program() refuses, so executables and shared objects have no text
// here.
char const *elf_type_name(unsigned type)
{
  switch (type)
    {
    case ET_NONE: return "no file type";
    case ET_REL: return "a relocatable object";
    case ET_CORE: return "a core file";
    default: return "an unknown file type";
    }
}

// Maps each defined, named symbol to its address. A stripped file has no SHT_SYMTAB section and
// gives an empty map, which need_symbol() then reports as a missing symbol.
std::map<std::string, std::uint32_t> symbols(Elf *e, std::string const &file)
{
  std::map<std::string, std::uint32_t> syms;
  Elf_Scn *scn = nullptr;
  while ((scn = elf_nextscn(e, scn)))
    {
      GElf_Shdr sh;
      if (!gelf_getshdr(scn, &sh))
        throw file_error(file, "bad section header: " + elf_text());
      if (sh.sh_type != SHT_SYMTAB)
        continue;
      Elf_Data *d = elf_getdata(scn, nullptr);
      // The entry size is the divisor below, so a section with 0 is passed over.
      if (!d || sh.sh_entsize == 0)
        continue;
      std::size_t n = sh.sh_size / sh.sh_entsize;
      for (std::size_t i = 0; i < n; ++i)
        {
          GElf_Sym s;
          // An undefined symbol has no address in this file and must not count as found.
          if (!gelf_getsym(d, static_cast<int>(i), &s) || s.st_shndx == SHN_UNDEF)
            continue;
          char const *name = elf_strptr(e, sh.sh_link, s.st_name);
          if (name && *name)
            syms.emplace(name, static_cast<std::uint32_t>(s.st_value));
        }
    }
  return syms;
}

std::uint32_t need_symbol(std::map<std::string, std::uint32_t> const &syms,
                          char const *name, std::string const &file)
{
  auto it = syms.find(name);
  if (it == syms.end())
    throw file_error(file, std::string("symbol '") + name
                           + "' missing (not a loader linked for this image format?)");
  return it->second;
}

struct Span { std::uint64_t begin, end; };   // [begin, end)

// Copies the file bytes of every PT_LOAD segment into l.image and returns
// the spans they cover, so that patched objects can be checked to lie in
// initialised data.
std::vector<Span> place_segments(Elf *e, Bytes const &data, Loader_elf &l,
                                 std::string const &file)
{
  // Relies on l.start, l.module_data_start and an l.image of exactly their distance, all set by
  // parse_loader_elf() before the call.
  std::size_t n;
  if (elf_getphdrnum(e, &n) != 0)
    throw file_error(file, "no program headers: " + elf_text());
  std::vector<Span> spans;
  for (std::size_t i = 0; i < n; ++i)
    {
      GElf_Phdr ph;
      if (!gelf_getphdr(e, static_cast<int>(i), &ph))
        throw file_error(file, "bad program header: " + elf_text());
      // A segment without file bytes, such as pure .bss, needs no copy, as the image is already
      // zero there. It also gets no span, so nothing in it counts as initialised.
      if (ph.p_type != PT_LOAD || ph.p_filesz == 0)
        continue;
      // The fields come from a 32-bit file and are held in 64 bits, so these sums cannot wrap.
      if (ph.p_offset + ph.p_filesz > data.size())
        throw file_error(file, "segment " + std::to_string(i)
                               + " extends past the end of the file");
      std::uint64_t b = ph.p_paddr, en = ph.p_paddr + ph.p_filesz;
      if (b < l.start || en > l.module_data_start)
        throw file_error(file, "segment " + std::to_string(i)
                               + " lies outside _start.._module_data_start");
      // The bounds above keep both ranges inside their buffers. With _start at 0x1000, a segment
      // at physical address 0x1800 is copied to image offset 0x800.
      std::memcpy(&l.image[b - l.start], &data[ph.p_offset], ph.p_filesz);
      spans.push_back({b, en});
    }
  return spans;
}

void need_initialised(std::vector<Span> const &spans, std::uint32_t addr,
                      std::uint32_t size, char const *name,
                      std::string const &file)
{
  // The object must fit into one span as a whole; one that straddles two spans is refused even if
  // they touch. The sum is taken in 64 bits: 0xfffffffc + 8 would wrap to 4 in 32 bits and pass
  // the test.
  for (Span const &s : spans)
    if (addr >= s.begin && std::uint64_t(addr) + size <= s.end)
      return;
  throw file_error(file, std::string("symbol '") + name
                         + "' is not inside the loader's initialised data");
}

} // namespace

void check_elf32_arm(Bytes const &data, std::string const &file)
{
  Elf_ptr e = open_elf(data, file);
  check_arm32le(e.get(), file);
}

void check_arm_program(Bytes const &data, std::string const &file)
{
  Elf_ptr e = open_elf(data, file);
  GElf_Ehdr eh = check_arm32le(e.get(), file);
  if (eh.e_type != ET_EXEC && eh.e_type != ET_DYN)
    throw file_error(file, std::string("not an executable or shared object (ELF type ")
                           + std::to_string(eh.e_type) + ", "
                           + elf_type_name(eh.e_type) + ")");
}

Loader_elf read_loader_elf(std::string const &file)
{
  // The size limit applies before the file is read into memory.
  return parse_loader_elf(read_file(file, Max_loader_file_size, "loader"), file);
}

Loader_elf parse_loader_elf(Bytes const &data, std::string const &file)
{
  Elf_ptr e = open_elf(data, file);
  check_arm32le(e.get(), file);

  auto syms = symbols(e.get(), file);
  Loader_elf l;
  l.start = need_symbol(syms, "_start", file);
  l.end = need_symbol(syms, "_end", file);
  l.module_data_start = need_symbol(syms, "_module_data_start", file);
  l.image_info = need_symbol(syms, "image_info", file);
  l.crt_end_bin = need_symbol(syms, "crt_end_bin", file);
  auto cpu_start = syms.find("cpu_bootup_code_start");
  auto cpu_end = syms.find("cpu_bootup_code_end");
  // The range is taken only if both ends exist; with one of them missing, both fields stay 0,
  // which stands for no such code.
  if (cpu_start != syms.end() && cpu_end != syms.end())
    {
      l.cpu_boot_start = cpu_start->second;
      l.cpu_boot_end = cpu_end->second;
    }

  // This order also keeps the unsigned subtractions below from wrapping, so it has to be tested
  // first.
  if (l.end < l.start || l.module_data_start < l.end)
    throw file_error(file, "symbols out of order: need _start <= _end <= _module_data_start");
  if (l.module_data_start & 0xfff)
    throw file_error(file, "_module_data_start is not on a 4 KiB boundary");
  if (l.module_data_start - l.start < Zimage_header_size)
    throw file_error(file, "loader too small to hold the entry header");
  // The loader's bytes are built in memory: a span no loader has comes from
  // a broken symbol table and must not become an allocation of gigabytes.
  if (l.module_data_start - l.start > Max_loader_span)
    throw file_error(file, "_start.._module_data_start spans more than "
                           + std::to_string(Max_loader_span >> 20) + " MiB");

  // The zeros remain wherever no segment supplies bytes: in gaps, in .bss and in the padding up to
  // _module_data_start.
  l.image.assign(l.module_data_start - l.start, 0);
  auto spans = place_segments(e.get(), data, l, file);
  // These three places are to be filled in later. Each must be backed by bytes from the file, not
  // merely lie within the zero-filled image.
  need_initialised(spans, l.image_info, sizeof(Image_info), "image_info", file);
  need_initialised(spans, l.crt_end_bin, 8, "crt_end_bin", file);
  need_initialised(spans, l.start, Zimage_header_size, "_start", file);
  return l;
}
