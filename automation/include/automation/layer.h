/* SPDX-License-Identifier: MIT */
/** @file
 * The kernel's Sleep and the layer's own controls: its allocator, its
 * string cache and a hook on Sleep. */
#ifndef AUTOMATION_LAYER_H
#define AUTOMATION_LAYER_H

/* C as much as C++: typedefs, C headers and (void). */
/* NOLINTBEGIN(modernize-use-using, modernize-deprecated-headers, modernize-redundant-void-arg) */

#include "automation/types.h"

AUTOMATION_BEGIN_C

/* -------------------------------------------------------------------------
 * Kernel
 * ------------------------------------------------------------------------- */
/** Returns once at least dwMilliseconds have passed. */
AUTOMATION_API void Sleep(DWORD dwMilliseconds) AUTOMATION_NOEXCEPT;

/* -------------------------------------------------------------------------
 * The layer's own: its allocator, its string cache, and a hook on Sleep
 * ------------------------------------------------------------------------- */
/** What a block the layer asks its allocator for will hold. */
typedef enum AUTOMATION_BLOCK_KIND {
    AUTOMATION_BLOCK_STRING = 0,     /**< an Automation string: length prefix, text and NUL */
    AUTOMATION_BLOCK_ARRAY = 1,      /**< a safe array's descriptor, with its data when made whole */
    AUTOMATION_BLOCK_ARRAY_DATA = 2, /**< array data allocated apart from its descriptor */
    AUTOMATION_BLOCK_BUFFER = 3      /**< a narrow copy a string holder makes of a long string */
} AUTOMATION_BLOCK_KIND;

/** The allocator every block the layer hands out comes from, and goes back
 * to: strings, arrays, array data and the holders' narrow copies. pfnAllocate
 * is as malloc, pfnAllocateZeroed as calloc of cb bytes, pfnFree as free;
 * each is given pvContext and the kind of block. The layer never asks for
 * 0 bytes and never frees null. A block must be aligned as malloc aligns
 * (alignof(max_align_t)); null means memory ran out, and the call that asked
 * fails with E_OUTOFMEMORY (or a null string) as it would without memory.
 *
 * The string cache keeps freed short strings per thread and hands them out
 * again without asking the allocator, which then sees only the strings the
 * cache could not serve, and sees cached blocks as alive. With
 * AUTOMATION_ALLOCATOR_EVERY_STRING in dwFlags, the cache steps aside for
 * the rest of the process, so that the allocator sees every string made and
 * freed (as a counting or failure-injecting allocator wants).
 *
 * The methods are called on whichever thread needs a block, and may call
 * back into the layer: a free that logs with a string may make and free
 * one. The layer is done with a block before it hands it to pfnFree (it is
 * off the cache, and the layer reads and writes it no more), so pfnFree may
 * poison or reuse it at once. While the cache gives a thread's blocks back
 * (AutomationFlushStringCache, AutomationSetAllocator, the thread's exit),
 * the strings made and freed on that thread skip the cache, so a flush
 * leaves it empty. A method may be called again from inside itself (a
 * string it frees may go straight back to pfnFree), so one that makes or
 * frees strings must stop calling back at some depth. The one call the
 * methods may not make is AutomationSetAllocator, which returns
 * E_ILLEGAL_METHOD_CALL from inside them. */
typedef struct AUTOMATION_ALLOCATOR {
    void* (*pfnAllocate)(void* pvContext, size_t cb, AUTOMATION_BLOCK_KIND kind);       /**< as malloc */
    void* (*pfnAllocateZeroed)(void* pvContext, size_t cb, AUTOMATION_BLOCK_KIND kind); /**< as calloc */
    void (*pfnFree)(void* pvContext, void* pv, AUTOMATION_BLOCK_KIND kind);             /**< as free */
    void* pvContext; /**< given to each of the three */
    DWORD dwFlags;   /**< 0, or AUTOMATION_ALLOCATOR_EVERY_STRING */
} AUTOMATION_ALLOCATOR;

/** In AUTOMATION_ALLOCATOR's dwFlags: the string cache steps aside for the
 * rest of the process, so that the allocator sees every string. */
#define AUTOMATION_ALLOCATOR_EVERY_STRING 0x1U

/** Makes *pAllocator (copied) the layer's allocator; null restores the C
 * allocator. Allowed only while nothing the layer made from the allocator in
 * use is alive: the call first gives the calling thread's cached strings
 * back, and then returns E_ILLEGAL_METHOD_CALL, nothing changed, if any
 * block of that allocator is still out (another thread's cached strings
 * among them, until that thread exits). The blocks of an installed
 * allocator are counted; the C allocator's are not, so that the layer's own
 * paths pay nothing for the seam, and the layer leaves the C allocator only
 * before it has made its first block. E_ILLEGAL_METHOD_CALL too for
 * AUTOMATION_ALLOCATOR_EVERY_STRING once the string cache has begun to
 * cache. E_INVALIDARG for a missing method or an unknown flag. Call it while
 * no other thread is in the layer; from inside the allocator's own methods
 * it returns E_ILLEGAL_METHOD_CALL. */
AUTOMATION_API HRESULT AutomationSetAllocator(const AUTOMATION_ALLOCATOR* pAllocator) AUTOMATION_NOEXCEPT;

/** Whether freed short strings are cached in this process: not in a layer
 * built without the cache or with AddressSanitizer, not under memcheck, and
 * not once an allocator with AUTOMATION_ALLOCATOR_EVERY_STRING was installed
 * before the cache began. */
AUTOMATION_API BOOL AutomationStringCacheInUse(void) AUTOMATION_NOEXCEPT;

/** The blocks the calling thread's cache holds, and their bytes (either
 * pointer may be null). */
AUTOMATION_API void AutomationStringCacheHoldings(LONGLONG* pcBlocks, LONGLONG* pcbBytes) AUTOMATION_NOEXCEPT;

/** Gives every block the calling thread's cache holds back to the allocator
 * (a thread's cache is given back by itself when the thread exits). The
 * allocator's free may call back into the layer meanwhile: the strings made
 * and freed there skip the cache, and a flush from inside does nothing more,
 * so the cache is empty when the call returns. */
AUTOMATION_API void AutomationFlushStringCache(void) AUTOMATION_NOEXCEPT;

/** The most bytes of blocks one thread's cache holds (0 while the process does not cache),
 * and a new bound: 0 restores the default of 128 MiB; a lower bound applies
 * as caches grow, what a cache holds already stays. E_INVALIDARG for a
 * negative bound. */
/** @{ */
AUTOMATION_API LONGLONG AutomationStringCacheLimit(void) AUTOMATION_NOEXCEPT;
AUTOMATION_API HRESULT AutomationSetStringCacheLimit(LONGLONG cbPerThread) AUTOMATION_NOEXCEPT;
/** @} */

/** Called on entry to Sleep with its argument; Sleep waits only when the hook
 * returns nonzero. Null restores the plain Sleep. For programs that must not
 * wait in a test, or that log their waits. */
/** @{ */
typedef BOOL (*AUTOMATION_SLEEP_HOOK)(DWORD dwMilliseconds);
AUTOMATION_API void AutomationSetSleepHook(AUTOMATION_SLEEP_HOOK pfnHook) AUTOMATION_NOEXCEPT;
/** @} */

AUTOMATION_END_C

/* NOLINTEND(modernize-use-using, modernize-deprecated-headers, modernize-redundant-void-arg) */

#endif /**< AUTOMATION_LAYER_H */
