// kelvarine-mkimage: turns the linked loader and the boot modules into the
// flat image that the firmware loads.

#include <md5.h>

#include <cstdio>
#include <exception>
#include <vector>

#include "elf_file.h"
#include "error.h"
#include "file_bytes.h"
#include "image_builder.h"
#include "mod_info.h"
#include "options.h"

namespace {

std::string md5_text(Bytes const &data)
{
  char hex[MD5_DIGEST_STRING_LENGTH];
  MD5Data(data.data(), data.size(), hex);
  return hex;
}

Module_input read_module(Module_spec const &spec)
{
  Module_input m{spec, read_file(spec.file), {}};
  if (m.data.empty())
    throw file_error(spec.file, "empty module (modules must not have zero size)");
  if (m.data.size() > 0xffffffffu)
    throw file_error(spec.file, "module larger than 4 GiB");
  if (spec.type != Mod_info_flag_mod_unspec)
    check_elf32_arm(m.data, spec.file);
  m.md5 = md5_text(m.data);
  return m;
}

std::vector<Module_input> read_modules(Options const &opts)
{
  bool kernel = false;
  for (Module_spec const &s : opts.modules)
    kernel |= s.type == Mod_info_flag_mod_kernel;
  if (!kernel)
    throw Mkimage_error("no kernel module (add --module kernel=FILE)");

  std::vector<Module_input> mods;
  for (Module_spec const &s : opts.modules)
    mods.push_back(read_module(s));
  return mods;
}

void print_summary(Options const &opts, Built_image const &img,
                   std::vector<Module_input> const &mods)
{
  std::printf("%s: %zu bytes, 0x%08x-0x%08llx\n", opts.output.c_str(),
              img.bytes.size(), img.start,
              (unsigned long long)img.start + img.bytes.size() - 1);
  std::printf("  %3s  %-8s  %10s  %10s  %s\n", "idx", "type", "size", "offset", "name");
  for (std::size_t i = 0; i < mods.size(); ++i)
    std::printf("  %3zu  %-8s  %10u  0x%08llx  %s\n", i,
                mods[i].spec.type_name.c_str(), img.modules[i].size,
                (unsigned long long)img.modules[i].offset,
                mods[i].spec.name.c_str());
}

} // namespace

// Usage errors end inside parse_options (status 2). Anything else thrown,
// ours or the library's (out of memory, a too-long string), ends here with
// one line and status 1 rather than aborting.
int main(int argc, char **argv)
{
  try
    {
      Options opts = parse_options(argc, argv);
      Loader_elf loader = read_loader_elf(opts.loader);
      std::vector<Module_input> mods = read_modules(opts);
      Built_image img = build_image(loader, opts, mods);
      write_file_atomic(opts.output, img.bytes);
      if (!opts.quiet)
        print_summary(opts, img, mods);
      return 0;
    }
  catch (std::exception const &e)
    {
      std::fprintf(stderr, "kelvarine-mkimage: %s\n", e.what());
      return 1;
    }
  catch (...)
    {
      std::fprintf(stderr, "kelvarine-mkimage: unexpected exception\n");
      return 1;
    }
}
