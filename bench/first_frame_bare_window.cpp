// The floor of a start: a Qt program that shows one empty window the size of velmora's.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1280, 820);
    window.show();
    return app.exec();
}
