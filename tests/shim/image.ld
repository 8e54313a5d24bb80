/*
 * One flat section for the shim and the harness's test programs: code, text
 * and the few writable words all live in RAM together. The code is
 * position-independent; the link address matters only for ELF files that
 * the emulator loads by their headers (--defsym=link_address=...).
 */
ENTRY(_start)
SECTIONS
{
	. = DEFINED(link_address) ? link_address : 0;
	.text : {
		*(.text.entry)
		*(.text .text.*)
		*(.rodata .rodata.*)
		*(.data .data.*)
		*(.bss .bss.* COMMON)
	}
	/DISCARD/ : { *(.ARM.exidx*) *(.comment) }
}
