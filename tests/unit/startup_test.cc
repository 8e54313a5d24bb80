// The first phase of start-up, run through startup() on a board whose
// image holds no kernel: start-up then stops with the missing-kernel panic
// right after the options, the banner, the RAM map and the loader's own
// region have been dealt with.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boot_modules.h"
#include "build_stamp.h"
#include "fake_uart.h"
#include "image_syms.h"
#include "koptions.h"
#include "region.h"
#include "loader_cmdline.h"
#include "startup.h"
#include "support.h"
#include "test_platform.h"
#include "ymodem.h"

namespace {

// Expected console texts are joined from these pieces, so a change in the loader's wording needs
// one edit here. The build stamp is a string literal pasted in by the preprocessor.
std::string const Banner =
  "\nQz Kelvariner\n  Build: " KELVARINE_BUILD_STAMP "\n";
std::string const Prompt = "\n\x1b[1mKey press reboots...\x1b[m\n"
                           "Rebooting.\n\n";
// Copies Prompt while it is initialised, so it has to stay below Prompt in this file.
std::string const No_kernel = "No kernel module available\n" + Prompt;
// Must agree with the region that Board::setup_memory_map() adds: 0x3c000000 bytes are 983040 kB
// or 960 MB, and the printed end is the last byte, 0x3bffffff.
std::string const Platform_ram =
  "  RAM: 0000000000000000 - 000000003bffffff: 983040kB\n"
  "  Total RAM: 960MB\n";

// One log shared by the board and its module source, so that the order of calls across both
// objects can be compared. SetUp() empties it.
std::vector<std::string> calls;

class No_kernel_modules : public Boot_modules
{
public:
  void reserve() override { calls.push_back("reserve"); }
  Module module(unsigned, bool) const override
  {
    ADD_FAILURE() << "module() without modules";
    return Module();
  }
  unsigned num_modules() const override { return count; }
  qzutil_qzmod_info *construct_mbi(unsigned long,
                                   Internal_module_list const &) override
  {
    ADD_FAILURE() << "construct_mbi() without kernel";
    return nullptr;
  }
  void move_module(unsigned, void *) override {}
  // Modules that are no kernel, sigma0 or roottask.
  unsigned count = 0;
  int base_mod_idx(Mod_info_flags) override
  {
    calls.push_back("base_mod_idx");
    return -1;
  }
};

class Board : public Test_platform
{
public:
  Board() { mods = &no_mods; }

  void init_dt(Internal_module_list &l) override
  {
    calls.push_back("init_dt");
    EXPECT_EQ(l.root, nullptr);
    EXPECT_EQ(l.cnt, 0u);
  }
  void setup_memory_map() override
  {
    calls.push_back("setup_memory_map");
    ram.add(Region::start_size(0ULL, 0x3c000000, ".ram", Region::Ram));
  }
  void exit_boot_services() override { calls.push_back("exit_boot_services"); }
  Boot_modules *modules() override
  {
    calls.push_back("modules");
    return mods;
  }
  qz_uint64_t to_phys(qz_addr_t a) override { return a + phys_offset; }
  // A clock for the serial boot's waits: 100 us pass at every look.
  bool can_start_image() override { return true; }
  qz_uint32_t clock_us() override { return now_us += 100; }

  No_kernel_modules no_mods;
  qz_uint32_t now_us = 0;
  qz_addr_t phys_offset = 0;
};

class Startup_test : public testing::Test
{
protected:
  void SetUp() override
  {
    calls.clear();
    kuart_flags = 0;
    board.no_mods.count = 0;
    con.input.clear();
    con.get_char_blocking.clear();
    set_stdio_uart(&con);
  }
  void TearDown() override
  {
    set_stdio_uart(nullptr);
    kuart_flags = 0;
  }

  // Runs startup() up to its stop and returns the console text. A key for
  // the reboot prompt follows whatever input the test scripted.
  std::string run(char const *cmdline)
  {
    // Appended last, so scripted keys are used up first. A test that counts the remaining input
    // has to include this key.
    con.input.push_back('r');
    return expect_reboot([&] { startup(cmdline); });
  }

  // The RAM list as text, "begin-end name" in hex without prefix and with an inclusive end: 4 KiB
  // at 0x8000 gives "8000-8fff .ram".
  std::vector<std::string> ram_entries() const
  {
    std::vector<std::string> v;
    for (Region const *r = ram.begin(); r != ram.end(); ++r)
      {
        char buf[64];
        snprintf(buf, sizeof(buf), "%llx-%llx %s", r->begin(), r->end(),
                 r->name());
        v.push_back(buf);
      }
    return v;
  }

  Fake_uart con;
  Board board;
  // Holds the address of board, so it is declared after it: members are destroyed in reverse
  // order, and the scope ends while the board still exists.
  Platform_scope scope{ &board };
};

// A null command line and an empty one must behave alike. The complete call list is compared, so
// an added, missing or reordered platform call fails here.
TEST_F(Startup_test, WithoutOptionsThePlatformGivesTheRamMap)
{
  for (char const *cmdline : { (char const *)nullptr, "" })
    {
      SetUp();
      EXPECT_EQ(run(cmdline), Banner + Platform_ram + No_kernel);
      EXPECT_EQ(calls, (std::vector<std::string>{
                          "init_dt", "setup_memory_map", "exit_boot_services",
                          "modules", "reserve", "base_mod_idx",
                          "base_mod_idx", "base_mod_idx" }));
      EXPECT_EQ(uart(), &con);
      EXPECT_EQ(kuart_flags, 0u);
    }
}

TEST_F(Startup_test, MemOptionsReplaceThePlatformMap)
{
  struct Case
  {
    char const *cmdline;
    std::vector<std::string> ram;
    std::string ram_lines;
  };
  // The end is start plus size minus one: 64M at 0 ends at 0x3ffffff, 256M at 0x20000000 at
  // 0x2fffffff, together 320 MB. The total is cut to whole megabytes, which is why 4 kB shows as
  // 0MB.
  Case const cases[] = {
    { "-mem=64M@0 -mem=256M@0x20000000",
      { "0-3ffffff .ram", "20000000-2fffffff .ram" },
      "  RAM: 0000000000000000 - 0000000003ffffff: 65536kB\n"
      "  RAM: 0000000020000000 - 000000002fffffff: 262144kB\n"
      "  Total RAM: 320MB\n" },
    { "-mem=4k@0x8000", { "8000-8fff .ram" },
      "  RAM: 0000000000008000 - 0000000000008fff: 4kB\n"
      "  Total RAM: 0MB\n" },
    // Rejected entries are skipped silently; the good one still counts.
    { "-mem=0@0x1000 -mem=64M -mem=16m@0 -mem=0xFFFFFFFF@0 -mem=1M@1M",
      { "100000-1fffff .ram" },
      "  RAM: 0000000000100000 - 00000000001fffff: 1024kB\n"
      "  Total RAM: 1MB\n" },
  };

  for (Case const &c : cases)
    {
      SetUp();
      EXPECT_EQ(run(c.cmdline), Banner + c.ram_lines + No_kernel)
        << c.cmdline;
      EXPECT_EQ(ram_entries(), c.ram) << c.cmdline;
      // One usable entry is enough to keep the platform from being asked.
      EXPECT_EQ(std::count(calls.begin(), calls.end(), "setup_memory_map"), 0)
        << c.cmdline;
    }
}

// With no usable entry left, the platform's map is used as if no option had been given. "x-mem="
// shows that an option has to start its word, and "16m" that the lower-case suffix is refused
// although "4k" is accepted.
TEST_F(Startup_test, UnusableMemOptionsFallBackToThePlatform)
{
  for (char const *cmdline : { "-mem=0@0x1000", "-mem=64M", "-mem=16m@0",
                               "-mem=0xFFFFFFFF@0", "x-mem=4k@0x8000",
                               "-mem=64M -mem=16m@0" })
    {
      SetUp();
      EXPECT_EQ(run(cmdline), Banner + Platform_ram + No_kernel) << cmdline;
      EXPECT_EQ(ram_entries(), (std::vector<std::string>{ "0-3bffffff .ram" }))
        << cmdline;
    }
}

TEST_F(Startup_test, MoreMemOptionsThanTheOptionsHoldStopTheBoot)
{
  std::string cmdline;
  // The <= gives one entry more than fits. The decimal digits of i are read as hex, which still
  // gives distinct addresses: i = 10 becomes 0x10000. The expected text names 129 and 128
  // literally, so it depends on Max_mem being 128, and no RAM lines precede the panic.
  for (unsigned i = 0; i <= Loader_options::Max_mem; ++i)
    cmdline += "-mem=4k@0x" + std::to_string(i) + "000 ";
  EXPECT_EQ(run(cmdline.c_str()),
            Banner + "129 \"-mem=\" entries: more than 128\n" + Prompt);
}

// The option counts in megabytes: 64 cuts the 256 MB region down to 64 << 20 bytes.
TEST_F(Startup_test, MaxmemCapsTheRamList)
{
  run("-maxmem=64 -mem=256M@0");
  ASSERT_EQ(ram.end() - ram.begin(), 1);
  EXPECT_EQ(ram.begin()->size(), 64ULL << 20);
}

TEST_F(Startup_test, WaitOptionWaitsForAKeyBeforeTheBanner)
{
  std::string const waiting =
    "\nQz Kelvariner is waiting for key input to continue...\n";
  struct Case
  {
    char const *cmdline;
    bool waits;
  };
  // The option is matched as a prefix at the start of a word: "-waitfor" counts, the "-wait"
  // inside "a-wait" does not.
  Case const cases[] = {
    { "-wait", true },
    { "-waitfor", true },
    { "a-wait", false },
    { "a-wait -wait", true },
  };

  for (Case const &c : cases)
    {
      SetUp();
      // The first poll finds no key, the second finds 'w', and run() adds 'r'. A waiting start-up
      // takes 'w' and leaves 'r' for the reboot prompt, so nothing remains. Otherwise the prompt
      // itself takes 'w' and one key is left over.
      con.input = { -1, 'w' };
      EXPECT_EQ(run(c.cmdline),
                (c.waits ? waiting + "    ...going on.\n" : "") + Banner
                + Platform_ram + No_kernel)
        << c.cmdline;
      EXPECT_EQ(con.input.size(), c.waits ? 0u : 1u) << c.cmdline;
    }
}

TEST_F(Startup_test, NoserialSwitchesConsoleOffAndTellsTheKernel)
{
  // A preset value shows that the option adds its bit, 0x4, and keeps the flags that were already
  // set.
  kuart_flags = 0x00300000;
  // On the board nothing of this reaches the console; the host shows what
  // was printed into the void.
  EXPECT_EQ(run("-wait -noserial"),
            "\nQz Kelvariner is waiting for key input to continue...\n"
            "   ...no key input available.\n"
            + Banner + Platform_ram + No_kernel);
  EXPECT_EQ(uart(), nullptr);
  EXPECT_EQ(kuart_flags, 0x00300004u);
  // Not even the key that run() supplied was asked for: without a console both the wait and the
  // reboot prompt go on at once.
  EXPECT_TRUE(con.get_char_blocking.empty());
}

TEST_F(Startup_test, BogusModaddrPanics)
{
  struct Case { char const *cmdline, *value; };
  // Above the last page the round-up to 4 KiB would wrap to 0.
  Case const cases[] = {
    { "-modaddr 0xffffffff", "ffffffff" },
    { "-modaddr=4294967295", "ffffffff" },
    { "-modaddr 0xfffff001", "fffff001" },
    { "-modaddr=0xfffffffe", "fffffffe" },
  };
  for (Case const &c : cases)
    {
      SetUp();
      EXPECT_EQ(run(c.cmdline), Banner + Platform_ram + "Bogus '-modaddr 0x"
                                + c.value + "' parameter\n\n" + Prompt)
        << c.cmdline;
    }
  // The last page itself is an address the modules may go to.
  SetUp();
  EXPECT_EQ(run("-modaddr 0xfffff000"), Banner + Platform_ram + No_kernel);
}

// The RAM list takes 32 regions: 32 "-mem=" entries that do not merge are
// all kept, a 33rd overflows the list.
TEST_F(Startup_test, RamListHoldsThirtyTwoRegions)
{
  for (unsigned n : { 32u, 33u })
    {
      SetUp();
      std::string cmdline, lines;
      for (unsigned i = 0; i < n; ++i)
        {
          char opt[40], line[80];
          // Steps of 0x2000 with 4 KiB entries leave a gap of 4 KiB after each one (0-fff,
          // 2000-2fff and so on), so neighbours cannot merge and each entry takes a slot of its
          // own.
          snprintf(opt, sizeof(opt), " -mem=4k@0x%x", i * 0x2000);
          snprintf(line, sizeof(line),
                   "  RAM: %016x - %016x: 4kB\n", i * 0x2000, i * 0x2000 + 0xfff);
          cmdline += opt;
          lines += line;
        }
      std::string out = run(cmdline.c_str());
      if (n == 32)
        {
          EXPECT_EQ(out, Banner + lines + "  Total RAM: 0MB\n" + No_kernel);
          EXPECT_EQ(ram.end() - ram.begin(), 32);
        }
      else
        EXPECT_EQ(out, Banner + "Kelvarine: add_nolimitcheck: Region overflow\n"
                       "\n" + Prompt);
    }
}

// Without a platform there is no console and no reset: the message goes to
// whatever output there is, and the loader stops for good.
TEST(Startup_without_platform, SaysSoAndHangs)
{
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  // Text still buffered at the fork would be copied into the child and could end up in the pipe.
  fflush(stdout);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
    {
      dup2(out[1], 1);
      // Only the child's copy of the pointer is cleared; the parent keeps its platform.
      Platform_base::platform = nullptr;
      startup("");
      _exit(3);      // returned: the test sees the exit
    }
  // With the parent's write end closed, read() returns 0 as soon as the child exits, instead of
  // leaving the loop to wait for text that cannot come.
  close(out[1]);

  std::string text;
  char buf[64];
  // The expected message has 26 characters. Up to 100 polls of 20 ms limit the wait to about two
  // seconds if it does not arrive.
  for (int tries = 0; tries < 100 && text.size() < 26; ++tries)
    {
      struct pollfd p = { out[0], POLLIN, 0 };
      if (poll(&p, 1, 20) > 0)
        {
          ssize_t n = read(out[0], buf, sizeof(buf));
          if (n <= 0)
            break;
          text.append(buf, n);
        }
    }
  // Gives a child that returns from startup() time to exit. With WNOHANG, waitpid() gives 0 only
  // while the child is still running.
  usleep(100000);
  int status;
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "start-up did not hang";
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  close(out[0]);
  EXPECT_EQ(text, "No platform found, hangup.");
}

TEST_F(Startup_test, LoaderRegionCoversTheImageAtItsPhysicalAddress)
{
  for (qz_addr_t offset : { 0u, 0x10000000u })
    {
      // init_regions() is called directly here, so the list is emptied for each offset; the single
      // region expected below depends on it.
      regions.init(__regs, "regions");
      board.phys_offset = offset;
      init_regions();
      ASSERT_EQ(regions.end() - regions.begin(), 1);
      Region const &r = *regions.begin();
      EXPECT_EQ(r.begin(), (unsigned long)loader_image_start() + offset);
      EXPECT_EQ(r.size(), (unsigned long)(loader_image_end() - loader_image_start()));
      EXPECT_STREQ(r.name(), ".kelvarine");
      EXPECT_EQ(r.type(), Region::Boot);
      EXPECT_EQ(r.sub_type(), 0);
    }
}

TEST_F(Startup_test, RamMapDumpWithAndWithoutTotal)
{
  ram.init(__ram, "RAM", ~0ULL, 0xBD000000ULL);
  // This constructor takes an inclusive end, not a size: 0x1000 to 0x7fffff is 0x7ff000 bytes or
  // 8188 kB. Together with the 999424 kB of the second region that is just under 984 MB, printed
  // as 983 because the total is cut.
  ram.add(Region(0x1000, 0x7fffff, ".ram", Region::Ram));
  ram.add(Region(0x80000000ULL, 0xbcffffffULL, ".ram", Region::Ram));

  std::string const lines =
    "  RAM: 0000000000001000 - 00000000007fffff: 8188kB\n"
    "  RAM: 0000000080000000 - 00000000bcffffff: 999424kB\n";
  EXPECT_EQ(capture_stdout([] { dump_ram_map(false); }), lines);
  EXPECT_EQ(capture_stdout([] { dump_ram_map(true); }),
            lines + "  Total RAM: 983MB\n");
}

// The serial boot's wait as a person at the console sees it; the transfers
// themselves are the receiver's tests and the boot cases'.
std::string const Wait_2s =
  "  Serial boot: waiting 2 s for an image by YMODEM; any other key boots "
  "this image's modules\n";

TEST_F(Startup_test, SerialBootWaitsThenBootsTheImagesModules)
{
  // The receiver's bytes go to the console UART, the lines through stdout.
  board.no_mods.count = 1;
  con.input.assign(25000, -1);   // 2.5 s of nothing
  EXPECT_EQ(run("-serialboot=2"),
            Banner + Platform_ram + Wait_2s + "\n"
            "  Serial boot: no image within 2 s; booting this image's modules\n"
            + No_kernel);
  EXPECT_EQ(con.output(), "CC");

  SetUp();
  board.no_mods.count = 1;
  con.writes.clear();
  con.input = { -1, -1, 'x' };
  EXPECT_EQ(run("-serialboot=2"),
            Banner + Platform_ram + Wait_2s + "\n"
            "  Serial boot: key 0x78; booting this image's modules\n"
            + No_kernel);
  EXPECT_EQ(con.output(), "C");
}

TEST_F(Startup_test, SerialBootRefusesAnImageLargerThanAnyFreeStretch)
{
  board.no_mods.count = 1;
  // Block 0 of "big.img", 2 GiB: refused with CAN CAN before its data.
  std::string b0 = std::string("big.img") + '\0' + "2147483648";
  b0.resize(128, '\0');
  unsigned crc = Ymodem::crc16(reinterpret_cast<unsigned char const *>(b0.data()), 128);
  con.input = { Ymodem::Soh, 0, 0xff };
  for (unsigned char c : b0)
    con.input.push_back(c);
  con.input.push_back(crc >> 8);
  con.input.push_back(crc & 0xff);
  con.input.insert(con.input.end(), 12000, -1);   // the purge behind the cancel
  con.input.push_back('x');
  std::string out = run("-serialboot=2");
  std::string const refused = "\n  Serial boot: 'big.img' is 2147483648 "
                              "bytes (2048 MiB); the largest free stretch is ";
  std::size_t at = out.find(refused);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.substr(0, at), Banner + Platform_ram + Wait_2s);
  std::size_t again = out.find(" MiB; waiting again\n" + Wait_2s + "\n"
                               "  Serial boot: key 0x78; booting this image's "
                               "modules\n", at);
  EXPECT_NE(again, std::string::npos) << out;
  EXPECT_EQ(con.output(), "C\x18\x18" "C");
}

TEST_F(Startup_test, SerialBootValueMustBeSeconds)
{
  for (char const *bad : { "-serialboot=0", "-serialboot=3601", "-serialboot=",
                           "-serialboot=5s", "-serialbootx" })
    {
      SetUp();
      EXPECT_EQ(run(bad), Banner + Platform_ram + "\"" + std::string(bad)
                          + "\": not a wait of 1 to 3600 seconds\n" + Prompt)
        << bad;
    }
  // Without a console there is nothing to receive on, nor to say (the
  // host's stdout still shows the lines).
  SetUp();
  EXPECT_EQ(run("-noserial -serialboot=abc"), Banner + Platform_ram + No_kernel);
  EXPECT_EQ(con.output(), "");
}

} // namespace
