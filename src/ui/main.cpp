#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Pelorin");
    QLabel window("Pelorin");
    window.setWindowTitle("Pelorin");
    window.resize(501, 369);
    window.show();
    return app.exec();
}
