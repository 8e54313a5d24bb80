#pragma once
// The module registry: one view of the boot modules, whatever their source
// (boot_modules.cc holds its own members and the relocation). The image
// registry (Boot_modules_image_mode, boot_modules_image.cc) serves the
// module table that the image builder wrote behind the loader
// (module_table.cc).

#include "mod_info.h"
#include "phys_mem.h"
#include "region.h"

struct qzutil_qzmod_info;
struct qzutil_qzmod_mod;

// A module created by the platform itself; it appears only in the boot
// information.
class Internal_module_base
{
public:
  explicit Internal_module_base(char const *cmdline)
  : _next(0), _cmdline(cmdline) {}

  virtual void set_region(qzutil_qzmod_mod *m) const = 0;

  unsigned long cmdline_size() const;
  Internal_module_base *next() const { return _next; }
  void next(Internal_module_base *n) { _next = n; }
  void set(qzutil_qzmod_mod *m, char *cmdline_store) const;

private:
  Internal_module_base *_next;
  char const *_cmdline;
};

class Internal_module_list
{
public:
  Internal_module_base *root = 0;
  unsigned cnt = 0;

  void push_front(Internal_module_base *m)
  {
    m->next(root);
    root = m;
    ++cnt;
  }
};

class Boot_modules
{
public:
  struct Module
  {
    char const *start;
    char const *end;
    char const *cmdline;

    unsigned long size() const { return end - start; }
  };

  // The boot information holds at most Max_modules records (image modules
  // and the platform's own).
  enum { Num_base_modules = 3, Max_modules = 128 };
  static char const *const Mod_reg;

  virtual ~Boot_modules() {}
  virtual void reserve() = 0;
  virtual Module module(unsigned index, bool uncompress = true) const = 0;
  virtual unsigned num_modules() const = 0;
  virtual qzutil_qzmod_info *
  construct_mbi(unsigned long mod_addr,
                Internal_module_list const &internal_mods) = 0;
  virtual void move_module(unsigned index, void *dest) = 0;
  virtual int base_mod_idx(Mod_info_flags mod_info_mod_type) = 0;

  void move_modules(unsigned long modaddr);
  void merge_mod_regions();
  Region mod_region(unsigned index, unsigned long start, unsigned long size,
                    Region::Type type = Region::Boot);
  static bool is_base_module(Mod_info const *mod);

protected:
  void _move_module(unsigned i, void *dest, void const *src,
                    unsigned long size);
};

class Boot_modules_image_mode : public Boot_modules
{
public:
  void reserve() override;
  Module module(unsigned index, bool uncompress = true) const override;
  unsigned num_modules() const override;
  qzutil_qzmod_info *
  construct_mbi(unsigned long mod_addr,
                Internal_module_list const &internal_mods) override;
  void move_module(unsigned index, void *dest) override;
  int base_mod_idx(Mod_info_flags mod_info_mod_type) override;
};

// State of the image registry, set by init_modules_infos().
extern Mod_header *mod_header;
extern Mod_info *module_infos;
extern unsigned long long modinfo_max_payload_addr;
extern Image_info image_info;   // in the loader's data; filled by the image builder

// Checks and converts the image's module table (rebasing image_info against
// the running address of _start). Everything the table points at must lie
// in the module data [_module_data_start, image end word); a violation
// panics with the record and the field, before anything is used.
void init_modules_infos();
// The same on an explicit Image_info, first-byte address and module data
// [data_start, data_end) (host tests).
void init_modules_infos(Image_info *info, char const *first_byte,
                        char const *data_start, char const *data_end);
// The loader's own command line from the module table header.
char const *mod_info_mbi_cmdline(Mod_header const *hdr);
// module_infos + num_mods.
Mod_info *mod_end_iter();
// The table's addresses are used by their low 32 bits.
inline char const *table_ptr(unsigned long long v, unsigned long len = 1)
{ return phys_ptr<char const>(static_cast<unsigned long>(v), len); }
// Modules must not be empty: checked when the table is read, and again
// when the boot information is built.
void check_module_not_empty(unsigned index, Mod_info const &m);
