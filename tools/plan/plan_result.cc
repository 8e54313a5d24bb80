#include "plan_result.h"

#include <stdarg.h>
#include <stdio.h>

#include "kip.h"
#include "stop_notes.h"

Plan_result plan_result;

namespace {

// Text on one line: line breaks (a panic's text may begin or end with one)
// as single blanks, none at either end.
std::string one_line(char const *s)
{
  std::string o;
  for (; *s; ++s)
    if (*s != '\n' && *s != '\r')
      o += *s;
    else if (!o.empty() && o.back() != ' ')
      o += ' ';
  while (!o.empty() && o.back() == ' ')
    o.pop_back();
  return o;
}

char const *name_of(Region const &r) { return r.name() ? r.name() : ""; }

void region_line(FILE *f, char const *key, Region const &r)
{
  fprintf(f, "%s=0x%llx 0x%llx %d %s\n", key, r.begin(), r.end(), r.type(),
          name_of(r));
}

} // namespace

void note_region_overlap(Region const &added, Region const &existing)
{
  plan_result.why = Plan_result::Overlap;
  plan_result.added = added;
  plan_result.existing = existing;
}

void note_no_room_for_modules(unsigned long long size, unsigned long modaddr)
{
  plan_result.why = Plan_result::No_room;
  plan_result.modules_size = size;
  plan_result.modules_from = modaddr;
}

void note_stop_message(char const *fmt, va_list args)
{
  char text[512];
  vsnprintf(text, sizeof(text), fmt, args);
  plan_result.message = one_line(text);
}

unsigned written_descriptors(qz_kernel_info_t const *kip,
                             Qz::Kip::Mem_desc const **md)
{
  *md = reinterpret_cast<Qz::Kip::Mem_desc const *>(
    reinterpret_cast<char const *>(kip) + (kip->mem_info >> 16));
  unsigned n = 0;
  while (n < (kip->mem_info & 0xffff)
         && (*md)[n].type() != Qz::Kip::Mem_desc::Undefined)
    ++n;
  return n;
}

bool write_plan_result(std::string const &file, Plan_result const &r)
{
  FILE *f = fopen(file.c_str(), "w");
  if (!f)
    return false;
  static char const *const why[] = { "other", "overlap", "no-room" };
  if (r.end == Plan_result::Entered)
    fprintf(f, "end=kernel\nentry=0x%lx\n", r.entry);
  else if (r.end == Plan_result::Too_large)
    fprintf(f, "end=too-large\n");
  else
    fprintf(f, "end=stop\nstop=%s\n", why[r.why]);
  if (!r.message.empty())
    fprintf(f, "message=%s\n", r.message.c_str());
  if (r.end == Plan_result::Stopped && r.why == Plan_result::Overlap)
    {
      region_line(f, "overlap.added", r.added);
      region_line(f, "overlap.existing", r.existing);
    }
  if (r.end == Plan_result::Stopped && r.why == Plan_result::No_room)
    fprintf(f, "modules.size=0x%llx\nmodules.from=0x%lx\n", r.modules_size,
            r.modules_from);
  fprintf(f, "ram.end=0x%llx\nloader.cmdline=%s\n", r.ram_end,
          one_line(r.loader_cmdline.c_str()).c_str());
  for (Region const *x = ram.begin(); x != ram.end(); ++x)
    fprintf(f, "ram=0x%llx 0x%llx\n", x->begin(), x->end());
  for (Region const *x = regions.begin(); x != regions.end(); ++x)
    region_line(f, "region", *x);
  for (Plan_result::Module const &m : r.modules)
    fprintf(f, "module=0x%llx 0x%llx %s\n", m.begin, m.end, m.name.c_str());
  if (r.kip)
    {
      Qz::Kip::Mem_desc const *md;
      unsigned n = written_descriptors(r.kip, &md);
      for (unsigned i = 0; i < n; ++i)
        fprintf(f, "md=0x%lx 0x%lx\n", (unsigned long)md[i]._l,
                (unsigned long)md[i]._h);
    }
  return fclose(f) == 0;
}
