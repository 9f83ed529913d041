// zintrel: the desktop application. For now one window with the 3D viewer.
//
//   zintrel [--test-text-scene] [--native-surface] [--force-single-queue]
#include <QApplication>

#include "AppOptions.hpp"
#include "MainWindow.hpp"
#include "ZintrelCore/Platform/ProcessArgs.hpp"

int main(int argc, char** argv) {
    zintrel::ProcessArgs::set(argc, argv);
    QApplication application(argc, argv);
    zintrel::restoreNumericLocale();
    QApplication::setApplicationName("Zintrel");
    const zintrel::AppOptions options = zintrel::AppOptions::parse(zintrel::ProcessArgs::get());
    zintrel::MainWindow window(options);
    window.show();
    return QApplication::exec();
}
