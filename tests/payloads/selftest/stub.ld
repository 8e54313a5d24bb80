/* The stub lies below the kernel, where nothing else goes. */
ENTRY(_start)
SECTIONS
{
  . = 0x00080000;
  .text : { *(.text .text.*) }
  /DISCARD/ : { *(.ARM.attributes) }
}
