#pragma once
// The segment table every payload carries so that the verifier kernel can
// find and check the memory of its own, sigma0's and the roottask's loaded
// segments without the ELF files (which "-presetmem=" may have overwritten).
//
// sigma0 and the roottask put the table right behind their first
// instruction (a branch over it): entry + 4 holds the magic. Every address in
// the table is stored relative to the word that holds it, so the table stays
// valid when the loader moves a relocatable image without processing its
// relocations.
//
//   entry + 0   b <over the table>
//   entry + 4   Image_table_magic
//   entry + 8   number of segments (at most Image_table_max_segments)
//   entry + 12  per segment: start, end of file data, end of memory
//               (each exclusive end, each self-relative)

#define IMAGE_TABLE_MAGIC         0x54474553   /* "SEGT" in memory */
#define IMAGE_TABLE_MAX_SEGMENTS  4
#define IMAGE_TABLE_MAGIC_OFFSET  4
#define IMAGE_TABLE_COUNT_OFFSET  8
#define IMAGE_TABLE_SEGS_OFFSET   12
#define IMAGE_TABLE_SEG_SIZE      12
