#pragma once

#include <QImage>
#include <QList>
#include <QString>

// One Code 128 symbol as its dark bars, in modules (the narrowest bar is one module wide). Made by
// zint from the code read as Latin-1 text.
struct Code128Symbol {
    struct Bar {
        int start = 0; // first module
        int width = 0; // in modules
    };
    QList<Bar> bars;
    int modules = 0; // the whole symbol's width, quiet zones excluded
};

// Encodes `code` as it is (no trimming). A code outside Latin-1 (Arabic digits or letters, emoji),
// an empty code, or one zint refuses throws a StateError whose text says why in Arabic: a label is
// never printed with other characters than the ones it was given.
Code128Symbol encodeCode128(const QString &code);

// The symbol as a black-on-white picture: `moduleWidth` pixels per module, `quietModules` of white
// on each side. For the scanner's tests and previews.
QImage code128Image(const QString &code, int moduleWidth, int height, int quietModules = 10);
