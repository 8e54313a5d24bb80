/* Layout of sigma0 and the roottask stand-ins; preprocessed with
   TASK_LINK_ADDR and optionally TASK_DYNAMIC. Physical = virtual. */
ENTRY(_start)

PHDRS
{
  text PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
#ifdef TASK_DYNAMIC
  dynamic PT_DYNAMIC FLAGS(6);
#endif
}

SECTIONS
{
  . = TASK_LINK_ADDR;
  __text_start = .;
  .text : { KEEP(*(.text.entry)) *(.text .text.*) *(.rodata .rodata.*) } :text
  __text_end = .;

  . = ALIGN(0x1000);
  __data_start = .;
  .data : { *(.data .data.*) } :data
#ifdef TASK_DYNAMIC
  .dynamic : { KEEP(*(.task_dynamic)) } :data :dynamic
#endif
  __data_file_end = .;
  .bss : { *(.bss .bss.*) *(COMMON) } :data
  __data_end = .;

  /DISCARD/ : { *(.ARM.attributes) *(.comment) *(.note*) }
}
