#pragma once
// Integer types used in interfaces shared with the kernel and the platform.

typedef unsigned int qz_addr_t;           // 32-bit physical address
typedef unsigned int qz_umword_t;         // 32-bit machine word
typedef unsigned int qz_uint32_t;
typedef unsigned long long qz_uint64_t;
typedef unsigned short qz_uint16_t;
typedef unsigned char qz_uint8_t;

static_assert(sizeof(qz_addr_t) == 4, "qz_addr_t is 32 bits");
static_assert(sizeof(qz_uint64_t) == 8, "qz_uint64_t is 64 bits");
