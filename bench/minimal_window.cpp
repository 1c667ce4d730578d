// The floor for the start-up benchmarks: the smallest Qt Widgets window of the same size and place.
#include "bench_probe.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("minimal"));
    auto *layout = new QVBoxLayout(&window);
    auto *label = new QLabel(QStringLiteral("Hello"));
    label->setObjectName(QStringLiteral("loginView"));
    layout->addWidget(label);
    window.move(10, 10);
    window.resize(1280, 720);
    tavro::host::installBenchProbe(&window);
    window.show();
    return QApplication::exec();
}
