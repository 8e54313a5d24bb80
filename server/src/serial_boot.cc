// The serial boot's wait, the place of the received image, its checks and
// the hand-over.

#include "serial_boot.h"

#include <stdarg.h>
#include <stdio.h>

#include "align.h"
#include "boot_image_check.h"
#include "boot_modules.h"
#include "image_syms.h"
#include "loader_cmdline.h"
#include "loader_options.h"
#include "phys_mem.h"
#include "platform.h"
#include "region.h"
#include "support.h"
#include "uart_base.h"
#include "ymodem.h"

namespace {

typedef unsigned long long Addr;

// The console as the line: every byte the receiver sends is written
// raw; dirty tells that the console's line holds such bytes.
class Console_link : public Ymodem_link
{
public:
  explicit Console_link(Qz::Uart *u) : _u(u) {}

  int poll() override { return _u->get_char(false); }
  void put(unsigned char c) override
  {
    char ch = c;
    _u->write(&ch, 1, true);
    dirty = true;
  }
  qz_uint32_t now_us() override
  { return Platform_base::platform->clock_us(); }

  bool dirty = false;

private:
  Qz::Uart *_u;
};

// Free RAM for the received image: in the RAM map, clear of every region,
// of the first page and of this image (its module data are not yet in
// regions), and where the received image's own entry code takes it: ending
// within the first block of RAM (the platform's image_ram_end) where it
// lies and at its link address.
class Ram_place : public Ymodem_file
{
public:
  unsigned char *place(char const *name, unsigned long long size) override;

  unsigned long addr = 0;
  Addr largest = 0;

private:
  struct Span { Addr begin, end; };   // [begin, end)

  // The first of the regions and this image's module data that overlaps
  // [from, to).
  bool first_blocker(Addr from, Addr to, Span *b) const;
  void consider(Addr begin, Addr end, Addr size);
};

bool Ram_place::first_blocker(Addr from, Addr to, Span *b) const
{
  bool found = false;
  if (Region const *r = regions.find(Region(from, to - 1)))
    {
      *b = { r->begin(), r->end() + 1 };
      found = true;
    }
  Span data = { phys_addr(loader_module_data_start()),
                phys_addr(loader_module_data_end()) };
  if (data.begin < data.end && data.begin < to && data.end > from
      && (!found || data.begin < b->begin))
    {
      *b = data;
      found = true;
    }
  return found;
}

void Ram_place::consider(Addr begin, Addr end, Addr size)
{
  begin = round_up(begin, Page_shift);
  end = round_down(end, Page_shift);
  if (end <= begin)
    return;
  if (end - begin > largest)
    largest = end - begin;
  // The highest stretch that fits, the image at its top: far from the
  // loader and from the image's own link address.
  if (size <= end - begin)
    addr = round_down(end - size, Page_shift);
}

unsigned char *Ram_place::place(char const *, unsigned long long size)
{
  Addr limit = Platform_base::platform->image_ram_end();
  Addr link = phys_addr(loader_image_start());
  addr = 0;
  largest = 0;
  for (Region const *r = ram.begin(); r != ram.end(); ++r)
    {
      Addr cur = r->begin() < Page_size ? Addr(Page_size) : r->begin();
      Addr hi = r->end() + 1 < limit ? r->end() + 1 : limit;
      Span b;
      while (cur < hi && first_blocker(cur, hi, &b))
        {
          if (b.begin > cur)
            consider(cur, b.begin, size);
          cur = b.end;
        }
      if (cur < hi)
        consider(cur, hi, size);
    }
  if (!addr || size > limit - link)
    {
      addr = 0;
      return 0;
    }
  return phys_ptr<unsigned char>(addr, size);
}

unsigned long long mib_up(unsigned long long b) { return (b + (1 << 20) - 1) >> 20; }

// A status line's start, on a line of its own behind the receiver's bytes.
void status_start(Console_link &l)
{
  if (l.dirty)
    putchar('\n');
  l.dirty = false;
  printf("  Serial boot: ");
}

void status(Console_link &l, char const *fmt, ...)
  __attribute__((format(printf, 2, 3)));

void status(Console_link &l, char const *fmt, ...)
{
  status_start(l);
  va_list a;
  va_start(a, fmt);
  vprintf(fmt, a);
  va_end(a);
  putchar('\n');
}

// The received image's first problem, on its status line.
class Not_a_boot_image : public Boot_image_report
{
public:
  Not_a_boot_image(Console_link &l, char const *name) : _l(l), _name(name) {}

  void problem(char const *fmt, va_list args) override
  {
    status_start(_l);
    printf("'%s' is not a boot image: ", _name);
    vprintf(fmt, args);
    puts("; waiting again");
  }

private:
  Console_link &_l;
  char const *_name;
};

// What went wrong with a transfer, for the line behind it.
void report_failure(Console_link &l, Ymodem::Result const &r,
                    Ram_place const &p)
{
  using R = Ymodem::Result;
  if (r.kind == R::Refused)
    return status(l, "'%s' is %llu bytes (%llu MiB); the largest free "
                  "stretch is %llu MiB; waiting again", r.name, r.size,
                  mib_up(r.size), p.largest >> 20);
  if (r.kind == R::Short_file)
    return status(l, "'%s' ended after %llu of %llu bytes; waiting again",
                  r.name, r.received, r.size);

  static_assert(Ymodem::Max_errors == 10, "the text counts the errors");
  char const *what = "";
  switch (r.kind)
    {
    case R::Cancelled: what = "the sender cancelled"; break;
    case R::Stopped: what = "the sender stopped"; break;
    case R::Errors: what = "10 bad blocks in a row"; break;
    case R::Out_of_sync: what = "a block out of order"; break;
    case R::Bad_header: what = "block 0 without a file name and size"; break;
    case R::Empty_batch: what = "the sender sent no file"; break;
    default: break;
    }
  status(l, "%s; waiting again", what);
}

void print_wait(unsigned seconds, bool has_modules)
{
  printf("  Serial boot: waiting ");
  if (seconds)
    printf("%u s ", seconds);
  puts(has_modules ? "for an image by YMODEM; any other key boots this "
                     "image's modules"
                   : "for an image by YMODEM; this image carries no modules");
}

} // namespace

void serial_boot(Loader_options const &o)
{
  if (o.noserial || !uart())
    return;
  if (Loader_options::Word const &w = o.serialboot_bad; w.text)
    panic("\"%.*s\": not a wait of 1 to %u seconds", int(w.len), w.text,
          Loader_opt::Serialboot_max_seconds);
  if (!o.serialboot)
    return;
  if (!Platform_base::platform->can_start_image())
    {
      puts("  Serial boot: no serial line to receive on; booting this "
           "image's modules");
      return;
    }

  bool has_modules = Platform_base::platform->modules()->num_modules();
  unsigned long link = phys_addr(loader_image_start());
  for (;;)
    {
      print_wait(o.serialboot_seconds, has_modules);
      Console_link l(uart());
      Ram_place p;
      Ymodem::Result r;
      Ymodem::receive(l, p, o.serialboot_seconds * 1000000u, &r);

      if (r.kind == Ymodem::Result::Timeout)
        return status(l, "no image within %u s; booting this image's modules",
                      o.serialboot_seconds);
      if (r.kind == Ymodem::Result::Key && has_modules)
        return status(l, "key 0x%02x; booting this image's modules", r.key);
      if (r.kind == Ymodem::Result::Key)
        {
          status(l, "key 0x%02x; nothing on the card to boot", r.key);
          continue;
        }
      if (r.kind != Ymodem::Result::Received)
        {
          report_failure(l, r, p);
          continue;
        }

      if (r.more_cancelled)
        status(l, "only the first file of a batch is taken; '%s' cancelled",
               r.more_name);
      Not_a_boot_image report(l, r.name);
      if (!check_boot_image(phys_ptr<unsigned char const>(p.addr, r.size),
                            r.size, link, report))
        continue;
      status(l, "'%s', %llu bytes at 0x%08lx; starting it", r.name, r.size,
             p.addr);
      fflush(stdout);
      Platform_base::platform->start_image(p.addr);
      panic("Serial boot: this board cannot start an image");
    }
}
