/* Layout of the position-independent test kernel. Linked on the loader's
   own address, so that the loader has to move it; its pages come first,
   its text two pages behind them (entry.S relies on that distance), and a
   dynamic section marks it as relocatable. Physical = virtual. */
ENTRY(_start)

PHDRS
{
  pages PT_LOAD FLAGS(6);
  kip 0x10 FLAGS(6);
  kopts 0x11 FLAGS(6);
  text PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
  dynamic PT_DYNAMIC FLAGS(6);
}

SECTIONS
{
  . = 0x01000000;
  __pages_start = .;
  .kip : { KEEP(*(.kip)) } :pages :kip
  . = __pages_start + 0x1000;
  .kopts : { KEEP(*(.kopts)) } :pages :kopts

  . = __pages_start + 0x2000;
  .text : { KEEP(*(.text.entry)) *(.text .text.*) *(.rodata .rodata.*) } :text

  . = ALIGN(0x1000);
  .dynamic : { KEEP(*(.pic_dynamic)) } :data :dynamic

  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*)
                *(.data .data.* .bss .bss.*) }
  ASSERT(_start == __pages_start + 0x2000, "entry two pages behind the KIP")
}
