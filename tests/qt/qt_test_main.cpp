// The tests run in a QGuiApplication on the offscreen platform, as a Qt program with no display
// does, with this build's plugin first on Qt's plugin path.
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QtGlobal>

#include "qt_checks.hpp"

namespace {

QStringList* capturing = nullptr;

void capture(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (capturing != nullptr && type == QtWarningMsg) capturing->append(message);
}

}  // namespace

Warnings::Warnings() {
    capturing = &lines;
    qInstallMessageHandler(capture);
}

Warnings::~Warnings() {
    qInstallMessageHandler(nullptr);
    capturing = nullptr;
}

// Qt's offscreen platform keeps its screen until the process ends, which LeakSanitizer would
// count; nothing of the plugin runs inside it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libqoffscreen.so\n";
}

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_PLUGIN_PATH", ELG_QT_PLUGIN_ROOT);
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
