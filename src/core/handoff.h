// Ordering for the thread checker where an object crosses threads through a library it cannot
// see into. GLib's main loop orders a callback after the call that queued it with its own locks
// and atomics, which ThreadSanitizer does not observe in the uninstrumented library, and the
// tsan phase ignores what GLib does through the C library; so whoever queues an object for a
// GLib-dispatched callback marks it sent, and the callback marks it received before touching it.
// Outside a ThreadSanitizer build both are empty and compile to nothing.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define PELTO_HANDOFF_ORDERING 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PELTO_HANDOFF_ORDERING 1
#endif
#endif

#ifdef PELTO_HANDOFF_ORDERING
#include <sanitizer/tsan_interface.h>
#endif

namespace pelto::handoff {

// Everything this thread wrote before the call happens before what follows received() on
// `object` on the thread that receives it.
inline void sent([[maybe_unused]] const void* object) {
#ifdef PELTO_HANDOFF_ORDERING
    __tsan_release(const_cast<void*>(object));
#endif
}

// Call first in the callback that receives `object`.
inline void received([[maybe_unused]] const void* object) {
#ifdef PELTO_HANDOFF_ORDERING
    __tsan_acquire(const_cast<void*>(object));
#endif
}

}  // namespace pelto::handoff
