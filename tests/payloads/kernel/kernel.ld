/* Layout of the verifier kernel; preprocessed. Physical = virtual.
   The KIP page comes first, so the loader's page scan meets it before
   anything else; the options page follows on the next page, which is where
   the loader looks when the image does not point at it.

   NO_KIP         the image has no KIP page at all
   NO_KIP_PHDR    no program header of type 0x10 for the KIP
   NO_KOPTS_PHDR  no program header of type 0x11 for the options page
   KIP_SHIFT      the KIP this many bytes behind the page's start */
ENTRY(_start)

PHDRS
{
  pages PT_LOAD FLAGS(6);
#if !defined(NO_KIP) && !defined(NO_KIP_PHDR)
  kip 0x10 FLAGS(6);
#endif
#ifndef NO_KOPTS_PHDR
  kopts 0x11 FLAGS(6);
#endif
  text PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
}

#if !defined(NO_KIP) && !defined(NO_KIP_PHDR)
#define KIP_PHDRS :pages :kip
#else
#define KIP_PHDRS :pages
#endif
#ifndef NO_KOPTS_PHDR
#define KOPTS_PHDRS :pages :kopts
#else
#define KOPTS_PHDRS :pages
#endif

#ifndef KIP_SHIFT
#define KIP_SHIFT 0
#endif

SECTIONS
{
  . = 0x00200000 + KIP_SHIFT;
#ifndef NO_KIP
  .kip : { KEEP(*(.kip)) } KIP_PHDRS
#endif
  . = 0x00201000;
  .kopts : { KEEP(*(.kopts)) } KOPTS_PHDRS

  . = ALIGN(0x1000);
  __text_start = .;
  .text : {
    KEEP(*(.text.entry)) *(.text .text.*) *(.rodata .rodata.*)
    __init_array_start = .;
    KEEP(*(.init_array*))
    __init_array_end = .;
  } :text
  __text_end = .;

  . = ALIGN(0x1000);
  __data_start = .;
  .data : { *(.data .data.*) } :data
  __data_file_end = .;
  .bss : { *(.bss .bss.*) *(COMMON) } :data
  __data_end = .;

  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*) }
  /* No constructors run: anything needing one must fail the link. */
  ASSERT(__init_array_end == __init_array_start, "payload needs static constructors")
}
