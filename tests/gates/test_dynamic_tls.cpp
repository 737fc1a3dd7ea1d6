// The ThreadSanitizer run must survive a loaded library's thread-local storage.
//
// The engine's plugin is loaded by dlopen and has thread-local variables, so every new thread
// that enters it has its TLS block allocated by the dynamic linker with malloc. The runtime of
// Debian 12's GCC 12 intercepts __tls_get_addr and guesses the block's bounds from the 16 bytes
// before it whenever the block starts 16 bytes past a page boundary, a layout that glibc left
// years ago. Those bytes are then the end of whatever allocation lies before, and when they look
// like a length and an address the runtime resets the shadow of an absurd range and dies
// ("ThreadSanitizer failed to allocate 0x1fbf… bytes … (errno: 12)"), at random in a test
// that opens many databases. The run's options therefore turn that interception off
// (intercept_tls_get_addr=0; tests/CMakeLists.txt).
//
// This builds the layout on purpose: threads whose allocations just before the block end in a
// length and an address, the block landing at every offset in turn. Without the option the
// instrumented program ends at once with that error; in any other build it simply passes.

#include <QTest>
#include <cstdlib>
#include <dlfcn.h>
#include <thread>
#include <vector>

namespace {

using Touch = long (*)(long);

// The blocks before the TLS block: the same size class (48 bytes), each ending in a length that
// spans the address space and an address in the program's low memory.
long firstTouchAfterBlocks(Touch touch, long round) {
    const long blockCount = 1 + round % 200;
    std::vector<long*> blocks;
    blocks.reserve(static_cast<std::size_t>(blockCount));
    for (long i = 0; i < blockCount; ++i) {
        auto* block = static_cast<long*>(std::malloc(6 * sizeof(long)));
        block[4] = 0x7f0000000000L;
        block[5] = 0x10000000L;
        blocks.push_back(block);
    }
    const long result = touch(round);
    for (long* block : blocks)
        std::free(block);
    return result;
}

} // namespace

class TestDynamicTls : public QObject {
    Q_OBJECT

  private slots:
    void newThreadsEnterALoadedLibrarysThreadLocals() {
        void* module = dlopen(DYNAMIC_TLS_MODULE, RTLD_NOW);
        QVERIFY2(module, dlerror());
        const auto touch = reinterpret_cast<Touch>(dlsym(module, "touchThreadLocal"));
        QVERIFY(touch);
        for (long round = 0; round < 400; ++round) {
            long seen = -1;
            std::thread thread([&] { seen = firstTouchAfterBlocks(touch, round); });
            thread.join();
            // Each thread starts with its own zeroed block.
            QCOMPARE(seen, round);
        }
        dlclose(module);
    }
};

QTEST_GUILESS_MAIN(TestDynamicTls)
#include "test_dynamic_tls.moc"
