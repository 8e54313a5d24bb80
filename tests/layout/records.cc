// The layout of the records the loader shares with the kernel and the image
// tool, the constants that go with them and the kernel option table, as one
// JSON object for the Python tests (tests/common/records.py). Built 32-bit,
// so that every field has the size and place it has on the target.
//
//   kelvarine-records [FILE]    writes FILE (replaced whole), else stdout
//
// Records: {"size": N, "fields": {"name": {"offset", "size", "kind"}}} with
// kind "uint", "chars" (a char array), "uints" (an integer array, with its
// "count") or "record" (a nested record, whose fields follow as
// "name.field"). Constants by their C++ names.

#include <stddef.h>
#include <stdio.h>
#include <type_traits>

#include "kip.h"
#include "koptions.h"
#include "mbi.h"
#include "mod_info.h"
#include "region.h"

namespace {

// Just enough JSON: nested objects and arrays, unsigned numbers, strings.
class Writer
{
public:
  // The outermost object is level 0 and is opened here, not by open(). The destructor writes its
  // closing brace, so the JSON is complete only once the Writer is destroyed.
  explicit Writer(FILE *f) : _f(f) { fputc('{', _f); }
  ~Writer() { fputs("\n}\n", _f); }

  // An object or array; a short one (short_form) on one line.
  void open(char const *key, char bracket, bool short_form = false)
  {
    // The key is written at the parent's level, so this must come before _depth goes up. It also
    // marks the parent as no longer empty.
    item(key);
    fputc(bracket, _f);
    ++_depth;
    _fresh[_depth] = true;
    // Short form is inherited: anything opened inside a one-line object stays on that line,
    // whatever the caller passes.
    _short[_depth] = short_form || _short[_depth - 1];
  }

  // The caller passes the bracket that matches its open(); nothing here remembers which kind was
  // opened.
  void close(char bracket)
  {
    // Tests the level being closed, then steps out of it, so that newline() indents for the
    // parent. Closing "records" takes _depth from 1 to 0 and puts the bracket two spaces in, below
    // its key.
    if (!_short[_depth--])
      newline();
    fputc(bracket, _f);
  }

  // Takes the widest unsigned type, so 32-bit and 64-bit values are both printed in full.
  void num(char const *key, unsigned long long v)
  {
    item(key);
    fprintf(_f, "%llu", v);
  }

  void text(char const *key, char const *s)
  {
    item(key);
    str(s);
  }

private:
  void newline()
  {
    fputc('\n', _f);
    // The bound is inclusive because level 0 already lies inside the outer brace: its items are
    // indented by two spaces, those of level 3 by eight.
    for (int i = 0; i <= _depth; ++i)
      fputs("  ", _f);
  }

  // Writes what must precede a value: a comma unless it is the first at its level, then a line
  // break, or in short form a space after the comma. A null key is for array elements, which have
  // no name.
  void item(char const *key)
  {
    if (!_fresh[_depth])
      fputc(',', _f);
    if (!_short[_depth])
      newline();
    else if (!_fresh[_depth])
      fputc(' ', _f);
    _fresh[_depth] = false;
    if (key)
      {
        str(key);
        fputs(": ", _f);
      }
  }

  void str(char const *s)
  {
    fputc('"', _f);
    for (; *s; ++s)
      {
        unsigned char c = *s;
        if (c == '"' || c == '\\')
          fprintf(_f, "\\%c", c);
        else if (c < 0x20 || c >= 0x7f)
          fprintf(_f, "\\u%04x", c);
        else
          fputc(c, _f);
      }
    fputc('"', _f);
  }

  // Not owned: main still checks and closes the stream after the Writer has gone.
  FILE *_f;
  int _depth = 0;
  // Indexed by _depth. Only level 0 needs a start value, as open() sets the others on entry. There
  // is no bounds check, so nesting must stay below 16; a field of a record, the deepest object
  // written, is at level 4.
  bool _fresh[16] = { true };
  bool _short[16] = { false };
};

// One record: its size, then its fields (closed when it goes out of scope).
class Record
{
public:
  // Leaves two objects open, the record and its "fields", so each field() call lands in the inner
  // one. The destructor closes both, and the Writer must outlive the Record.
  Record(Writer &w, char const *name, size_t size) : _w(w)
  {
    _w.open(name, '{');
    _w.num("size", size);
    _w.open("fields", '{');
  }

  ~Record()
  {
    _w.close('}');
    _w.close('}');
  }

  // M cannot be deduced and is given by FIELD as the member's declared type. That keeps arrays as
  // arrays, so size covers the whole array: four 32-bit integers give size 16 and count 4.
  template<typename M>
  void field(char const *name, size_t offset)
  {
    using T = std::remove_cv_t<M>;
    _w.open(name, '{', true);
    _w.num("offset", offset);
    _w.num("size", sizeof(T));
    if constexpr (std::is_array_v<T>)
      {
        using E = std::remove_cv_t<std::remove_extent_t<T>>;
        // An array of arrays stops the build here, since its element type is itself an array. So
        // count is the full number of elements, and size divided by count is the size of one.
        static_assert(std::is_same_v<E, char> || std::is_unsigned_v<E>,
                      "arrays of chars or unsigned integers only");
        _w.text("kind", std::is_same_v<E, char> ? "chars" : "uints");
        _w.num("count", std::extent_v<T>);
      }
    else if constexpr (std::is_class_v<T>)
      _w.text("kind", "record");
    else
      {
        // Signed integers, enums and pointers fail here at compile time, so a field of a new kind
        // cannot be reported under a wrong one.
        static_assert(std::is_unsigned_v<T>, "unsigned fields only");
        _w.text("kind", "uint");
      }
    _w.close('}');
  }

private:
  Writer &_w;
};

// Inside a block with "using T = <record type>;" and a Record r.
#define FIELD(member) r.field<decltype(T::member)>(#member, offsetof(T, member))
// Deliberately two bare declarations: T and r must stay visible to the FIELD lines after it. The
// enclosing block ends the record, and a Writer named w must be in scope.
#define RECORD(type) using T = type; Record r(w, #type, sizeof(T))
// The key is the name as spelled at the call, qualifiers included. The cast lets enumerators of
// different types through; a negative value would appear as its 64-bit wrapped form.
#define CONSTANT(name) w.num(#name, static_cast<unsigned long long>(name))
// The # operand is not macro-expanded but the second use is, so the key is the name and the value
// its text even if the name is a macro.
#define TEXT(name) w.text(#name, name)
// Adds the qualifier before CONSTANT makes the key, giving for example
// "Qz::Kip::Mem_desc::Reserved".
#define MEM_TYPE(name) CONSTANT(Qz::Kip::Mem_desc::name)
#define KOPTS(name) CONSTANT(Qz_kernel_options::name)

// Each record has a block of its own, so its Record is destroyed, and its brackets closed, before
// the next one opens. Without the blocks the records would nest, and T and r would be redeclared.
void records(Writer &w)
{
  w.open("records", '{');
  {
    RECORD(qz_kernel_info_t);
    FIELD(magic);
    FIELD(version);
    FIELD(offset_version_strings);
    FIELD(kip_sys_calls);
    FIELD(scheduler_granularity);
    FIELD(sigma0_esp);
    FIELD(sigma0_eip);
    FIELD(sigma1_esp);
    FIELD(sigma1_eip);
    FIELD(root_esp);
    FIELD(root_eip);
    FIELD(mem_info);
    FIELD(frequency_cpu);
    FIELD(frequency_bus);
    FIELD(user_ptr);
    FIELD(vhw_offset);
    FIELD(platform_info);
    // Dotted members are measured from the start of the outer record, not from platform_info, and
    // the dotted text becomes the key.
    FIELD(platform_info.name);
    FIELD(platform_info.is_mp);
    FIELD(platform_info.arch);
    FIELD(platform_info.arch.MIDR);
    FIELD(platform_info.arch.CTR);
    FIELD(platform_info.arch.TCMTR);
    FIELD(platform_info.arch.TLBTR);
    FIELD(platform_info.arch.MPIDR);
    FIELD(platform_info.arch.REVIDR);
    FIELD(platform_info.arch.ID_PFR);
    FIELD(platform_info.arch.ID_DFR0);
    FIELD(platform_info.arch.ID_AFR0);
    FIELD(platform_info.arch.ID_MMFR);
    FIELD(platform_info.arch.ID_ISAR);
  }
  {
    RECORD(Qz::Kip::Mem_desc);
    FIELD(_l);
    FIELD(_h);
  }
  {
    RECORD(Qz_kernel_options::Options);
    FIELD(magic);
    FIELD(version);
    FIELD(flags);
    FIELD(kmemsize);
    FIELD(uart);
    FIELD(uart.variant);
    FIELD(uart.base_baud);
    FIELD(uart.baud);
    FIELD(uart.irqno);
    FIELD(uart.reg_shift);
    FIELD(uart.access_type);
    FIELD(uart.base_address);
    FIELD(core_spin_addr);
    FIELD(kdg_cmd);
    FIELD(tbuf_entries);
    FIELD(out_buf);
  }
  {
    RECORD(Qz_kernel_options::Uart);
    FIELD(variant);
    FIELD(base_baud);
    FIELD(baud);
    FIELD(irqno);
    FIELD(reg_shift);
    FIELD(access_type);
    FIELD(base_address);
  }
  {
    RECORD(qzutil_qzmod_info);
    FIELD(flags);
    FIELD(cmdline);
    FIELD(mods_addr);
    FIELD(mods_count);
    FIELD(_pad);
    FIELD(vbe_ctrl_info);
    FIELD(vbe_mode_info);
  }
  {
    RECORD(qzutil_qzmod_mod);
    FIELD(flags);
    FIELD(mod_start);
    FIELD(mod_end);
    FIELD(cmdline);
  }
  {
    RECORD(Image_info);
    FIELD(magic);
    FIELD(crc32);
    FIELD(version);
    FIELD(flags);
    FIELD(start_of_binary);
    FIELD(end_of_binary);
    FIELD(module_data_start);
    FIELD(bin_addr_end_bin);
    FIELD(module_header);
    FIELD(attrs);
  }
  {
    RECORD(Mod_header);
    FIELD(magic);
    FIELD(num_mods);
    FIELD(flags);
    FIELD(mbi_cmdline);
    FIELD(mods);
  }
  {
    RECORD(Mod_info);
    FIELD(magic);
    FIELD(flags);
    FIELD(start);
    FIELD(size);
    FIELD(size_uncompressed);
    FIELD(name);
    FIELD(cmdline);
    FIELD(md5sum_compr);
    FIELD(md5sum_uncompr);
    FIELD(attrs);
  }
  w.close('}');
}

void constants(Writer &w)
{
  w.open("constants", '{');
  CONSTANT(Qz_KIP_MAGIC);
  CONSTANT(Qz_KIP_VERSION_MORVEK);
  CONSTANT(Qz_KIP_VERSION_MORVEK_MASK);

  MEM_TYPE(Undefined);
  MEM_TYPE(Conventional);
  MEM_TYPE(Reserved);
  MEM_TYPE(Dedicated);
  MEM_TYPE(Shared);
  MEM_TYPE(Info);
  MEM_TYPE(Bootloader);
  MEM_TYPE(Arch);

  CONSTANT(Region::Info_acpi_rsdp);
  CONSTANT(Region::Arch_acpi);
  CONSTANT(Region::Arch_nvs);
  CONSTANT(Region::Boot_temporary);
  CONSTANT(Region::Root_loaded);

  KOPTS(Magic);
  KOPTS(Version_current);
  KOPTS(F_wait);
  KOPTS(F_serial_esc);
  KOPTS(F_noserial);
  KOPTS(F_noscreen);
  KOPTS(F_esc);
  KOPTS(F_nokdg);
  KOPTS(F_nohlt);
  KOPTS(F_apic);
  KOPTS(F_loadcnt);
  KOPTS(F_watchdog);
  KOPTS(F_keymap_de);
  KOPTS(F_irq0);
  KOPTS(F_nosfn);
  KOPTS(F_kdg_never_stop);
  KOPTS(F_kmemsize);
  KOPTS(F_tbuf_entries);
  KOPTS(F_out_buf);
  KOPTS(F_uart_baud);
  KOPTS(F_uart_base);
  KOPTS(F_uart_irq);
  KOPTS(F_kdg_cmd);
  KOPTS(Uart_type_invalid);
  KOPTS(Uart_type_ioport);
  KOPTS(Uart_type_mmio);
  KOPTS(Uart_irq_none);

  TEXT(IMAGE_INFO_MAGIC);
  TEXT(MOD_HEADER_MAGIC);
  TEXT(MOD_INFO_MAGIC);
  CONSTANT(Image_info_flag_arch_width_offset);
  CONSTANT(Image_info_flag_arch_width_mask);
  CONSTANT(Image_info_flag_arch_width_32bit);
  CONSTANT(Image_info_flag_arch_width_64bit);
  CONSTANT(Image_info_flag_arch_offset);
  CONSTANT(Image_info_flag_arch_mask);
  CONSTANT(Image_info_flag_arch_arm);
  CONSTANT(Image_info_flag_arch_current);
  CONSTANT(Image_info_version_current);
  CONSTANT(Mod_header_flag_relative_addressing);
  CONSTANT(Mod_header_flag_direct_addressing);
  CONSTANT(Mod_info_flag_mod_mask);
  CONSTANT(Mod_info_flag_mod_unspec);
  CONSTANT(Mod_info_flag_mod_kernel);
  CONSTANT(Mod_info_flag_mod_sigma0);
  CONSTANT(Mod_info_flag_mod_roottask);
  CONSTANT(Mod_info_flag_relative_addressing);
  CONSTANT(Mod_info_flag_direct_addressing);
  CONSTANT(Mod_header_area_offset);
  w.close('}');
}

// Written from the tables in Kcmdline themselves, so an entry added there appears here without a
// change.
void option_table(Writer &w)
{
  using namespace Kcmdline;

  w.open("kernel_option_table", '{');
  w.open("boolean", '[');
  for (unsigned i = 0; i < num_boolean_opts; ++i)
    {
      w.open(nullptr, '{', true);
      w.text("option", boolean_opts[i].s);
      w.num("flag", boolean_opts[i].flag);
      w.close('}');
    }
  w.close(']');
  w.open("unsigned", '[');
  for (unsigned i = 0; i < num_unsigned_opts; ++i)
    {
      w.open(nullptr, '{', true);
      w.text("option", unsigned_opts[i].s);
      w.num("flag", unsigned_opts[i].flag);
      w.num("offset", unsigned_opts[i].offset);
      w.close('}');
    }
  w.close(']');
  // This option is in neither loop: it is a single object, and its flag and offset are taken
  // directly from the options record.
  w.open("kdg_cmd", '{', true);
  w.text("option", Kdg_cmd_opt);
  w.num("flag", Qz_kernel_options::F_kdg_cmd);
  w.num("offset", offsetof(Qz_kernel_options::Options, kdg_cmd));
  w.close('}');
  w.close('}');
}

} // namespace

int main(int argc, char **argv)
{
  if (argc > 2)
    {
      fprintf(stderr, "usage: %s [FILE]\n", argv[0]);
      return 2;
    }

  // A file is written beside its place and renamed, so that no reader ever
  // sees half of it.
  char tmp[4096];
  FILE *f = stdout;
  if (argc == 2)
    {
      // snprintf returns the length it needed, without the NUL. A name of 4091 characters gives
      // 4095 and just fits; one of 4092 gives 4096 and is refused rather than cut short.
      if (snprintf(tmp, sizeof(tmp), "%s.tmp", argv[1]) >= (int)sizeof(tmp))
        {
          fprintf(stderr, "%s: file name too long\n", argv[0]);
          return 1;
        }
      f = fopen(tmp, "w");
      if (!f)
        {
          perror(tmp);
          return 1;
        }
    }

  {
    // The block ends the Writer before the stream is checked: its destructor still writes the last
    // brace, which must be out before ferror() and fclose().
    Writer w(f);
    records(w);
    constants(w);
    option_table(w);
  }

  // Asked before fclose(), after which the stream and its error flag are gone. The flag is sticky,
  // so one test covers every earlier write.
  bool failed = ferror(f);
  if (f == stdout)
    return failed || fflush(f) != 0;
  // Buffered data may reach the file only now, so a full disk can first show here.
  if (fclose(f) != 0)
    failed = true;
  // rename() is tried only after a clean write and close. On failure the old file stays as it was,
  // and the temporary one is removed.
  if (failed || rename(tmp, argv[1]) != 0)
    {
      perror(argv[1]);
      remove(tmp);
      return 1;
    }
  return 0;
}
