/* Layout of the stand-in loader: linked at the loader's address, code and
   data in separate segments with a gap between them, module data area on
   the next 4 KiB boundary behind the zero-initialised data. */
ENTRY(_start)
PHDRS
{
  text PT_LOAD;
  data PT_LOAD;
}
SECTIONS
{
  . = 0x01000000;
  .text : { KEEP(*(.text.head)) *(.text*) } :text
  . = ALIGN(0x200);
  .data : { *(.data*) } :data
  .bss : { _bss_start = .; *(.bss*) *(COMMON) _bss_end = .; } :data
  _end = .;
  . = ALIGN(4096);
  _module_data_start = .;
  /DISCARD/ : { *(.ARM.attributes) }
}
