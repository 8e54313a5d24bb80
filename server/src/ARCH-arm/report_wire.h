#pragma once
/*
 * A UART and the board's reset as code that shares nothing else with the
 * loader drives them: by register addresses and the values to test and to
 * write, which the board fills in. The early exception report, which runs
 * before the loader's objects exist, sends its line through a Uart_wire;
 * the board's reset drains one before it arms the watchdog; the HYP report
 * behind a kernel in SVC mode (hyp_report.S) gets both, in the stretch
 * reserved for it. Offsets for the assembler; report_wire.cc checks them
 * against the structures.
 */
#define UART_WIRE_DATA		0	/* data register, written 32 bits wide */
#define UART_WIRE_STATUS	4	/* status register, read 32 bits wide */
#define UART_WIRE_ROOM_MASK	8	/* takes a byte: (status & mask) == room */
#define UART_WIRE_ROOM		12
#define UART_WIRE_IDLE_MASK	16	/* all sent: (status & mask) == idle */
#define UART_WIRE_IDLE		20
#define UART_WIRE_SIZE		24

#define RESET_WIRE_WDOG		0	/* the watchdog's register, */
#define RESET_WIRE_WDOG_VALUE	4	/* the value that arms it, */
#define RESET_WIRE_RSTC		8	/* then the reset control, read, */
#define RESET_WIRE_RSTC_CLEAR	12	/* these bits cleared, */
#define RESET_WIRE_RSTC_SET	16	/* these set, written back */
#define RESET_WIRE_SIZE		20

/*
 * Status reads spent waiting for room for one byte, and for the
 * transmitter to go idle, before going on regardless: a read takes more
 * than 10 ns, so each wait lasts over 10 ms, in which a full 16-byte FIFO
 * leaves at 19200 baud and up.
 */
#define UART_WIRE_POLLS		1000000

#ifndef __ASSEMBLER__

// A data register of 0: no UART, nothing is sent.
struct Uart_wire
{
  unsigned data, status;
  unsigned room_mask, room;
  unsigned idle_mask, idle;

  bool present() const { return data != 0; }
  // c once the UART takes it; false if it never did within the bound.
  bool send(unsigned char c) const;
  // Returns once everything sent has left the transmitter, or the bound
  // is spent.
  void drain() const;
};

struct Reset_wire
{
  unsigned wdog, wdog_value;
  unsigned rstc, rstc_clear, rstc_set;

  [[noreturn]] void fire() const;
};

#endif
