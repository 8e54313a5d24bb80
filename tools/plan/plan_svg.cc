#include "plan_svg.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "boot_modules.h"
#include "koptions.h"
#include "kip.h"
#include "phys_mem.h"
#include "plan_report.h"
#include "plan_result.h"
#include "region.h"

namespace {

typedef unsigned long long Addr;

// The id is both the lookup key and the data-kind attribute in the picture.
struct Kind
{
  char const *id, *label, *colour;
};

Kind const kinds[] = {
  { "loader", "the loader (.kelvarine)", "#9e9e9e" },
  { "kernel", "kernel", "#5c6bc0" },
  { "sigma0", "sigma0", "#26a69a" },
  { "roottask", "roottask and what it is handed", "#66bb6a" },
  { "modules", "modules", "#ffca28" },
  { "boot-info", "boot information", "#ffa726" },
  { "module", "one module", "#fff59d" },
  { "kip", "kernel info page", "#6a1b9a" },
  { "kopts", "kernel options page", "#00acc1" },
  { "boot", "loader-owned", "#bdbdbd" },
  { "arch", "platform reserved", "#8d6e63" },
  { "other", "other region", "#78909c" },
  { "free", "free RAM", "#f5f5f5" },
  { "no-ram", "no RAM", "#ffffff" },
  { "warning", "where the loader stops", "#e53935" },
};

Kind const &kind(char const *id)
{
  for (Kind const &k : kinds)
    if (!strcmp(k.id, id))
      return k;
  return kinds[0];
}

// A range with an inclusive end. `kind` must be an id from `kinds` and is not owned, so it has to
// be a string that outlives the item. Only items of the column get y and h; nested ones are placed
// while they are drawn.
struct Item
{
  Addr begin, end;
  char const *kind;
  std::string name;
  bool warn = false;
  double y = 0, h = 0;   // where it is drawn
};

// Names end up in double-quoted attributes as well as in text, so quotes are escaped too. One pass
// over the input keeps the ampersands of inserted entities from being escaped again.
std::string xml(std::string const &s)
{
  std::string o;
  for (char c : s)
    switch (c)
      {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      default: o += c;
      }
  return o;
}

// Names are tested before the type, since they tell more than the type does. The modules' region
// is recognised by the name's pointer, not by its text.
char const *kind_of(Region const &r)
{
  char const *n = r.name() ? r.name() : "";
  if (r.name() == Boot_modules::Mod_reg)
    return "modules";
  if (!strcmp(n, ".kelvarine"))
    return "loader";
  if (!strcmp(n, ".mbi_rt"))
    return "boot-info";
  switch (r.type())
    {
    case Region::Kernel: return "kernel";
    case Region::Sigma0: return "sigma0";
    case Region::Root: return "roottask";
    case Region::Boot: return "boot";
    case Region::Arch: return "arch";
    default: return "other";
    }
}

std::string name_of(Region const &r)
{
  if (r.name() == Boot_modules::Mod_reg)
    return "modules";
  if (!r.name())
    return "";
  return r.name()[0] == '.' ? r.name() + 1 : r.name();
}

Item warning(Addr begin, Addr end, std::string const &name)
{
  Item i{ begin, end, "warning", name };
  i.warn = true;
  return i;
}

// Why the loader stops, as far as the picture can show it: the two
// regions of an overlap, or the room the modules did not find.
std::vector<Item> stop_marks(Plan_result const &r)
{
  if (r.end != Plan_result::Stopped)
    return {};
  if (r.why == Plan_result::Overlap)
    return { warning(r.added.begin(), r.added.end(),
                     "new: " + name_of(r.added)),
             warning(r.existing.begin(), r.existing.end(),
                     "overlapped: " + name_of(r.existing)) };
  if (r.why == Plan_result::No_room)
    return { warning(r.modules_from, r.modules_from + r.modules_size - 1,
                     "modules (" + hex(r.modules_size) + " bytes): no room") };
  return {};
}

// The stretches in address order: the outermost regions, free RAM between
// them, and breaks where there is no RAM. Regions inside another one are
// drawn into it (nested).
std::vector<Item> stretches(std::vector<Item> const &top)
{
  // Cutting at every begin and every end + 1 leaves pieces that lie wholly inside or wholly
  // outside each range. RAM [0, 0x3fffffff] with a region [0x1000, 0x1fff] is cut at 0, 0x1000,
  // 0x2000 and 0x40000000: free, region, free.
  std::vector<Addr> at;
  for (Region const *r = ram.begin(); r != ram.end(); ++r)
    at.insert(at.end(), { r->begin(), r->end() + 1 });
  for (Item const &i : top)
    at.insert(at.end(), { i.begin, i.end + 1 });
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());

  std::vector<Item> out;
  for (std::size_t k = 0; k + 1 < at.size(); ++k)
    {
      Addr b = at[k], e = at[k + 1] - 1;
      Item const *in = nullptr;
      // The last match wins, so a stop mark appended behind the regions hides those that lie
      // wholly inside it.
      for (Item const &i : top)
        if (i.begin <= b && e <= i.end)
          in = &i;
      bool is_ram = false;
      for (Region const *r = ram.begin(); r != ram.end(); ++r)
        is_ram = is_ram || (r->begin() <= b && e <= r->end());
      Item piece = in ? *in : Item{ b, e, is_ram ? "free" : "no-ram",
                                    is_ram ? "free RAM" : "no RAM" };
      // An item cut into several pieces was put out whole with its first piece.
      if (in && !out.empty() && out.back().begin == in->begin)
        continue;                       // the region drawn already
      // Adjoining pieces without a region are joined, so two RAM entries that touch show one free
      // stretch.
      if (!in && !out.empty() && out.back().kind == piece.kind
          && out.back().end + 1 == b)
        {
          out.back().end = e;
          continue;
        }
      piece.begin = in ? in->begin : b;
      out.push_back(piece);
    }
  return out;
}

// Heights grow with the logarithm of the size: 16 px for a page, 6 px more
// for every doubling, breaks without RAM a fixed 14 px.
double height(Item const &i)
{
  if (!strcmp(i.kind, "no-ram"))
    return 14;
  // 1 MiB is 256 pages, 8 doublings, hence 16 + 48 = 64 px. The max keeps anything below a page at
  // 16 px.
  double pages = (double)(i.end - i.begin + 1) / 4096.0;
  return 16 + 6 * std::max(0.0, std::log2(pages));
}

enum { Addr_x = 10, Bar_x = 120, Bar_w = 260, Label_x = 400, Nested_x = 300,
       Nested_w = 80, Nested_label_x = 780, Title_y = 20, Top = 80,
       Width = 1200 };

// A nested warning (the new region of an overlap) lies over its container,
// which may be in the warning colour too: lighter, with a dark outline.
void shape(FILE *f, Item const &i, double x, double y, double w, double h,
           double label_x, double label_y, bool nested = false)
{
  Kind const &k = kind(i.kind);
  fprintf(f, "  <g class=\"region\" data-kind=\"%s\" data-name=\"%s\" "
             "data-begin=\"%s\" data-end=\"%s\"%s>\n", i.kind,
          xml(i.name).c_str(), hex(i.begin).c_str(), hex(i.end).c_str(),
          i.warn ? " data-warning=\"yes\"" : "");
  fprintf(f, "    <rect x=\"%.0f\" y=\"%.1f\" width=\"%.0f\" height=\"%.1f\" "
             "fill=\"%s\" stroke=\"%s\" stroke-width=\"%s\"%s/>\n",
          x, y, w, h,
          i.warn ? (nested ? "#ff8a80" : kind("warning").colour) : k.colour,
          i.warn ? (nested ? "#b71c1c" : kind("warning").colour) : "#424242",
          i.warn ? "3" : "0.5",
          strcmp(i.kind, "no-ram") ? "" : " stroke-dasharray=\"4 3\"");
  fprintf(f, "    <text x=\"%.0f\" y=\"%.1f\"%s>%s [%s, %s] %s</text>\n",
          label_x, label_y, i.warn ? " fill=\"#b71c1c\"" : "",
          xml(i.name).c_str(), hex(i.begin).c_str(), hex(i.end).c_str(),
          size_text(i.end - i.begin + 1).c_str());
  fprintf(f, "  </g>\n");
}

void legend(FILE *f)
{
  int x = Addr_x, y = Title_y + 30;
  for (Kind const &k : kinds)
    {
      fprintf(f, "  <rect x=\"%d\" y=\"%d\" width=\"12\" height=\"12\" "
                 "fill=\"%s\" stroke=\"#424242\" stroke-width=\"0.5\"/>"
                 "<text x=\"%d\" y=\"%d\">%s</text>\n",
              x, y - 10, k.colour, x + 16, y, xml(k.label).c_str());
      x += 16 + 8 * (int)strlen(k.label) + 14;
      if (x > Width - 200)
        {
          x = Addr_x;
          y += 18;
        }
    }
}

// The line that says why the loader stops: its own message, or for the
// modules that found no room (the loader prints more than a line there)
// their size and where they were to go.
std::string stop_line(Plan_result const &r)
{
  if (r.why == Plan_result::No_room)
    return "The loader stops: no free RAM for the modules ("
           + size_text(r.modules_size) + ") above the module address "
           + hex(r.modules_from);
  return "The loader stops" + (r.message.empty() ? "" : ": " + r.message);
}

// A line of text in the warning colour.
void warning_line(FILE *f, double y, std::string const &text)
{
  fprintf(f, "  <text x=\"%d\" y=\"%.1f\" fill=\"#b71c1c\">%s</text>\n",
          Addr_x, y, xml(text).c_str());
}

} // namespace

bool write_plan_svg(std::string const &file, Plan_picture const &p)
{
  Plan_result const &result = *p.result;
  std::vector<Item> marks = stop_marks(result);
  // Outer before inner: the list keeps a region that may overlap (the
  // parked CPUs' code in the loader) in front of its container.
  std::vector<Item> all;
  for (Region const *r = regions.begin(); r != regions.end(); ++r)
    {
      Item i{ r->begin(), r->end(), kind_of(*r), name_of(*r) };
      for (Item const &m : marks)
        if (m.begin == i.begin && m.end == i.end)
          {
            i.warn = true;
            i.name = m.name;
          }
      all.push_back(i);
    }
  std::sort(all.begin(), all.end(), [](Item const &a, Item const &b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
  });
  std::vector<Item> top, nested;
  for (Item const &i : all)
    {
      bool inside = false;
      for (Item const &t : top)
        inside = inside || (t.begin <= i.begin && i.begin <= t.end);
      (inside ? nested : top).push_back(i);
    }
  auto page = [&](void const *at, unsigned long size, char const *k,
                  char const *name) {
    if (at)
      {
        Addr a = phys_addr(at);
        nested.push_back({ a, a + size - 1, k, name });
      }
  };
  for (Plan_result::Module const &m : result.modules)
    nested.push_back({ m.begin, m.end, "module", m.name });
  page(result.kip, sizeof(qz_kernel_info_t), "kip", "KIP");
  page(p.kopts, sizeof(Qz_kernel_options::Options), "kopts", "kernel options");
  for (Item const &m : marks)
    {
      bool known = false, inside = false;
      for (Item const &t : top)
        {
          known = known || (t.begin == m.begin && t.end == m.end);
          inside = inside || (t.begin <= m.begin && m.begin <= t.end);
        }
      if (!known)
        (inside ? nested : top).push_back(m);
    }

  std::sort(nested.begin(), nested.end(),
            [](Item const &a, Item const &b) { return a.begin < b.begin; });
  std::vector<Item> line = stretches(top);
  std::vector<std::string> notes;
  if (result.end == Plan_result::Too_large)
    notes.push_back(result.message);
  else if (result.end == Plan_result::Stopped)
    notes.push_back(stop_line(result));
  if (result.end != Plan_result::Entered && result.ram_end)
    notes.push_back("The board's RAM from 0 ends at " + hex(result.ram_end)
                    + " (" + size_text(result.ram_end) + ")");
  std::string title = "Memory map of " + p.image + " on " + p.board
                      + ", loader options \"" + result.loader_cmdline + "\"";
  double y = Top + 40 + 18.0 * notes.size();
  for (Item &i : line)
    {
      i.h = height(i);
      i.y = y;
      y += i.h;
    }

  FILE *f = fopen(file.c_str(), "w");
  if (!f)
    return false;
  fprintf(f, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" "
             "height=\"%.0f\" font-family=\"monospace\" font-size=\"12\">\n"
             "  <title>%s</title>\n"
             "  <rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
          Width, y + 30, xml(title).c_str());
  fprintf(f, "  <text x=\"%d\" y=\"%d\" font-size=\"15\" "
             "font-weight=\"bold\">%s</text>\n", Addr_x, Title_y,
          xml(title).c_str());
  legend(f);
  for (std::size_t k = 0; k < notes.size(); ++k)
    warning_line(f, Top + 40 + 18.0 * k, notes[k]);
  for (Item const &i : line)
    {
      fprintf(f, "  <text x=\"%d\" y=\"%.1f\">%s</text>\n", Addr_x, i.y + 12,
              hex(i.begin).c_str());
      shape(f, i, Bar_x, i.y, Bar_w, i.h, Label_x,
            i.y + std::min(i.h, 16.0) - 4);
    }
  // Nested labels one below the other, near their marks.
  double label_y = 0;
  for (Item const &n : nested)
    for (Item const &i : line)
      if (i.begin <= n.begin && n.begin <= i.end && strcmp(i.kind, "no-ram"))
        {
          double span = (double)(i.end - i.begin + 1);
          double ny = i.y + i.h * (double)(n.begin - i.begin) / span;
          double nh = std::max(6.0, i.h * (double)(n.end - n.begin + 1) / span);
          label_y = std::max(label_y + 14, ny + 10);
          shape(f, n, Nested_x, ny, Nested_w, std::min(nh, i.y + i.h - ny + 4),
                Nested_label_x, label_y, true);
          break;
        }
  if (!line.empty())
    fprintf(f, "  <text x=\"%d\" y=\"%.1f\">%s</text>\n", Addr_x, y + 12,
            hex(line.back().end + 1).c_str());
  fprintf(f, "</svg>\n");
  return fclose(f) == 0;
}
