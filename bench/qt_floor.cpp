// The toolkit's own floor for the start-up benchmark: a Qt Widgets program
// that shows one dialog with one label, and nothing else.
#include <QApplication>
#include <QDialog>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle("Qt floor");
    new QLabel("Octave", &dialog);
    dialog.show();
    return app.exec();
}
