// A small window for the KDE Plasma tests: a text field whose text is written to a file
// (given first) whenever it changes, so a test reads back what a paste put into it. Its
// title and class come second and third. Run with QT_QPA_PLATFORM=wayland, it is a native
// Wayland client of the compositor under test. FILE.focus exists while it has the keyboard:
// a key sent before the compositor gave it the keyboard goes elsewhere.
#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QFile>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QWindow>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: kwin-test-window FILE TITLE [CLASS]\n");
        return 2;
    }
    const QString file = arguments.at(1);
    if (arguments.size() > 3)
        QGuiApplication::setDesktopFileName(arguments.at(3));
    QPlainTextEdit editor;
    editor.setWindowTitle(arguments.at(2));
    editor.resize(480, 320);
    // A colour of its own (KWIN_TEST_WINDOW_COLOR), for a screenshot to recognise it.
    if (const QColor colour(qEnvironmentVariable("KWIN_TEST_WINDOW_COLOR")); colour.isValid()) {
        QPalette palette = editor.palette();
        palette.setColor(QPalette::Base, colour);
        editor.setPalette(palette);
    }
    const auto save = [&editor, file] {
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(editor.toPlainText().toUtf8()) < 0 || !out.commit())
            std::fprintf(stderr, "kwin-test-window: cannot write %s\n", qPrintable(file));
    };
    QObject::connect(&editor, &QPlainTextEdit::textChanged, save);
    QObject::connect(&app, &QGuiApplication::focusWindowChanged, [file](QWindow *focus) {
        QFile marker(file + QStringLiteral(".focus"));
        if (focus)
            marker.open(QIODevice::WriteOnly);
        else
            marker.remove();
    });
    save();
    editor.show();
    editor.activateWindow();
    return app.exec();
}
