// The entry point of the application's test program: one QApplication for every test, built the
// way the application builds it (its numeric locale put back to "C" at once).
#include <gtest/gtest.h>

#include <cstdio>

#include <QApplication>

#include "AppTestSupport.hpp"
#include "app/Shell/Logic/AppOptions.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QApplication application(argc, argv);
        zintrel::restoreNumericLocale();
        result = RUN_ALL_TESTS();
    }
    // The application has taken down Qt's global thread pool, whose workers the raster painter
    // starts for large fills and image conversions. The pool lets a worker go once it has finished
    // its work, but the thread itself exits a moment later and only then frees Qt's data for it:
    // a process that ended in that moment would leave the block to the leak checker as lost.
    const std::vector<int> workers = zintrel::test::threadsNamed(zintrel::test::pooledThreadName);
    if (!zintrel::test::waitUntilThreadsLeft(workers, std::chrono::seconds(20))) {
        std::fprintf(stderr, "Qt's pooled worker threads were still running 20 s after the application ended\n");
    }
    return result;
}
