// The entry point of the application's test program: one QApplication for every test, built the
// way the application builds it (its numeric locale put back to "C" at once).
#include <gtest/gtest.h>

#include <QApplication>

#include "app/Shell/Logic/AppOptions.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    zintrel::restoreNumericLocale();
    return RUN_ALL_TESTS();
}
