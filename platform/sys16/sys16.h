/* sys16: a stand-in for the 16-bit platform's global memory and segment services.
 *
 * One handle table per process, shared by every 16-bit-model library and by the host that
 * loads them (the host allocates the blocks it hands over, the library locks them).
 * Every function is thread-safe.
 */
#ifndef KRV_SYS16_H
#define KRV_SYS16_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A movable, shareable block of size bytes, zero-filled and 16-byte aligned: a non-zero
 * handle, 0 when there is no memory or no free handle. Handles are handed out in turn, so a
 * freed one comes back only after all others. The flags are kept and change nothing. */
uint16_t sys16_global_alloc(uint16_t flags, uint32_t size);
/* The block's address (null for an unknown handle); each lock counts. */
void* sys16_global_lock(uint16_t handle);
/* 0 when the lock count is 0 afterwards (or the handle is unknown), else 1. */
int32_t sys16_global_unlock(uint16_t handle);
/* 0 once freed; the handle itself for an unknown handle. */
uint16_t sys16_global_free(uint16_t handle);
/* The block's size, 0 for an unknown handle. */
uint32_t sys16_global_size(uint16_t handle);

/* The system's flags word; bit 31 asks for single-instance mode. */
uint32_t sys16_get_win_flags(void);
void sys16_set_win_flags(uint32_t flags);

/* The calling thread's data-segment word: sys16_load_ds sets it and returns the previous one. */
uint16_t sys16_load_ds(uint16_t selector);
uint16_t sys16_current_ds(void);

/* Blocks allocated and not yet freed. */
uint32_t sys16_live_handles(void);
/* Fault injection: after n more successful allocations every allocation fails; a negative
 * n lifts the limit. */
void sys16_limit_allocations(int32_t n);

#ifdef __cplusplus
}
#endif

#endif
