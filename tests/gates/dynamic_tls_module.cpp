// A loaded module whose thread-local block is 48 bytes: each thread's first use of it makes the
// dynamic linker allocate the block with malloc.

namespace {
thread_local long slots[6];
}

extern "C" __attribute__((visibility("default"))) long touchThreadLocal(long value) {
    slots[0] += value;
    return slots[0];
}
