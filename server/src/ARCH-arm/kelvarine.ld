/*
 * Layout of the loader image. Linked and run at 0x01000000; the boot
 * modules follow the loader's own data on the next 4 KiB boundary (the
 * image builder appends them and patches the end words).
 */
OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(_start)

PHDRS
{
  text PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
}

SECTIONS
{
  . = 0x01000000;

  .text : {
    _start = .;
    KEEP(*(.text.init))
    /* Behind the parking loop: the HYP report; the end of what the parked
     * CPUs and the HYP report keep for good (".cpu_boot"). */
    KEEP(*(.text.cpu_boot))
    cpu_bootup_code_end = .;
    *(.text .text.*)
  } :text

  .rodata : { *(.rodata .rodata.*) } :text

  .ARM.exidx : { *(.ARM.exidx* .gnu.linkonce.armexidx.*) } :text

  . = ALIGN(8);
  .data : {
    __preinit_array_start = .;
    KEEP(*(.preinit_array))
    __preinit_array_end = .;
    __CTORS_BEGIN = .;
    KEEP(*(.ctors))
    __CTORS_END = .;
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
    . = ALIGN(4);
    __PLATFORMS_BEGIN = .;
    KEEP(*(.platformdata))
    __PLATFORMS_END = .;
    . = ALIGN(8);
    KEEP(*(.image_info))
    *(.data .data.*)
  } :data

  /*
   * The entry stack starts 4 bytes into the zero-initialised area; its top
   * must be 8-byte aligned (procedure call standard), so _bss_start is
   * 4 bytes past an 8-byte boundary.
   */
  .bss (NOLOAD) : ALIGN(8) {
    . += 4;
    _bss_start = .;
    . += 4;
    crt0_stack_low = .;
    . += 0x2000;
    crt0_stack_high = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    _bss_end = .;
  } :data

  _end = .;
  . = ALIGN(4096);
  _module_data_start = .;
  _module_data_end = .;

  /DISCARD/ : { *(.ARM.attributes) *(.comment) *(.note*) }
}
