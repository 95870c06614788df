// zolvetra-bench-empty-window: an empty window of the program's size, built like the program,
// as the baseline for start-up time, memory and idle cost.

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Empty"));
    window.menuBar()->addMenu(QStringLiteral("Файл"));
    auto *client = new QWidget(&window);
    client->setFixedSize(627, 532);
    window.setCentralWidget(client);
    window.show();
    return QApplication::exec();
}
